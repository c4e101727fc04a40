#!/usr/bin/env python3
"""Writes the seeds of the font_chunk fuzz target: whole data images whose
first byte (4) places a FONT chunk at offset 4; the chunk runs to the end of
the image, so its last 512 bytes are the character table. Records, texts,
the page entry and glyphs follow the FONT record layout at fixed offsets."""

import struct
import sys


def image(glyphs, count=1):
    img = bytearray(0x900 + 16 * len(glyphs) + 512)
    img[0] = 4
    chunk = 4
    struct.pack_into('<I', img, chunk, count)
    struct.pack_into('<I', img, chunk + 4, 0x400)
    img[0x300:0x309] = b'fnt_seed\0'
    img[0x320:0x326] = b'Serif\0'
    struct.pack_into('<11H', img, 0x340, 0, 0, 128, 64, 0, 0, 128, 64, 128, 64, 0)
    struct.pack_into('<IIiIIIIIffI', img, 0x400, 0x300, 0x320, 12, 0, 1, 32 | (4 << 24), 127, 0x340, 1.0, 1.0,
                     len(glyphs))
    for i, g in enumerate(glyphs):
        at = 0x800 + 16 * i
        struct.pack_into('<I', img, 0x400 + 44 + 4 * i, at)
        struct.pack_into('<Hhhhhhh', img, at, *g)
    for c in range(256):
        struct.pack_into('<H', img, len(img) - 512 + 2 * c, c if c < 128 else 63)
    return bytes(img)


def main(folder):
    seeds = {
        'small': image([(32, 0, 0, 0, 0, 4, 0), (65, 0, 0, 7, 9, 8, 0), (97, 8, 0, 6, 9, 7, 1),
                        (9647, 16, 0, 6, 9, 7, 0)]),
        'ascii': image([(c, (c % 16) * 8, (c // 16) * 8, 6, 8, 7, 0) for c in range(32, 127)]),
    }
    for name, data in seeds.items():
        with open(folder + '/' + name, 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main(sys.argv[1])
