#!/usr/bin/env python3
"""The application surface touched by a game whose frames need no copy of it
to the window, through the runner executable under SDL's offscreen driver.

Every game has a 64 x 48 window and room of colour (16, 32, 64) and no
pre-draw, post-draw or GUI event, so copying the surface to the window would
change no pixel and the runner may draw the room without it. Its draw event
fills a red rectangle 16 x 8 pixels at (global.rx, global.ry), (8, 8) until
a case moves it. Each case touches the surface one way, in the third frame's
draw event (after the rectangle) or in the fourth step (after three frames),
prints what it reads, and later saves the window with screen_save in a step
event, between frames. The values and pictures are worked by hand from the
rectangles drawn: a touch must find the pixels the surface would hold, and
the frames after it must look as they would have. Other cases draw into the
window between frames (in the fourth step) and read the surface after that
drawing, which it must never hold.
"""
import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gamegen import at, call, count, do, num, op, program, repeat, show, store, var  # noqa: E402
from headless import run_description, wrong_pixels  # noqa: E402

TIMEOUT = 60
RED = (255, 0, 0, 255)
BLUE = (0, 0, 255, 255)
LIME = (0, 255, 0, 255)
WHITE = (255, 255, 255, 255)
ROOM = (16, 32, 64, 255)
ROOM_ENGINE = 0x402010
APP = "self.application_surface"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def fill(x1, y1, x2, y2, colour):
    return do(call("draw_set_colour", colour)) + do(call("draw_rectangle", x1, y1, x2, y2, 0))


def rectangle():
    rx, ry = var("global.rx"), var("global.ry")
    return fill(rx, ry, op("add", rx, 15), op("add", ry, 7), 255)


def getpixels(surface, points):
    return sum((show(call("surface_getpixel", surface, x, y)) for x, y in points), [])


def game(name, draw3=(), step4=(), end=5, last=(), create=(), end_step4=None):
    """draw3 runs in the third frame's draw event after the rectangle, step4
    in the fourth step, end_step4 (when given) in that step's end-step event,
    still before the fourth frame; the step numbered end runs last, saves the
    window and ends the game."""
    finish = list(last) + do(call("screen_save", "frame.png")) + do(call("game_end"))
    entries = {
        "o_create": (store("global.frame", num(0)) + store("global.steps", num(0)) + store("global.rx", num(8)) +
                     store("global.ry", num(8)) + list(create)),
        "o_step": (count("global.steps") + at("global.steps", 4, "step_touch", list(step4)) +
                   at("global.steps", end, "step_end", finish)),
        "o_draw": count("global.frame") + rectangle() + at("global.frame", 3, "draw_touch", list(draw3)),
    }
    events = [{"type": "create", "code": "o_create"}, {"type": "step", "code": "o_step"},
              {"type": "draw", "code": "o_draw"}]
    if end_step4 is not None:
        entries["o_end_step"] = at("global.steps", 4, "end_step_touch", list(end_step4))
        events.append({"type": "step", "number": 2, "code": "o_end_step"})
    code = program(entries)
    return {
        "header": {"name": name, "window": [64, 48]},
        "objects": [{"name": "o_painter", "events": events}],
        "rooms": [{"name": "rm", "size": [64, 48], "colour": ROOM_ENGINE,
                   "instances": [{"x": 0, "y": 0, "object": "o_painter"}]}],
        "code": code,
    }


def run(args, work, name, description, pictures):
    code, stderr, lines, decoded = run_description(args.runner, args.build_image, work, name, description, pictures,
                                                   TIMEOUT)
    if code is None:
        check(False, "the %s game ends within %d s" % (name, TIMEOUT))
        return [], {}
    check(code == 0, "the %s game exits with 0 (got %d; %s)" % (name, code, stderr))
    check("Sanitizer" not in stderr, "the %s game runs clean (%s)" % (name, stderr))
    return lines, decoded


def check_picture(name, picture, boxes, size=(64, 48)):
    """boxes: (x1, y1, x2, y2, colour), later ones over earlier ones, over the room's colour."""
    def expected(x, y):
        colour = ROOM
        for x1, y1, x2, y2, c in boxes:
            if x1 <= x <= x2 and y1 <= y <= y2:
                colour = c
        return colour
    wrong = wrong_pixels(picture, size, expected)
    check(wrong is not None, "%s: the picture is %d x %d" % ((name,) + tuple(size)))
    if wrong is None:
        return
    check(not wrong, "%s: %d pixels differ, first %r" % (name, len(wrong), wrong[:3]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    args = parser.parse_args()
    red = (8, 8, 23, 15, RED)
    blue = (40, 30, 47, 35, BLUE)
    probes = [(12, 10), (40, 30)]
    room_then_red = ["255", str(ROOM_ENGINE)]
    moved = (40, 24, 55, 31, RED)
    move = store("global.rx", num(40)) + store("global.ry", num(24))
    cases = [
        # name, game, the lines printed, {picture: boxes}
        ("read_target",
         game("read_target", draw3=(sum((show(call("draw_getpixel", x, y)) for x, y in probes), []) +
                                    do(call("screen_save", "draw.png")))),
         room_then_red, {"draw.png": [red], "frame.png": [red]}),
        ("getpixel_in_draw", game("getpixel_in_draw", draw3=getpixels(var(APP), probes) + fill(40, 30, 47, 35,
                                                                                              0xFF0000), end=4),
         room_then_red, {"frame.png": [red, blue]}),
        ("getpixel_between",
         game("getpixel_between", step4=getpixels(var(APP), probes) + do(call("surface_save", var(APP), "surf.png")),
              end=6),
         room_then_red, {"surf.png": [red], "frame.png": [red]}),
        ("draw_into_other",
         game("draw_into_other", draw3=(store("global.s", call("surface_create", 64, 48)) +
                                        do(call("surface_set_target", var("global.s"))) +
                                        do(call("draw_surface", var(APP), 0, 0)) +
                                        do(call("surface_reset_target")) + getpixels(var("global.s"), probes) +
                                        fill(40, 30, 47, 35, 0xFF0000)), end=4),
         room_then_red, {"frame.png": [red, blue]}),
        ("target_app",
         game("target_app", draw3=(show(call("surface_set_target", var(APP))) + fill(40, 30, 47, 35, 0xFF0000) +
                                   do(call("surface_reset_target")) + fill(0, 40, 7, 47, 0x00FF00)), end=4),
         ["1"], {"frame.png": [red, blue, (0, 40, 7, 47, LIME)]}),
        ("copy_between",
         game("copy_between", step4=(store("global.s", call("surface_create", 64, 48)) +
                                     do(call("surface_copy", var("global.s"), 0, 0, var(APP))) +
                                     getpixels(var("global.s"), probes))),
         room_then_red, {"frame.png": [red]}),
        # Eight levels in all: the room's own use of the surface takes one,
        # so the eighth set fails (with its message) and seven are reset.
        ("stack_levels",
         game("stack_levels", draw3=(store("global.s", call("surface_create", 8, 8)) + store("global.n", num(0)) +
                                     repeat("global.i", 8, "sets",
                                            store("global.n", op("add", var("global.n"),
                                                                 call("surface_set_target", var("global.s"))))) +
                                     show(var("global.n")) +
                                     repeat("global.i", var("global.n"), "resets",
                                            do(call("surface_reset_target"))) +
                                     getpixels(var(APP), probes[:1]))),
         ["ERROR!!! :: surface stack is full - ensure surface_reset_target() is called for each "
          "surface_set_target().", "7", "255"], {"frame.png": [red]}),
        # The room stops clearing: the fourth frame draws over the third.
        ("stops_clearing",
         game("stops_clearing", step4=store("self.background_showcolour", num(0)) + move),
         [], {"frame.png": [red, moved]}),
        # No copy from the fourth frame on: the window is cleared with the
        # window's colour (white) before the post-draw events, and the
        # surface gets the moved rectangle alone.
        ("copy_off",
         game("copy_off", step4=do(call("application_surface_draw_enable", 0)) + move, end=6,
              last=getpixels(var(APP), [(44, 26), (12, 10)])),
         room_then_red, {"frame.png": [(0, 0, 63, 47, WHITE)]}),
        ("resized",
         game("resized", step4=do(call("surface_resize", var(APP), 32, 24)), end=6),
         [], {"frame.png": [red]}),
        # Row 10 from x 4: four pixels of the room, then the rectangle's red.
        ("buffer_between",
         game("buffer_between", step4=(store("global.b", call("buffer_create", 64 * 48 * 4, 0, 1)) +
                                       do(call("buffer_get_surface", var("global.b"), var(APP), 0, 0, 0)) +
                                       sum((show(call("buffer_peek", var("global.b"), (10 * 64 + x) * 4 + k, 1))
                                            for x in (4, 8) for k in range(4)), []))),
         ["64", "32", "16", "255", "0", "0", "255", "255"], {"frame.png": [red]}),
        ("sprite_between",
         game("sprite_between", step4=(store("global.p", call("sprite_create_from_surface", var(APP), 4, 10, 8, 1,
                                                               0, 0, 0, 0)) +
                                       store("global.s", call("surface_create", 8, 1)) +
                                       do(call("surface_set_target", var("global.s"))) +
                                       do(call("draw_sprite", var("global.p"), 0, 0, 0)) +
                                       do(call("surface_reset_target")) +
                                       getpixels(var("global.s"), [(0, 0), (3, 0), (4, 0), (7, 0)]))),
         [str(ROOM_ENGINE)] * 2 + ["255"] * 2, {"frame.png": [red]}),
        # A copy that keeps green out changes pixels: the back buffer's green
        # is the window colour's (white) the pass clears it with first.
        ("masked_copy",
         game("masked_copy", draw3=do(call("draw_set_colour_write_enable", 1, 0, 1, 1)), end=4),
         [], {"frame.png": [(0, 0, 63, 47, (16, 255, 64, 255)), (8, 8, 23, 15, (255, 255, 0, 255))]}),
        # The overlay draws into the window at the end of every frame, never
        # into the surface.
        ("overlay",
         game("overlay", create=do(call("show_debug_overlay", 1)),
              step4=do(call("surface_save", var(APP), "surf.png"))),
         [], {"surf.png": [red]}),
        ("free_refused",
         game("free_refused", step4=(do(call("surface_free", var(APP))) +
                                     show(call("surface_exists", var(APP))) + getpixels(var(APP), probes))),
         ["1"] + room_then_red, {"frame.png": [red]}),
    ]
    # Drawing into the window between frames, in the fourth step: the surface
    # keeps the third frame (read in that step after the drawing and again in
    # its end-step event), the window shows the drawing over that frame until
    # the fourth frame covers it.
    blue_quad = (do(call("vertex_format_begin")) + do(call("vertex_format_add_position")) +
                 do(call("vertex_format_add_colour")) + store("global.f", call("vertex_format_end")) +
                 store("global.vb", call("vertex_create_buffer")) +
                 do(call("vertex_begin", var("global.vb"), var("global.f"))) +
                 sum((do(call("vertex_position", var("global.vb"), x, y)) +
                      do(call("vertex_colour", var("global.vb"), 0xFF0000, 1))
                      for x, y in [(40, 30), (48, 30), (40, 36), (48, 30), (48, 36), (40, 36)]), []) +
                 do(call("vertex_end", var("global.vb"))))
    between = [
        # name, the step's drawing, what the window then shows over the third frame
        ("rect_in_step", fill(40, 30, 47, 35, 0xFF0000), [red, blue]),
        ("clear_in_step", do(call("draw_clear", 0x00FF00)), [(0, 0, 63, 47, LIME)]),
        ("clear_alpha_in_step", do(call("draw_clear_alpha", 0x00FF00, 1)), [(0, 0, 63, 47, LIME)]),
        ("submit_in_step", blue_quad + do(call("vertex_submit", var("global.vb"), 4, -1)), [red, blue]),
        # Frozen, the buffer is drawn by the device straight from its own copy.
        ("frozen_in_step", blue_quad + do(call("vertex_freeze", var("global.vb"))) +
         do(call("vertex_submit", var("global.vb"), 4, -1)), [red, blue]),
    ]
    for name, drawing, shown in between:
        touch = getpixels(var(APP), probes)
        cases.append((name, game(name, step4=list(drawing) + touch + do(call("screen_save", "step.png")),
                                 end_step4=touch + do(call("surface_save", var(APP), "surf.png"))),
                      room_then_red * 2, {"step.png": shown, "surf.png": [red], "frame.png": [red]}))
    # Read only in the end-step event, after the window was saved.
    cases.append(("rect_read_later",
                  game("rect_read_later", step4=fill(40, 30, 47, 35, 0xFF0000) + do(call("screen_save", "step.png")),
                       end_step4=getpixels(var(APP), probes) + do(call("surface_save", var(APP), "surf.png"))),
                  room_then_red, {"step.png": [red, blue], "surf.png": [red], "frame.png": [red]}))
    # The drawing alone, the surface read only after the fourth frame.
    cases.append(("rect_then_frame",
                  game("rect_then_frame", step4=fill(40, 30, 47, 35, 0xFF0000) + move, end=6,
                       last=getpixels(var(APP), [(44, 26), (42, 32)])),
                  ["255", str(ROOM_ENGINE)], {"frame.png": [moved]}))
    work = tempfile.mkdtemp(prefix="app_surface_touch_e2e_")
    try:
        for name, description, expected_lines, pictures in cases:
            lines, decoded = run(args, work, name, description, list(pictures))
            check(lines == expected_lines, "%s: printed %r, expected %r" % (name, lines, expected_lines))
            for picture, boxes in pictures.items():
                check_picture("%s %s" % (name, picture), decoded.get(picture), boxes)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
