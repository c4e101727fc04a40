#!/usr/bin/env python3
"""The dialogs game on a desktop: the runner in a window on an X server of
its own (Xvfb), with no scripted answers, so that every dialog is a real
one (zenity, and SDL's message box). xdotool answers each as a player would,
typing into the text entries and the login, and the game prints what it got.
What each dialog showed is read from the command line of its process."""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_e2e import start_xvfb, xdotool  # noqa: E402

failures = []
WAIT = 20


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def window_pid(display, window):
    text = xdotool(display, "getwindowpid", window)
    return int(text) if text.isdigit() else None


def next_dialog(display, runner_pid, answered):
    """The first visible window of a dialog process not yet answered: its id,
    its process and that process's arguments."""
    deadline = time.time() + WAIT
    while time.time() < deadline:
        for window in xdotool(display, "search", "--onlyvisible", "--name", ".").split():
            pid = window_pid(display, window)
            if pid is None or pid == runner_pid or pid in answered:
                continue
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    args = [a.decode("utf-8", "replace") for a in f.read().split(b"\0") if a]
            except OSError:
                continue
            return window, pid, args
        time.sleep(0.1)
    return None, None, []


def visible(display, window):
    return window in xdotool(display, "search", "--onlyvisible", "--name", ".").split()


def answer(display, window, keys):
    """Each item a key name or ("type", text). A dialog that has just come up
    may not take keys yet (a loaded machine's GTK can map the window before it
    handles input), so the keys go only once the window holds the focus, and
    again while the window stays on screen: each dialog's keys answer it the
    same way however often they come, as long as none of them reached it."""
    for attempt in range(3):
        xdotool(display, "windowfocus", "--sync", window)
        deadline = time.time() + 2
        while xdotool(display, "getwindowfocus") != window and time.time() < deadline:
            time.sleep(0.05)
        for key in keys:
            if isinstance(key, tuple):
                xdotool(display, "type", "--delay", "20", key[1])
            else:
                xdotool(display, "key", key)
        deadline = time.time() + 5
        while visible(display, window) and time.time() < deadline:
            time.sleep(0.1)
        if not visible(display, window):
            return
        print("note: the dialog window %s was still on screen after its keys (attempt %d)" % (window, attempt + 1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()
    for tool in ("zenity", "xdotool", "Xvfb"):
        if subprocess.run(["sh", "-c", "command -v " + tool], capture_output=True).returncode != 0:
            print("FAIL: %s is not installed (scripts/install-deps installs it)" % tool)
            sys.exit(1)
    with tempfile.TemporaryDirectory(prefix="runner_dialogs_") as work:
        game = os.path.join(work, "dialogs.win")
        subprocess.run([args.build_image, os.path.join(args.data, "dialogs.json"), "-o", game], check=True,
                       timeout=60)
        server, display = start_xvfb()
        out = os.path.join(work, "out.txt")
        env = {k: v for k, v in os.environ.items() if k not in ("RUNNER_DIALOG_SCRIPT", "WAYLAND_DISPLAY")}
        env.update(DISPLAY=display, SDL_VIDEODRIVER="x11", ALSOFT_DRIVERS="null")
        runner = subprocess.Popen([args.runner, "-output", out, "-game", game], cwd=work, env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            # In the order the game asks: what the dialog must show, and the
            # player's keys.
            steps = [
                ("the message box", ["Hello\nWorld"], ["Return"]),
                ("the modal question", ["--question", "--text=Continue?", "--ok-label=Yes"], ["Return"]),
                ("the modal text entry", ["--entry", "--text=Name#?", "--entry-text=x\ry"],
                 ["ctrl+a", ("type", "Anna"), "Return"]),
                ("the modal number entry", ["--entry", "--text=Count?", "--entry-text=0"],
                 ["ctrl+a", ("type", "12abc"), "Return"]),
                ("the first asynchronous question", ["--question", "--text=Reset all tracker data?"], ["Return"]),
                ("the second asynchronous question", ["--question", "--text=Back up?"], ["Escape"]),
                ("the login", ["--forms", "--title=Login", "--add-password=Password"],
                 [("type", "bob"), "Tab", ("type", "pa#ss"), "Tab", "Tab", "Return"]),
            ]
            answered = set()
            for what, shown, keys in steps:
                window, pid, argv = next_dialog(display, runner.pid, answered)
                check(window is not None, "%s is on screen" % what)
                if window is None:
                    # What was there instead: the dialog processes and the windows on screen.
                    print(subprocess.run(["ps", "-eo", "pid,ppid,stat,etime,args"], capture_output=True,
                                         text=True).stdout)
                    for w in xdotool(display, "search", "--onlyvisible", "--name", ".").split():
                        print("window %s %r of process %s" % (w, xdotool(display, "getwindowname", w),
                                                              window_pid(display, w)))
                    print("answered: %r" % sorted(answered))
                    break
                check(all(any(s in a for a in argv) for s in shown), "%s shows %r (got %r)" % (what, shown, argv))
                check(os.path.basename(argv[0]) == "zenity" if argv else False, "%s is a zenity dialog" % what)
                answered.add(pid)
                answer(display, window, keys)
            try:
                code = runner.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                runner.kill()
                code = runner.wait()
            check(code == 0, "the game ends itself with 0 (got %s; %s)" % (code, runner.stderr.read().decode()[-500:]))
        finally:
            if runner.poll() is None:
                runner.kill()
                runner.wait()
            server.terminate()
            server.wait()
        lines = open(out, "rb").read().decode("utf-8", "replace").split("\n") if os.path.exists(out) else []
        check(lines[:7] == ["1", "Anna", "12", "0", "1", "2", "created"],
              "the modal answers typed and the request ids (got %r)" % lines[:7])
        maps = [json.loads(line) for line in lines if line.startswith("{")]
        expected = [
            {"id": 0, "result": "1", "value": 1, "status": 1},
            {"id": 1, "result": "", "value": 0, "status": 0},
            {"id": 2, "username": "bob", "password": "pa#ss", "status": 4},
        ]
        check(maps == expected, "the asynchronous answers in order (got %r)" % maps)
    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)
    print("desktop dialogs: all checks passed")


if __name__ == "__main__":
    main()
