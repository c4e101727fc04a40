#!/usr/bin/env python3
"""Runs the runner executable on small games that watch what a frame's fixed
work hands them: the key edges latched from the window once per step, many
keys at once, at both ends of the key table and on either side of each group
of eight. Each game is an ObjectGame of gamegen.py; the expected lines are
worked out by hand from the keys the game presses and releases."""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gamegen import TIMEOUT, Call, ObjectGame, build, run  # noqa: E402

failures = []
checks = 0


def check(condition, what):
    global checks
    checks += 1
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def run_game(args, game, work):
    """Builds and runs the game headless; answers its printed lines."""
    image = build(game.write(work), os.path.join(work, game.name + ".win"), args.build_image)
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS="null",
               XDG_DATA_HOME=os.path.join(work, game.name + "_data"))
    code, out, log, stderr = run(args.runner, image, work, os.path.join(work, game.name + "_out.txt"),
                                 os.path.join(work, game.name + "_log.txt"), env)
    if code is None:
        check(False, "the %s game ends within %d s" % (game.name, TIMEOUT))
        return []
    check(code == 0, "the %s game exits with 0 (got %d; %s)" % (game.name, code, stderr))
    return out.splitlines()


def check_key_edges_of_many_keys(args, work):
    """Keys pressed in frame 1 reach the game in frame 2, released ones in
    frame 3; each frame prints, for every key of the table that shows an
    edge or is held, the edge and the key."""
    pressed = [2, 7, 8, 15, 16, 65, 66, 248, 255]
    released = [7, 16, 255]
    game = ObjectGame("keyedges", (32, 32), (32, 32))
    step = game.on("step")
    step.at_frame(1, lambda c: [c.call("keyboard_key_press", key).lines.append("popz.v") for key in pressed])
    step.at_frame(2, lambda c: [c.call("keyboard_key_release", key).lines.append("popz.v") for key in released])
    for frame in (2, 3, 4):
        def report(c, frame=frame):
            c.say("frame %d" % frame)
            # 0 and 1 stand for no key and any key.
            for key in range(2, 256):
                for name, mark in (("keyboard_check_pressed", "p"), ("keyboard_check_released", "r"),
                                   ("keyboard_check", "d")):
                    c.when(Call(name, key), True, lambda c, mark=mark, key=key: c.say("%s%d" % (mark, key)))
        step.at_frame(frame, report)
    step.at_frame(4, lambda c: c.call("game_end").lines.append("popz.v"))
    lines = [line for line in run_game(args, game, work) if line.startswith(("frame", "p", "r", "d"))]
    held = [key for key in pressed if key not in released]
    expected = (["frame 2"] + [m for key in pressed for m in ("p%d" % key, "d%d" % key)] + ["frame 3"] +
                [m for key in pressed for m in (["r%d" % key] if key in released else ["d%d" % key])] +
                ["frame 4"] + ["d%d" % key for key in held])
    check(lines == expected, "the keys' edges frame by frame (got %r)" % lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--only", help="run the checks whose name contains this")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="idle_frame_e2e_")
    try:
        for name, run_check in sorted(globals().items()):
            if name.startswith("check_") and name != "check" and (args.only is None or args.only in name):
                before = len(failures)
                run_check(args, work)
                print("%s: %s" % (name, "ok" if len(failures) == before else "FAILED"))
    finally:
        if failures:
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (checks - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
