#!/usr/bin/env python3
"""Writes the packed streams the RAR decode bench runs on.

usage: make_bench.py OUTPUT_FOLDER
Each stream NAME.bin comes with NAME.size, the unpacked size in decimal."""

import os
import random
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'fixtures', 'rar'))
import rarlib as R  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rnd = random.Random(1)
words = [bytes(rnd.randrange(97, 123) for _ in range(rnd.randrange(2, 9))) for _ in range(3000)]
parts = []
size = 0
while size < 2 << 20:
    w = rnd.choice(words) + rnd.choice([b' ', b' ', b'\n', b'. '])
    parts.append(w)
    size += len(w)
data = b''.join(parts)[:2 << 20]
streams = {
    'rar50': R.Rar5Encoder().encode(data, blocks=8),
    'rar29': R.Rar29Encoder().encode(data, blocks=8),
    'rar20': R.Rar20Encoder().encode_lz(data),
}
for name, packed in streams.items():
    with open(os.path.join(out, name + '.bin'), 'wb') as f:
        f.write(packed)
    with open(os.path.join(out, name + '.size'), 'w') as f:
        f.write(str(len(data)))
