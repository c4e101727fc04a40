#!/usr/bin/env python3
"""Arrays through the runner executable, as game code fills and reads them in
loops (tests/data/e2e/arrays.asm): an instance array past its first row of
32000, a local written far past its end, a global of two indices, a global
of texts and a local copy of it that takes its own copy when written. Every
printed line is worked out here from what the code does. A second game reads
one element past the end of an array that grew one element at a time: the
error names the array's exact length, whatever room its block has."""

import argparse
import os
import subprocess
import sys
import tempfile

TIMEOUT = 120

failures = []
checks = []


def check(condition, what):
    checks.append(what)
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def run(runner, build_image, description, folder):
    game = os.path.join(folder, "game.win")
    subprocess.run([build_image, description, "-o", game], check=True, timeout=TIMEOUT)
    out = os.path.join(folder, "out.txt")
    env = dict(os.environ)
    env.setdefault("SDL_VIDEODRIVER", "offscreen")
    env.setdefault("ALSOFT_DRIVERS", "null")
    result = subprocess.run([runner, "-headless", "-output", out, "-game", game], cwd=folder,
                            capture_output=True, timeout=TIMEOUT, env=env)
    with open(out, encoding="utf-8", errors="replace") as f:
        return result.returncode, f.read().splitlines(), result.stderr.decode("utf-8", "replace")


def expected_arrays():
    a = [3 * i for i in range(40000)]
    lines = [sum(a), 32000, len(a) // 32000 + 1, len(a) - 32000]
    b = [0.0] * 201
    b[100], b[200] = 1, 2
    lines += [len(b), b[50], b[200]]
    grid = [[1000 * i + j for j in range(300)] for i in range(5)]
    lines += [sum(map(sum, grid)), len(grid), len(grid[4])]
    names = [str(i) for i in range(1000)]
    lines += [sum(len(n) for n in names), names[999], names[0], "changed"]
    return ["%d" % v if not isinstance(v, str) else v for v in lines]


RANGE_GAME = """{"header": {"name": "Range"}, "rooms": [{"name": "rm", "creation_code": "rm_code"}], "code": "%s"}"""

# b[i] = i for i < 5, then b[5].
RANGE_CODE = """.code rm_code
.local i b
    push.e 0
    conv.i.v
    pop.v.v local.i
fill:
    push.v local.i
    push.e 5
    set.i.v lt
    bf filled
    push.v local.i
    push.v local.i
    conv.v.i
    pop.v.v local.b[]
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b fill
filled:
    push.v local.i
    conv.v.i
    push.v local.b[]
    call.i show_debug_message, 1
    popz.v
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        code, lines, stderr = run(args.runner, args.build_image, os.path.join(args.data, "arrays.json"), work)
        check(code == 0, "the arrays game exits with 0 (got %s; %s)" % (code, stderr))
        expected = expected_arrays()
        check(lines == expected, "the arrays game prints %r (got %r)" % (expected, lines))

        description = os.path.join(work, "range.json")
        with open(description, "w") as f:
            f.write(RANGE_GAME % RANGE_CODE.replace("\n", "\\n"))
        code, lines, stderr = run(args.runner, args.build_image, description, work)
        check(code == 255, "reading past the end is a fatal error (got %s; %s)" % (code, stderr))
        message = "Push :: Execution Error - Variable Index [0,5] out of range [1,5] - -7.b(100001,5)"
        check(message in lines, "the error names the array's length (got %r)" % lines)

    print("%d passed, %d failed" % (len(checks) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
