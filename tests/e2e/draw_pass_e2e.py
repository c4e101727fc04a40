#!/usr/bin/env python3
"""Runs the runner executable on a game whose draw events print the order in
which the instances draw and read back a pixel that each of them paints:
instances of equal depth, an object that gains and then loses its draw event
through its parent during the draw pass, a depth changed in a draw event and
an invisible instance. The expected lines are worked out by hand."""

import argparse
import os
import subprocess
import sys
import tempfile

TIMEOUT = 60

# The active list keeps equal depths in insertion order and the pass walks it
# from the largest depth back, so of the four instances at depth 0 the last
# placed (o_b at x 40) draws first and the child at x 10 last. The parent
# change that the child at x 20 makes in its draw of frame 1 reaches the
# child at x 10 right after it (o_a's draw); the one of frame 2 leaves it
# without a draw event, so it draws nothing (it has no sprite). The depth
# o_a at x 30 takes in frame 1 orders it before o_b from frame 2 on. The
# pixel is the colour of the last instance drawn before o_last: o_a's red
# (255) from a child both times; the invisible o_hidden's green never shows.
ORDER = [
    "ctl draw 1", "b draw 40", "a draw 30", "b draw 20", "a draw 10", "pixel 255",
    "ctl draw 2", "a draw 30", "b draw 40", "a draw 20", "pixel 255",
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        image = os.path.join(work, "order.win")
        subprocess.run([args.build_image, os.path.join(args.data, "order.json"), "-o", image], check=True,
                       timeout=TIMEOUT)
        output = os.path.join(work, "order.txt")
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS="null")
        result = subprocess.run([args.runner, "-headless", "-output", output, "-game", image], cwd=work,
                                capture_output=True, timeout=TIMEOUT, env=env)
        lines = []
        if os.path.exists(output):
            with open(output, encoding="utf-8") as text:
                lines = text.read().splitlines()
        if result.returncode != 0:
            print("FAIL: the game exits with %d" % result.returncode)
            failures += 1
        if lines != ORDER:
            print("FAIL: the draw order and pixels: got %r, expected %r" % (lines, ORDER))
            failures += 1
    if failures:
        print("%d check(s) failed" % failures)
        return 1
    print("all draw pass checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
