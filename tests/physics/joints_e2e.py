#!/usr/bin/env python3
"""Joints through the runner executable on a game built by the data-image
builder: joint ids across two rooms, a rope holding a ball under gravity,
read-backs in pixels, the builtins' messages and the world's debug drawing
read back from a surface."""
import argparse
import os
import subprocess
import sys
import tempfile

TIMEOUT = 60


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        game = os.path.join(work, "joints.win")
        subprocess.run([args.build_image, os.path.join(args.data, "joints.json"), "-o", game], check=True,
                       timeout=TIMEOUT)
        out = os.path.join(work, "out.txt")
        result = subprocess.run([args.runner, "-headless", "-output", out, "-game", game], cwd=work,
                                capture_output=True, timeout=TIMEOUT)
        failures = []
        if result.returncode != 0:
            failures.append("the joints game exits with 0 (got %d; %s)" % (result.returncode, result.stderr))
        with open(out, encoding="utf-8") as f:
            lines = f.read().splitlines()
        # The values the game prints, in order; the messages come between
        # them as the runner's error blocks.
        values = [line for line in lines if line.lstrip("-").isdigit()]
        expected = [
            "1",    # the first joint of the run
            "80",   # the rope's length, back in pixels
            "-1",   # instance 5 does not exist
            "0",    # a joint that does not exist reads 0
            "130",  # the ball at the end of its rope
            "2",    # the next room's first joint
            "3",
            "-1",   # no gear of a revolute and a distance joint
            # physics_world_draw_debug(shapes) into a surface, through the
            # primitives: the static post in (128, 230, 128) and the awake
            # ball in (230, 179, 179), as engine colours.
            str(128 + 230 * 256 + 128 * 65536),
            str(230 + 179 * 256 + 179 * 65536),
        ]
        if values != expected:
            failures.append("the joints game's values (got %r)" % values)
        for message in ["Unable to find instance: 5", "called from - physics_joint_distance_create",
                        "A joint does not exist", "called from - physics_joint_get_value"]:
            if message not in lines:
                failures.append("the message %r is reported (got %r)" % (message, lines))
        if "Unable to find instance: 5" in lines and "80" in lines and "-1" in lines:
            if not lines.index("80") < lines.index("Unable to find instance: 5") < lines.index("-1"):
                failures.append("the missing instance is reported by its call (got %r)" % lines)
        for failure in failures:
            print("FAIL:", failure)
        print("%d passed, %d failed" % (1 - min(1, len(failures)), min(1, len(failures))))
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
