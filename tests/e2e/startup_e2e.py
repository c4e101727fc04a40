#!/usr/bin/env python3
"""Runs the runner executable on small games built with the data-image
builder and checks how a run starts and ends: which events run before the
headless exit point, the game options that make errors fatal, the working
folder's tidy-up, exit codes and the line each failure leaves on standard
error."""

import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

TIMEOUT = 60

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def fresh(path):
    """The path of an output file, emptied first: the runner appends to it."""
    if os.path.exists(path):
        os.remove(path)
    return path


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


def build_description(tool, description, name, out_dir):
    """Builds a description given here (its code file named by absolute path)."""
    source = os.path.join(out_dir, name + ".json")
    with open(source, "w") as f:
        json.dump(description, f)
    target = os.path.join(out_dir, name + ".win")
    subprocess.run([tool, source, "-o", target], check=True, timeout=TIMEOUT)
    return target


def quiet_env(**extra):
    # No sound device is opened, so that standard error holds only what the
    # runner itself says.
    return dict(os.environ, ALSOFT_DRIVERS="null", **extra)


def error_reports(text):
    return text.count("ERROR!!! :: ")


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
        out = fresh(os.path.join(work, "exitpoint_%s.txt" % name))
        log = fresh(os.path.join(work, "exitpoint_%s_log.txt" % name))
        code, stdout, stderr = run(args.runner, extra + ["-output", out, "-debugoutput", log, "-game", game], work, env)
        check(code == 0, "the %s exit-point game exits with 0 (got %s; %s)" % (name, code, stderr))
        check(read(out) == expected, "the %s exit-point game's events (got %r)" % (name, read(out)))
        # Too few frames ran for frame-rate figures: none are printed.
        check("minFPS" not in read(log) and "2147483647" not in read(log),
              "the %s run prints no frame-rate figures" % name)
        check(os.path.exists(marker) == wrote, "the %s run's game-end event %s its file" %
              (name, "writes" if wrote else "never writes"))
        if os.path.exists(marker):
            os.remove(marker)


def check_exit_codes(args, work):
    # Every way a run ends, with the code the process ends with and the one
    # line it leaves on standard error when that code is not 0.
    plain = build(args.build_image, args.data, "plain", work)
    unknown = build(args.build_image, args.data, "unknown_chunk", work)
    no_function = build(args.build_image, args.data, "no_function", work)
    with open(plain, "rb") as f:
        image = f.read()
    # One byte more than the length word says.
    long_word = os.path.join(work, "long_word.win")
    with open(long_word, "wb") as f:
        f.write(image + b"\0")
    # The length word matches, but the last chunk runs past the end.
    cut = os.path.join(work, "cut.win")
    short = image[:-4]
    with open(cut, "wb") as f:
        f.write(short[:4] + struct.pack("<I", len(short) - 8) + short[8:])
    unset = build_description(args.build_image, {
        "header": {"name": "Unset"},
        "objects": [{"name": "o_main", "events": [{"type": "create", "code": "o_main_create"}]}],
        "rooms": [{"name": "rm_first", "creation_code": "rm_first_code",
                   "instances": [{"x": 0, "y": 0, "object": "o_main"}]}],
        "code_file": os.path.join(args.data, "unset.asm")}, "unset_exit", work)
    errors = build(args.build_image, args.data, "errors", work)
    errors_fatal = build(args.build_image, args.data, "errors_fatal", work)
    absent = os.path.join(work, "absent.win")
    first_error = ("ERROR in action number 1 of Create Event for object o_main: "
                   "Data structure with index does not exist.")
    cases = [
        ("a normal end", ["-game", plain], 0, ""),
        ("a missing game file", ["-game", absent], 1, "Unable to find game!!: " + absent),
        # Without data.win beside the program or -game the file dialog asks,
        # and a headless run's dialog answers as if cancelled.
        ("no game file", [], 1, "No game file was chosen"),
        ("a wrong length word", ["-game", long_word], 1,
         "The data image %s is damaged: the length word does not match the size" % long_word),
        ("a cut-off chunk", ["-game", cut], 1, "The data image %s is damaged: a chunk runs past the end" % cut),
        ("an unknown chunk", ["-game", unknown], 1, "Failed to load the game: unknown chunk ABCD"),
        ("an unknown chunk, then the exit game", ["-game", unknown, "-exit", plain], 0, ""),
        ("a function the runner lacks", ["-game", no_function], 1,
         "Error on load Unable to find function no_such_function"),
        ("a fatal error in a running frame", ["-game", unset], 255,
         "FATAL ERROR in action number 1 of Create Event for object o_main: "
         "Variable o_main.never_set(100000, -2147483648) not set before reading it."),
        ("errors that are not fatal", ["-game", errors], 0, ""),
        ("errors made fatal by the game's options", ["-game", errors_fatal], 1, first_error),
    ]
    for what, extra, want_code, want_line in cases:
        out = fresh(os.path.join(work, "exit_out.txt"))
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out] + extra, work, quiet_env())
        check(code == want_code, "%s: exit code %d (got %s; %s)" % (what, want_code, code, stderr))
        check(stderr == (want_line + "\n" if want_line else ""),
              "%s: standard error says %r (got %r)" % (what, want_line, stderr))
        check(stdout == "", "%s: nothing on standard output (got %r)" % (what, stdout))

    # With "errors are fatal" the first error stops the failing code and the
    # second is never reported; without it both are, and the code goes on.
    for game, reports, lines in ((errors, 2, ["after the first error", "after the second error", "room code"]),
                                 (errors_fatal, 1, ["room code"])):
        out = fresh(os.path.join(work, "errors_out.txt"))
        run(args.runner, ["-headless", "-output", out, "-game", game], work, quiet_env())
        text = read(out)
        check(error_reports(text) == reports, "%s reports %d error(s) (got %r)" % (game, reports, text))
        shown = [line for line in text.splitlines() if line in
                 ("after the first error", "after the second error", "room code", "step")]
        check(shown == lines, "%s goes on as far as %r (got %r)" % (game, lines, shown))


def check_abort(args, work):
    # The player's Abort on an error that is not fatal stops the game as a
    # fatal error does, but the run ends as a normal one: code 0, nothing on
    # standard error. Ignore lets the game go on to its first step.
    errors = build(args.build_image, args.data, "errors", work)
    for answers, want_code, reports, lines in (("Abort\n", 0, 1, ["room code"]),
                                               ("Ignore\nIgnore\n", 0, 2,
                                                ["after the first error", "after the second error", "room code",
                                                 "step"])):
        script = os.path.join(work, "answers.txt")
        with open(script, "w") as f:
            f.write(answers)
        out = fresh(os.path.join(work, "abort_out.txt"))
        env = quiet_env(SDL_VIDEODRIVER="offscreen", RUNNER_DIALOG_SCRIPT=script)
        code, stdout, stderr = run(args.runner, ["-output", out, "-game", errors], work, env)
        what = "answering %r" % answers.split()[0]
        check(code == want_code, "%s: exit code %d (got %s; %s)" % (what, want_code, code, stderr))
        check(stderr == "", "%s: nothing on standard error (got %r)" % (what, stderr))
        text = read(out)
        check(error_reports(text) == reports, "%s: %d error report(s) (got %r)" % (what, reports, text))
        shown = [line for line in text.splitlines() if line in
                 ("after the first error", "after the second error", "room code", "step")]
        check(shown == lines, "%s: the game goes on as far as %r (got %r)" % (what, lines, shown))


def check_missing_variables(args, work):
    # A variable that was never set, read by an instance. Images of version 15
    # give instances one slot per variable, and an unset slot is an error
    # whatever the game's options say; older images keep variables in a
    # named list, where the option decides between 0 and a failed read.
    cases = [
        (14, False, 0, "0\nafter\nroom code\n"),
        (14, True, 255, "Push :: Execution Error - Variable Get 100001.never_set(100001, -2147483648)\n"),
        (15, False, 255, "Variable o_main.never_set(100000, -2147483648) not set before reading it.\n"),
        (15, True, 255, "Variable o_main.never_set(100000, -2147483648) not set before reading it.\n"),
    ]
    for version, option, want_code, want in cases:
        game = build_description(args.build_image, {
            "header": {"name": "Unset", "version": version},
            "options": {"missing_variables_are_errors": option},
            "objects": [{"name": "o_main", "events": [{"type": "create", "code": "o_main_create"}]}],
            "rooms": [{"name": "rm_first", "creation_code": "rm_first_code",
                       "instances": [{"x": 0, "y": 0, "object": "o_main"}]}],
            "code_file": os.path.join(args.data, "unset.asm")}, "unset_%d_%d" % (version, option), work)
        out = fresh(os.path.join(work, "unset_out.txt"))
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out, "-game", game], work, quiet_env())
        what = "version %d with the option %s" % (version, "on" if option else "off")
        check(code == want_code, "%s: exit code %d (got %s; %s)" % (what, want_code, code, stderr))
        text = read(out)
        check(text == want if want_code == 0 else want in text, "%s: %r (got %r)" % (what, want, text))


def check_tidy_up(args, work):
    # The '@' names of the folder the runner starts in become folders; the
    # game's own folder, named by -game, is left as it is.
    start = os.path.join(work, "start")
    games = os.path.join(work, "games")
    os.makedirs(start)
    os.makedirs(games)
    game = build(args.build_image, args.data, "plain", games)
    names = ["one@two.txt", "a@b@c.txt", "plain.txt", ".hidden@file"]
    for folder in (start, games):
        for name in names:
            with open(os.path.join(folder, name), "w") as f:
                f.write(name)
    code, stdout, stderr = run(args.runner, ["-headless", "-game", game], start, quiet_env())
    check(code == 0, "the tidy-up run exits with 0 (got %s; %s)" % (code, stderr))
    moved = {"one/two.txt": "one@two.txt", "a/b/c.txt": "a@b@c.txt", "plain.txt": "plain.txt",
             ".hidden@file": ".hidden@file"}
    for path, content in moved.items():
        check(read(os.path.join(start, path)) == content, "the working folder holds %s (got %r)" %
              (path, read(os.path.join(start, path))))
    for name in ("one@two.txt", "a@b@c.txt"):
        check(not os.path.exists(os.path.join(start, name)), "%s left the working folder" % name)
    check(sorted(os.listdir(games)) == sorted(names + ["plain.win"]),
          "the game's folder is untouched (got %r)" % sorted(os.listdir(games)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="runner_startup_e2e_")
    try:
        check_exit_point(args, work)
        check_exit_codes(args, work)
        check_abort(args, work)
        check_missing_variables(args, work)
        check_tidy_up(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all start-up checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
