#!/usr/bin/env python3
"""draw_rectangle through the runner executable with its corners and its
outline flag given as the kinds of value a game passes: reals (read in
place), integers and bools (read through the getters), and reals that are
not finite, which count as 0. Under SDL's offscreen driver, one 24 x 8 room
of black; in the GUI event of the second frame the window is saved
(screen_save) and the game ends. The pixels are compared with values worked
by hand (a filled draw_rectangle(x1, y1, x2, y2) covers the pixels x1..x2
and y1..y2, in either corner order; an outline leaves the pixels inside its
border black):

- (0.0, 0.0, 3.0, 3.0, 0.0) in red: x 0..3, y 0..3;
- (nan, 4.0, 3.0, 7.0, false) in lime: x1 is 0, so x 0..3, y 4..7;
- (4.0, 3.0, 7.0, inf, 0.5) in blue: y2 is 0, so x 4..7, y 0..3; the flag
  0.5 is not above 0.5: filled;
- (4, 4, 7, 7, false) in yellow, integers: x 4..7, y 4..7;
- (8.0, 0.0, 13.0, 5.0, 0.6) in white: an outline, (10, 2) and (11, 3)
  inside it stay black;
- (14.0, 0.0, 19.0, 5.0, true) in white: an outline too.
Pixels outside these are not compared."""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gamegen import ObjectGame, build, run  # noqa: E402
from run_e2e import decode_png  # noqa: E402

RED, LIME, BLUE, WHITE, YELLOW = 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 0x00FFFF
WIDTH, HEIGHT = 24, 8
failures = []

# (colour, arguments, filled box (x1, y1, x2, y2) in pixels or None, pixels
# that stay black, what the case shows)
CASES = [
    (RED, (0.0, 0.0, 3.0, 3.0, 0.0), (0, 0, 3, 3), [], "real corners"),
    (LIME, (float("nan"), 4.0, 3.0, 7.0, False), (0, 4, 3, 7), [], "a NaN corner counts as 0"),
    (BLUE, (4.0, 3.0, 7.0, float("inf"), 0.5), (4, 0, 7, 3), [], "an infinite corner counts as 0; flag 0.5 fills"),
    (YELLOW, (4, 4, 7, 7, False), (4, 4, 7, 7), [], "integer corners"),
    (WHITE, (8.0, 0.0, 13.0, 5.0, 0.6), None, [(10, 2), (11, 3)], "flag 0.6 draws the outline"),
    (WHITE, (14.0, 0.0, 19.0, 5.0, True), None, [(16, 2), (17, 3)], "flag true draws the outline"),
]


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def rgb(colour):
    return (colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF)


def game():
    g = ObjectGame("arguments", (WIDTH, HEIGHT), (WIDTH, HEIGHT), colour=0)
    d = g.on("draw")
    for colour, arguments, _, _, _ in CASES:
        d.do("draw_set_colour", colour).do("draw_rectangle", *arguments)
    g.on("gui").at_frame(2, lambda c: c.do("screen_save", "arguments.png").do("game_end"))
    return g


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="draw_arguments_e2e_")
    try:
        g = game()
        image = build(g.write(work), os.path.join(work, g.name + ".win"), args.build_image)
        save = os.path.join(work, "save")
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS="null", XDG_DATA_HOME=save)
        code, _, _, stderr = run(args.runner, image, work, os.path.join(work, "out.txt"), os.path.join(work, "log.txt"),
                                 env)
        check(code == 0, "the game exits with 0 (got %r; %s)" % (code, stderr))
        check("Sanitizer" not in stderr, "the game runs clean (%s)" % stderr)
        try:
            with open(os.path.join(save, "Arguments", "arguments.png"), "rb") as f:
                got = decode_png(f.read())
        except OSError:
            got = None
        check(got is not None and got[:2] == (WIDTH, HEIGHT), "screen_save wrote the %d x %d window" % (WIDTH, HEIGHT))
        if got is not None and got[:2] == (WIDTH, HEIGHT):
            rows = got[2]

            def pixel(x, y):
                return tuple(rows[y][x * 4:x * 4 + 3])

            for colour, arguments, box, black, what in CASES:
                wrong = []
                if box is not None:
                    x1, y1, x2, y2 = box
                    wrong += [(x, y, pixel(x, y)) for y in range(y1, y2 + 1) for x in range(x1, x2 + 1)
                              if pixel(x, y) != rgb(colour)]
                wrong += [(x, y, pixel(x, y)) for x, y in black if pixel(x, y) != (0, 0, 0)]
                check(not wrong, "draw_rectangle%r: %s (wrong pixels %r)" % (arguments, what, wrong[:4]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%s" % ("passed" if not failures else "%d failed" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
