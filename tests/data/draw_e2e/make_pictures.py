#!/usr/bin/env python3
"""Writes the picture the draw-pass games use.

quad.png: 16x16 in four 8x8 quarters: top left opaque red (255, 0, 0), top
right opaque green (0, 255, 0), bottom left opaque blue (0, 0, 255), bottom
right fully transparent.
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


def quad(x, y):
    if y < 8:
        return (255, 0, 0, 255) if x < 8 else (0, 255, 0, 255)
    return (0, 0, 255, 255) if x < 8 else (0, 0, 0, 0)


with open("quad.png", "wb") as f:
    f.write(png(16, 16, quad))
