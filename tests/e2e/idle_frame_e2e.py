#!/usr/bin/env python3
"""Runs the runner executable on small games that watch what a frame's fixed
work hands them: the key edges latched from the window once per step, many
keys at once, at both ends of the key table and on either side of each group
of eight; the keyboard events that the key table hands the step; event
code that only steps an instance's fields. Each
game is an ObjectGame of gamegen.py; the expected lines are
worked out by hand from the keys the game presses and releases."""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gamegen  # noqa: E402
from gamegen import TIMEOUT, Call, Glob, ObjectGame, Self, build, run  # noqa: E402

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


# The keys with events of their own in the keyboard-events game: both ends
# of the scanned table (8 and 128, the last with lists), both sides of a
# group border (15, 16) and keys that another key's event clears (20, 65).
EVENT_KEYS = (8, 15, 16, 20, 65, 127, 128)


def check_keyboard_events(args, work):
    """The keyboard, key press and key release events a step performs:
    every key in ascending order with its held, then press, then release
    event, then the no-key (0) or any-key (1) events of the three kinds.
    Key 16's press event clears keys 20 (same group of eight) and 65 (a
    later group) in that step, whose events then do not run; 200 counts for
    the any-key events only, having no events of its own."""
    gamegen.EVENTS.update({"%s%d" % (mark, key): (kind, key)
                           for mark, kind in (("k", "keyboard"), ("p", "keypress"), ("r", "keyrelease"))
                           for key in (0, 1) + EVENT_KEYS})
    game = ObjectGame("keyevents", (32, 32), (32, 32))
    for mark in "kpr":
        for key in (0, 1) + EVENT_KEYS:
            game.on("%s%d" % (mark, key)).say("%s%d" % (mark, key))
    game.on("p16").do("keyboard_clear", 20).do("keyboard_clear", 65)
    step = game.on("step")
    frames = {1: ("press", (16, 20, 65)), 2: ("press", (8, 15, 127, 128, 200)), 3: ("release", (16, 128, 200)),
              4: ("release", (8, 15, 127))}
    for frame in range(1, 7):
        step.at_frame(frame, lambda c, frame=frame: c.say("frame %d" % frame))
    for frame, (what, keys) in frames.items():
        step.at_frame(frame, lambda c, what=what, keys=keys: [c.do("keyboard_key_" + what, key) for key in keys])
    # A key pressed by keyboard_key_press is held for keyboard_check_direct
    # from the step that pressed it until the one that releases it.
    step.at_frame(2, lambda c: c.say(Call("keyboard_check_direct", 16)))
    step.at_frame(4, lambda c: c.say(Call("keyboard_check_direct", 16)))
    step.at_frame(6, lambda c: c.do("game_end"))
    lines = run_game(args, game, work)
    expected = (["k0", "p0", "r0", "frame 1"] + ["k16", "p16", "k1", "p1", "r0", "frame 2", "1"] +
                ["k8", "p8", "k15", "p15", "k16", "k127", "p127", "k128", "p128", "k1", "p1", "r0", "frame 3"] +
                ["k8", "k15", "r16", "k127", "r128", "k1", "p0", "r1", "frame 4", "0"] +
                ["r8", "r15", "r127", "k0", "p0", "r1", "frame 5"] + ["k0", "p0", "r0", "frame 6"])
    check(lines == expected, "the keyboard events step by step (got %r)" % lines)


def check_events_of_field_steps(args, work):
    """Event code that only steps the instance's own x (x += 2, back by 5
    from 5 on) next to code that reads variables: the begin step moves x,
    the end step prints it and a global the step counts. x goes 2, 4, 1,
    3, 0 by hand."""
    gamegen.EVENTS.update({"begin_step": ("step", 1), "end_step": ("step", 2)})
    game = ObjectGame("fieldsteps", (32, 32), (32, 32))
    game.on("begin_step").lines += ["push.v self.x", "push.e 2", "add.i.v", "pop.v.v self.x", "push.v self.x",
                                    "push.e 5", "set.i.v ge", "bf moved", "push.v self.x", "push.e 5", "sub.i.v",
                                    "pop.v.v self.x", "moved:"]
    end = game.on("end_step")
    end.say(Self("x")).say(Glob("f"))
    end.at_frame(5, lambda c: c.do("game_end"))
    lines = run_game(args, game, work)
    expected = [line for x, f in ((2, 1), (4, 2), (1, 3), (3, 4), (0, 5)) for line in (str(x), str(f))]
    check(lines == expected, "x stepped by field-only code and the counted frames (got %r)" % lines)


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
