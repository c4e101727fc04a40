#!/usr/bin/env python3
"""Runs the runner executable on games where instances that sit still or
draw nothing stand beside ones that move or draw: the motion step must move
every mover exactly as far as it should (speeds set from 0 during a step,
friction, gravity, an alarm, a path, the bounding box following) while the
still ones keep their places, and in 3-D mode an instance's sprite must land
in the depth buffer at its own depth, however many instances without a
sprite or a draw event come before it, including one that gains its sprite
while the game runs. The expected lines are worked out by hand."""

import argparse
import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gamegen import TIMEOUT, Code, Glob, write_game  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def write_png(path, width, height, rgba):
    """A picture of one colour, every pixel the (r, g, b, a) given."""
    row = b"\0" + bytes(rgba) * width
    raw = row * height

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def say_fields(code, label, fields):
    """show_debug_message(label + " " + string(field) + ...), each field a
    builtin or instance variable of the running instance."""
    code.lines += ["push.s \"%s\"" % label, "conv.s.v"]
    for field in fields:
        code.lines += ["push.s \" \"", "conv.s.v", "add.v.v", "push.v self." + field, "call.i string, 1",
                       "add.v.v"]
    code.lines += ["call.i show_debug_message, 1", "popz.v"]
    return code


def run_game(runner, build_image, work, name, codes, description):
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    write_png(os.path.join(folder, "red4.png"), 4, 4, (255, 0, 0, 255))
    image = write_game(folder, name, codes, description, build_image)
    output = os.path.join(folder, "out.txt")
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS="null")
    try:
        result = subprocess.run([runner, "-headless", "-output", output, "-game", image], cwd=folder,
                                capture_output=True, timeout=TIMEOUT, env=env)
    except subprocess.TimeoutExpired:
        return None, []
    lines = []
    if os.path.exists(output):
        with open(output, encoding="utf-8") as text:
            lines = text.read().splitlines()
    return result.returncode, lines


def event(kind, number, code):
    return {"type": kind, "number": number, "code": code.name}


# ---- Motion ----
#
# o_ctl counts the frames in its begin step and prints "frame N" first in
# the end step (object 0), after the motion phase; the others print
# themselves in object order behind it.
# - o_still (5, 5) and (7, 9): nothing moves them; xprevious stays x.
# - o_late (10, 20), a 4x4 sprite: its step sets speed 3 (direction 0) in
#   frame 2, and the motion phase of that same frame moves it: x 13, then
#   16, 19, xprevious one frame behind; bbox_left x and bbox_right x + 3.
# - o_fric (0, 30): hspeed 4 with friction 1. Each motion step takes 1 off
#   the speed before the move: x 3, 5, 6, then 6 again with speed 0.
# - o_grav (50, 100): gravity 0.5 downwards (direction 270) adds 0.5 to
#   vspeed before each move: y 100.5, 101.5, 103, 105.
# - o_alarm (200, 0): alarm[0] = 2 rings in frame 2's alarm phase (printed
#   before frame 2's lines) and sets hspeed 5: x 200, 205, 210, 215.
# - o_path: an open path from (300, 50) to (340, 50) (length 40) at speed
#   20, half of it a step, absolute, stopping at its end: x 320, then 340
#   with the end-of-path event in frame 2's motion phase (before its lines),
#   then it stays at 340.
# The game ends in frame 5's end step, which prints only its frame line.
MOTION = [
    "frame 1", "still 5 5 5", "still 7 9 7", "late 10 10 0 10 13", "fric 3 3", "grav 50 100.50 0.50",
    "alarm 200", "path 320 50",
    "alarm rings", "path end",
    "frame 2", "still 5 5 5", "still 7 9 7", "late 13 10 3 13 16", "fric 5 2", "grav 50 101.50 1",
    "alarm 205", "path 340 50",
    "frame 3", "still 5 5 5", "still 7 9 7", "late 16 13 3 16 19", "fric 6 1", "grav 50 103 1.50",
    "alarm 210", "path 340 50",
    "frame 4", "still 5 5 5", "still 7 9 7", "late 19 16 3 19 22", "fric 6 0", "grav 50 105 2",
    "alarm 215", "path 340 50",
    "frame 5",
]


def motion_game():
    ctl_create = Code("ctl_create").assign("f", 0)
    ctl_begin = Code("ctl_begin").increment("f")
    ctl_end = Code("ctl_end")
    ctl_end.lines += ["push.s \"frame \"", "conv.s.v", "push.v global.f", "call.i string, 1", "add.v.v",
                      "call.i show_debug_message, 1", "popz.v"]
    ctl_end.when(Glob("f"), 5, lambda c: c.do("game_end"))
    still_end = say_fields(Code("still_end"), "still", ["x", "y", "xprevious"])
    late_step = Code("late_step").when(Glob("f"), 2, lambda c: c.lines.extend(["push.e 3", "conv.i.v",
                                                                               "pop.v.v self.speed"]))
    late_end = say_fields(Code("late_end"), "late", ["x", "xprevious", "hspeed", "bbox_left", "bbox_right"])
    fric_create = Code("fric_create")
    fric_create.lines += ["push.e 4", "conv.i.v", "pop.v.v self.hspeed", "push.e 1", "conv.i.v",
                          "pop.v.v self.friction"]
    fric_end = say_fields(Code("fric_end"), "fric", ["x", "speed"])
    grav_create = Code("grav_create")
    grav_create.lines += ["push.e 270", "conv.i.v", "pop.v.v self.gravity_direction", "push.d 0.5", "conv.d.v",
                          "pop.v.v self.gravity"]
    grav_end = say_fields(Code("grav_end"), "grav", ["x", "y", "vspeed"])
    alarm_create = Code("alarm_create").set_var("alarm", 0, 2)
    alarm_ring = Code("alarm_ring").say("alarm rings")
    alarm_ring.lines += ["push.e 5", "conv.i.v", "pop.v.v self.hspeed"]
    alarm_end = say_fields(Code("alarm_end"), "alarm", ["x"])
    path_create = Code("path_create").set("p", "path_add")
    path_create.do("path_add_point", Glob("p"), 300, 50, 100).do("path_add_point", Glob("p"), 340, 50, 100)
    path_create.do("path_set_closed", Glob("p"), False).do("path_start", Glob("p"), 20, 0, True)
    path_ended = Code("path_ended").say("path end")
    path_end = say_fields(Code("path_end"), "path", ["x", "y"])
    codes = [ctl_create, ctl_begin, ctl_end, still_end, late_step, late_end, fric_create, fric_end, grav_create,
             grav_end, alarm_create, alarm_ring, alarm_end, path_create, path_ended, path_end]
    description = {
        "header": {"name": "QuietMotion", "window": [64, 48]},
        "sprites": [{"name": "s_box", "png": "red4.png"}],
        "objects": [
            {"name": "o_ctl", "events": [event("create", 0, ctl_create), event("step", 1, ctl_begin),
                                         event("step", 2, ctl_end)]},
            {"name": "o_still", "events": [event("step", 2, still_end)]},
            {"name": "o_late", "sprite": "s_box", "events": [event("step", 0, late_step),
                                                             event("step", 2, late_end)]},
            {"name": "o_fric", "events": [event("create", 0, fric_create), event("step", 2, fric_end)]},
            {"name": "o_grav", "events": [event("create", 0, grav_create), event("step", 2, grav_end)]},
            {"name": "o_alarm", "events": [event("create", 0, alarm_create), event("alarm", 0, alarm_ring),
                                           event("step", 2, alarm_end)]},
            {"name": "o_path", "events": [event("create", 0, path_create), event("other", 8, path_ended),
                                          event("step", 2, path_end)]},
        ],
        "rooms": [{"name": "rm", "size": [640, 480], "colour": 0, "instances": [
            {"x": 0, "y": 0, "object": "o_ctl"}, {"x": 5, "y": 5, "object": "o_still"},
            {"x": 7, "y": 9, "object": "o_still"}, {"x": 10, "y": 20, "object": "o_late"},
            {"x": 0, "y": 30, "object": "o_fric"}, {"x": 50, "y": 100, "object": "o_grav"},
            {"x": 200, "y": 0, "object": "o_alarm"}, {"x": 0, "y": 0, "object": "o_path"}]}],
    }
    return codes, description


# ---- Depth in 3-D ----
#
# 3-D mode without perspective, the depth test on; larger depths draw first.
# o_back (depth 200) fills the room blue at z 200. Three instances without a
# sprite or a draw event follow at depths 150, 120 and 80 and draw nothing;
# o_spr (depth 50) draws its red 4x4 sprite at (8, 22) at z 50; o_late
# (depth 40, at (24, 22)) has no sprite until its step gives it the red one
# in frame 2. o_last (depth -20) fills the room green at z 100 and reads
# three pixels back: green only where nothing nearer than 100 was drawn,
# red where a sprite lies at its own depth. The sprites cover rows 22 to 25
# of the 48, the same rows whichever way up the room is drawn.
DEPTHS = [
    "frame 1 red 255 late 65280 floor 65280",
    "frame 2 red 255 late 255 floor 65280",
    "frame 3 red 255 late 255 floor 65280",
]


def depth_game():
    ctl_create = Code("d_create").assign("f", 0).do("d3d_start").do("d3d_set_perspective", False)
    ctl_begin = Code("d_begin").increment("f")
    back_draw = Code("back_draw").do("draw_set_colour", 0xFF0000).do("draw_rectangle", 0, 0, 64, 48, False)
    late_step = Code("dlate_step").when(Glob("f"), 2, lambda c: c.lines.extend([
        "push.i 0", "conv.i.v", "pop.v.v self.sprite_index"]))
    last_draw = Code("last_draw").do("d3d_set_depth", 100).do("draw_set_colour", 0x00FF00)
    last_draw.do("draw_rectangle", 0, 0, 64, 48, False)
    last_draw.lines += ["push.s \"frame \"", "conv.s.v", "push.v global.f", "call.i string, 1", "add.v.v"]
    for label, x, y in (("red", 9, 23), ("late", 25, 24), ("floor", 40, 30)):
        last_draw.lines += ["push.s \" %s \"" % label, "conv.s.v", "add.v.v"]
        last_draw.lines += ["push.e %d" % y, "conv.i.v", "push.e %d" % x, "conv.i.v", "call.i draw_getpixel, 2",
                            "call.i string, 1", "add.v.v"]
    last_draw.lines += ["call.i show_debug_message, 1", "popz.v"]
    last_draw.when(Glob("f"), 3, lambda c: c.do("game_end"))
    codes = [ctl_create, ctl_begin, back_draw, late_step, last_draw]
    description = {
        "header": {"name": "QuietDepth", "window": [64, 48]},
        "sprites": [{"name": "s_red", "png": "red4.png"}],
        "objects": [
            {"name": "o_ctl", "depth": 300, "events": [event("create", 0, ctl_create), event("step", 1, ctl_begin)]},
            {"name": "o_back", "depth": 200, "events": [event("draw", 0, back_draw)]},
            {"name": "o_blank"},
            {"name": "o_spr", "sprite": "s_red", "depth": 50},
            {"name": "o_late", "depth": 40, "events": [event("step", 0, late_step)]},
            {"name": "o_last", "depth": -20, "events": [event("draw", 0, last_draw)]},
        ],
        "rooms": [{"name": "rm", "size": [64, 48], "colour": 0, "instances": [
            {"x": 0, "y": 0, "object": "o_ctl"}, {"x": 0, "y": 0, "object": "o_back"},
            {"x": 30, "y": 30, "object": "o_blank", "creation_code": "blank150"},
            {"x": 40, "y": 30, "object": "o_blank", "creation_code": "blank120"},
            {"x": 9, "y": 23, "object": "o_blank", "creation_code": "blank80"},
            {"x": 8, "y": 22, "object": "o_spr"}, {"x": 24, "y": 22, "object": "o_late"},
            {"x": 0, "y": 0, "object": "o_last"}]}],
    }
    for depth in (150, 120, 80):
        blank = Code("blank%d" % depth)
        blank.lines += ["push.e %d" % depth, "conv.i.v", "pop.v.v self.depth"]
        codes.append(blank)
    return codes, description


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        for name, make, expected in (("motion", motion_game, MOTION), ("depth", depth_game, DEPTHS)):
            codes, description = make()
            code, lines = run_game(args.runner, args.build_image, work, name, codes, description)
            check(code == 0, "the %s game exits with 0 (got %s)" % (name, code))
            check(lines == expected, "the %s game's output: got %r, expected %r" % (name, lines, expected))
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all quiet instance checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
