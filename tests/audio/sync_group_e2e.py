#!/usr/bin/env python3
"""Runs sync-group games through the runner: a sequence of group creations,
destructions and channel-count changes (each change destroys every group
while its thread runs) that must end every time, a full group's answer, and
the first voice ids of a run. The sequence game runs --repeat times; each
run must end by itself within the time-out."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from gamegen import Code, Glob, write_game  # noqa: E402

TIMEOUT = 60

# c: a group with the Ogg sound in it; d: destroy the group made last; nK:
# audio_channel_num(K). One step of tokens every two frames.
SEQUENCE = "c | c n8 | c d | c | c n20 | c | c d | c n12 | c | c | c n24 d | c | c"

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


def description(title, events):
    return {"header": {"name": title}, "options": {"new_audio": True},
            "sounds": [{"name": "snd_ogg", "kind": 102, "extension": ".ogg", "data": "stereo.ogg", "volume": 1.0}],
            "objects": [{"name": "o_main", "events": events}],
            "rooms": [{"name": "rm_main", "speed": 60, "instances": [{"x": 0, "y": 0, "object": "o_main"}]}]}


def sequence_game(work, tool):
    steps = [step.split() for step in SEQUENCE.split("|")]
    create = Code("seq_create")
    create.assign("t", 0)
    create.assign("last", -1)
    step = Code("seq_step")
    step.increment("t")

    def actions(tokens):
        def body(code):
            for token in tokens:
                if token == "c":
                    code.set("last", "audio_create_sync_group", False)
                    code.show("audio_play_in_sync_group", Glob("last"), 0, 0, 0)
                elif token == "d":
                    code.do("audio_destroy_sync_group", Glob("last"))
                    code.show("audio_sync_group_is_playing", Glob("last"))
                else:
                    code.do("audio_channel_num", int(token[1:]))
        return body

    for index, tokens in enumerate(steps):
        step.when(Glob("t"), 2 * index + 1, actions(tokens))
    step.when(Glob("t"), 2 * len(steps) + 1, lambda code: code.say("end").do("game_end"))
    events = [{"type": "create", "code": "seq_create"}, {"type": "step", "code": "seq_step"}]
    return write_game(work, "sequence", [create, step], description("SyncSequence", events), tool)


def answers_game(work, tool):
    code = Code("answers_create")
    code.set("g", "audio_create_sync_group", True)
    for _ in range(33):
        code.show("audio_play_in_sync_group", Glob("g"), 0, 0, 0)
    code.show("audio_play_sound", 0, 1, 0)
    code.show("audio_play_sound", 0, 1, 0)
    code.do("audio_destroy_sync_group", Glob("g"))
    code.do("game_end")
    return write_game(work, "answers", [code], description("SyncAnswers", [{"type": "create",
                                                                              "code": "answers_create"}]), tool)


def run(runner, game, work, name):
    out, log = os.path.join(work, name + "_out.txt"), os.path.join(work, name + "_log.txt")
    for path in (out, log):
        if os.path.exists(path):
            os.remove(path)
    env = dict(os.environ, ALSOFT_DRIVERS="null", XDG_DATA_HOME=os.path.join(work, "data"))
    try:
        result = subprocess.run([runner, "-headless", "-output", out, "-debugoutput", log, "-game", game], cwd=work,
                                env=env, capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        check(False, "%s ends by itself within %d s" % (name, TIMEOUT))
        return None, ""
    stderr = result.stderr.decode("utf-8", "replace")
    check(result.returncode == 0, "%s exits with 0 (got %d; %s)" % (name, result.returncode, stderr[-400:]))
    check("Sanitizer" not in stderr, "%s runs clean (%s)" % (name, stderr[-400:]))
    return read(out).splitlines(), read(log)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--ogg", required=True)
    parser.add_argument("--repeat", type=int, default=10)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(args.ogg, os.path.join(work, "stereo.ogg"))

        # Every group takes slot 0 for its one sound; a destroyed group no
        # longer plays; the four channel-count changes are logged in order.
        game = sequence_game(work, args.build_image)
        expected = []
        for token in SEQUENCE.replace("|", " ").split():
            expected += {"c": ["0"], "d": ["0"]}.get(token, [])
        expected.append("end")
        changes = ["Audio setting channel count to %d\n" % k for k in (8, 20, 12, 24)]
        ended = 0
        for index in range(args.repeat):
            lines, log = run(args.runner, game, work, "sequence")
            if lines is None:
                break
            ended += 1
            if lines != expected or not all(change in log for change in changes):
                check(False, "run %d of the sequence: answers %r, log %r" % (index + 1, lines, log[-400:]))
                break
        check(ended == args.repeat, "the sequence ended %d of %d times" % (ended, args.repeat))

        # 128 sources on 4 Ogg threads give groups of 32 slots: the 33rd
        # sound is refused with its message and answers slot 32. The run's
        # first voice ids are 400000 and 400001.
        lines, log = run(args.runner, answers_game(work, args.build_image), work, "answers")
        if lines is not None:
            check(lines == [str(i) for i in range(33)] + ["400000", "400001"],
                  "a full group's answers and the first voice ids (got %r)" % lines)
            check(log.count("Too many sounds added to sync group, not adding this one.\n") == 1,
                  "the 33rd sound is refused once")
    if failures:
        print("%d failed" % len(failures))
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
