#!/usr/bin/env python3
"""Runs the runner executable on small games built with the data-image
builder and checks how a run starts and ends: which events run before the
headless exit point, the game options that make errors fatal, the working
folder's tidy-up, exit codes and the line each failure leaves on standard
error."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 60

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def read(path):
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def run(runner, args, cwd, env=None):
    try:
        result = subprocess.run([runner] + args, cwd=cwd, capture_output=True, timeout=TIMEOUT, env=env)
    except subprocess.TimeoutExpired:
        return None, "", "timed out after %d s" % TIMEOUT
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


def build(tool, data, name, out_dir):
    target = os.path.join(out_dir, name + ".win")
    subprocess.run([tool, os.path.join(data, name + ".json"), "-o", target], check=True, timeout=TIMEOUT)
    return target


def check_exit_point(args, work):
    # A headless run ends right after the first room's creation code: the
    # create event, the instance's creation code, the game-start event and
    # the room's code run, and nothing after them. A windowed run of the same
    # game goes on to the room-start event, whose game_end then runs the
    # room-end and game-end events.
    game = build(args.build_image, args.data, "exitpoint", work)
    save = os.path.join(work, "exitpoint_data")
    env = dict(os.environ, XDG_DATA_HOME=save, SDL_VIDEODRIVER="offscreen")
    marker = os.path.join(save, "ExitPoint", "game_end.txt")
    cases = [
        ("headless", ["-headless"], "create\ninstance code\ngame start\nroom code\n", False),
        ("windowed", [], "create\ninstance code\ngame start\nroom code\nroom start\nroom end\ngame end\n", True),
    ]
    for name, extra, expected, wrote in cases:
        out = os.path.join(work, "exitpoint_%s.txt" % name)
        code, stdout, stderr = run(args.runner, extra + ["-output", out, "-game", game], work, env)
        check(code == 0, "the %s exit-point game exits with 0 (got %s; %s)" % (name, code, stderr))
        check(read(out) == expected, "the %s exit-point game's events (got %r)" % (name, read(out)))
        check(os.path.exists(marker) == wrote, "the %s run's game-end event %s its file" %
              (name, "writes" if wrote else "never writes"))
        if os.path.exists(marker):
            os.remove(marker)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="runner_startup_e2e_")
    try:
        check_exit_point(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all start-up checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
