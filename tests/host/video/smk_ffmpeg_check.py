#!/usr/bin/env python3
"""Decodes every good generated video with Debian's ffmpeg program and compares the pictures and
each audio track with what the generator meant, so the generator is not checked only through our
own backend. Exit 77 (skipped) when ffmpeg is not installed."""
import os
import shutil
import subprocess
import sys


def run(args):
    return subprocess.run(["ffmpeg", "-nostdin", "-v", "error"] + args, check=True,
                          stdout=subprocess.PIPE).stdout


def main():
    folder = sys.argv[1]
    if not shutil.which("ffmpeg"):
        print("ffmpeg not installed")
        return 77
    failures = 0
    for line in open(os.path.join(folder, "manifest.txt")):
        words = line.split()
        if words[0] != "good":
            continue
        name, tracks = words[1], words[6]
        path = os.path.join(folder, name + ".smk")
        want = open(os.path.join(folder, name + ".rgb"), "rb").read()
        got = run(["-i", path, "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", "rgb24", "-vsync",
                   "passthrough", "-"])
        if got != want:
            print("%s: pictures differ (%d bytes, meant %d)" % (name, len(got), len(want)))
            failures += 1
        for number, track in enumerate([] if tracks == "-" else tracks.split(",")):
            pcm = open(os.path.join(folder, "%s.track%s.pcm" % (name, track)), "rb").read()
            fmt = ffprobe_bits(path, number)
            codec = ["-f", "s16le", "-c:a", "pcm_s16le"] if fmt == 16 else ["-f", "u8", "-c:a", "pcm_u8"]
            got = run(["-i", path, "-map", "0:a:%d" % number] + codec + ["-"])
            if got != pcm:
                print("%s: track %s differs (%d bytes, meant %d)" % (name, track, len(got), len(pcm)))
                failures += 1
        print("%s: checked" % name)
    return 1 if failures else 0


def ffprobe_bits(path, number):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:%d" % number,
                          "-show_entries", "stream=codec_name", "-of", "csv=p=0", path],
                         check=True, stdout=subprocess.PIPE, text=True).stdout.strip()
    return 16 if out == "pcm_s16le" else 8


if __name__ == "__main__":
    sys.exit(main())
