#!/usr/bin/env python3
"""Runs of small shapes and sprites through the runner executable, with a
state change between neighbours, under SDL's offscreen driver: consecutive
draws share one batch of vertices, and each change must take effect exactly
from the draw after it, neither earlier nor later.

One 64 x 16 room of black, drawn the same way every frame. In the GUI event
of the second frame the window is saved (screen_save) and the game ends;
every pixel of the picture is compared with the layout below, worked out by
hand (a filled draw_rectangle(x1, y1, x2, y2) covers the pixels x1..x2 and
y1..y2; a 4 x 4 sprite drawn at (x, y) covers x..x+3 and y..y+3).

Row 0 (y 0..3), untextured rectangles 4 px wide:
- x 0: red; x 4: lime (the colour changes between two rectangles);
- x 8: white at draw alpha 0.2 over black: 0.2 x 255 = 51 in each channel;
- x 12: red, then blue added over it under bm_add: (255, 0, 255);
- x 16: red, then lime over it after going back to bm_normal: lime (yellow
  would mean the additive mode stayed);
- x 20: blue, then draw_getpixel(21, 1) and draw_getpixel(1, 1) are printed
  (blue 16711680 and red 255: the read finds everything drawn before it),
  then x 24: white, drawn after the read;
- x 28: red, drawn after a red triangle (40, 0), (47, 0), (40, 7), joining
  its open triangle list; the triangle's own pixels (x 40..48, y 0..8) are
  not compared.
Row 1 (y 4..7), sprites from pictures written here: cyan A and magenta B,
4 x 4 each, and white W:
- x 0: A; x 4: B; x 8: a yellow rectangle; x 12: A; x 16: B (the texture
  changes between every two neighbours);
- x 20: W; x 24: W tinted red with draw_sprite_ext: red; x 28: W again:
  white (the tint must not spread to the untinted sprites beside it);
- x 32: W at alpha 0.2: (51, 51, 51).
Row 2 (y 8..15), a surface target in the middle:
- x 0..3, y 8..11: red, drawn to the window's surface before the target
  changes;
- an 8 x 8 surface is cleared to black and gets a lime rectangle (0, 0)-(3, 3);
- x 4..7, y 8..11: blue, drawn after the target is reset;
- the surface drawn at (8, 8): lime at x 8..11, y 8..11, black elsewhere.
Row 3 (y 12..15), the shapes of four corner colours between rectangles:
- x 28: red; x 32: draw_rectangle_colour(32, 12, 34, 14) all yellow, whose
  far corner (35.01, 15.01) stops short of the pixel centres (35.5, 15.5):
  x 32..34, y 12..14;
- x 36: lime; x 40: a full health bar (40, 12)-(42, 14) in blue, drawn
  like the rectangle before: x 40..42, y 12..14; x 44: white.
Everything else stays black."""

import argparse
import os
import shutil
import struct
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gamegen import TIMEOUT, Call, Glob, ObjectGame, build, run  # noqa: E402
from run_e2e import decode_png  # noqa: E402

RED, LIME, BLUE, WHITE, YELLOW = 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 0x00FFFF
WIDTH, HEIGHT = 64, 16
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def png(width, height, rgba):
    rows = b"".join(b"\x00" + bytes(rgba) * width for _ in range(height))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def rect(code, colour, x1, y1, x2, y2):
    code.do("draw_set_colour", colour).do("draw_rectangle", x1, y1, x2, y2, False)


def game():
    g = ObjectGame("batches", (WIDTH, HEIGHT), (WIDTH, HEIGHT), colour=0)
    create = g.on("create")
    for name in ("a", "b", "w"):
        create.set("spr_" + name, "sprite_add", name + ".png", 1, False, False, 0, 0)
    d = g.on("draw")
    # Row 0.
    rect(d, RED, 0, 0, 3, 3)
    rect(d, LIME, 4, 0, 7, 3)
    d.do("draw_set_alpha", 0.2)
    rect(d, WHITE, 8, 0, 11, 3)
    d.do("draw_set_alpha", 1)
    rect(d, RED, 12, 0, 15, 3)
    d.do("draw_set_blend_mode", 1)
    rect(d, BLUE, 12, 0, 15, 3)
    d.do("draw_set_blend_mode", 0)
    rect(d, RED, 16, 0, 19, 3)
    rect(d, LIME, 16, 0, 19, 3)
    rect(d, BLUE, 20, 0, 23, 3)
    d.show("string", Call("draw_getpixel", 21, 1)).show("string", Call("draw_getpixel", 1, 1))
    rect(d, WHITE, 24, 0, 27, 3)
    d.do("draw_set_colour", RED).do("draw_triangle", 40, 0, 47, 0, 40, 7, False)
    rect(d, RED, 28, 0, 31, 3)
    # Row 1.
    a, b, w = Glob("spr_a"), Glob("spr_b"), Glob("spr_w")
    d.do("draw_sprite", a, 0, 0, 4).do("draw_sprite", b, 0, 4, 4)
    rect(d, YELLOW, 8, 4, 11, 7)
    d.do("draw_sprite", a, 0, 12, 4).do("draw_sprite", b, 0, 16, 4)
    d.do("draw_sprite", w, 0, 20, 4)
    d.do("draw_sprite_ext", w, 0, 24, 4, 1, 1, 0, RED, 1)
    d.do("draw_sprite", w, 0, 28, 4)
    d.do("draw_sprite_ext", w, 0, 32, 4, 1, 1, 0, WHITE, 0.2)
    # Row 2.
    rect(d, RED, 0, 8, 3, 11)
    d.set("s", "surface_create", 8, 8)
    d.do("surface_set_target", Glob("s")).do("draw_clear_alpha", 0, 1)
    rect(d, LIME, 0, 0, 3, 3)
    d.do("surface_reset_target")
    rect(d, BLUE, 4, 8, 7, 11)
    d.do("draw_surface", Glob("s"), 8, 8).do("surface_free", Glob("s"))
    # Row 3.
    rect(d, RED, 28, 12, 31, 15)
    d.do("draw_rectangle_colour", 32, 12, 34, 14, YELLOW, YELLOW, YELLOW, YELLOW, False)
    rect(d, LIME, 36, 12, 39, 15)
    d.do("draw_healthbar", 40, 12, 42, 14, 100, 0, BLUE, BLUE, 0, False, False)
    rect(d, WHITE, 44, 12, 47, 15)
    g.on("gui").at_frame(2, lambda c: c.do("screen_save", "batches.png").do("game_end"))
    return g


def expected():
    """The picture as rows of (r, g, b), and the pixels not compared."""
    px = [[(0, 0, 0)] * WIDTH for _ in range(HEIGHT)]

    def fill(x, y, colour, w=4, h=4):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                px[yy][xx] = colour

    grey = (51, 51, 51)
    for x, colour in ((0, (255, 0, 0)), (4, (0, 255, 0)), (8, grey), (12, (255, 0, 255)), (16, (0, 255, 0)),
                      (20, (0, 0, 255)), (24, (255, 255, 255)), (28, (255, 0, 0))):
        fill(x, 0, colour)
    for x, colour in ((0, (0, 255, 255)), (4, (255, 0, 255)), (8, (255, 255, 0)), (12, (0, 255, 255)),
                      (16, (255, 0, 255)), (20, (255, 255, 255)), (24, (255, 0, 0)), (28, (255, 255, 255)),
                      (32, grey)):
        fill(x, 4, colour)
    fill(0, 8, (255, 0, 0))
    fill(4, 8, (0, 0, 255))
    fill(8, 8, (0, 255, 0))
    for x, colour in ((28, (255, 0, 0)), (36, (0, 255, 0)), (44, (255, 255, 255))):
        fill(x, 12, colour)
    fill(32, 12, (255, 255, 0), 3, 3)
    fill(40, 12, (0, 0, 255), 3, 3)
    skipped = {(x, y) for x in range(40, 49) for y in range(0, 9)}
    return px, skipped


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="draw_batches_e2e_")
    try:
        for name, colour in (("a", (0, 255, 255, 255)), ("b", (255, 0, 255, 255)), ("w", (255, 255, 255, 255))):
            with open(os.path.join(work, name + ".png"), "wb") as f:
                f.write(png(4, 4, colour))
        g = game()
        image = build(g.write(work), os.path.join(work, g.name + ".win"), args.build_image)
        save = os.path.join(work, "save")
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS="null", XDG_DATA_HOME=save)
        code, out, _, stderr = run(args.runner, image, work, os.path.join(work, "out.txt"),
                                   os.path.join(work, "log.txt"), env)
        check(code == 0, "the game exits with 0 (got %r; %s)" % (code, stderr))
        check("Sanitizer" not in stderr, "the game runs clean (%s)" % stderr)
        lines = [line for line in out.splitlines() if line.strip()]
        reads = [line for line in lines if line.isdigit()]
        check(reads[:2] == [str(BLUE), str(RED)],
              "draw_getpixel in the middle of a batch reads what was drawn before it (got %r)" % lines)
        try:
            with open(os.path.join(save, "Batches", "batches.png"), "rb") as f:
                got = decode_png(f.read())
        except OSError:
            got = None
        check(got is not None and got[:2] == (WIDTH, HEIGHT), "screen_save wrote the %d x %d window" % (WIDTH, HEIGHT))
        if got is not None and got[:2] == (WIDTH, HEIGHT):
            want, skipped = expected()
            rows = got[2]
            wrong = [(x, y, tuple(rows[y][x * 4:x * 4 + 3]), want[y][x]) for y in range(HEIGHT) for x in range(WIDTH)
                     if (x, y) not in skipped and tuple(rows[y][x * 4:x * 4 + 3]) != want[y][x]]
            check(not wrong, "every state change applies from the next draw on (%d pixels differ, first %r)" %
                  (len(wrong), wrong[:4]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%s" % ("passed" if not failures else "%d failed" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
