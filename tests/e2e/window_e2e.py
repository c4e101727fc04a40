#!/usr/bin/env python3
"""Runs the runner in a window on an X server of its own (Xvfb) and drives it
from outside with xdotool: the window's size and caption, keys (with the
right Shift), mouse buttons, the wheel, a resize that reaches the device
reset ten frames later, and closing the window, which ends the game through
the normal shut-down."""

import argparse
import ctypes
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def start_xvfb():
    """An X server of this test's own. The number is drawn at random from a
    range no desktop uses, not the lowest free one (which servers of tests
    running side by side would race for and hand on from one to the next),
    and the server counts only once a client can talk to it."""
    rng = random.Random()
    for _ in range(10):
        number = rng.randrange(100, 900)
        if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
            continue
        display = ":%d" % number
        server = subprocess.Popen(["Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while time.time() < deadline and server.poll() is None:
            if xdotool(display, "getdisplaygeometry", tries=1):
                return server, display
            time.sleep(0.1)
        server.kill()
        server.wait()
    raise RuntimeError("Xvfb did not start a display a client could open")


def xdotool(display, *args, tries=5):
    """xdotool's output. A server busy enough to turn a connection away makes
    xdotool give up without doing anything ("Can't open display"), which
    would lose a key or a click: such a call is made again."""
    env = dict(os.environ, DISPLAY=display)
    for attempt in range(tries):
        result = subprocess.run(["xdotool"] + [str(a) for a in args], env=env, capture_output=True, timeout=20)
        if b"Can't open display" not in result.stderr:
            break
        time.sleep(0.1 * (attempt + 1))
    return result.stdout.decode().strip()


def find_window(display, name, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = xdotool(display, "search", "--onlyvisible", "--name", name)
        if found:
            return found.split()[0]
        time.sleep(0.1)
    return None


def x11_library():
    """libX11 with the types of the calls every helper here makes."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def tap_key(display, keysym):
    """Presses and releases the one key that carries keysym, through XTest.
    xdotool's "key Shift_R" presses Shift_L first (it holds the Shift
    modifier for any keysym on a Shift key), and whether the two presses
    reach the game in one frame or two is down to timing."""
    x11 = x11_library()
    xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        return False
    keycode = x11.XKeysymToKeycode(dpy, x11.XStringToKeysym(keysym.encode()))
    ok = keycode != 0 and xtst.XTestFakeKeyEvent(dpy, keycode, 1, 0) != 0 and \
        xtst.XTestFakeKeyEvent(dpy, keycode, 0, 0) != 0
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)
    return ok


def close_window(display, window):
    """What a window manager's close button does: WM_DELETE_WINDOW."""
    x11 = x11_library()
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]

    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        return False
    event = Event()
    event.message.type = 33  # ClientMessage
    event.message.window = int(window)
    event.message.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.message.format = 32
    event.message.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    event.message.data[1] = 0  # CurrentTime
    ok = x11.XSendEvent(dpy, int(window), 0, 0, ctypes.byref(event)) != 0
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)
    return ok


def wait_for(path, text, timeout=20, after=0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        with open(path, "r", encoding="utf-8", errors="replace") as f:
            content = f.read()
        if content.find(text, after) >= 0:
            return content
        time.sleep(0.05)
    with open(path, "r", encoding="utf-8", errors="replace") as f:
        return f.read()


def lines_after(content, marker):
    at = content.find(marker)
    return [] if at < 0 else content[at:].splitlines()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()

    if shutil.which("Xvfb") is None or shutil.which("xdotool") is None:
        print("Xvfb and xdotool are needed (scripts/install-deps installs them)")
        return 1

    work = tempfile.mkdtemp(prefix="window_e2e_")
    server = None
    runner = None
    try:
        image = os.path.join(work, "window.win")
        subprocess.run([args.build_image, os.path.join(args.data, "window.json"), "-o", image], check=True,
                       timeout=60)
        # Without a display: a headless run still makes its window and device
        # (offscreen) and ends after the first room's creation code; any other
        # run fails as having no device, with -1, saying why.
        bare = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        result = subprocess.run([args.runner, "-headless", "-game", image], cwd=work, env=bare,
                                capture_output=True, timeout=60)
        check(result.returncode == 0, "a headless run without a display ends with 0 (got %d)" % result.returncode)
        result = subprocess.run([args.runner, "-game", image], cwd=work, env=bare, capture_output=True, timeout=60)
        check(result.returncode == 255, "a run without a display ends with -1 (got %d)" % result.returncode)
        check(b"no display" in result.stderr, "it says why on standard error: %r" % result.stderr[-200:])

        server, display = start_xvfb()
        env = dict(os.environ, DISPLAY=display)
        env.pop("SDL_VIDEODRIVER", None)
        env.pop("WAYLAND_DISPLAY", None)
        log_path = os.path.join(work, "out.txt")
        log = open(log_path, "w")
        runner = subprocess.Popen([args.runner, "-game", image], cwd=work, env=env, stdout=log,
                                  stderr=subprocess.STDOUT)

        window = find_window(display, "Window Test")
        check(window is not None, "the window opens with the game's caption")
        if window is None:
            return 1
        content = wait_for(log_path, "Entering main loop.")
        geometry = xdotool(display, "getwindowgeometry", window)
        check("Geometry: 320x240" in geometry, "the window has the header's size: " + geometry)

        xdotool(display, "windowfocus", "--sync", window)
        xdotool(display, "key", "F1")
        content = wait_for(log_path, "key 112")
        check("key 112" in content, "F1 reaches the game as key 112")

        check(tap_key(display, "Shift_R"), "XTest presses right Shift")
        content = wait_for(log_path, "release 16")
        after = lines_after(content, "key 16")
        check(after[:2] == ["key 16", "161"], "right Shift posts 16, then 161: %r" % after[:2])
        check("release 16" in content, "releasing right Shift releases 16")
        marker = len(content)
        check(tap_key(display, "Shift_L"), "XTest presses left Shift")
        content = wait_for(log_path, "key 16", after=marker)
        check(content[marker:].splitlines()[-2:] == ["key 16", "160"] or "key 16\n160" in content[marker:],
              "left Shift posts 16, then 160")

        xdotool(display, "mousemove", "--window", window, 20, 30)
        for button, name in ((1, "mouse left"), (3, "mouse right")):
            xdotool(display, "mousedown", button)
            content = wait_for(log_path, name)
            xdotool(display, "mouseup", button)
            check(name in content, "button %d reaches the game (%s)" % (button, name))
        for button, name in ((4, "wheel up"), (5, "wheel down")):
            xdotool(display, "click", button)
            content = wait_for(log_path, name)
            check(name in content, "wheel button %d reaches the game (%s)" % (button, name))

        xdotool(display, "windowsize", window, 400, 300)
        content = wait_for(log_path, "Device reset: 400x300")
        after = lines_after(content, "resized")
        check(bool(after), "the size change reaches the game's draw-resize event")
        if after:
            steps = 0
            for line in after:
                if line.startswith("Device reset: 400x300"):
                    break
                if line == "step":
                    steps += 1
            check("Device reset: 400x300" in after, "the device is reset at the new size")
            # The step that sees the change, then eight more; the tenth frame resets.
            check(steps == 9, "the reset comes ten frames after the change (%d steps between)" % steps)
        geometry = xdotool(display, "getwindowgeometry", window)
        check("Geometry: 400x300" in geometry, "the window keeps the new size: " + geometry)

        check(close_window(display, window), "the close request is sent")
        try:
            code = runner.wait(timeout=20)
        except subprocess.TimeoutExpired:
            runner.kill()
            code = None
        log.close()
        content = open(log_path, encoding="utf-8", errors="replace").read()
        check(code == 0, "closing the window ends the run with 0 (got %r)" % code)
        check("game end" in content, "closing the window runs the game-end event")
    finally:
        if runner is not None and runner.poll() is None:
            runner.kill()
            runner.wait()
        if server is not None:
            server.terminate()
            server.wait(timeout=20)
        if failures:
            print(open(os.path.join(work, "out.txt"), encoding="utf-8", errors="replace").read()[-3000:])
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("window end-to-end: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
