#!/usr/bin/env python3
"""The embedded game left alone in a window: how much of a core its main
thread and the whole process use, and how steady its frames start.

It starts Xvfb on a display of its own, runs the game (build/game/xelprax4 by
default) with any options given after --, waits for it to settle, then reads
the CPU time of the main thread and of the process from /proc over the
measured seconds. Frame starts are the entries of Run_Frame, counted by a
uprobe that perf places on the program (this needs perf and root; without
them only the CPU lines are printed). The spread is that of the intervals
between consecutive frame starts.

    bench/idle_window.py [--program PATH] [--seconds N] [-- OPTIONS...]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def cpu_seconds(stat_path):
    fields = open(stat_path).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start_display():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "game", "xelprax4"))
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--settle", type=float, default=2.0)
    parser.add_argument("options", nargs="*")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="idle_window_")
    server, display = start_display()
    probe = shutil.which("perf") is not None and subprocess.run(
        ["perf", "probe", "-q", "-x", args.program, "-a", "idle_window:frame=Run_Frame"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    env = dict(os.environ, DISPLAY=display, ALSOFT_DRIVERS="null")
    env.pop("SDL_VIDEODRIVER", None)
    game = subprocess.Popen([args.program] + args.options, env=env, cwd=work, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        time.sleep(args.settle)
        if game.poll() is not None:
            sys.exit("the game ended before it was measured")
        main_stat = "/proc/%d/task/%d/stat" % (game.pid, game.pid)
        process_stat = "/proc/%d/stat" % game.pid
        record = None
        frames = os.path.join(work, "frames.data")
        if probe:
            record = subprocess.Popen(["perf", "record", "-q", "-e", "idle_window:frame", "-p", str(game.pid), "-o",
                                       frames], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        main0, process0, start = cpu_seconds(main_stat), cpu_seconds(process_stat), time.monotonic()
        time.sleep(args.seconds)
        main1, process1, end = cpu_seconds(main_stat), cpu_seconds(process_stat), time.monotonic()
        if record is not None:
            record.send_signal(2)
            record.wait()
    finally:
        game.terminate()
        game.wait()
        server.terminate()
        server.wait()
        if probe:
            subprocess.run(["perf", "probe", "-q", "-d", "idle_window:frame"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)

    span = end - start
    print("idle main_thread %.3f cores, process %.3f cores (%.1f s)" % ((main1 - main0) / span,
                                                                        (process1 - process0) / span, span))
    if probe:
        listed = subprocess.run(["perf", "script", "-i", frames, "-F", "time"], capture_output=True,
                                text=True).stdout.split()
        starts = [float(t.rstrip(":")) for t in listed]
        gaps = [(b - a) * 1000.0 for a, b in zip(starts, starts[1:])]
        if len(gaps) >= 2:
            mean = statistics.mean(gaps)
            spread = sorted(abs(g - mean) for g in gaps)
            print("idle frame_starts %d, interval mean %.3f ms, stdev %.3f ms, p95 deviation %.3f ms, "
                  "max deviation %.3f ms" % (len(starts), mean, statistics.pstdev(gaps),
                                             spread[int(len(spread) * 0.95)], spread[-1]))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
