#!/usr/bin/env python3
"""Runs the runner executable on a game that makes 200 instances, lets every
third destroy itself while the step walks them, and makes 70 more in the
next frame: instance_count, the ids and the order of the step walk must be
what making and destroying in that order gives, however the instances' memory
is laid out and reused."""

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
        image = os.path.join(work, "churn.win")
        subprocess.run([args.build_image, os.path.join(args.data, "churn.json"), "-o", image], check=True,
                       timeout=TIMEOUT)
        output = os.path.join(work, "churn.txt")
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS="null")
        result = subprocess.run([args.runner, "-headless", "-output", output, "-game", image], cwd=work,
                                capture_output=True, timeout=TIMEOUT, env=env)
        lines = []
        if os.path.exists(output):
            with open(output, encoding="utf-8") as text:
                lines = text.read().splitlines()

    failures = []
    if result.returncode != 0:
        failures.append("exit code %d" % result.returncode)
    # 200 made, the 67 with x = 0, 3, ..., 198 gone, 70 made, and o_ctl.
    survivors = [x for x in range(200) if x % 3 != 0]
    made_again = list(range(1000, 1070))
    if not lines or lines[0] != "count %d" % (len(survivors) + len(made_again) + 1):
        failures.append("first line %r" % (lines[:1],))
    walked = [line.split() for line in lines[1:]]
    if [int(w[1]) for w in walked if len(w) == 3] != survivors + made_again or len(walked) != len(survivors) + len(made_again):
        failures.append("walk order %r" % (lines[1:12],))
    else:
        # Ids are handed out in creation order and never reused: the movers
        # made first have consecutive ids, and the later ones follow them.
        first = int(walked[0][2]) - 1
        expected = [first + x for x in survivors] + [first + 200 + (x - 1000) for x in made_again]
        ids = [int(w[2]) for w in walked]
        if ids != expected:
            failures.append("ids %r" % (ids[:5] + ids[-5:],))
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        print("output:\n" + "\n".join(lines[:20]))
        return 1
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
