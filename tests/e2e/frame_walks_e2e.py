#!/usr/bin/env python3
"""Runs the runner executable on small games whose instances sit still,
have no sprite or wait for a step to ask them for something, and on games
whose event code rebuilds the event lists or asks for another room while a
phase walks them. Each game prints what its instances see; the expected
lines are worked out by hand from the order of the step's phases."""

import argparse
import os
import subprocess
import sys
import tempfile

TIMEOUT = 60

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def run_game(args, work, name):
    """Builds tests/data/frame_walks_e2e/NAME.json, runs it headless and
    returns its exit code and the lines it printed."""
    image = os.path.join(work, name + ".win")
    subprocess.run([args.build_image, os.path.join(args.data, name + ".json"), "-o", image], check=True,
                   timeout=TIMEOUT)
    output = os.path.join(work, name + ".txt")
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS="null")
    try:
        result = subprocess.run([args.runner, "-headless", "-output", output, "-game", image], cwd=work,
                                capture_output=True, timeout=TIMEOUT, env=env)
    except subprocess.TimeoutExpired:
        return None, []
    lines = []
    if os.path.exists(output):
        with open(output, encoding="utf-8") as text:
            lines = text.read().splitlines()
    return result.returncode, lines


# Frame by frame: o_ctl's begin step, the alarm phase, the step phase
# (o_child's inherited step from o_base, index 5, for object 6), then the end
# steps. o_mover (x 10) gains hspeed 3 and o_faller (y 20) gravity 1 in the
# step of frame 2, and both move in that frame's motion; the alarm o_timer
# sets to 1 in frame 1 fires in frame 2 through its parent (index 3);
# o_anim's image_index goes up by image_speed 1 each step.
WALKS = [
    "frame 1", "base step from 5 for 6", "mover x 10", "faller y 20 vspeed 0", "anim 1",
    "frame 2", "alarm in frame 2 from 3", "base step from 5 for 6", "mover x 13", "faller y 21 vspeed 1", "anim 2",
    "frame 3", "base step from 5 for 6", "mover x 16", "faller y 23 vspeed 2", "anim 3",
]

# Without a sprite image_number is 0, so every step wraps image_index: the
# handler of o_spin runs every step; o_plain, with none, goes up by 0.5.
ANIM = ["ended 1", "plain 0.50", "ended 2", "plain 1", "ended 3", "plain 1.50"]

# The parent changes in o_ctl's step, after the child's: o_b in frame 1, none
# in frame 2, o_a in frame 3. The child's draw (o_a's) shows in frames 3 and
# 4, its step in frames 4 and 5; o_ctl's step runs once a frame throughout.
REPARENT_NONE = [
    "a step 0", "frame 1", "b step 1", "frame 2", "frame 3", "a draw", "a step 0", "frame 4", "a draw",
    "a step 0", "frame 5",
]

# o_a's inherited handler drops its parent, which rebuilds the pairs in the
# middle of the collision phase; o_d's pair with o_b still runs in frame 1.
COLLIDE = ["a hits b", "d hits b", "end step", "d hits b", "end step"]

# The first o_a (x 1) asks for the next room in its step: the persistent
# o_p's user event, performed in a with block, still runs; o_a's own does
# not, nor do the steps of the second o_a (x 2) and of o_p. The next room's
# o_b ends the game in its creation event.
ROOMCHANGE = ["a step 1", "p user 0", "a asked", "b create"]

# Each frame o_rel's step sees argument_relative 0 until it sets it, its
# user event starts at 0 and the step has its 1 back afterwards. o_self
# (x 1, x 2) runs o_base's step until the first one's gives it the parent
# o_alt: the second runs o_alt's in the same walk. The first o_gone deletes
# o_gone and both its instances; the walk goes on to o_ctl.
VISITS = [
    "rel 0", "rel set 1", "user 0", "rel after 1", "base step 1", "alt step 2", "gone step 1", "frame 1",
    "rel 0", "rel set 1", "user 0", "rel after 1", "alt step 1", "alt step 2", "frame 2",
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        for name, expected in (("walks", WALKS), ("anim", ANIM), ("reparent_none", REPARENT_NONE),
                               ("collide", COLLIDE), ("roomchange", ROOMCHANGE), ("visits", VISITS)):
            code, lines = run_game(args, work, name)
            check(code == 0, "the %s game exits with 0 (got %s)" % (name, code))
            check(lines == expected, "the %s game's output (got %r)" % (name, lines))
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all frame walk checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
