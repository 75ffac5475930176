#!/usr/bin/env python3
"""Writes the seeds of the package-analysis fuzz target into OUT: each generated level package,
a folder, or a ZIP without a folder of the same package beside it, as the target's list of
files (per file: a name-length byte, the name, a 32-bit little-endian size and the bytes).
Packages above 256 KiB are left out, as the target reads no more. With --texts it writes
instead each settings file and readme (".ini", ".txt") of the folder packages, for the target
of their readers.
Usage: make_analysis_seeds.py OUT [--texts] PACKAGE_FOLDER..."""
import os
import struct
import sys
import zipfile

LIMIT = 256 * 1024
out = sys.argv[1]
texts = sys.argv[2:3] == ["--texts"]
folders = sys.argv[3:] if texts else sys.argv[2:]
os.makedirs(out, exist_ok=True)


def pack(files):
    blob = b""
    for name, data in files:
        raw = name.encode("utf-8")
        if len(raw) > 255:
            continue
        blob += bytes([len(raw)]) + raw + struct.pack("<I", len(data)) + data
    return blob


def folder_files(root):
    files = []
    for base, dirs, names in os.walk(root):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(base, name)
            if os.path.islink(path):
                continue
            with open(path, "rb") as f:
                files.append((os.path.relpath(path, root).replace(os.sep, "/"), f.read()))
    return files


def zip_files(path):
    files = []
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            if info.is_dir() or info.file_size > LIMIT:
                continue
            files.append((info.filename, z.read(info)))
    return files


for folder in folders:
    for entry in sorted(os.listdir(folder)):
        path = os.path.join(folder, entry)
        if texts:
            if os.path.isdir(path):
                for name, data in folder_files(path):
                    if name.lower().endswith((".ini", ".txt")):
                        with open(os.path.join(out, (entry + "_" + name).replace("/", "_")), "wb") as f:
                            f.write(data)
            continue
        if entry.endswith(".zip") and os.path.isdir(path[:-4]):
            continue  # the same package as its folder
        try:
            files = folder_files(path) if os.path.isdir(path) else zip_files(path) if entry.endswith(".zip") else None
        except (zipfile.BadZipFile, RuntimeError, NotImplementedError, OSError):
            files = None  # a package the store refuses before any analysis
        if files is None:
            continue
        blob = pack(files)
        if len(blob) <= LIMIT:
            with open(os.path.join(out, entry.replace(".", "_") + ".bin"), "wb") as f:
                f.write(blob)
