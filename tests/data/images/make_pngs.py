#!/usr/bin/env python3
"""Writes the small PNG pictures the image-builder tests use.

sprite_strip.png: 16x8, two 8x8 frames. Frame 0 has an opaque 4x4 square at
(2,2)-(5,5); frame 1 has one opaque pixel at (7,0). Everything else is
transparent, so the automatic bounding box of the sprite is (2,0)-(7,5).
font.png: 32x16, eight 8x8 cells of a font atlas, all opaque white.
sprite_grid.png: 4x4, every pixel opaque and different: pixel (u, v) is
(40 + 60u, 40 + 60v, 10 + 16(4v + u)) in red, green, blue.
"""
import struct
import zlib


def png(width, height, pixel):
    rows = b""
    for y in range(height):
        rows += b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def strip(x, y):
    opaque = (2 <= x <= 5 and 2 <= y <= 5) or (x == 15 and y == 0)
    return (255, 0, 0, 255) if opaque else (0, 0, 0, 0)


def grid(x, y):
    return (40 + 60 * x, 40 + 60 * y, 10 + 16 * (4 * y + x), 255)


with open("sprite_strip.png", "wb") as f:
    f.write(png(16, 8, strip))
with open("font.png", "wb") as f:
    f.write(png(32, 16, lambda x, y: (255, 255, 255, 255)))
with open("sprite_grid.png", "wb") as f:
    f.write(png(4, 4, grid))
