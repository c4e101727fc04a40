#!/usr/bin/env python3
"""Runs the runner executable on games built with the data-image builder and
checks what it prints, what it logs and how it exits."""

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


def in_order(text, lines):
    """True when every line appears in the text, in this order."""
    at = 0
    for line in lines:
        found = text.find(line, at)
        if found < 0:
            print("missing after offset %d: %r" % (at, line))
            return False
        at = found + len(line)
    return True


def read(path):
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def build(tool, data, name, out_dir, out_name=None):
    target = os.path.join(out_dir, (out_name or name) + ".win")
    subprocess.run([tool, os.path.join(data, name + ".json"), "-o", target], check=True, timeout=TIMEOUT)
    return target


def run(runner, args, cwd, env=None):
    try:
        result = subprocess.run([runner] + args, cwd=cwd, capture_output=True, timeout=TIMEOUT, env=env)
    except subprocess.TimeoutExpired:
        return None, "", "timed out after %d s" % TIMEOUT
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


START_UP = [
    "*     Ulvo Forge Runner v1.0(999)[r32908]    *\n",
    "RunnerLoadGame: ",
    "Get Resolution\n",
    "InitTSLFunctions\n",
    "HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc..DS..Sound.."
    "Physics..Gamepad..Buffers..Networking..Shaders..Ulvo..Fini\n",
    "IO Init\n",
    "Splash!\n",
    "VM Init\n",
    "Do The Work\n",
    "LoadGameData()\n",
    "Process Chunk: GEN8   ",
    "Process Chunk: OBJT   ",
    "Process Chunk: CODE   ",
    "PrepareGame()\n",
    "Code_Constant_Prepare() \n",
    "Script_Prepare() \n",
    "TimeLine_Prepare() \n",
    "Object_Prepare() \n",
    "Room_Prepare() \n",
    "Finished PrepareGame() \n",
    "Run_Start\n",
    "StartGame()\n",
    "StartGame() - DONE\n",
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="runner_e2e_")
    try:
        hello = build(args.build_image, args.data, "hello", work)
        second = build(args.build_image, args.data, "second", work)
        broken = build(args.build_image, args.data, "unknown_chunk", work)
        restart = build(args.build_image, args.data, "restart", work)
        folders = build(args.build_image, args.data, "folders", work)
        inherit = build(args.build_image, args.data, "inherit", work)
        locals_game = build(args.build_image, args.data, "locals", work)
        globals_game = build(args.build_image, args.data, "globals", work)
        deep = build(args.build_image, args.data, "deep", work)
        profile = build(args.build_image, args.data, "profile", work)
        overflow = build(args.build_image, args.data, "overflow", work)
        fatal = build(args.build_image, args.data, "fatal", work)
        badcode = build(args.build_image, args.data, "badcode", work)

        # A headless game that ends itself after its first room's code.
        log, out = os.path.join(work, "log.txt"), os.path.join(work, "out.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-debugoutput", log, "-output", out, "-game", hello], work)
        check(code == 0, "hello exits with 0 (got %s; %s)" % (code, stderr))
        check(stdout == "", "a headless run prints nothing (got %r)" % stdout)
        check(read(out) == "created\nroom code\ngame end\n", "hello's output (got %r)" % read(out))
        check(in_order(read(log), START_UP), "hello's start-up lines in order")
        check("!!!!No INI File " + work + "/options.ini\n" in read(log), "hello has no options.ini")

        # The same game from a folder with a space, with an options.ini beside it.
        spaced = os.path.join(work, "my games")
        os.mkdir(spaced)
        shutil.copy(hello, os.path.join(spaced, "hello.win"))
        with open(os.path.join(spaced, "options.ini"), "w") as f:
            f.write("[Windows]\nSleepMargin=2\n[DEFAULT]\nTrace=0\n")
        log2, out2 = os.path.join(work, "log2.txt"), os.path.join(work, "out2.txt")
        code, stdout, stderr = run(
            args.runner,
            ["-headless", "-debugoutput", log2, "-output", out2, "-game", os.path.join("my games", "hello.win")],
            work,
        )
        check(code == 0, "a game in a folder with a space exits with 0 (got %s; %s)" % (code, stderr))
        check(read(out2) == "created\nroom code\ngame end\n", "the spaced game's output (got %r)" % read(out2))
        check(
            in_order(read(log2), ["RunnerLoadGame: " + spaced + "/hello.win\n", "Checking if INIFile " + spaced]),
            "the spaced game is found with its options.ini",
        )
        check("!!!!No INI File" not in read(log2), "options.ini beside the spaced game is read")

        # No game: exit code 1, nothing waits for anyone.
        log3 = os.path.join(work, "log3.txt")
        code, stdout, stderr = run(
            args.runner, ["-headless", "-debugoutput", log3, "-game", os.path.join(work, "absent.win")], work
        )
        check(code == 1, "a missing game exits with 1 (got %s; %s)" % (code, stderr))
        check("Unable to find game!!: " + work + "/absent.win" in read(log3), "the missing game is named")
        check("Run_Start" not in read(log3), "a missing game never starts")

        # An unknown chunk fails the load; the -exit game runs in the next pass.
        log4, out4 = os.path.join(work, "log4.txt"), os.path.join(work, "out4.txt")
        code, stdout, stderr = run(
            args.runner,
            ["-headless", "-debugoutput", log4, "-output", out4, "-game", broken, "-exit", second],
            work,
        )
        check(code == 0, "the failed load and its exit game end with 0 (got %s; %s)" % (code, stderr))
        check(
            in_order(
                read(log4),
                [
                    "RunnerLoadGame: " + broken + "\n",
                    "Process Chunk: ABCD   4\n",
                    "unknown Chunk ABCD:1145258561\n",
                    "Failed to load the game\n",
                    "RunnerLoadGame: " + second + "\n",
                    "Run_Start\n",
                    "StartGame()\n",
                ],
            ),
            "the unknown chunk's lines, then the second game's start",
        )
        check(read(log4).count("StartGame()\n") == 1, "only the second game starts")
        check(read(out4) == "second game\n", "the second game's output (got %r)" % read(out4))

        # game_restart runs the game again from its first room in the same
        # pass; game_end then ends it and the -exit game runs in the next pass.
        log5, out5 = os.path.join(work, "log5.txt"), os.path.join(work, "out5.txt")
        code, stdout, stderr = run(
            args.runner,
            ["-headless", "-debugoutput", log5, "-output", out5, "-game", restart, "-exit", second],
            work,
        )
        check(code == 0, "the restarted game and its exit game end with 0 (got %s; %s)" % (code, stderr))
        expected = "room one\nroom two\ngame end\nroom one\nroom two\ngame end\nsecond game\n"
        check(read(out5) == expected, "the restarted game's output, then the exit game's (got %r)" % read(out5))
        check(
            in_order(
                read(log5),
                ["RunnerLoadGame: " + restart + "\n", "StartGame()\n", "StartGame()\n", "RunnerLoadGame: " + second],
            ),
            "two starts of the first game in one pass, then the second game",
        )
        check(read(log5).count("InitTSLFunctions\n") == 2, "one builtin registration per pass")

        # The game's folders as its code reads them: working_directory and the
        # save area under the data folder.
        out6 = os.path.join(work, "out6.txt")
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"))
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out6, "-game", folders], work, env)
        check(code == 0, "the folders game exits with 0 (got %s; %s)" % (code, stderr))
        expected = work + "/\n" + os.path.join(work, "data", "Folders") + "/\n"
        check(read(out6) == expected, "the folders game's output (got %r)" % read(out6))

        # The misc family reaches events and alarms of the running game.
        out7 = os.path.join(work, "out7.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out7, "-game", inherit], work)
        check(code == 0, "the inherit game exits with 0 (got %s; %s)" % (code, stderr))
        expected = "parent create\nchild create\n5\nroom code\n"
        check(read(out7) == expected, "the inherit game's output (got %r)" % read(out7))

        # Locals listed the way a game's compiler lists them (scope kind -7).
        log12, out12 = os.path.join(work, "log12.txt"), os.path.join(work, "out12.txt")
        code, stdout, stderr = run(
            args.runner, ["-headless", "-debugoutput", log12, "-output", out12, "-game", locals_game], work
        )
        check(code == 0, "the locals game exits with 0 (got %s; %s)" % (code, stderr))
        check("Unable to find variable" not in read(out12), "the locals game's variables load")
        check(read(out12) == "42\n7\nroom code\n", "the locals game's output (got %r)" % read(out12))

        # A global array shared by another global stays its owner's.
        out13 = os.path.join(work, "out13.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out13, "-game", globals_game], work)
        check(code == 0, "the globals game exits with 0 (got %s; %s)" % (code, stderr))
        check(read(out13) == "2\n1\nroom code\n", "the globals game's output (got %r)" % read(out13))

        # Recursion 1000 deep that reads every caller's argument after its
        # call returns.
        out8 = os.path.join(work, "out8.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out8, "-game", deep], work)
        check(code == 0, "the deep game exits with 0 (got %s; %s)" % (code, stderr))
        check(read(out8) == "1001000\nroom code\n", "the deep game's output (got %r)" % read(out8))

        # A profiled frame: the dump written at shut-down names the game and
        # lists the event, the script and the builtins it called.
        out14, dump14 = os.path.join(work, "out14.txt"), os.path.join(work, "profile14.txt")
        code, stdout, stderr = run(
            args.runner, ["-headless", "-output", out14, "-profiledump", dump14, "5", "-game", profile], work
        )
        check(code == 0, "the profile game exits with 0 (got %s; %s)" % (code, stderr))
        check(read(out14) == "15\n", "the profile game's output (got %r)" % read(out14))
        dump = read(dump14)
        check(dump.startswith(profile + " (Win32)\n"), "the profile dump names the game (got %r)" % dump[:200])
        labels = [line.split(" ")[0] for line in dump.splitlines()]
        for label in ("o_main_step", "triple", "show_debug_message", "game_end"):
            check(label in labels, "the profile dump has a line for %s (got %r)" % (label, dump))

        # Runaway recursion stops at the stack cap with a box captioned
        # "Stack overflow..." naming the code; the event ends there and the
        # game goes on.
        log9, out9 = os.path.join(work, "log9.txt"), os.path.join(work, "out9.txt")
        code, stdout, stderr = run(
            args.runner, ["-headless", "-debugoutput", log9, "-output", out9, "-game", overflow], work
        )
        check(code == 0, "the overflow game exits with 0 (got %s; %s)" % (code, stderr))
        check(read(out9) == "before\nroom code\n", "the overflow game's output (got %r)" % read(out9))
        check("Stack overflow...\nrunaway\n" in read(log9), "the overflow box names the running code")
        check("ERROR!!!" not in read(out9) + read(log9), "a stack overflow is no runtime error")

        # After a fatal runtime error nothing more of the failing code runs.
        log10, out10 = os.path.join(work, "log10.txt"), os.path.join(work, "out10.txt")
        code, stdout, stderr = run(
            args.runner, ["-headless", "-debugoutput", log10, "-output", out10, "-game", fatal], work
        )
        check(code == 1, "the fatal game exits with 1 (got %s; %s)" % (code, stderr))
        text = read(out10)
        check(text.startswith("before\nERROR!!! :: "), "the fatal game reports its error (got %r)" % text)
        check("invalid date conversion" in text, "the fatal game's error text (got %r)" % text)
        for line in ("after the error", "after the script", "room code"):
            check(line not in text, "nothing runs after the fatal error: %r (got %r)" % (line, text))

        # Bytecode that could read past its code is refused when the image loads.
        log11, out11 = os.path.join(work, "log11.txt"), os.path.join(work, "out11.txt")
        code, stdout, stderr = run(
            args.runner, ["-headless", "-debugoutput", log11, "-output", out11, "-game", badcode], work
        )
        check(code == 1, "the game with bad bytecode exits with 1 (got %s; %s)" % (code, stderr))
        check(
            "Bytecode of o_main_create refused: instruction at 0x00000018 lacks its operand\n" in read(log11),
            "the refused code is named with its reason",
        )
        check("Run_Start" not in read(log11), "a refused image never starts")
        check("never" not in read(out11), "no code of a refused image runs")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all end-to-end checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
