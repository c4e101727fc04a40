#!/usr/bin/env python3
"""Writes the seeds of the EXTN reader's fuzz target: whole data images whose
first byte (16) places the chunk's payload at offset 16, laid out by hand
from the chunk's layout."""

import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "extension_chunk")


def image(words_at, texts, size=0x300):
    b = bytearray(size)
    b[0] = 16
    for at, v in words_at:
        b[at:at + 4] = struct.pack("<I", v)
    for at, t in texts:
        b[at - 4:at] = struct.pack("<I", len(t))
        b[at:at + len(t) + 1] = t.encode() + b"\0"
    return bytes(b)


# One package, one library file, one function of two real arguments.
ONE = image([(0x10, 1), (0x14, 0x40),
             (0x40, 0x204), (0x4C, 1), (0x50, 0x60),
             (0x60, 0x214), (0x68, 0x224), (0x6C, 1), (0x70, 1), (0x74, 0x80),
             (0x80, 0x234), (0x84, 3), (0x88, 12), (0x8C, 2), (0x90, 0x244), (0x94, 2), (0x98, 2), (0x9C, 2)],
            [(0x204, "pkg"), (0x214, "lib.dll"), (0x224, "init_fn"), (0x234, "fn"), (0x244, "add2")])
# An empty slot, the ignored package and a script-functions file.
TWO = image([(0x10, 2), (0x14, 0), (0x18, 0x40),
             (0x40, 0x204), (0x4C, 2), (0x50, 0), (0x54, 0x60),
             (0x60, 0x214), (0x6C, 4), (0x70, 1), (0x74, 0x80),
             (0x80, 0x234), (0x84, 9)],
            [(0x204, "UlvoForge"), (0x214, "scripts.gml"), (0x234, "script_fn")])

os.makedirs(HERE, exist_ok=True)
for name, data in (("one_function", ONE), ("ignored_package", TWO)):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
