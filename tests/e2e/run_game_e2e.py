#!/usr/bin/env python3
"""Starts the game executable headless and checks that it loads the image it
carries: the start-up log names the executable as the game file, reads the
game's chunks and objects, and reaches the main loop with nothing reported.
The game does not end by itself, so the check stops it once it runs."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

WAIT = 60


def read(path):
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--game", required=True)
    args = parser.parse_args()
    args.game = os.path.abspath(args.game)

    work = tempfile.mkdtemp(prefix="game_e2e_")
    failures = []
    try:
        log, out = os.path.join(work, "log.txt"), os.path.join(work, "out.txt")
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"))
        # A game file named on the command line is not read: the image is inside.
        process = subprocess.Popen(
            [args.game, "-headless", "-debugoutput", log, "-output", out, "-game", os.path.join(work, "none.win")],
            cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline and process.poll() is None and "Entering main loop." not in read(log):
            time.sleep(0.1)
        running = process.poll() is None
        process.terminate()
        try:
            process.communicate(timeout=WAIT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()

        text = read(log)
        expected = [
            "Reading File " + os.path.realpath(args.game),
            "Process Chunk: SPRT",
            "Process Chunk: FONT",
            "Process Chunk: TXTR",
            "Objects 0: o_ctrl_tracker",
            "Objects 6: o_btn_mix",
            "Entering main loop.",
        ]
        if not running:
            failures.append("the game ended by itself (exit %s)" % process.returncode)
        at = 0
        for line in expected:
            found = text.find(line, at)
            if found < 0:
                failures.append("the log lacks %r after offset %d" % (line, at))
                break
            at = found + len(line)
        if "ERROR" in read(out):
            failures.append("the game reported errors: %r" % read(out)[:2000])
        if os.path.exists(os.path.join(work, "data", "Xelprax4", "xpkvbackup.xps")):
            failures.append("a run that changed nothing wrote a backup")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    print("%d passed, %d failed" % (1 if not failures else 0, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
