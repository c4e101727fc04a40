#!/usr/bin/env python3
"""Runs the runner under SDL's offscreen driver on games that draw, and
checks what their frame left in the window through screen_save.

gui: a 160 x 120 window whose GUI layer is set to 80 x 60 while the GUI pass
runs; the rectangle the Draw GUI event draws at (10, 10)-(19, 14) must cover
the window pixels (20, 20)-(39, 29) and nothing else, and the square drawn
after the GUI size is set back to the window's size lands where it is drawn.

golden: one frame of a room compared pixel for pixel with
tests/data/draw_e2e/golden_room.png. The room (120 x 100, colour
(16, 32, 64)) has two views: view 0 shows (0, 0, 100, 100) in the port
(0, 0, 100, 100), view 1 shows (0, 0, 50, 50) twice as large in the port
(100, 0, 100, 100). quad.png (make_pictures.py) is a 16 x 16 sprite of red,
green and blue quarters with a transparent bottom-right quarter. Two
instances without a draw event show it at (4, 4) and, stretched twice as
wide, at (60, 10); a third instance's draw event draws it with
draw_sprite_ext at (10, 40) twice as wide, a yellow filled rectangle
(50, 50)-(69, 64), a white outline (74, 50)-(95, 70), a white line along
y = 90 from x = 4 to 96 and a red triangle (20, 60), (40, 60), (20, 80).
A tile of the background made from the same picture takes its green
quarter (8, 0, 8, 8) to (30, 20) at depth 10, under the instances.
In the golden picture view 1 holds the sprite at (4, 4) as a 32 x 32 block
at (108, 8) and the left 50 x 50 corner of the draw event's sprite at
(120, 80), cut by the window's bottom edge, and the tile as a 16 x 16 green
block at (160, 40); the sprite at (60, 10), the
rectangles and the line lie outside view 1. The picture was made once by
this game and checked by eye against that layout."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from run_e2e import decode_png

TIMEOUT = 60
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def run_game(runner, build_image, data, name, work):
    game = os.path.join(work, name + ".win")
    subprocess.run([build_image, os.path.join(data, name + ".json"), "-o", game], check=True, timeout=TIMEOUT)
    save = os.path.join(work, name + "_data")
    out = os.path.join(work, name + "_out.txt")
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", XDG_DATA_HOME=save)
    try:
        result = subprocess.run([runner, "-output", out, "-game", game], cwd=work, capture_output=True,
                                timeout=TIMEOUT, env=env)
    except subprocess.TimeoutExpired:
        check(False, "the %s game ends within %d s" % (name, TIMEOUT))
        return None, []
    stderr = result.stderr.decode("utf-8", "replace")
    check(result.returncode == 0, "the %s game exits with 0 (got %d; %s)" % (name, result.returncode, stderr))
    check("Sanitizer" not in stderr, "the %s game runs clean (%s)" % (name, stderr))
    try:
        with open(out, "r", encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        lines = []
    return save, lines


def read_png(path):
    try:
        with open(path, "rb") as f:
            return decode_png(f.read())
    except OSError:
        return None


def pixel(rows, x, y):
    return tuple(rows[y][x * 4:x * 4 + 4])


def check_gui(args, work):
    save, lines = run_game(args.runner, args.build_image, args.data, "gui", work)
    if save is None:
        return
    check("80" in lines, "display_get_gui_width answers the size just set (got %r)" % lines[-5:])
    png = read_png(os.path.join(save, "Gui", "gui.png"))
    check(png is not None and png[:2] == (160, 120), "screen_save wrote the 160 x 120 window")
    if png is None:
        return
    rows = png[2]
    wrong = []
    for y in range(120):
        for x in range(160):
            if 20 <= x < 40 and 20 <= y < 30:
                want = (255, 0, 0, 255)
            elif x < 4 and y < 4:
                want = (0, 255, 0, 255)
            else:
                want = (0, 0, 0, 255)
            if pixel(rows, x, y) != want:
                wrong.append((x, y, pixel(rows, x, y)))
    check(not wrong, "the GUI layer's rectangle lands scaled twice (%d pixels differ, first %r)" %
          (len(wrong), wrong[:3]))


def check_golden(args, work):
    save, _ = run_game(args.runner, args.build_image, args.data, "golden", work)
    if save is None:
        return
    got = read_png(os.path.join(save, "Golden", "golden.png"))
    want = read_png(os.path.join(args.data, "golden_room.png"))
    check(want is not None, "the golden picture reads")
    check(got is not None and got[:2] == (200, 100), "screen_save wrote the 200 x 100 window")
    if got is None or want is None or got[:2] != want[:2]:
        return
    wrong = [(x, y, pixel(got[2], x, y), pixel(want[2], x, y)) for y in range(want[1]) for x in range(want[0])
             if pixel(got[2], x, y) != pixel(want[2], x, y)]
    check(not wrong, "the room's frame matches the golden picture (%d pixels differ, first %r)" %
          (len(wrong), wrong[:3]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="draw_e2e_")
    try:
        check_gui(args, work)
        check_golden(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (2 - min(2, len(failures)), min(2, len(failures))))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
