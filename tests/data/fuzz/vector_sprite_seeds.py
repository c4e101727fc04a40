#!/usr/bin/env python3
"""Writes the vector_sprite fuzz seeds: vector sprite data laid out word by
word (header with version, shape and bitmap items, timeline, mask runs)."""

import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "vector_sprite")


def u32(*values):
    return b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in values)


def f32(*values):
    return b"".join(struct.pack("<f", v) for v in values)


def pad4(b):
    return b + b"\0" * (-len(b) % 4)


def mesh(version, fill, verts, tris, fringe_edges=(), fringe_offsets=()):
    out = u32(0, fill, 0xFFFFFFFF, len(verts) // 2, 0, len(tris) // 3, 0, 0)
    if version >= 5:
        out += u32(len(fringe_edges) // 2, len(fringe_offsets) // 2)
    if version >= 6:
        out += u32(0, 0)
    return out + f32(*verts) + u32(*tris) + u32(*fringe_edges) + f32(*fringe_offsets)


def shape(item_id, fills, meshes):
    out = u32(1, item_id) + f32(0, 0, 0, 0) + u32(1, len(fills), 0, len(meshes))
    return out + b"".join(fills) + b"".join(meshes)


def solid(r, g, b, a):
    return u32(1) + bytes([r, g, b, a])


def gradient(kind, stops):
    out = u32(2, kind) + f32(1, 0, 0, 0, 1, 0) + u32(0, 0, 0) + u32(len(stops))
    for ratio, colour in stops:
        out += u32(ratio) + bytes(colour)
    return out


def placement(item, depth, clip=0, tx=0.0, ty=0.0):
    return (u32(1, item, depth, clip) + u32(256, 256, 256, 256) + u32(0, 0, 0, 0) + f32(0, 0, 0, 0) +
            f32(1, 0, tx, 0, 1, ty) + u32(0, 0, 0))


def timeline(frames, masks=(), mask_size=(0, 0)):
    out = u32(0, len(frames)) + f32(0, 800, 0, 400) + u32(len(masks), *mask_size)
    for placements in frames:
        out += u32(len(placements)) + f32(0, 800, 0, 400) + b"".join(placements)
    for runs in masks:
        out += pad4(u32(len(runs)) + bytes(runs))
    return out


def image(version, items, frames, masks=(), mask_size=(0, 0)):
    return u32(0x80000000, version) + u32(len(items)) + b"".join(items) + timeline(frames, masks, mask_size)


square = [0, 0, 400, 0, 400, 400, 0, 400]
tris = [0, 1, 2, 0, 2, 3]
seeds = {
    "solid_v4": u32(0) + u32(1) + shape(1, [solid(255, 0, 0, 255)], [mesh(4, 0, square, tris)]) +
    timeline([[placement(0, 1)]]),
    "clip_v6": image(6, [shape(1, [solid(0, 0, 255, 255)], [mesh(6, 0, square, tris)]),
                         shape(2, [solid(255, 0, 0, 255)], [mesh(6, 0, square, tris)])],
                     [[placement(0, 1, 5), placement(1, 3), placement(1, 6, 0, 200, 0)]]),
    "gradient_fringes_v5": image(5, [shape(1, [gradient(1, [(0, (0, 0, 0, 255)), (255, (255, 255, 255, 255))])],
                                           [mesh(5, 0, square, tris, [0, 1, 1, 2], [-1, -1, 1, -1, 1, 1, -1, 1])])],
                                 [[placement(0, 1)], [placement(0, 2)]], [[0x81, 0x05, 0x83]], (4, 3)),
    "bitmaps_v6": image(6, [u32(2, 9, 9, 2, 1, 8, 0, 0) + bytes([1, 2, 3, 4, 5, 6, 7, 8]),
                            pad4(u32(2, 10, 5, 2, 2, 8, 0, 8) + bytes([0, 1, 0, 0, 1, 0, 0, 0]) +
                                 bytes([10, 20, 30, 255, 40, 50, 60, 128])),
                            u32(2, 11, 2, 2, 1, 0, 0, 0)],
                        [[placement(0, 1), placement(2, 1)]]),
}
alpha = zlib.compress(bytes([7, 8, 9, 10]))
seeds["jpeg_alpha_v6"] = image(6, [pad4(u32(2, 12, 2, 2, 2, 3, len(alpha), 0) + b"\xff\xd8\xff" + alpha)], [[]])

os.makedirs(OUT, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
