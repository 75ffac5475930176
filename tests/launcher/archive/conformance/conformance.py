#!/usr/bin/env python3
"""Reads the RAR, ZIP and 7z test archives of Debian 12's libarchive source package with the
project's readers and compares every entry with an independent extractor.

usage: conformance.py TARBALL DUMP_TOOL BUILD_FOLDER

The archives come uuencoded in the tarball (libarchive/test/*.uu); they are decoded into a fresh
folder below BUILD_FOLDER, which is removed afterwards. An archive is in scope when its first six
bytes carry a RAR, ZIP or 7z signature or its name says it is one (a self-extracting file or a
piece of a split set has no signature at its start). Each one in scope either matches (the
readers open it and every file entry they deliver equals what an extractor writes, and nothing
the extractors agree on is missing) or is listed in REFUSED with the outcome the readers give by
design; an archive in neither fails the test, so a new one is noticed. The extractors, run at
test time on the same file: unar then bsdtar for RAR, bsdtar then 7z for ZIP, 7z then bsdtar
for 7z; 7z's listing gives the CRC-32 the archive carries where none of them extracts an entry."""

import binascii
import collections
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zlib

SIGNATURES = [('7z', b'7z\xbc\xaf\x27\x1c'), ('rar', b'Rar!\x1a\x07')]
NAME_TOKENS = {'rar', 'rar5', 'zip', 'zipx', '7zip', '7z', 'jar', 'xps', 'sfx'}

# Why an archive is refused by design.
VOLUME = 'one volume of a multi-volume set: split archives are refused'
SPLIT = 'one piece of an archive cut by bytes: the first is truncated, the others carry no signature'
SFX = 'self-extracting: the archive follows a program, and only a signature at the start counts'
PREFIXED = 'the archive follows other bytes: only a signature at the start counts'
ENCRYPTED_HEADERS = 'encrypted headers or central directory'
ENCRYPTED = 'encrypted entries are refused (the ZIP and RAR readers list them as unsupported)'
ZIP_METHOD = 'a method the ZIP library does not decode (LZMA, PPMd, xz, Zstandard): listed as unsupported'
SEVEN_ZIP_CODER = ('a coder the LZMA SDK\'s 7z decoder lacks (Deflate, BZip2), or a BCJ2 chain laid out '
                   'otherwise than the one it decodes')
BAD_CRC = 'an entry whose data does not match its CRC-32 (every extractor says so too)'
NO_CENTRAL_DIRECTORY = 'the end record of the central directory is not where it must be (unzip cannot read it either)'
DAMAGED = 'damaged on purpose, to catch decoder faults; the extractors refuse it as well'

# Archives the readers refuse by design, with the outcome expected and why. "open ERROR": the
# archive does not open. "entries ERRORS": the errors of the entries that are not delivered
# ("(u)": listed as unsupported), every other entry matching.
REFUSED = {
    'test_rar_multivolume_multiple_files.part1.rar': ('open Unsupported', VOLUME),
    'test_rar_multivolume_multiple_files.part2.rar': ('open Unsupported', VOLUME),
    'test_rar_multivolume_multiple_files.part3.rar': ('open Unsupported', VOLUME),
    'test_rar_multivolume_multiple_files.part4.rar': ('open Unsupported', VOLUME),
    'test_rar_multivolume_multiple_files.part5.rar': ('open Unsupported', VOLUME),
    'test_rar_multivolume_multiple_files.part6.rar': ('open Unsupported', VOLUME),
    'test_rar_multivolume_single_file.part1.rar': ('open Unsupported', VOLUME),
    'test_rar_multivolume_single_file.part2.rar': ('open Unsupported', VOLUME),
    'test_rar_multivolume_single_file.part3.rar': ('open Unsupported', VOLUME),
    'test_rar_multivolume_uncompressed_files.part01.rar': ('open Unsupported', VOLUME),
    'test_rar_multivolume_uncompressed_files.part02.rar': ('open Unsupported', VOLUME),
    'test_rar_multivolume_uncompressed_files.part03.rar': ('open Unsupported', VOLUME),
    'test_rar_multivolume_uncompressed_files.part04.rar': ('open Unsupported', VOLUME),
    'test_rar_multivolume_uncompressed_files.part05.rar': ('open Unsupported', VOLUME),
    'test_rar_multivolume_uncompressed_files.part06.rar': ('open Unsupported', VOLUME),
    'test_rar_multivolume_uncompressed_files.part07.rar': ('open Unsupported', VOLUME),
    'test_rar_multivolume_uncompressed_files.part08.rar': ('open Unsupported', VOLUME),
    'test_rar_multivolume_uncompressed_files.part09.rar': ('open Unsupported', VOLUME),
    'test_rar_multivolume_uncompressed_files.part10.rar': ('open Unsupported', VOLUME),
    'test_read_format_rar5_multiarchive.part01.rar': ('open Unsupported', VOLUME),
    'test_read_format_rar5_multiarchive.part02.rar': ('open Unsupported', VOLUME),
    'test_read_format_rar5_multiarchive.part03.rar': ('open Unsupported', VOLUME),
    'test_read_format_rar5_multiarchive.part04.rar': ('open Unsupported', VOLUME),
    'test_read_format_rar5_multiarchive.part05.rar': ('open Unsupported', VOLUME),
    'test_read_format_rar5_multiarchive.part06.rar': ('open Unsupported', VOLUME),
    'test_read_format_rar5_multiarchive.part07.rar': ('open Unsupported', VOLUME),
    'test_read_format_rar5_multiarchive.part08.rar': ('open Unsupported', VOLUME),
    'test_read_format_rar5_multiarchive_solid.part01.rar': ('open Unsupported', VOLUME),
    'test_read_format_rar5_multiarchive_solid.part02.rar': ('open Unsupported', VOLUME),
    'test_read_format_rar5_multiarchive_solid.part03.rar': ('open Unsupported', VOLUME),
    'test_read_format_rar5_multiarchive_solid.part04.rar': ('open Unsupported', VOLUME),
    'test_read_format_rar_multivolume.part0001.rar': ('open Unsupported', VOLUME),
    'test_read_format_rar_multivolume.part0002.rar': ('open Unsupported', VOLUME),
    'test_read_format_rar_multivolume.part0003.rar': ('open Unsupported', VOLUME),
    'test_read_format_rar_multivolume.part0004.rar': ('open Unsupported', VOLUME),
    'test_read_large_splitted_rar_aa': ('open Damaged', SPLIT),
    'test_read_large_splitted_rar_ab': ('open Unsupported', SPLIT),
    'test_read_large_splitted_rar_ac': ('open Unsupported', SPLIT),
    'test_read_large_splitted_rar_ad': ('open Unsupported', SPLIT),
    'test_read_large_splitted_rar_ae': ('open Unsupported', SPLIT),
    'test_read_splitted_rar_aa': ('open Damaged', SPLIT),
    'test_read_splitted_rar_ab': ('open Unsupported', SPLIT),
    'test_read_splitted_rar_ac': ('open Unsupported', SPLIT),
    'test_read_splitted_rar_ad': ('open Unsupported', SPLIT),
    'test_splitted_rar_seek_support_aa': ('open Damaged', SPLIT),
    'test_splitted_rar_seek_support_ab': ('open Unsupported', SPLIT),
    'test_splitted_rar_seek_support_ac': ('open Unsupported', SPLIT),
    'test_read_format_rar5_sfx.exe': ('open Unsupported', SFX),
    'test_read_format_rar_sfx.exe': ('open Unsupported', SFX),
    'test_read_format_zip_sfx': ('open Unsupported', SFX),
    'test_compat_zip_4.zip': ('open Unsupported', PREFIXED),
    'test_read_format_zip_padded1.zip': ('open Unsupported', PREFIXED),
    'test_read_format_zip_padded3.zip': ('open Unsupported', PREFIXED),
    'test_read_format_7zip_encryption_header.7z': ('open Unsupported', ENCRYPTED_HEADERS),
    'test_read_format_rar_encryption_header.rar': ('open Unsupported', ENCRYPTED_HEADERS),
    'test_read_format_zip_encryption_header.zip': ('open Damaged', ENCRYPTED_HEADERS),
    'test_read_format_7zip_encryption.7z': ('entries Unsupported', ENCRYPTED),
    'test_read_format_7zip_encryption_partially.7z': ('entries Unsupported', ENCRYPTED),
    'test_read_format_rar_encryption_data.rar': ('entries Unsupported(u)', ENCRYPTED),
    'test_read_format_rar_encryption_partially.rar': ('entries Unsupported(u)', ENCRYPTED),
    'test_read_format_zip_encryption_data.zip': ('entries Damaged(u)', ENCRYPTED),
    'test_read_format_zip_encryption_partially.zip': ('entries Damaged(u)', ENCRYPTED),
    'test_read_format_zip_traditional_encryption_data.zip': ('entries Damaged(u)', ENCRYPTED),
    'test_read_format_zip_winzip_aes128.zip': ('entries Damaged(u)', ENCRYPTED),
    'test_read_format_zip_winzip_aes256.zip': ('entries Damaged(u)', ENCRYPTED),
    'test_read_format_zip_winzip_aes256_large.zip': ('entries Damaged(u)', ENCRYPTED),
    'test_read_format_zip_winzip_aes256_stored.zip': ('entries Damaged(u)', ENCRYPTED),
    'test_read_format_zip_7z_lzma.zip': ('entries Damaged(u)', ZIP_METHOD),
    'test_read_format_zip_lzma.zipx': ('entries Damaged(u)', ZIP_METHOD),
    'test_read_format_zip_lzma_multi.zipx': ('entries Damaged(u)', ZIP_METHOD),
    'test_read_format_zip_lzma_stream_end.zipx': ('entries Damaged(u)', ZIP_METHOD),
    'test_read_format_zip_ppmd8.zipx': ('entries Damaged(u)', ZIP_METHOD),
    'test_read_format_zip_ppmd8_multi.zipx': ('entries Damaged(u)', ZIP_METHOD),
    'test_read_format_zip_xz_multi.zipx': ('entries Damaged(u)', ZIP_METHOD),
    'test_read_format_zip_zstd.zipx': ('entries Damaged(u)', ZIP_METHOD),
    'test_read_format_zip_zstd_multi.zipx': ('entries Damaged(u)', ZIP_METHOD),
    'test_read_format_7zip_bcj2_bzip2.7z': ('entries Unsupported', SEVEN_ZIP_CODER),
    'test_read_format_7zip_bcj2_copy_1.7z': ('entries Unsupported', SEVEN_ZIP_CODER),
    'test_read_format_7zip_bcj2_copy_2.7z': ('entries Unsupported', SEVEN_ZIP_CODER),
    'test_read_format_7zip_bcj2_deflate.7z': ('entries Unsupported', SEVEN_ZIP_CODER),
    'test_read_format_7zip_bcj2_lzma1_1.7z': ('entries Unsupported', SEVEN_ZIP_CODER),
    'test_read_format_7zip_bcj2_lzma2_1.7z': ('entries Unsupported', SEVEN_ZIP_CODER),
    'test_read_format_7zip_bcj_bzip2.7z': ('entries Unsupported', SEVEN_ZIP_CODER),
    'test_read_format_7zip_bcj_deflate.7z': ('entries Unsupported', SEVEN_ZIP_CODER),
    'test_read_format_7zip_bzip2.7z': ('entries Unsupported', SEVEN_ZIP_CODER),
    'test_read_format_7zip_deflate.7z': ('entries Unsupported', SEVEN_ZIP_CODER),
    'test_read_format_zip.zip': ('entries Damaged', BAD_CRC),
    'test_read_format_zip_extra_padding.zip': ('open Damaged', NO_CENTRAL_DIRECTORY),
    'test_read_format_7zip_malformed.7z': ('open Unsupported', DAMAGED),
    'test_read_format_7zip_malformed2.7z': ('open Unsupported', DAMAGED),
    'test_read_format_rar5_arm_filter_on_window_boundary.rar': ('open Damaged', DAMAGED),
    'test_read_format_rar5_bad_window_sz_in_mltarc_file.rar': ('open Damaged', DAMAGED),
    'test_read_format_rar5_block_size_is_too_small.rar': ('open Damaged', DAMAGED),
    'test_read_format_rar5_decode_number_out_of_bounds_read.rar': ('open Damaged', DAMAGED),
    'test_read_format_rar5_different_solid_window_size.rar': ('open Damaged', DAMAGED),
    'test_read_format_rar5_different_window_size.rar': ('open Damaged', DAMAGED),
    'test_read_format_rar5_different_winsize_on_merge.rar': ('open Damaged', DAMAGED),
    'test_read_format_rar5_distance_overflow.rar': ('open Damaged', DAMAGED),
    'test_read_format_rar5_invalid_dict_reference.rar': ('open Damaged', DAMAGED),
    'test_read_format_rar5_leftshift1.rar': ('open Damaged', DAMAGED),
    'test_read_format_rar5_leftshift2.rar': ('open Damaged', DAMAGED),
    'test_read_format_rar5_nonempty_dir_stream.rar': ('open Damaged', DAMAGED),
    'test_read_format_rar5_readtables_overflow.rar': ('open Damaged', DAMAGED),
    'test_read_format_rar5_truncated_huff.rar': ('open Damaged', DAMAGED),
    'test_read_format_rar5_window_buf_and_size_desync.rar': ('open Damaged', DAMAGED),
    'test_read_format_rar_invalid1.rar': ('open Damaged', DAMAGED),
    'test_read_format_rar_ppmd_use_after_free.rar': ('open Damaged', DAMAGED),
    'test_read_format_rar_ppmd_use_after_free2.rar': ('open Damaged', DAMAGED),
    'test_read_format_zip_bz2_hang.zip': ('open Damaged', DAMAGED),
    'test_read_format_zip_lzma_alone_leak.zipx': ('open Damaged', DAMAGED),
    'test_read_format_zip_malformed1.zip': ('open Damaged', DAMAGED),
    'test_read_format_zip_ppmd8_crash_1.zipx': ('open Unsupported', DAMAGED),
    'test_read_format_zip_ppmd8_crash_2.zipx': ('open Unsupported', DAMAGED),
}


def kind_of(name, head):
    for kind, sig in SIGNATURES:
        if head.startswith(sig):
            return kind
    if head[:2] == b'PK' and len(head) > 2 and head[2] in (3, 5):
        return 'zip'
    tokens = set(re.split(r'[_.]', name))
    if tokens & NAME_TOKENS:
        if tokens & {'rar', 'rar5'}:
            return 'rar'
        if tokens & {'7zip', '7z'}:
            return '7z'
        return 'zip'
    return None


def uudecode(text):
    lines = text.decode('latin-1').splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith('begin '))
    out = bytearray()
    for line in lines[start + 1:]:
        if line.startswith('end'):
            break
        if not line:
            continue
        try:
            out += binascii.a2b_uu(line)
        except binascii.Error:  # some encoders pad lines past their length byte
            out += binascii.a2b_uu(line[:((ord(line[0]) - 32) & 63) * 4 // 3 + 2])
    return bytes(out)


# The independent extractors of each kind, the first one the most trusted.
EXTRACTORS = {'rar': ('unar', 'bsdtar'), 'zip': ('bsdtar', '7z'), '7z': ('7z', 'bsdtar')}


def extract(program, archive, folder):
    """Extracts with an independent tool; the regular files it wrote, by relative path."""
    os.makedirs(folder)
    cmd = {
        'unar': ['unar', '-q', '-D', '-f', '-p', 'none', '-o', folder, archive],
        '7z': ['7z', 'x', '-y', '-pnone', '-o' + folder, archive],
        'bsdtar': ['bsdtar', '-x', '-f', archive, '-C', folder],
    }[program]
    try:
        subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)
    except subprocess.TimeoutExpired:
        pass
    files = {}
    for root, _, names in os.walk(folder):
        for n in names:
            path = os.path.join(root, n)
            if os.path.isfile(path) and not os.path.islink(path):
                files[os.path.relpath(path, folder)] = path
    return files


def listed_crcs(archive):
    """The CRC-32 values the archive carries, as 7z lists them: name -> set of values."""
    out = subprocess.run(['7z', 'l', '-slt', '-pnone', archive], stdin=subprocess.DEVNULL, capture_output=True,
                         timeout=60)
    crcs = collections.defaultdict(set)
    name = None
    for line in out.stdout.decode('utf-8', errors='surrogateescape').splitlines():
        if line.startswith('Path = '):
            name = line[7:]
        elif line.startswith('CRC = ') and name and line[6:]:
            crcs[name].add(int(line[6:], 16))
    return crcs


def ours(tool, archive, folder):
    out = subprocess.run([tool, archive, folder], stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    if out.returncode != 0:
        raise RuntimeError('%s failed on %s: %s' % (tool, archive, out.stderr.decode(errors='replace')))
    lines = out.stdout.decode('utf-8', errors='surrogateescape').splitlines()
    if lines and lines[0].startswith('open\t'):
        return lines[0].split('\t')[1], []
    entries = []
    for line in lines:
        index, flags, size, result, name = line.split('\t', 4)
        entries.append({'index': int(index), 'flags': flags, 'size': int(size), 'result': result, 'name': name,
                        'path': os.path.join(folder, index)})
    return None, entries


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def compare(kind, archive, work, tool, tally):
    """The outcome of one archive: 'match', 'open ERROR', 'entries ERRORS' or 'differs: ...'.

    Each file entry the readers deliver must equal what one of the extractors wrote under its
    name; where none of them wrote it whole (their own faults: unar 1.10 fails on some RAR 5
    solid streams), its CRC-32 must be one the archive carries for that name. Names that a
    reader decodes otherwise than an extractor (legacy code pages) are matched by their bytes.
    Every file the first extractor wrote must be delivered, unless entries are refused."""
    open_error, entries = ours(tool, archive, os.path.join(work, 'ours'))
    if open_error:
        return 'open ' + open_error
    refs = [extract(p, archive, os.path.join(work, p)) for p in EXTRACTORS[kind]]
    crcs = None
    refused = sorted({e['result'] + ('(u)' if 'u' in e['flags'] else '')
                      for e in entries if e['result'] not in ('None', '-') and 'l' not in e['flags']})
    delivered = [e for e in entries if e['result'] == 'None' and 'd' not in e['flags'] and 'l' not in e['flags']]
    problems = []
    names = {name for ref in refs for name in ref}
    delivered_bytes = set()
    for e in delivered:
        data = read(e['path'])
        delivered_bytes.add(data)
        if any(e['name'] in ref and read(ref[e['name']]) == data for ref in refs):
            tally['entries equal to an extractor\'s'] += 1
            continue
        if crcs is None:
            crcs = listed_crcs(archive)
        if zlib.crc32(data) in crcs.get(e['name'], ()) and len(data) == e['size']:
            tally['entries checked by the CRC-32 the archive carries'] += 1
            continue
        if e['name'] not in names and any(read(path) == data for ref in refs for path in ref.values()):
            tally['entries equal to an extractor\'s under another name decoding'] += 1
            continue
        problems.append('%s: bytes differ from every extractor\'s' % e['name'])
    # A file the first extractor wrote must be delivered, unless another extractor disagrees.
    missing = sorted(name for name, path in refs[0].items()
                     if read(path) not in delivered_bytes
                     and all(name not in ref or read(ref[name]) == read(path) for ref in refs[1:]))
    if missing and not refused:
        problems.append('not delivered: ' + ', '.join(missing[:5]))
    if problems:
        return 'differs: ' + '; '.join(problems[:6])
    if refused:
        return 'entries ' + ','.join(refused)
    return 'match'


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    tarball, tool, build = sys.argv[1:]
    if not os.path.isfile(tarball):
        print('conformance: %s is missing: run scripts/setup.sh' % tarball)
        return 1
    for program in ('unar', 'bsdtar', '7z'):
        if not shutil.which(program):
            print('conformance: %s is missing: run scripts/setup.sh' % program)
            return 1
    work = tempfile.mkdtemp(prefix='conformance-', dir=build)
    try:
        archives = {}
        with tarfile.open(tarball) as tar:
            for member in tar.getmembers():
                if not re.fullmatch(r'[^/]+/libarchive/test/[^/]+\.uu', member.name):
                    continue
                name = os.path.basename(member.name)[:-3]
                data = uudecode(tar.extractfile(member).read())
                kind = kind_of(name, data[:6])
                if kind is None:
                    continue
                path = os.path.join(work, 'archives', name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, 'wb') as f:
                    f.write(data)
                archives[name] = (kind, path)
        counts = collections.Counter()
        tally = collections.Counter()
        failures = []
        for name in sorted(archives):
            kind, path = archives[name]
            outcome = compare(kind, path, os.path.join(work, 'runs', name), tool, tally)
            expected, why = REFUSED.get(name, ('match', ''))
            status = 'ok' if outcome == expected else 'FAIL'
            if outcome == 'match':
                counts[kind + ' matched'] += 1
            elif status == 'ok':
                counts[kind + ' refused by design'] += 1
            print('%-4s %-3s %-58s %s%s' % (status, kind, name, outcome,
                                              ': ' + why if why and status == 'ok' else
                                              '' if status == 'ok' else '   (expected: %s)' % expected))
            if status != 'ok':
                failures.append(name)
        for name in sorted(set(REFUSED) - set(archives)):
            print('FAIL     %-60s listed as refused but not in the tarball' % name)
            failures.append(name)
        print()
        for key in sorted(counts):
            print('%s: %d' % (key, counts[key]))
        for key in sorted(tally):
            print('%s: %d' % (key, tally[key]))
        print('%d archives, %d failed' % (len(archives), len(failures)))
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
