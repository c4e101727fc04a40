#!/usr/bin/env python3
"""Writes seed snapshots for the saved-game fuzz target, laid out field by
field from the saved-game format: a game of two rooms (the first current,
holding one instance of object 0, the second empty) and a version-only file."""

import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "game_save")


def s32(v):
    return struct.pack("<i", v)


def f32(v):
    return struct.pack("<f", v)


def text(t):
    return t.encode() + b"\0"


def state(room):
    out = s32(851)
    out += s32(0) + s32(room) + s32(-1) + s32(0) + s32(12) + s32(1) + s32(0)
    out += text("\x04") + s32(3) + s32(0) + text("\x04")
    out += struct.pack("<d", 100.0) + s32(0) + text("\x04")
    out += s32(-1) + s32(7) + s32(1)
    return out


def instance(ident, x, y):
    out = s32(ident) + s32(0) + s32(0) + s32(-1)
    out += f32(0) + f32(1) + f32(1) + f32(1) + f32(0) + f32(1)
    out += struct.pack("<I", 0xFFFFFF) + s32(-1) + f32(0) + s32(0)
    out += f32(x) + f32(y) + f32(x) + f32(y) + f32(x) + f32(y)
    out += f32(0) * 7
    out += s32(0) + s32(0) + s32(0) + s32(0)
    out += s32(1) + s32(0) + s32(0)
    out += s32(-1) * 12
    out += s32(0) + s32(-1)
    out += f32(0) + f32(0) + f32(0) + f32(1) + f32(0)
    out += s32(0) + f32(0) + f32(0)
    out += s32(-1) + f32(0) + f32(0) + f32(0)
    out += s32(0) + s32(0) + s32(0)
    out += s32(0)  # an empty named-variable list
    return out


def room(instances, tiles=0):
    out = text("\x04") + s32(640) + s32(480) + s32(30) + s32(0)
    out += struct.pack("<I", 0xC0C0C0) + s32(1) + text("")
    for _ in range(8):
        out += s32(0) + s32(0) + s32(-1) + f32(0) + f32(0) + s32(1) + s32(1)
        out += f32(0) + f32(0) + f32(1) + f32(1) + s32(0xFFFFFF) + f32(1)
    out += s32(0)
    for _ in range(8):
        out += s32(0) + s32(0) + s32(0) + s32(640) + s32(480)
        out += s32(0) + s32(0) + s32(640) + s32(480) + f32(0)
        out += s32(32) + s32(32) + s32(-1) + s32(-1) + s32(-1) + s32(-1)
    out += s32(tiles)
    for t in range(tiles):
        out += f32(8 * t) + f32(0) + s32(0) + s32(0) + s32(0) + s32(8) + s32(8)
        out += f32(10) + s32(10000001 + t) + f32(1) + f32(1) + s32(0xFFFFFF) + f32(1) + s32(1)
    out += s32(len(instances))
    for i in instances:
        out += i
    out += s32(0)
    return out


def buttons():
    out = s32(851) + s32(128)
    for i in range(128):
        used = 1 if i == 3 else 0
        out += struct.pack("<hh", used, i)
        out += b"".join(s32(v * used) for v in (10, 20, 40, 60, 30, 40, 0, 0, 65, 0))
    return out


def snapshot():
    out = state(0)
    out += s32(0) + s32(0)  # no globals, no global flags
    out += s32(2) + s32(100001) + s32(10000002)
    out += s32(1) + room([instance(100001, 32, 48)], tiles=2)
    out += s32(0)
    out += buttons()
    return out


with open(os.path.join(HERE, "two_rooms"), "wb") as f:
    f.write(snapshot())
with open(os.path.join(HERE, "version_only"), "wb") as f:
    f.write(s32(851))
