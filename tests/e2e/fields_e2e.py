#!/usr/bin/env python3
"""The instance's builtin position as game code moves it, through the runner
executable (tests/data/e2e/fields.asm): x += 5 wrapping at 20 and y += 1 at
2^24, in the idioms the interpreter runs in place. Every printed line is
worked out here: the stores narrow to single precision and leave the
bounding box (the rounded position, without a sprite) to be recomputed."""

import argparse
import os
import struct
import subprocess
import sys
import tempfile

TIMEOUT = 120


def single(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def expected_lines():
    x, y = 12.0, 16777216.0
    lines = []
    for _ in range(4):
        x = single(x + 5)
        if x - 20 >= -1e-10:
            x = single(x - 20)
        y = single(y + 1)
        lines += [x, x - 3, round(x), round(y)]
    return ["%d" % v for v in lines]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        game = os.path.join(work, "fields.win")
        subprocess.run([args.build_image, os.path.join(args.data, "fields.json"), "-o", game], check=True,
                       timeout=TIMEOUT)
        out = os.path.join(work, "out.txt")
        result = subprocess.run([args.runner, "-headless", "-output", out, "-game", game], cwd=work,
                                capture_output=True, timeout=TIMEOUT)
        with open(out, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    failures = []
    if result.returncode != 0:
        failures.append("the fields game exits with 0 (got %d; %s)" % (result.returncode, result.stderr))
    expected = expected_lines()
    if lines != expected:
        failures.append("the fields game prints %r (got %r)" % (expected, lines))
    for failure in failures:
        print("FAIL: " + failure)
    print("%d passed, %d failed" % (2 - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
