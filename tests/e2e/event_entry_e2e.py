#!/usr/bin/env python3
"""Runs the runner executable on games whose step events each do something
that could leak into the next instance's event: leave early, destroy the
next instance, make a new one, recurse deep into a script with a local of
their own and a nested user event, run a with block, fail with a runtime
error. Each game prints what its instances see; the expected lines are
worked out by hand from the walk order (objects by index, each object's
instances in the order they were made). The entry game runs twice, once
with the frame profiler on: the profile dump must list the event codes."""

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


def run_game(args, work, name, extra=()):
    """Builds tests/data/event_entry_e2e/NAME.json, runs it headless and
    returns its exit code and the lines it printed; a sanitizer build's
    report fails the run."""
    image = os.path.join(work, name + ".win")
    subprocess.run([args.build_image, os.path.join(args.data, name + ".json"), "-o", image], check=True,
                   timeout=TIMEOUT)
    output = os.path.join(work, name + ".txt")
    if os.path.exists(output):
        os.remove(output)
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS="null")
    try:
        result = subprocess.run([args.runner, "-headless", "-output", output, *extra, "-game", image], cwd=work,
                                capture_output=True, timeout=TIMEOUT, env=env)
    except subprocess.TimeoutExpired:
        return None, []
    check("Sanitizer" not in result.stderr.decode("utf-8", "replace"),
          "the %s game runs clean (%s)" % (name, result.stderr[-2000:]))
    lines = []
    if os.path.exists(output):
        with open(output, encoding="utf-8") as text:
            lines = text.read().splitlines()
    return result.returncode, lines


# One frame of the entry game. The first o_exit (x 1) leaves before its
# "after" line, the second does not. The first o_kill destroys the second
# (x 2), whose step never runs; the third's does. The o_spawn made by the
# first in frame 1 (x 9) is walked from frame 2 on. Each o_deep prints
# sum(300) = 300 * 301 / 2 = 45150, its user event and its own local
# t = x * 10 after the user event ran in a frame of its own. o_with sees
# both o_exit's x inside its with block and its own x 0 after it.
def entry_frame(n):
    spawned = ["spawn 9"] if n > 1 else []
    return (["frame %d" % n, "exit 1", "exit 2", "after 2", "kill 1", "kill 3", "spawn 1", "spawn 2"] + spawned +
            ["deep 45150", "user 4", "local 40", "deep 45150", "user 5", "local 50", "with 1", "with 2", "back 0"])


ENTRY = entry_frame(1) + entry_frame(2) + ["frame 3"]

# The first o_err's error ends the game: its own line, then the report
# naming its object and event; the second o_err and o_after never run.
ERROR_HEAD = ["err 1", "ERROR!!! :: " + "#" * 92, "FATAL ERROR in", "action number 1", "of  Step Event0",
              "for object o_err:"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        code, lines = run_game(args, work, "entry")
        check(code == 0, "the entry game exits with 0 (got %s)" % code)
        check(lines == ENTRY, "the entry game's output (got %r)" % lines)

        dump = os.path.join(work, "profile.txt")
        code, lines = run_game(args, work, "entry", ("-profiledump", dump, "5"))
        check(code == 0, "the profiled entry game exits with 0 (got %s)" % code)
        check(lines == ENTRY, "the profiled entry game's output (got %r)" % lines)
        labels = []
        if os.path.exists(dump):
            with open(dump, encoding="utf-8") as text:
                labels = [line.split(" ")[0] for line in text.read().splitlines()]
        for label in ("o_exit_step", "o_kill_step", "o_deep_step", "o_deep_user", "sum"):
            check(label in labels, "the profile dump has a line for %s (got %r)" % (label, labels))

        code, lines = run_game(args, work, "error")
        check(code not in (0, None), "the error game ends on its error (got %s)" % code)
        check(lines[:len(ERROR_HEAD)] == ERROR_HEAD, "the error game's report (got %r)" % lines)
        check("DoAdd :: Execution Error" in lines and "at o_err_step" in lines,
              "the error game names the error and the code (got %r)" % lines)
        for line in ("past the error", "err 2", "after"):
            check(line not in lines, "nothing runs after the error: %r (got %r)" % (line, lines))
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all event entry checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
