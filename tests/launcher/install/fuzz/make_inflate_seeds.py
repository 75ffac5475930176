"""Seeds of the DEFLATE fuzz target: raw DEFLATE streams made with Python's zlib (stored, fixed
and dynamic Huffman blocks, a preset-free stream with long matches, several blocks) and the
MSZIP chunks of the given cabinets with their "CK" signature removed.
Usage: make_inflate_seeds.py OUT_DIR CABINET..."""
import os
import struct
import sys
import zlib


def raw(data, level=9, strategy=zlib.Z_DEFAULT_STRATEGY, flushes=1):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
    step = max(1, len(data) // flushes)
    out = b''
    for at in range(0, len(data), step):
        out += c.compress(data[at:at + step])
        if flushes > 1:
            out += c.flush(zlib.Z_FULL_FLUSH)
    return out + c.flush()


def chunks(cab):
    """The CFDATA payloads of every MSZIP folder."""
    b = open(cab, 'rb').read()
    if b[:4] != b'MSCF':
        return []
    folders, flags = struct.unpack_from('<HH', b, 26)[0], struct.unpack_from('<H', b, 30)[0]
    at, folder_reserve, data_reserve = 36, 0, 0
    if flags & 4:
        header_reserve, folder_reserve, data_reserve = struct.unpack_from('<HBB', b, 36)
        at += 4 + header_reserve
    if flags & 1:
        at = b.index(b'\0', b.index(b'\0', at) + 1) + 1
    if flags & 2:
        at = b.index(b'\0', b.index(b'\0', at) + 1) + 1
    found = []
    for _ in range(folders):
        start, count, kind = struct.unpack_from('<IHH', b, at)
        at += 8 + folder_reserve
        if kind & 0xF != 1:
            continue
        pos = start
        for _ in range(count):
            _, packed, _ = struct.unpack_from('<IHH', b, pos)
            payload = b[pos + 8 + data_reserve:pos + 8 + data_reserve + packed]
            if payload[:2] == b'CK':
                found.append(payload[2:])
            pos += 8 + data_reserve + packed
    return found


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    text = b''.join(b'line %d of the level list: quarry, gorge, ridge\n' % i for i in range(400))
    noise = bytes((i * 2654435761 >> 13) & 0xFF for i in range(6000))
    seeds = {
        'stored.bin': raw(text[:3000], level=0),
        'fixed.bin': raw(text[:2000], strategy=zlib.Z_FIXED),
        'dynamic.bin': raw(text),
        'runs.bin': raw(b'a' * 40000 + b'b' * 300, strategy=zlib.Z_RLE),
        'huffman_only.bin': raw(noise, strategy=zlib.Z_HUFFMAN_ONLY),
        'blocks.bin': raw(text + noise, level=6, flushes=4),
        'empty.bin': raw(b''),
    }
    for cab in sys.argv[2:]:
        for i, chunk in enumerate(chunks(cab)[:4]):
            seeds['%s_chunk%d.bin' % (os.path.basename(cab).replace('.', '_'), i)] = chunk
    for name, data in seeds.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


main()
