#!/usr/bin/env python3
"""Runs a game of the older sound layer through the runner: background music
from the committed MP3 fixture (tests/audio/data/tone.mp3, a lame-encoded
tone) played with sound_play and followed through MCI_command's mode
replies, a WAV from the image, and a file opened, played and paused through
MCI_command; then the same game with -noaudio, where the sound builtins
leave their results and MCI_command still answers."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 60


def read(path):
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--mp3", required=True)
    args = parser.parse_args()
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
            print("FAIL: " + what)

    with tempfile.TemporaryDirectory() as work:
        game = os.path.join(work, "oldsound.win")
        subprocess.run([args.build_image, os.path.join(args.data, "oldsound.json"), "-o", game], check=True,
                       timeout=TIMEOUT)
        shutil.copy(args.mp3, os.path.join(work, "tone.mp3"))
        env = dict(os.environ, ALSOFT_DRIVERS="null")

        def run(name, extra):
            out, log = os.path.join(work, name + "_out.txt"), os.path.join(work, name + "_log.txt")
            result = subprocess.run([args.runner, "-headless"] + extra + ["-output", out, "-debugoutput", log,
                                    "-game", game], cwd=work, env=env, capture_output=True, timeout=TIMEOUT)
            stderr = result.stderr.decode("utf-8", "replace")
            check(result.returncode == 0, "%s: the game exits with 0 (got %d; %s)" % (name, result.returncode, stderr))
            check("Sanitizer" not in stderr, "%s: the game runs clean (%s)" % (name, stderr))
            return read(out).splitlines(), read(log)

        lines, log = run("oldsound", [])
        # sound_exists, sound_get_kind, the music's mode and sound_isplaying,
        # the WAV playing (to sound_isplaying and action_if_sound), the paused file; two seconds on: the music finished
        # by itself, sound_loop's alias playing; two more: still playing,
        # then stopped and closed, the paused file untouched.
        expected = ["1", "1", "playing", "1", "1", "1", "paused",
                    "stopped", "0", "playing",
                    "playing", "0", "", "paused"]
        check(lines == expected, "the older sound game's output (got %r)" % lines)
        at = log.find("Sound_Init()\n")
        check(at >= 0 and log.find("Wave_Init()\n", at) > at, "the older readers take SOND and AUDO")
        errors = [line for line in log.splitlines()
                  if line.startswith("error ") or "AL Error" in line or "ALUT error" in line or "OpenAL error" in line]
        check(not errors, "no MCI or OpenAL error is logged (%r)" % errors)

        lines, log = run("oldsound_noaudio", ["-noaudio"])
        expected = ["1", "1", "", "0", "0", "0", "", "", "0", "", "", "0", "", ""]
        check(lines == expected, "with -noaudio the sound builtins leave their results (got %r)" % lines)

    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
