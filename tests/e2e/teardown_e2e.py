#!/usr/bin/env python3
"""The runner executable at the end of a run: what a run leaves to the next
run of the same process, and what a run without a sound device prints."""

import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless import build, read, run  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def base_env(work):
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    return dict(os.environ, HOME=home, XDG_DATA_HOME=home, ALSOFT_DRIVERS="null")


def check_chained_async(args, work):
    """A request still waiting when a run ends is not answered in the run
    that follows it in the same process (-exit starts the game again)."""
    game = build(args.build_image, args.data, "chained_async", work)
    out = os.path.join(work, "chained_out.txt")
    code, _, stderr = run(args.runner, ["-headless", "-output", out, "-game", game, "-exit", game], work,
                          base_env(work))
    check(code == 0, "the chained game exits with 0 (got %s; %s)" % (code, stderr))
    check(read(out).splitlines() == ["0", "second run"],
          "the second run hears nothing of the first run's request (got %r)" % read(out).splitlines())


def check_no_sound_device(args, work):
    """Without a sound device the audio libraries stay quiet and the runner
    says once, in one line, that audio is off."""
    game = build(args.build_image, args.data, "hello", work)
    # ALSA with a configuration that does not exist fails the same way on any
    # machine, sound card or not.
    env = dict(base_env(work), ALSOFT_DRIVERS="alsa", ALSA_CONFIG_PATH=os.path.join(work, "no-such-alsa.conf"))
    env.pop("ALSOFT_LOGLEVEL", None)
    code, _, stderr = run(args.runner, ["-headless", "-game", game], work, env)
    check(code == 0, "the game without a sound device exits with 0 (got %s; %s)" % (code, stderr))
    check(stderr.splitlines() == ["Audio is off: no sound device could be opened"],
          "one line on standard error about audio (got %r)" % stderr)
    # The machine's own back ends: whatever they find, they print nothing.
    env = base_env(work)
    env.pop("ALSOFT_DRIVERS")
    env.pop("ALSOFT_LOGLEVEL", None)
    code, _, stderr = run(args.runner, ["-headless", "-game", game], work, env)
    check(code == 0, "the game on the default audio back ends exits with 0 (got %s; %s)" % (code, stderr))
    noise = [line for line in stderr.splitlines() if line.startswith(("ALSA lib", "AL lib"))]
    check(noise == [], "no audio library lines on standard error (got %r)" % noise)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()
    checks = [check_chained_async, check_no_sound_device]
    for each in checks:
        with tempfile.TemporaryDirectory() as work:
            each(args, work)
    total = len(checks)
    failed = len({f for f in failures})
    print("%d passed, %d failed" % (total - min(failed, total), min(failed, total)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
