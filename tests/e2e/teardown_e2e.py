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


def check_end_while_a_sound_plays(args, work):
    """A game that ends while its looping tone plays, with a text file still
    open: the process ends with 0, the file holds what was written, and the
    temporary folder is gone. Run a second time in the same process (-exit),
    the game finds the file and its tone plays again, so the sound device of
    the first run was closed and opened again; the last run ends the same
    way."""
    game = build(args.build_image, args.data, "end_sound", work)
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    env = dict(base_env(work), TMPDIR=tmp)
    for number, (what, extra, expected) in enumerate([
        ("one run", [], ["1"]),
        ("a run and its exit game", ["-exit", game], ["1", "1", "written at the end"]),
    ]):
        save = os.path.join(work, "home", "EndSound")
        for name in os.listdir(save) if os.path.isdir(save) else []:
            os.remove(os.path.join(save, name))
        out = os.path.join(work, "end_out%d.txt" % number)
        code, _, stderr = run(args.runner, ["-headless", "-output", out, "-game", game] + extra, work, env)
        check(code == 0, "%s: exits with 0 (got %s; %s)" % (what, code, stderr))
        check(read(out).splitlines() == expected, "%s: the tone plays in every run (got %r)" % (what, read(out)))
        check(read(os.path.join(save, "mark.txt")) == "written at the end",
              "%s: the file left open is written (got %r)" % (what, read(os.path.join(save, "mark.txt"))))
        check(os.listdir(tmp) == [], "%s: the temporary folder is removed (left %r)" % (what, os.listdir(tmp)))


def check_restart_while_a_sound_plays(args, work):
    """game_restart while the tone plays: the restarted game plays it again
    and then ends with 0."""
    game = build(args.build_image, args.data, "restart_sound", work)
    out = os.path.join(work, "restart_out.txt")
    code, _, stderr = run(args.runner, ["-headless", "-output", out, "-game", game], work, base_env(work))
    check(code == 0, "the restarted game exits with 0 (got %s; %s)" % (code, stderr))
    check(read(out).splitlines() == ["1", "1", "after the restart"],
          "the tone plays before and after the restart (got %r)" % read(out))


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
    checks = [check_chained_async, check_end_while_a_sound_plays, check_restart_while_a_sound_plays,
              check_no_sound_device]
    for each in checks:
        with tempfile.TemporaryDirectory() as work:
            each(args, work)
    total = len(checks)
    failed = len({f for f in failures})
    print("%d passed, %d failed" % (total - min(failed, total), min(failed, total)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
