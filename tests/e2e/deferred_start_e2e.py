#!/usr/bin/env python3
"""The runner executable's start where work runs beside the main thread or
waits for its first use: the window's GL driver loading on a worker from the
start of the process, the gamepad and joystick subsystem started by the first
query of a game whose header does not ask for pads, and libcurl opened by the
first HTTP request. Each is checked through what a game or a user sees: exit
codes, the one line on standard error, the answers a game prints."""

import argparse
import os
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless import build, read, run  # noqa: E402

TIMEOUT = 60
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def fresh(path):
    if os.path.exists(path):
        os.remove(path)
    return path


def env_with(**changes):
    """The environment without a display server and without sound, changed:
    a value of None takes the variable out."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    env["ALSOFT_DRIVERS"] = "null"
    for key, value in changes.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env


def check_exits(args, work):
    # Runs that end before, at or after the window, each while the driver may
    # still be loading on its worker: the code and the one line on standard
    # error are those of the failure, and nothing else is printed.
    plain = build(args.build_image, args.data, "devices", work)
    with open(plain, "rb") as f:
        image = f.read()
    cut = os.path.join(work, "cut.win")
    short = image[:-4]
    with open(cut, "wb") as f:
        f.write(short[:4] + struct.pack("<I", len(short) - 8) + short[8:])
    absent = os.path.join(work, "absent.win")
    offscreen = env_with(SDL_VIDEODRIVER="offscreen")
    # Without a display a headless run falls back to the offscreen driver.
    fallback = env_with()
    # No EGL vendor: the driver cannot load, on the worker or in SDL.
    no_vendor = env_with(SDL_VIDEODRIVER="offscreen", __EGL_VENDOR_LIBRARY_FILENAMES=os.path.join(work, "none.json"))
    window_failed = 'Failed to create the main window on the "offscreen" video driver'
    cases = [
        ("a normal end, offscreen named", offscreen, ["-headless", "-game", plain], 0, ""),
        ("a normal end, offscreen as the fallback", fallback, ["-headless", "-game", plain], 0, ""),
        ("a damaged image", offscreen, ["-headless", "-game", cut], 1,
         "The data image %s is damaged: a chunk runs past the end" % cut),
        ("a damaged image, offscreen as the fallback", fallback, ["-headless", "-game", cut], 1,
         "The data image %s is damaged: a chunk runs past the end" % cut),
        ("a missing game file", offscreen, ["-headless", "-game", absent], 1, "Unable to find game!!: " + absent),
        ("no GL driver for the window", no_vendor, ["-headless", "-game", plain], 255, window_failed),
        ("no display for a windowed run", fallback, ["-game", plain], 255,
         "Failed to create the main window: no display to open a window on (set DISPLAY, or run with -headless)"),
    ]
    for what, env, extra, want_code, want_line in cases:
        code, stdout, stderr = run(args.runner, extra, work, env)
        check(code == want_code, "%s: exit code %d (got %s; %s)" % (what, want_code, code, stderr))
        check(stderr == (want_line + "\n" if want_line else ""),
              "%s: standard error says %r (got %r)" % (what, want_line, stderr))


def check_files_at_exit(args, work):
    # The last pass leaves the offscreen window's device to the process's
    # end, but not the game's files: one left open is closed with all its
    # text, and the output file has every line.
    game = build(args.build_image, args.data, "unclosed", work)
    save = os.path.join(work, "unclosed_data")
    for name, extra in (("headless", ["-headless"]), ("windowed", [])):
        out = fresh(os.path.join(work, "unclosed_%s_out.txt" % name))
        target = fresh(os.path.join(save, "Unclosed", "unclosed.txt"))
        env = env_with(SDL_VIDEODRIVER="offscreen", XDG_DATA_HOME=save)
        code, _, stderr = run(args.runner, extra + ["-output", out, "-game", game], work, env)
        check(code == 0, "%s unclosed-file game: exit code 0 (got %s; %s)" % (name, code, stderr))
        check(read(out) == "written\n", "%s unclosed-file game: its output (got %r)" % (name, read(out)))
        with open(target, "rb") if os.path.exists(target) else open(os.devnull, "rb") as f:
            text = f.read()
        check(text == b"first line\r\nsecond", "%s unclosed-file game: the file's text (got %r)" % (name, text))


def input_devices_present():
    try:
        return any(name.startswith(("js", "event")) for name in os.listdir("/dev/input"))
    except OSError:
        return False


def check_device_queries(args, work):
    # The same queries from a game whose header allows pads (their scan at the
    # start) and from one that does not (the subsystem starts at the first
    # query): the same answers. With no input device on the machine they are
    # worked by hand: supported, four pad slots, slot 0 empty with no
    # description, no joystick 1 and so no axes.
    answers = {}
    for name in ("devices", "devices_pads"):
        game = build(args.build_image, args.data, name, work)
        out = fresh(os.path.join(work, name + "_out.txt"))
        code, _, stderr = run(args.runner, ["-headless", "-output", out, "-game", game], work,
                              env_with(SDL_VIDEODRIVER="offscreen"))
        check(code == 0, "%s: exit code 0 (got %s; %s)" % (name, code, stderr))
        answers[name] = read(out).splitlines()
    check(answers["devices"] == answers["devices_pads"],
          "pads allowed or not, the answers are the same (got %r)" % answers)
    if not input_devices_present():
        check(answers["devices"] == ["1", "4", "0", "", "0", "0"],
              "the answers without input devices (got %r)" % answers["devices"])


def start_server(work):
    server_dir = os.path.join(work, "http_server")
    os.mkdir(server_dir)
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "online", "http_test_server.py")
    server = subprocess.Popen([sys.executable, script, "--dir", server_dir, "--lifetime", "120"])
    port_file = os.path.join(server_dir, "port")
    for _ in range(3000):
        if read(port_file).strip():
            break
        time.sleep(0.01)
    return server, "http://127.0.0.1:" + read(port_file).strip()


def check_http(args, work):
    # The first request opens libcurl: the answer arrives as before. A
    # library that cannot be opened (here a damaged libcurl.so.4 found first
    # on the library path) fails the request the way a failed internet open
    # does, with the loader's reason in the log, and the game runs on; a game
    # that makes no request never notices it.
    game = build(args.build_image, args.data, "fetch", work)
    plain = build(args.build_image, args.data, "devices", work)
    broken = os.path.join(work, "broken_lib")
    os.mkdir(broken)
    with open(os.path.join(broken, "libcurl.so.4"), "w") as f:
        f.write("not a library\n")
    server, base = start_server(work)
    try:
        out = fresh(os.path.join(work, "fetch_out.txt"))
        log = fresh(os.path.join(work, "fetch_log.txt"))
        env = env_with(SDL_VIDEODRIVER="offscreen", HTTP_TEST_URL=base)
        code, _, stderr = run(args.runner, ["-output", out, "-debugoutput", log, "-game", game], work, env)
        check(code == 0, "the request: exit code 0 (got %s; %s)" % (code, stderr))
        check(read(out).splitlines() == ["0", "200", "hello world"],
              "the request's id, status and body (got %r)" % read(out))
        check("HttpError" not in read(log), "the request logs no error (got %r)" % read(log))

        lib_path = broken + (":" + os.environ["LD_LIBRARY_PATH"] if os.environ.get("LD_LIBRARY_PATH") else "")
        env = env_with(SDL_VIDEODRIVER="offscreen", HTTP_TEST_URL=base, LD_LIBRARY_PATH=lib_path)
        out = fresh(os.path.join(work, "broken_out.txt"))
        log = fresh(os.path.join(work, "broken_log.txt"))
        code, _, stderr = run(args.runner, ["-output", out, "-debugoutput", log, "-game", game], work, env)
        check(code == 0, "no usable libcurl: exit code 0 (got %s; %s)" % (code, stderr))
        check(stderr == "", "no usable libcurl: nothing on standard error (got %r)" % stderr)
        check(read(out).splitlines() == ["0", "200", ""],
              "no usable libcurl: the id, then the failed answer (got %r)" % read(out))
        errors = [line for line in read(log).splitlines() if line.startswith("HttpError:")]
        check(len(errors) == 1 and errors[0].startswith("HttpError:InternetOpen: ") and "libcurl.so.4" in errors[0],
              "no usable libcurl: one internet-open error naming the library (got %r)" % errors)

        code, _, stderr = run(args.runner, ["-headless", "-game", plain], work, env)
        check(code == 0 and stderr == "",
              "no usable libcurl: a game without requests runs as ever (got %s; %r)" % (code, stderr))
    finally:
        server.terminate()
        server.wait(timeout=TIMEOUT)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="deferred_start_e2e_") as work:
        check_exits(args, work)
        check_files_at_exit(args, work)
        check_device_queries(args, work)
        check_http(args, work)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("deferred start: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
