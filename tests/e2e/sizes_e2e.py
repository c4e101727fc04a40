#!/usr/bin/env python3
"""Sizes a game asks for, through the runner executable: a 20,000 x 100
strip loaded by sprite_add and by background_add (clamped to the device's
8192 and filled red), backgrounds created with sizes below 1, a strip cut
into more frames than it has columns, surfaces of sizes outside 1 .. 8192,
and a particle system whose drawing ends at a particle of life 0.

Expected pixels come from the pictures written here: wide.png's pixel
(x, y) is red x & 255, green x >> 8, blue 2y, opaque; surface_getpixel
answers blue << 16 | green << 8 | red."""

import argparse
import os
import struct
import sys
import tempfile
import zlib

from gamegen import Glob, RoomGame

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def png(width, height, pixel_row):
    """An 8-bit RGBA PNG; pixel_row(y) gives the row's bytes."""
    raw = b"".join(b"\0" + pixel_row(y) for y in range(height))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


WIDE_W, WIDE_H = 20000, 100


def wide_pixel(x, y):
    return (x & 255, (x >> 8) & 255, 2 * y, 255)


def wide_row(y):
    return b"".join(bytes(wide_pixel(x, y)) for x in range(WIDE_W))


def engine_colour(rgba):
    r, g, b, _ = rgba
    return b << 16 | g << 8 | r


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    args = parser.parse_args()

    g = RoomGame("Sizes")
    g.file("wide.png", png(WIDE_W, WIDE_H, wide_row))
    g.file("small.png", png(8, 4, lambda y: bytes((200, 10, 10, 255)) * 8))
    want = []

    def show(label, expected, name, *call_args):
        g.show(name, *call_args)
        want.append((label, str(expected)))

    def pixel_at(label, expected, x, y):
        show(label, expected, "surface_getpixel", Glob("view"), x, y)

    # A surface to draw into and read back.
    g.set("view", "surface_create", 64, 16)

    # The strip in four frames of 5,000 columns; frame 1 starts at x 5,000.
    g.set("s", "sprite_add", "wide.png", 4, 0, 0, 0, 0)
    show("frames of the wide strip", 4, "sprite_get_number", Glob("s"))
    show("width of a frame", 5000, "sprite_get_width", Glob("s"))
    show("height of a frame", 100, "sprite_get_height", Glob("s"))
    g.do("surface_set_target", Glob("view"))
    g.do("draw_clear_alpha", 0, 1)
    g.do("draw_sprite", Glob("s"), 1, 0, 0)
    g.do("surface_reset_target")
    pixel_at("frame 1 pixel (3, 2)", engine_colour(wide_pixel(5003, 2)), 3, 2)
    pixel_at("frame 1 pixel (60, 9)", engine_colour(wide_pixel(5060, 9)), 60, 9)

    # As a background it is wider than a texture can be: 8192 x 100, red.
    g.set("b", "background_add", "wide.png", 0, 0)
    show("width of the wide background", 8192, "background_get_width", Glob("b"))
    show("height of the wide background", 100, "background_get_height", Glob("b"))
    g.do("surface_set_target", Glob("view"))
    g.do("draw_clear_alpha", 0, 1)
    g.do("draw_background", Glob("b"), 0, 0)
    g.do("surface_reset_target")
    pixel_at("the wide background's placeholder", 0x0000FF, 10, 5)

    # Sizes below 1 become 1.
    g.set("c", "background_create_colour", 0, -1, 0xFF00)
    show("width of background_create_colour(0, -1)", 1, "background_get_width", Glob("c"))
    show("height of background_create_colour(0, -1)", 1, "background_get_height", Glob("c"))
    g.set("c", "background_create_gradient", 0, -3, 0xFF00, 0xFF, 1)
    show("width of background_create_gradient(0, -3)", 1, "background_get_width", Glob("c"))
    show("height of background_create_gradient(0, -3)", 1, "background_get_height", Glob("c"))
    g.set("c", "background_create_colour", 5, 0, 0xFF00)
    show("width of background_create_colour(5, 0)", 5, "background_get_width", Glob("c"))
    show("height of background_create_colour(5, 0)", 1, "background_get_height", Glob("c"))

    # Twelve frames of an 8-column picture: frames of width 0, drawn as
    # nothing.
    g.set("t", "sprite_add", "small.png", 12, 0, 0, 0, 0)
    show("frames of the small strip", 12, "sprite_get_number", Glob("t"))
    show("width of its frames", 0, "sprite_get_width", Glob("t"))
    show("height of its frames", 4, "sprite_get_height", Glob("t"))
    g.do("surface_set_target", Glob("view"))
    g.do("draw_clear_alpha", 0, 1)
    g.do("draw_sprite", Glob("t"), 3, 0, 0)
    g.do("surface_reset_target")
    pixel_at("a frame of width 0 draws nothing", 0, 0, 0)

    # Surfaces of any asked size: a new id each time, sides in 1 .. 8192.
    sizes = [(0, 10, 1, 10), (-5, -5, 1, 1), (float("nan"), 10, 1, 10), (8193, 10, 8192, 10),
             (10000, 20, 8192, 20), (30, 40, 30, 40)]
    for i, (w, h, made_w, made_h) in enumerate(sizes):
        g.set("n%d" % i, "surface_create", w, h)
        show("surface_exists after surface_create(%r, %r)" % (w, h), 1, "surface_exists", Glob("n%d" % i))
        show("width of surface_create(%r, %r)" % (w, h), made_w, "surface_get_width", Glob("n%d" % i))
        show("height of surface_create(%r, %r)" % (w, h), made_h, "surface_get_height", Glob("n%d" % i))
    for i in range(1, len(sizes)):
        g.set("d", "real", Glob("n%d" % i))
        g.do("surface_free", Glob("n%d" % i))
    # The ids were all new: the next one follows the last.
    show("the next surface id", len(sizes) + 1, "surface_create", 4, 4)

    # Particles: red at x 8, a life-0 particle at x 24, green at x 40, each
    # a 16 x 16 square. Oldest first, drawing ends at the life-0 particle;
    # newest first, green is drawn and then drawing ends.
    g.set("sys", "part_system_create")
    g.do("part_system_automatic_draw", Glob("sys"), False)
    for name, colour, life in (("red", 0x0000FF, 100), ("stop", 0xFF0000, 0), ("green", 0x00FF00, 100)):
        g.set(name, "part_type_create")
        g.do("part_type_shape", Glob(name), 2)
        g.do("part_type_size", Glob(name), 0.25, 0.25, 0, 0)
        g.do("part_type_colour1", Glob(name), colour)
        g.do("part_type_life", Glob(name), life, life)
    for name, x in (("red", 8), ("stop", 24), ("green", 40)):
        g.do("part_particles_create", Glob("sys"), x, 8, Glob(name), 1)
    for order in (True, False):
        g.do("part_system_draw_order", Glob("sys"), order)
        g.do("surface_set_target", Glob("view"))
        g.do("draw_clear_alpha", 0, 1)
        g.do("part_system_drawit", Glob("sys"))
        g.do("surface_reset_target")
        first = "oldest first" if order else "newest first"
        pixel_at("red particle, %s" % first, 0x0000FF if order else 0, 8, 8)
        pixel_at("life-0 particle, %s" % first, 0, 24, 8)
        pixel_at("green particle, %s" % first, 0 if order else 0x00FF00, 40, 8)

    # 3,000 particles that die at the next update and leave two each: the
    # array grows under them and every one is born.
    g.set("sys2", "part_system_create")
    g.set("parent", "part_type_create")
    g.set("child", "part_type_create")
    g.do("part_type_life", Glob("parent"), 1, 1)
    g.do("part_type_death", Glob("parent"), 2, Glob("child"))
    g.do("part_particles_create", Glob("sys2"), 10, 10, Glob("parent"), 3000)
    g.do("part_system_update", Glob("sys2"))
    show("particles left by 3,000 deaths", 6000, "part_particles_count", Glob("sys2"))

    with tempfile.TemporaryDirectory() as work:
        os.environ.setdefault("ALSOFT_DRIVERS", "null")
        code, lines, log, stderr = g.run(args.runner, args.build_image, work)
    check(code == 0, "the sizes game exits with 0 (got %s; %s)" % (code, stderr[-600:]))
    check("Sanitizer" not in stderr, "the sizes game runs clean (%s)" % stderr[-600:])
    check(len(lines) == len(want), "the game printed %d values, %d expected (%r)" % (len(lines), len(want), lines))
    for (label, expected), got in zip(want, lines):
        check(got == expected, "%s: %s (got %s)" % (label, expected, got))
    check("Error creating background: image width or height exceeds maximum texture size of 8192\n" in log,
          "the clamped background is reported on the debug console")
    check("Unable to load sprite data" not in log, "no strip load is reported as failed")

    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
