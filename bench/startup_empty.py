#!/usr/bin/env python3
"""Start-up and exit of the runner executable on the empty game
(bench/games/empty.asm, built into a data image with build-image): the wall
time from spawn to exit and the CPU time of the whole process, as medians of
several runs, with the machine's load average beside them.

With several runners (--runner, given more than once) every round runs each
once, in an order that turns round from one round to the next, so that a
shared machine's quieter and busier phases fall on all of them. The runs are
headless on the offscreen video driver; the audio back ends are the
machine's own unless the environment chooses them (ALSOFT_DRIVERS).

    bench/startup_empty.py [--runs N] [--runner PATH]... [--build-image PATH]

The runner and build-image built in build/ by default; 21 runs.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DESCRIPTION = {
    "header": {"name": "Bench"},
    "objects": [{"name": "o_main", "events": [{"type": "create", "code": "o_main_create"}]}],
    "rooms": [{"name": "rm", "instances": [{"x": 0, "y": 0, "object": "o_main"}]}],
    "code_file": os.path.join(ROOT, "bench", "games", "empty.asm"),
}


def one_run(runner, image, env):
    """Wall and CPU seconds of one whole run; None when it did not end with 0."""
    start = time.monotonic()
    process = subprocess.Popen([runner, "-headless", "-game", image], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        return None
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--runner", action="append")
    parser.add_argument("--build-image", default=os.path.join(ROOT, "build", "tools", "imagebuild", "build-image"))
    args = parser.parse_args()
    runners = args.runner or [os.path.join(ROOT, "build", "src", "runner", "runner")]
    env = dict(os.environ)
    env.setdefault("SDL_VIDEODRIVER", "offscreen")

    with tempfile.TemporaryDirectory(prefix="bench_startup_") as work:
        source = os.path.join(work, "empty.json")
        with open(source, "w") as f:
            json.dump(DESCRIPTION, f)
        image = os.path.join(work, "empty.win")
        subprocess.run([args.build_image, source, "-o", image], check=True)

        walls = {r: [] for r in runners}
        cpus = {r: [] for r in runners}
        loads = []
        for round_number in range(max(1, args.runs)):
            order = runners if round_number % 2 == 0 else runners[::-1]
            for runner in order:
                result = one_run(runner, image, env)
                if result is None:
                    print("%s did not exit with 0" % runner, file=sys.stderr)
                    return 1
                walls[runner].append(result[0])
                cpus[runner].append(result[1])
            loads.append(os.getloadavg()[0])

    print("%d runs each; load average (1 min) median %.1f, from %.1f to %.1f"
          % (args.runs, statistics.median(loads), min(loads), max(loads)))
    for runner in runners:
        w, c = walls[runner], cpus[runner]
        print("%s\n  wall median %.1f ms (min %.1f, max %.1f)   cpu median %.1f ms"
              % (runner, 1000 * statistics.median(w), 1000 * min(w), 1000 * max(w), 1000 * statistics.median(c)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
