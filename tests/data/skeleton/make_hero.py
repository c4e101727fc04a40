#!/usr/bin/env python3
"""Writes hero.json, hero.atlas and hero.png: the skeleton sprite of the
tests. A 32x16 page whose left 20x10 is opaque red (the "box" region); a
skeleton with a body, an arm and a bounding box of 20x20 round the root."""
import json
import struct
import zlib

W, H = 32, 16
rows = b""
for y in range(H):
    row = b"\x00"
    for x in range(W):
        row += bytes((255, 0, 0, 255)) if x < 20 and y < 10 else bytes((0, 0, 0, 0))
    rows += row


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open("hero.png", "wb").write(png)

open("hero.atlas", "w").write(
    "\nhero.png\nsize: 32,16\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
    "box\n  rotate: false\n  xy: 0, 0\n  size: 20, 10\n  orig: 20, 10\n  offset: 0, 0\n  index: -1\n")

skeleton = {
    "skeleton": {"spine": "3.8"},
    "bones": [
        {"name": "root"},
        {"name": "body", "parent": "root"},
        {"name": "arm", "parent": "body", "x": 10, "length": 12},
    ],
    "slots": [
        {"name": "body", "bone": "body", "attachment": "box"},
        {"name": "hitbox", "bone": "root", "attachment": "hit"},
        {"name": "hand", "bone": "arm"},
    ],
    "skins": {
        "default": {
            "body": {"box": {"width": 20, "height": 10}},
            "hitbox": {"hit": {"type": "boundingbox", "vertexCount": 4,
                               "vertices": [-10, -10, 10, -10, 10, 10, -10, 10]}},
        },
        "alt": {"body": {"box": {"width": 20, "height": 10, "scaleX": 2}}},
    },
    "animations": {
        "walk": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 2, "angle": 120}]}}},
        "idle": {"bones": {"body": {"translate": [{"time": 0, "x": 0}, {"time": 1, "x": 4}]}}},
    },
}
open("hero.json", "w").write(json.dumps(skeleton, indent=1) + "\n")
