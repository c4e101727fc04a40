#!/usr/bin/env python3
"""Writes the seeds of the sprite_chunk fuzz target.

Each seed is a whole data image: its first byte (4) tells the target that the
SPRT chunk starts at offset 4; record, name and entry offsets count from the
image's start, as in a real image.
"""
import os
import struct

# The seeds go beside the other fuzz seeds, whatever the working folder.
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "sprite_chunk")


def text(out, s):
    out += struct.pack("<I", len(s))
    at = len(out)
    out += s.encode() + b"\0"
    while len(out) % 4:
        out += b"\0"
    return at


def image(records):
    """records: list of callables(out) -> record offset, or None for an empty slot."""
    out = bytearray(b"\x04\0\0\0")
    out += struct.pack("<I", len(records))
    table = len(out)
    out += b"\0" * (4 * len(records))
    for i, write in enumerate(records):
        if write is None:
            continue
        struct.pack_into("<I", out, table + 4 * i, write(out))
    return bytes(out)


def bitmap(name, w, h, frames, masks, xo=0, yo=0):
    def write(out):
        n = text(out, name)
        entries = []
        for f in range(frames):
            entries.append(len(out))
            out += struct.pack("<11h", f * w, 0, w, h, 0, 0, w, h, w, h, 0) + b"\0\0"
        at = len(out)
        out += struct.pack("<I6i3IiI2ii", n, w, h, 0, w - 1, h - 1, 0, 1, 0, 1, 0, 1, xo, yo, frames)
        for e in entries:
            out += struct.pack("<I", e)
        out += struct.pack("<i", masks)
        row = (w + 7) // 8
        for m in range(masks):
            for y in range(h):
                out += bytes(((0xA5 >> (y % 3)) & 0xFF) for _ in range(row))
        while len(out) % 4:
            out += b"\0"
        return at
    return write


def other(name, kind):
    def write(out):
        n = text(out, name)
        at = len(out)
        out += struct.pack("<I6i3IiI2ii", n, 16, 16, 0, 15, 15, 0, 1, 0, 1, 0, 0, 8, 8, -1)
        out += struct.pack("<III", 0, kind, 0)
        if kind == 2:
            out += struct.pack("<5I", 2, 1, 1, 8, 8) + b"{}a\x89"
        else:
            out += struct.pack("<I", 0)
        return at
    return write


seeds = {
    "bitmaps": image([bitmap("spr_a", 9, 5, 2, 2, 4, 2), None, bitmap("spr_b", 3, 3, 3, 1)]),
    "kinds": image([other("spr_vec", 1), other("spr_skel", 2), bitmap("spr_c", 16, 16, 1, 0, 8, 8)]),
    "empty": image([]),
}
for name, data in seeds.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
