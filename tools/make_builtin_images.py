#!/usr/bin/env python3
"""Writes the runner's table of built-in images as a C++ source file.

The table is u32 count, then count pairs {u32 byte count, u32 offset from the
table's start}, then the images, the first at offset 256. Every image is an
8-bit RGBA PNG drawn here:

  0       the 64 x 64 white shape
  1..14   the particle shapes (pixel, disk, square, line, star, circle, ring,
          sphere, flare, spark, explosion, cloud, smoke, snow): 64 x 64 white
          with alpha
  15      the debug overlay's font page, 256 x 128 (transparent; the overlay
          draws its glyph cells into it)
  16      a single white pixel

Usage: make_builtin_images.py OUTPUT.cpp
"""
import math
import random
import struct
import sys
import zlib

SIZE = 64


def png(width, height, alpha_at):
    """An RGBA PNG of white pixels whose alpha is alpha_at(x, y) in 0..1."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            a = max(0.0, min(1.0, alpha_at(x, y)))
            rows += bytes((255, 255, 255, int(round(a * 255))))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
            chunk(b"IEND", b""))


def polar(x, y):
    dx, dy = x + 0.5 - SIZE / 2, y + 0.5 - SIZE / 2
    return math.hypot(dx, dy) / (SIZE / 2), math.atan2(dy, dx)


def edge(distance, radius, softness=0.04):
    return (radius - distance) / softness + 0.5


def shapes():
    noise = random.Random(7)
    blobs = [(noise.uniform(16, 48), noise.uniform(16, 48), noise.uniform(8, 16)) for _ in range(9)]
    flakes = [noise.uniform(0, 1) for _ in range(SIZE * SIZE)]

    def pixel(x, y):
        return 1.0 if 30 <= x < 34 and 30 <= y < 34 else 0.0

    def disk(x, y):
        return edge(polar(x, y)[0], 0.9)

    def square(x, y):
        return 1.0 if 4 <= x < 60 and 4 <= y < 60 else 0.0

    def line(x, y):
        return 1.0 - abs(y + 0.5 - 32) / 3 if 2 <= x < 62 else 0.0

    def star(x, y):
        r, a = polar(x, y)
        return edge(r, 0.35 + 0.55 * abs(math.cos(2.5 * a)) ** 3)

    def circle(x, y):
        return 1.0 - abs(polar(x, y)[0] - 0.85) / 0.06

    def ring(x, y):
        return 1.0 - abs(polar(x, y)[0] - 0.7) / 0.2

    def sphere(x, y):
        r = polar(x, y)[0]
        return math.sqrt(max(0.0, 1.0 - r * r))

    def flare(x, y):
        return max(0.0, 1.0 - polar(x, y)[0]) ** 3

    def spark(x, y):
        dx, dy = abs(x + 0.5 - 32) / 32, abs(y + 0.5 - 32) / 32
        return max(0.0, 1.0 - dx) ** 4 * max(0.0, 1.0 - dy * 12) + max(0.0, 1.0 - dy) ** 4 * max(0.0, 1.0 - dx * 12)

    def explosion(x, y):
        r, a = polar(x, y)
        return edge(r, 0.6 + 0.25 * math.sin(7 * a) * math.cos(3 * a), 0.15)

    def cloud(x, y):
        return sum(max(0.0, 1.0 - math.hypot(x - bx, y - by) / br) for bx, by, br in blobs) * 0.6

    def smoke(x, y):
        return cloud(x, y) * max(0.0, 1.0 - polar(x, y)[0]) * 1.2

    def snow(x, y):
        r, a = polar(x, y)
        arm = abs(math.sin(3 * a))
        return edge(r, 0.2 + 0.7 * (1.0 if arm < 0.08 else 0.0)) * (0.8 + 0.2 * flakes[y * SIZE + x])

    return [pixel, disk, square, line, star, circle, ring, sphere, flare, spark, explosion, cloud, smoke, snow]


def table():
    images = [png(SIZE, SIZE, lambda x, y: 1.0)]
    images += [png(SIZE, SIZE, shape) for shape in shapes()]
    images.append(png(256, 128, lambda x, y: 0.0))
    images.append(png(1, 1, lambda x, y: 1.0))
    out = bytearray(struct.pack("<I", len(images)))
    offset = 256
    for image in images:
        out += struct.pack("<II", len(image), offset)
        offset += len(image)
    out += bytes(256 - len(out))
    for image in images:
        out += image
    return bytes(out)


def main():
    data = table()
    lines = ["// Written by tools/make_builtin_images.py at build time.", "#include <cstddef>", "#include <cstdint>",
             "", "extern const uint8_t GR_BuiltinImageTable[];", "extern const size_t GR_BuiltinImageTableSize;", "",
             "alignas(4) const uint8_t GR_BuiltinImageTable[] = {"]
    for start in range(0, len(data), 24):
        lines.append("    " + ", ".join(str(b) for b in data[start:start + 24]) + ",")
    lines += ["};", "const size_t GR_BuiltinImageTableSize = sizeof(GR_BuiltinImageTable);", ""]
    with open(sys.argv[1], "w", encoding="ascii") as out:
        out.write("\n".join(lines))


if __name__ == "__main__":
    main()
