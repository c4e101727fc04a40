#!/usr/bin/env python3
"""Writes rig.json, rig.atlas and rig.png: the skeleton sprite of the
constraint and drawing checks through the runner. A 16x8 page whose left
8x8 is opaque white ("white") and right 8x8 opaque black ("black"); an arm
aimed by IK at a target bone straight above it, a 40x40 white square
clipped by a triangle to its lower-left half, an additive glow beside it, a
black square tinted green by its slot's dark colour, and a point on the arm."""
import json
import struct
import zlib

W, H = 16, 8
rows = b""
for y in range(H):
    row = b"\x00"
    for x in range(W):
        row += bytes((255, 255, 255, 255)) if x < 8 else bytes((0, 0, 0, 255))
    rows += row


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open("rig.png", "wb").write(png)

region = "  rotate: false\n  xy: %d, 0\n  size: 8, 8\n  orig: 8, 8\n  offset: 0, 0\n  index: -1\n"
open("rig.atlas", "w").write(
    "\nrig.png\nsize: 16,8\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n"
    "white\n" + region % 0 + "black\n" + region % 8)

skeleton = {
    "skeleton": {"spine": "3.8"},
    "bones": [
        {"name": "root"},
        {"name": "arm", "parent": "root", "length": 10},
        {"name": "target", "parent": "root", "y": 50},
    ],
    "slots": [
        {"name": "clip", "bone": "root", "attachment": "clip"},
        {"name": "square", "bone": "root", "attachment": "white"},
        {"name": "glow", "bone": "root", "attachment": "white", "color": "808080ff", "blend": "additive"},
        {"name": "shade", "bone": "root", "attachment": "black", "dark": "00ff00"},
        {"name": "tip", "bone": "arm", "attachment": "muzzle"},
    ],
    "ik": [{"name": "aim", "bones": ["arm"], "target": "target"}],
    "skins": {
        "default": {
            "clip": {"clip": {"type": "clipping", "end": "square", "vertexCount": 3,
                              "vertices": [-20, -20, 20, -20, -20, 20]}},
            "square": {"white": {"width": 40, "height": 40}},
            "glow": {"white": {"x": 26, "y": 16, "width": 8, "height": 8}},
            "shade": {"black": {"x": -26, "y": -16, "width": 8, "height": 8}},
            "tip": {"muzzle": {"type": "point", "x": 10, "rotation": 0}},
        },
    },
}
open("rig.json", "w").write(json.dumps(skeleton, indent=1) + "\n")
