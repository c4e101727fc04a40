#!/usr/bin/env python3
"""Runs the runner executable on games built with the data-image builder and
checks what it prints, what it logs and how it exits."""

import argparse
import json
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


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def build(tool, data, name, out_dir, out_name=None):
    target = os.path.join(out_dir, (out_name or name) + ".win")
    subprocess.run([tool, os.path.join(data, name + ".json"), "-o", target], check=True, timeout=TIMEOUT)
    return target


def run(runner, args, cwd, env=None):
    result = subprocess.run([runner] + args, cwd=cwd, capture_output=True, timeout=TIMEOUT, env=env)
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


START_UP = [
    "*     Ulvo Forge Runner v1.0(999)[r32908]    *\n",
    "RunnerLoadGame: ",
    "Get Resolution\n",
    "InitTSLFunctions\n",
    # Reading the highscore file finds the save area, which logs its folder.
    "HighScore..SavePrePend = ",
    "Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc..DS..Sound.."
    "Physics..Gamepad..Buffers..Networking..Shaders..InitPushFunctions...Ulvo..Fini\n",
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


def async_maps(lines):
    """The JSON maps the dialogs game printed from its event 63, as dicts."""
    return [json.loads(line) for line in lines if line.startswith("{")]


def check_dialogs(runner, game, work):
    # Modal and asynchronous dialogs answered by the scripted driver. The game
    # runs with its window side (no -headless), so its steps go on until the
    # third answer ends it.
    answers = os.path.join(work, "answers.txt")
    with open(answers, "w") as f:
        f.write("# one line per dialog, in the order they open\n")
        f.write("OK\nYes\nOK\tAnna\nOK\t12abc\nYes\n2:No\nOK\tbob\tpa#ss\n")
    shown = os.path.join(work, "shown.txt")
    out = os.path.join(work, "dialogs_out.txt")
    env = dict(os.environ, RUNNER_DIALOG_SCRIPT=answers, RUNNER_DIALOG_SHOWN=shown)
    code, stdout, stderr = run(runner, ["-output", out, "-game", game], work, env)
    check(code == 0, "the dialogs game exits with 0 (got %d; %s)" % (code, stderr))
    lines = read(out).splitlines()
    check(lines[:7] == ["1", "Anna", "12", "0", "1", "2", "created"],
          "modal answers and consecutive request ids (got %r)" % lines[:7])
    maps = async_maps(lines)
    expected = [
        {"id": 0, "result": "1", "value": 1, "status": 1},
        {"id": 1, "result": "", "value": 0, "status": 0},
        {"id": 2, "username": "bob", "password": "pa#ss", "status": 4},
    ]
    check(maps == expected, "the event 63 maps in order (got %r)" % maps)
    # What the player saw: the game's display name as caption, '#' a line
    # break in message texts and defaults but not in a prompt, one dialog at a
    # time in the order asked, the login with its default user name.
    seen = read(shown).splitlines()
    check(
        seen
        == [
            "box\tDialog Game\tHello\\nWorld",
            "question\tDialog Game\tContinue?\t",
            "text\tDialog Game\tName#?\tx\\ry",
            "text\tDialog Game\tCount?\t0",
            "question\tDialog Game\tReset all tracker data?\t",
            "question\tDialog Game\tBack up?\t",
            "login\tLogin\t\tbob",
        ],
        "the dialogs shown (got %r)" % seen,
    )
    check("hunter2" not in read(shown), "the default password is not written down")

    # No zenity and no display: every dialog answers Cancel or No at once,
    # with a log line for the forms nothing could show.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "RUNNER_DIALOG_SCRIPT")}
    env["PATH"] = os.path.join(work, "no-such-folder")
    log = os.path.join(work, "dialogs_log2.txt")
    out = os.path.join(work, "dialogs_out2.txt")
    code, stdout, stderr = run(runner, ["-output", out, "-debugoutput", log, "-game", game], work, env)
    check(code == 0, "the unanswered dialogs game exits with 0 (got %d; %s)" % (code, stderr))
    lines = read(out).splitlines()
    check(lines[:2] == ["0", ""], "unanswered modal question and text entry (got %r)" % lines[:2])
    expected = [
        {"id": 0, "result": "", "value": 0, "status": 0},
        {"id": 1, "result": "", "value": 0, "status": 0},
        {"id": 2, "username": "", "password": "", "status": 0},
    ]
    check(async_maps(lines) == expected, "unanswered requests complete with status 0 (got %r)" % async_maps(lines))
    check('Dialog could not be shown: "Dialog Game"\n' in read(log), "an unshown text entry is logged")
    check('Dialog could not be shown: "Login"\n' in read(log), "an unshown login is logged")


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
        game_dir = os.path.join(work, "game")
        os.makedirs(game_dir)
        files = build(args.build_image, args.data, "files", game_dir)
        archives = os.path.join(os.path.dirname(args.data), "files")
        for archive in ("three.zip", "slip.zip"):
            shutil.copy(os.path.join(archives, archive), game_dir)
        inherit = build(args.build_image, args.data, "inherit", work)
        dialogs = build(args.build_image, args.data, "dialogs", work)
        scores = build(args.build_image, args.data, "highscores", work)
        matrices = build(args.build_image, args.data, "matrices", work)
        font_dir = os.path.join(work, "fonts")
        os.makedirs(font_dir)
        fonts = build(args.build_image, args.data, "fonts", font_dir)

        # A headless game that ends itself after its first room's code.
        log, out = os.path.join(work, "log.txt"), os.path.join(work, "out.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-debugoutput", log, "-output", out, "-game", hello], work)
        check(code == 0, "hello exits with 0 (got %d; %s)" % (code, stderr))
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
        check(code == 0, "a game in a folder with a space exits with 0 (got %d; %s)" % (code, stderr))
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
        check(code == 1, "a missing game exits with 1 (got %d; %s)" % (code, stderr))
        check("Unable to find game!!: " + work + "/absent.win" in read(log3), "the missing game is named")
        check("Run_Start" not in read(log3), "a missing game never starts")

        # An unknown chunk fails the load; the -exit game runs in the next pass.
        log4, out4 = os.path.join(work, "log4.txt"), os.path.join(work, "out4.txt")
        code, stdout, stderr = run(
            args.runner,
            ["-headless", "-debugoutput", log4, "-output", out4, "-game", broken, "-exit", second],
            work,
        )
        check(code == 0, "the failed load and its exit game end with 0 (got %d; %s)" % (code, stderr))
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
        check(code == 0, "the restarted game and its exit game end with 0 (got %d; %s)" % (code, stderr))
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
        check(code == 0, "the folders game exits with 0 (got %d; %s)" % (code, stderr))
        expected = work + "/\n" + os.path.join(work, "data", "Folders") + "/\n"
        check(read(out6) == expected, "the folders game's output (got %r)" % read(out6))

        # The misc family reaches events and alarms of the running game.
        out7 = os.path.join(work, "out7.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out7, "-game", inherit], work)
        check(code == 0, "the inherit game exits with 0 (got %d; %s)" % (code, stderr))
        expected = "parent create\nchild create\n5\nroom code\n"
        check(read(out7) == expected, "the inherit game's output (got %r)" % read(out7))

        # A game keeps its files in its save area: bytes as the platform
        # writes them, a name outside the save area refused, a text file
        # still open at the end written all the same.
        out8 = os.path.join(work, "out8.txt")
        data = os.path.join(work, "files_data")
        env = dict(os.environ, XDG_DATA_HOME=data)
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out8, "-game", files], game_dir, env)
        check(code == 0, "the files game exits with 0 (got %d; %s)" % (code, stderr))
        expected = "2.50\nhello\n1\n-1\n4\n[s]\r\nk=\"1.500000\"\r\n\n1\n3\n2\n0\n"
        check(read_bytes(out8) == expected.encode(), "the files game's output (got %r)" % read_bytes(out8))
        save = os.path.join(data, "Files")
        wanted = {
            "saves/save.txt": b"2.5e-007 \r\nhello",
            "data.bin": b"\x01\x00\x00A",
            "cfg.ini": b'[s]\r\nk="1.500000"\r\n',
            "open.txt": b"kept",
            "unpacked/levels/one.txt": b"first level\r\n",
            "unpacked/readme.txt": b"hello" * 100,
            "slip/fine.txt": b"fine",
        }
        for name, content in wanted.items():
            got = read_bytes(os.path.join(save, name))
            check(got == content, "the files game's %s (got %r)" % (name, got))
        for outside in ("outside.txt", "escaped.txt", "outside", "files_data/escaped.txt", "files_data/Files/escaped.txt"):
            check(not os.path.exists(os.path.join(work, outside)), "nothing written outside the save area: " + outside)
        known = ("saves", "data.bin", "cfg.ini", "open.txt", "unpacked", "slip")
        leftovers = [n for n in os.listdir(save) if n not in known]
        check(leftovers == [], "no temporary files left in the save area (got %r)" % leftovers)
        check_dialogs(args.runner, dialogs, work)

        # The interaction builtins reach the highscore table, which is saved
        # to the save area at the end.
        out9 = os.path.join(work, "out9.txt")
        data = os.path.join(work, "scores_data")
        env = dict(os.environ, XDG_DATA_HOME=data)
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out9, "-game", scores], work, env)
        check(code == 0, "the scores game exits with 0 (got %d; %s)" % (code, stderr))
        check(read(out9) == "bob\n50\n", "the scores game's output (got %r)" % read(out9))
        table = read_bytes(os.path.join(data, "Scores", "hiscore.dat"))
        check(table[:4] == b"HISC" and b"bob" in table and b"ann" in table, "hiscore.dat holds both scores")
        # The 3-D family is registered: matrices are built and multiplied,
        # the transform stack refuses a push without a device, and a bad
        # matrix type is a fatal error with its text.
        out10 = os.path.join(work, "out10.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out10, "-game", matrices], work)
        check(code == 0, "the matrices game exits with 0 (got %d; %s)" % (code, stderr))
        check(
            in_order(
                read(out10),
                [
                    "{ { 1,0,0,0,0,1,0,0,0,0,1,0,10,20,30,1 },  }\n",
                    "{ { 2,0,0,0,0,2,0,0,0,0,2,0,2,0,0,1 },  }\n",
                    "1\n",
                    "0\n",
                    "FATAL ERROR in\n",
                    "Illegal matrix type\n",
                ],
            ),
            "the matrices game's output (got %r)" % read(out10),
        )
        # Fonts: a FONT chunk font of 7-pixel cells measured with '#' breaks,
        # the escaped '#' and wrapping; a TrueType face added from the game's
        # folder, measured and deleted; deleting it twice is reported.
        face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
        check(os.path.exists(face), "DejaVu Sans is installed (fonts-dejavu-core)")
        if os.path.exists(face):
            shutil.copy(face, font_dir)
        out11 = os.path.join(work, "out11.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out11, "-game", fonts], font_dir)
        check(code == 0, "the fonts game exits with 0 (got %d; %s)" % (code, stderr))
        lines = read(out11).splitlines()
        shown = [line for line in lines if not line.startswith(("#", "-", "ERROR", "action", "of ", "for ")) and line]
        check(
            shown[:11] == ["fnt_grid", "Grid Sans", "9", "32", "0", "42", "16", "14", "18", "14", "1"],
            "the FONT chunk font's names and measures (got %r)" % shown[:11],
        )
        check(shown[11:13] == ["DejaVuSans.ttf", "127"], "the added font's name and last (got %r)" % shown[11:13])
        check(
            len(shown) >= 15 and shown[13].isdigit() and int(shown[13]) > 0 and shown[14].isdigit(),
            "the added font measures text (got %r)" % shown[13:15],
        )
        check(shown[15:] == ["1", "<undefined>", "24", "Trying to delete non-existing font.", "0"],
              "deleting the added font (got %r)" % shown[15:])
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all end-to-end checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
