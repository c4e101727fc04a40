#!/usr/bin/env python3
"""The application surface through the runner executable, under SDL's
offscreen driver: what a game reads back from it and what its frame leaves
in the window (screen_save at the end of the GUI events, decoded here).

Every game has a 64 x 48 window and room of colour (16, 32, 64); its draw
event fills a red rectangle over the pixels (8, 8)-(23, 15), and its
post-draw event fills the whole window with lime, which the automatic copy
of the surface then covers. In the GUI event of the third frame the game
prints surface_getpixel of a pixel inside the rectangle and of one outside
it and the surface's width, draws something, saves the window and ends.

same_size: the surface is the window's size; the GUI event draws the
surface at half size with its top-left corner at (32, 24), so the red
rectangle shows again at (36, 28)-(43, 31).
resized: surface_resize(application_surface, 32, 24) in the second step; the room
is drawn into the smaller surface, which is stretched back over the window
(every surface pixel a 2 x 2 block), so the rectangle lands where it was
drawn and surface_getpixel reads the surface's own pixels (the rectangle at
(4, 4)-(11, 7)).
own_copy: application_surface_draw_enable(false); the lime of the post-draw
event stays and the GUI event draws the surface itself at (16, 12), unscaled.
"""
import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gamegen import call, do, num, program, show, store, var, when_step  # noqa: E402
import headless  # noqa: E402
from headless import inside, run_description  # noqa: E402

TIMEOUT = 60
RED = (255, 0, 0, 255)
LIME = (0, 255, 0, 255)
ROOM = (16, 32, 64, 255)
ROOM_ENGINE = 0x402010
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def fill(x1, y1, x2, y2, colour):
    return do(call("draw_set_colour", colour)) + do(call("draw_rectangle", x1, y1, x2, y2, 0))


def game(name, first_step, gui_draw, probes):
    """The description and code of one game: first_step runs in the second
    step event (the application surface is made by the first frame's draw
    pass), gui_draw in the third frame's GUI event; probes are the two
    surface points whose colours that event prints."""
    (px, py), (qx, qy) = probes
    gui = (show(call("surface_getpixel", var("global.surface"), px, py)) +
           show(call("surface_getpixel", var("global.surface"), qx, qy)) +
           show(call("surface_get_width", var("global.surface"))) + gui_draw +
           do(call("screen_save", "frame.png")) + do(call("game_end")))
    code = program({
        "o_create": store("global.frame", num(0)) + store("global.steps", num(0)),
        "o_step": (store("global.surface", var("self.application_surface")) +
                   when_step("global.steps", 2, "later", first_step)),
        "o_draw": fill(8, 8, 23, 15, 255),
        "o_post": fill(0, 0, 63, 47, 0x00FF00),
        "o_gui": when_step("global.frame", 3, "not_yet", gui),
    })
    description = {
        "header": {"name": name, "window": [64, 48]},
        "objects": [{"name": "o_painter", "events": [
            {"type": "create", "code": "o_create"},
            {"type": "step", "code": "o_step"},
            {"type": "draw", "code": "o_draw"},
            {"type": "draw", "number": 77, "code": "o_post"},
            {"type": "draw", "number": 64, "code": "o_gui"}]}],
        "rooms": [{"name": "rm", "size": [64, 48], "colour": ROOM_ENGINE,
                   "instances": [{"x": 0, "y": 0, "object": "o_painter"}]}],
        "code": code,
    }
    return description


def run(args, work, name, description):
    code, stderr, lines, decoded = run_description(args.runner, args.build_image, work, name, description,
                                                   ["frame.png"], TIMEOUT)
    if code is None:
        check(False, "the %s game ends within %d s" % (name, TIMEOUT))
        return [], None
    check(code == 0, "the %s game exits with 0 (got %d; %s)" % (name, code, stderr))
    check("Sanitizer" not in stderr, "the %s game runs clean (%s)" % (name, stderr))
    return lines, decoded["frame.png"]


def check_picture(name, picture, expected):
    """expected(x, y) is the colour of every window pixel."""
    headless.check_picture(check, name, picture, expected)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    args = parser.parse_args()
    rectangle = (8, 8, 23, 15)
    work = tempfile.mkdtemp(prefix="app_surface_e2e_")
    try:
        # The window's size: the copy covers the post-draw lime entirely.
        half = (36, 28, 43, 31)
        lines, picture = run(args, work, "same_size", game(
            "same_size", [], do(call("draw_surface_ext", var("global.surface"), 32, 24, 0.5, 0.5, 0, 0xFFFFFF, 1)),
            ((12, 10), (40, 30))))
        check(lines == ["255", str(ROOM_ENGINE), "64"],
              "same_size: surface_getpixel and surface_get_width (got %r)" % lines)

        def same_size(x, y):
            if x >= 32 and y >= 24:
                return RED if inside(x, y, half) else ROOM
            return RED if inside(x, y, rectangle) else ROOM
        check_picture("same_size", picture, same_size)

        # Half the window's size, stretched back over it.
        lines, picture = run(args, work, "resized", game(
            "resized", do(call("surface_resize", var("self.application_surface"), 32, 24)), [],
            ((6, 5), (20, 15))))
        check(lines == ["255", str(ROOM_ENGINE), "32"],
              "resized: the room drawn into the smaller surface reads back there (got %r)" % lines)
        check_picture("resized", picture, lambda x, y: RED if inside(x, y, rectangle) else ROOM)

        # No automatic copy: the game puts the surface into the window itself.
        moved = (24, 20, 39, 27)
        lines, picture = run(args, work, "own_copy", game(
            "own_copy", do(call("application_surface_draw_enable", 0)),
            do(call("draw_surface", var("global.surface"), 16, 12)), ((12, 10), (40, 30))))
        check(lines == ["255", str(ROOM_ENGINE), "64"], "own_copy: surface_getpixel (got %r)" % lines)

        def own_copy(x, y):
            if x >= 16 and y >= 12:
                return RED if inside(x, y, moved) else ROOM
            return LIME
        check_picture("own_copy", picture, own_copy)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
