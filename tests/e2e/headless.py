"""What the e2e scripts share to build a data image and run it in the runner
executable: each script keeps its own checks and failure list; these only
build, run and read back."""

import json
import os
import subprocess

from run_e2e import decode_png

TIMEOUT = 60


def read(path):
    """A text file's contents, or "" when it cannot be read."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def build(tool, data, name, out_dir):
    """Builds data/name.json into out_dir/name.win and returns its path."""
    target = os.path.join(out_dir, name + ".win")
    subprocess.run([tool, os.path.join(data, name + ".json"), "-o", target], check=True, timeout=TIMEOUT)
    return target


def run(runner, args, cwd, env, timeout=TIMEOUT):
    """(exit code, standard output, standard error) of one run; the code is
    None when the run did not end within the time."""
    try:
        result = subprocess.run([runner] + args, cwd=cwd, capture_output=True, timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        return None, "", "timed out after %d s" % timeout
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


def run_description(runner, build_image, work, name, description, pictures=(), timeout=TIMEOUT):
    """Builds a game from its description, runs it headless on the offscreen
    driver with a save folder of its own, and returns (exit code, standard
    error, the lines of its -output file, {picture: decoded PNG or None} for
    the pictures it was to save under its name)."""
    path = os.path.join(work, name + ".json")
    with open(path, "w") as f:
        json.dump(description, f)
    image = os.path.join(work, name + ".win")
    subprocess.run([build_image, path, "-o", image], check=True, timeout=timeout)
    save = os.path.join(work, name + "_data")
    out = os.path.join(work, name + "_out.txt")
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS="null", XDG_DATA_HOME=save)
    code, _, stderr = run(runner, ["-headless", "-output", out, "-game", image], work, env, timeout)
    lines = read(out).splitlines()
    decoded = {}
    for picture in pictures:
        try:
            with open(os.path.join(save, name, picture), "rb") as f:
                decoded[picture] = decode_png(f.read())
        except OSError:
            decoded[picture] = None
    return code, stderr, lines, decoded


def wrong_pixels(picture, size, expected):
    """The pixels of a decoded picture (width, height, rows of RGBA bytes)
    that are not expected(x, y), as (x, y, found, expected); None when the
    picture is missing or not of the given size."""
    width, height = size
    if picture is None or picture[:2] != size:
        return None
    rows = picture[2]
    return [(x, y, tuple(rows[y][x * 4:x * 4 + 4]), expected(x, y)) for y in range(height) for x in range(width)
            if tuple(rows[y][x * 4:x * 4 + 4]) != expected(x, y)]


def inside(x, y, box):
    x1, y1, x2, y2 = box
    return x1 <= x <= x2 and y1 <= y <= y2


def check_picture(check, name, picture, expected, size=(64, 48)):
    """Checks, with the caller's check, that a screen_save picture of the
    window holds expected(x, y) at every pixel."""
    wrong = wrong_pixels(picture, size, expected)
    check(wrong is not None, "%s: screen_save wrote the %d x %d window" % ((name,) + tuple(size)))
    if wrong is None:
        return
    check(not wrong, "%s: the window holds the expected frame (%d pixels differ, first %r)" %
          (name, len(wrong), wrong[:3]))
