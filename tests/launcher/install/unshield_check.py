#!/usr/bin/env python3
"""Cross-checks the generated cabinets with unshield, an independent InstallShield reader: for
every well-formed cabinet the fixtures record (cabinets.txt), unshield must list the same files
with the same sizes and extract the same bytes. Exits 77 (skipped) when unshield is missing.

Usage: unshield_check.py FIXTURES
"""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
# unshield's own autodetection maps the version word these cabinets carry (low half 4) to no
# version at all and then mixes layouts, so it is told the version.
BASE = ['unshield', '-i', '5', '-R']
# The data is in the older chunk layout (each chunk ended by a sync flush, no length prefixes).
EXTRACT = BASE + ['-O']
GROUP = 'Program'  # the one file group the writer puts every file in; unshield's top folder

# Cabinets checked by listing only.
LIST_ONLY = {
    # Every one of the 65,536 files is named "f", so extracted files cannot be told apart, and
    # unshield refuses an empty file whose data offset equals the cabinet's length ("File ... is
    # not inside the cabinet"), which the last of them is.
    'cab/count_65536.cab',
    # A 259-byte file name is longer than a Linux file name may be (255 bytes).
    'cab/name259.cab',
}


def read_contents(fixtures):
    cabinets = {}
    current = None
    with open(os.path.join(fixtures, 'cabinets.txt'), encoding='latin-1') as f:
        for line in f:
            fields = line.rstrip('\n').split('\t')
            if fields[0] == 'cabinet':
                current = cabinets.setdefault(fields[1], [])
            elif fields[0] == 'file':
                current.append((fields[1], int(fields[2]), fields[3]))
    return cabinets


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, capture_output=True, timeout=60)


def listed(output):
    """(path, size) rows of 'unshield l', the group folder taken off and "\\" made "/"."""
    rows = []
    for line in output.decode('latin-1').splitlines():
        m = re.match(r'^\s*(\d+)  (\S.*)$', line)
        if not m:
            continue
        path = m.group(2).replace('\\', '/')
        prefix = GROUP + '/'
        rows.append((path[len(prefix):] if path.startswith(prefix) else '?' + path, int(m.group(1))))
    return rows


def extracted(folder):
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            full = os.path.join(root, name)
            with open(full, 'rb') as f:
                data = f.read()
            found[os.path.relpath(full, os.path.join(folder, GROUP)).replace(os.sep, '/')] = (
                len(data), hashlib.sha256(data).hexdigest())
    return found


def check(fixtures, relative, files, problems):
    work = tempfile.mkdtemp(prefix='dvh-unshield-')
    try:
        # unshield finds the volumes by name: a fresh folder holding only data1.cab, so the header
        # is read from the cabinet itself, as the installer reads it.
        shutil.copyfile(os.path.join(fixtures, relative), os.path.join(work, 'data1.cab'))
        result = run(BASE + ['l', 'data1.cab'], work)
        want = [(path, size) for path, size, _ in files]
        got = listed(result.stdout)
        if result.returncode != 0 or got != want:
            problems.append(f'{relative}: unshield lists {got} (exit {result.returncode}), '
                            f'the cabinet holds {want}; {result.stderr.decode(errors="replace")}')
            return
        if relative in LIST_ONLY:
            return
        out = os.path.join(work, 'out')
        result = run(EXTRACT + ['-d', out, 'x', 'data1.cab'], work)
        got = extracted(out) if os.path.isdir(out) else {}
        want = {path: (size, digest) for path, size, digest in files}
        if result.returncode != 0 or got != want:
            wrong = sorted(p for p in set(got) | set(want) if got.get(p) != want.get(p))
            problems.append(f'{relative}: unshield extracts differently (exit {result.returncode}) '
                            f'for {wrong}: got {[got.get(p) for p in wrong]}, want '
                            f'{[want.get(p) for p in wrong]}; {result.stderr.decode(errors="replace")}')
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main(fixtures):
    if not shutil.which('unshield'):
        print('unshield is not installed; skipped')
        return SKIPPED
    cabinets = read_contents(fixtures)
    problems = []
    for relative, files in cabinets.items():
        check(fixtures, relative, files, problems)
    for p in problems:
        print(p)
    print(f'{len(cabinets) - len(problems)} of {len(cabinets)} cabinets agree with unshield')
    return 1 if problems or not cabinets else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
