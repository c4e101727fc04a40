#!/usr/bin/env python3
"""Runs the runner executable on games whose draw and GUI events print the
view and projection matrices they see (matrix_get), before and after a
surface_set_target / surface_reset_target pair, in two frames in a row, with
views off and on (a view moved between the frames), and whose rectangles,
drawn after each reset, land where those matrices put them (screen_save at
the end of the second frame's GUI events, decoded here). The world matrix a
GUI event leaves behind is identity again by the next frame's draw.

Each matrix line is "TAG v41 v42 v43 p11*W p22*H p41*W p42*H": the view's
translation row and the projection's scales and pixel-centre shift, times
the target's width W and height H. Worked by hand: a camera of w x h at
(x, y) looks from its centre, so the view row is (-(x + w/2), -(y + h/2),
16000); the projection is 2/w, 2/-h with the shift -1/w, +1/h, which come
back as 2, -2, -1, 1 times the size. Single-precision 2/-48 and 1/48 are not
exact, so the window's height gives -2.0000000x and 1.0000000x, which
string() shows with two decimals; 64, 16 and 8 are powers of two and exact.
The GUI view is the window's centre and 1 in z."""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gamegen import call, do, num, op, program, store, text, var  # noqa: E402
import headless  # noqa: E402
from headless import inside, run_description  # noqa: E402

TIMEOUT = 60
RED = (255, 0, 0, 255)
BLUE = (0, 0, 255, 255)
ROOM = (16, 32, 64, 255)
ROOM_ENGINE = 0x402010
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def element(ref, index, scale):
    return ["push.i %d" % index, "push.v %s[]" % ref] + (num(scale) + ["mul.v.v"] if scale != 1 else [])


def matrices(tag, width, height):
    """Prints the matrix line of the target of width x height."""
    parts = [element("self.mv", 12, 1), element("self.mv", 13, 1), element("self.mv", 14, 1),
             element("self.mp", 0, width), element("self.mp", 5, height), element("self.mp", 12, width),
             element("self.mp", 13, height)]
    line = text(tag)
    for part in parts:
        line = op("add", op("add", line, text(" ")), call("string", part))
    return (store("self.mv", call("matrix_get", 0)) + store("self.mp", call("matrix_get", 1)) +
            do(call("show_debug_message", line)))


def fill(x1, y1, x2, y2, colour):
    return do(call("draw_set_colour", colour)) + do(call("draw_rectangle", x1, y1, x2, y2, 0))


def through_surface(tag, outer_width, outer_height):
    """The matrices, a switch to the 16 x 8 surface and back, the matrices again."""
    return (matrices(tag, outer_width, outer_height) +
            do(call("surface_set_target", var("global.s"))) + matrices(tag + " surface", 16, 8) +
            fill(0, 0, 15, 7, 0x00FF00) + do(call("surface_reset_target")) +
            matrices(tag + " back", outer_width, outer_height))


def game(name, room, views, moved, draw_box):
    """One object in a room of room = (w, h) in a 64 x 48 window; views the
    room's views; moved the lines of the second frame's step."""
    world = (store("self.mw", call("matrix_get", 2)) +
             do(call("show_debug_message", op("add", op("add", text("world "), call("string", element("self.mw", 12, 1))),
                                              op("add", text(" "), call("string", element("self.mw", 13, 1)))))))
    code = program({
        "o_create": store("global.f", num(0)) + store("global.s", call("surface_create", 16, 8)),
        "o_step": (store("global.f", op("add", var("global.f"), 1)) +
                   var("global.f") + num(2) + ["set.v.v eq", "bf not_second"] + moved + ["not_second:"]),
        "o_draw": (do(call("show_debug_message", op("add", text("frame "), call("string", var("global.f"))))) +
                   world + through_surface("draw", 64, 48) + fill(*draw_box, 255)),
        "o_gui": (through_surface("gui", 64, 48) + fill(20, 10, 23, 13, 0xFF0000) +
                  do(call("matrix_set", 2, call("matrix_build", 5, 6, 0, 0, 0, 0, 1, 1, 1))) +
                  var("global.f") + num(2) + ["set.v.v eq", "bf not_last"] +
                  do(call("screen_save", "frame.png")) + do(call("game_end")) + ["not_last:"]),
    })
    room_entry = {"name": "rm", "size": list(room), "colour": ROOM_ENGINE,
                  "instances": [{"x": 0, "y": 0, "object": "o"}]}
    if views:
        room_entry["views_enabled"] = True
        room_entry["views"] = views
    return {
        "header": {"name": name, "window": [64, 48]},
        "objects": [{"name": "o", "events": [
            {"type": "create", "code": "o_create"},
            {"type": "step", "code": "o_step"},
            {"type": "draw", "code": "o_draw"},
            {"type": "draw", "number": 64, "code": "o_gui"}]}],
        "rooms": [room_entry],
        "code": code,
    }


def expected_lines(frames):
    """frames: the draw camera's view row (as text) of each frame."""
    out = []
    for number, camera in enumerate(frames, 1):
        out += ["frame %d" % number, "world 0 0",
                "draw %s 2 -2.00 -1 1.00" % camera, "draw surface -8 -4 16000 2 -2 -1 1",
                "draw back %s 2 -2.00 -1 1.00" % camera, "gui -32 -24 1 2 -2.00 -1 1.00",
                "gui surface -8 -4 16000 2 -2 -1 1", "gui back -32 -24 1 2 -2.00 -1 1.00"]
    return out


def check_picture(name, picture, expected):
    """expected(x, y) is the colour of every window pixel."""
    headless.check_picture(check, name, picture, expected)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="frame_matrices_e2e_")
    # The room's draw rectangle lands at window (4, 4)-(7, 7) in the second
    # frame in both games, the GUI's at (20, 10)-(23, 13).
    cases = [
        # Views off: the room's own camera, 64 x 48 at (0, 0), both frames.
        ("plain", (64, 48), None, [], (4, 4, 7, 7), ["-32 -24 16000", "-32 -24 16000"]),
        # A 64 x 48 view at (16, 8) of a 128 x 96 room, moved to x 20 in the
        # second frame's step: the camera follows it.
        ("views", (128, 96), [{"visible": True, "view": [16, 8, 64, 48], "port": [0, 0, 64, 48]}],
         num(20) + ["push.i 0", "pop.v.v self.view_xview[]"], (24, 12, 27, 15),
         ["-48 -32 16000", "-52 -32 16000"]),
    ]
    try:
        for name, room, views, moved, box, cameras in cases:
            code, stderr, lines, decoded = run_description(args.runner, args.build_image, work, name,
                                                           game(name, room, views, moved, box), ["frame.png"],
                                                           TIMEOUT)
            if code is None:
                check(False, "the %s game ends within %d s" % (name, TIMEOUT))
                continue
            check(code == 0, "the %s game exits with 0 (got %d; %s)" % (name, code, stderr))
            expected = expected_lines(cameras)
            check(lines == expected, "%s: the matrices seen (got %r, expected %r)" % (name, lines, expected))

            def picture_colour(x, y):
                if inside(x, y, (20, 10, 23, 13)):
                    return BLUE
                return RED if inside(x, y, (4, 4, 7, 7)) else ROOM
            check_picture(name, decoded["frame.png"], picture_colour)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all frame matrix checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
