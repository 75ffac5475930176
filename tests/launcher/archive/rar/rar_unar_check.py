#!/usr/bin/env python3
"""Cross-checks the generated RAR archives with an independent decoder.

usage: rar_unar_check.py FIXTURE_FOLDER

Every archive the manifest lists as opening is copied alone into a fresh
temporary folder (lsar takes neighbours named like rN_x.rar for volumes of one
set), listed with lsar and compared name by name and size by size with the
manifest; every entry the manifest expects to extract is unpacked by unar into
a folder of its own and compared byte for byte. Exits 77 (skipped) when lsar or unar is missing."""

import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77

# Entries unar cannot check, with the reason. (archive, None) leaves out every entry.
NOT_CHECKED = {
    # The filter byte code is a stand-in with the length and CRC-32 of the
    # standard programs; unar runs the program in its virtual machine instead of
    # recognising it, and the stand-in is no runnable program.
    ('r4_filters.rar', None): 'stand-in filter byte code',
    ('r4_bad_filters.rar', 'max.exe'): 'stand-in filter byte code',
    # A RAR 2.9 stream without its end symbol: unar keeps decoding past the
    # declared size and runs out of input.
    ('r4_lz.rar', 'c.txt'): 'no end symbol',
    # unar's bit reader wants a byte past the last RAR 2.0 audio code; these
    # streams end on a byte boundary (r4_v20_audio_padded.rar checks the same
    # streams with one spare byte).
    ('r4_v20.rar', 'pcm.raw'): 'audio stream without a spare byte',
    ('r4_v20_audio.rar', 'quad.raw'): 'audio stream without a spare byte',
    # With a dictionary of 256 KiB unar hands out a few bytes at the start of
    # its window after a match crossing the window's end has overwritten them
    # (its later matches still see the right bytes); 512 KiB (r5_wrap.rar)
    # decodes right.
    ('r5_wrap_small.rar', 'wrap.txt'): 'output overwritten at a 256 KiB window wrap',
    # unar 1.10.1 predates the RAR 7.0 coder (more than 64 distance codes).
    ('r5_v7.rar', 'seven.bin'): 'RAR 7.0 coder',
    # unar reads a file copy (redirection type 5) as a symbolic link to the
    # entry it repeats and writes no bytes of its own.
    ('r5_v7.rar', 'copy.bin'): 'file copy',
    ('r5_duplicates.rar', 'copy.txt'): 'file copy',
    ('r5_solid_refused_name.rar', 'nul.txt'): 'file copy',
    # unar counts an encrypted stored entry as part of the solid stream and asks
    # for a password for the compressed entries after it.
    ('r5_solid_stored_encrypted.rar', 's2.txt'): 'encrypted stored entry in a solid stream',
}

# Archives lsar cannot list at all, with the reason.
NOT_LISTED = {
    # lsar skips a service header's data only when the header has the
    # long-block flag (0x8000), which writers always set.
    'r4_service_short.rar': 'service header without the long-block flag',
}


def load_manifest(folder):
    archives = {}
    with open(os.path.join(folder, 'manifest.txt'), encoding='utf-8') as f:
        for line in f:
            fields = line.rstrip('\n').split('\t')
            if fields[0] == 'count':
                archives.setdefault(fields[1], [])
            elif fields[0] == 'entry':
                archives.setdefault(fields[1], []).append(fields[2:])
    return archives


def skipped(archive, name):
    return (archive, None) in NOT_CHECKED or (archive, name) in NOT_CHECKED


def check_archive(folder, archive, entries, work, failures):
    where = os.path.join(work, archive + '.d')
    os.mkdir(where)
    path = os.path.join(where, archive)
    shutil.copyfile(os.path.join(folder, archive), path)

    listing = subprocess.run(['lsar', '-j', path], capture_output=True)
    try:
        contents = json.loads(listing.stdout.decode('utf-8')).get('lsarContents', [])
    except ValueError:
        failures.append('%s: lsar gave no listing (exit %d)' % (archive, listing.returncode))
        return 0
    names = [item.get('XADFileName', '') for item in contents]
    want = [e[1] for e in entries]
    if names != want:
        failures.append('%s: lsar lists %r, expected %r' % (archive, names, want))
    for item, (index, name, size, flags, error, data) in zip(contents, entries):
        listed = item.get('XADFileSize', 0)
        if 'd' not in flags and listed != int(size):
            failures.append('%s: entry %s %s: lsar gives %d bytes, expected %s' % (archive, index, name, listed, size))

    checked = 0
    for index, name, size, flags, error, data in entries:
        if error != 'None' or skipped(archive, name):
            continue
        out = os.path.join(where, 'entry%s' % index)
        run = subprocess.run(['unar', '-q', '-D', '-o', out, '-i', path, index], capture_output=True)
        target = os.path.join(out, name)
        with open(os.path.join(folder, data), 'rb') as f:
            expected = f.read()
        if 'l' in flags and os.path.islink(target):
            # A RAR 4 link holds its target as data; a RAR 5 link keeps it in a
            # redirection record and extracts as no bytes, so only its name counts.
            got = os.readlink(target).encode('utf-8') if expected else expected
        elif os.path.isfile(target):
            with open(target, 'rb') as f:
                got = f.read()
        else:
            failures.append('%s: entry %s %s: unar wrote no such file (exit %d, found %r)' % (
                archive, index, name, run.returncode, sorted(os.listdir(out)) if os.path.isdir(out) else []))
            continue
        if run.returncode != 0 or got != expected:
            first = next((i for i, (x, y) in enumerate(zip(got, expected)) if x != y), min(len(got), len(expected)))
            failures.append('%s: entry %s %s: unar exit %d, %d bytes (expected %s), first difference at %d' % (
                archive, index, name, run.returncode, len(got), size, first))
            continue
        checked += 1
    return checked


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    if not shutil.which('unar') or not shutil.which('lsar'):
        print('unar or lsar is not installed: cross-check skipped')
        return SKIP
    folder = sys.argv[1]
    archives = load_manifest(folder)
    failures = []
    # A left-out entry the generator no longer writes is a stale exception.
    for archive, name in NOT_CHECKED:
        names = [e[1] for e in archives.get(archive, []) if e[4] == 'None']
        if not names or (name is not None and name not in names):
            failures.append('%s: %s is left out but not among the archives to extract' % (archive, name or 'archive'))
    for archive in NOT_LISTED:
        if archive not in archives:
            failures.append('%s is left out but not among the archives' % archive)
    checked = 0
    with tempfile.TemporaryDirectory(prefix='rar_unar_') as work:
        for archive in sorted(set(archives) - set(NOT_LISTED)):
            checked += check_archive(folder, archive, archives[archive], work, failures)
    for line in failures:
        print('FAIL', line)
    print('%d entries of %d archives agree with unar; %d entries and %d archives left out' % (
        checked, len(archives) - len(NOT_LISTED), len(NOT_CHECKED), len(NOT_LISTED)))
    return 1 if failures or checked == 0 else 0


if __name__ == '__main__':
    sys.exit(main())
