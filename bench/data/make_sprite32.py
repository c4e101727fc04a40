#!/usr/bin/env python3
"""Writes sprite32.png, the sprite benchmark's 32x32 picture: the same as
the one the LÖVE scene (bench/love_sprites) makes, an orange one-pixel edge
(255, 128, 0) around grey (128, 128, 128), all opaque."""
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


def sprite(x, y):
    edge = x in (0, 31) or y in (0, 31)
    return (255, 128, 0, 255) if edge else (128, 128, 128, 255)


with open("sprite32.png", "wb") as f:
    f.write(png(32, 32, sprite))
