#!/usr/bin/env python3
"""Runs the runner on small games written by gamegen and checks results at
the edges of three builtin families: directory_destroy on names that reach
the save area's own folder, bool arguments to the 3-D builtins (read as the
reals they hold, never a fatal error), and d3d_model_load's answer for files
that exist but hold no model."""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gamegen import Code, Glob, room_game, write_game  # noqa: E402

TIMEOUT = 60
WHITE = 16777215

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


def run(runner, game, work, name, env_extra=None):
    out, log = os.path.join(work, name + "_out.txt"), os.path.join(work, name + "_log.txt")
    for path in (out, log):
        if os.path.exists(path):
            os.remove(path)
    env = dict(os.environ, ALSOFT_DRIVERS="null", **(env_extra or {}))
    result = subprocess.run([runner, "-headless", "-output", out, "-debugoutput", log, "-game", game], cwd=work,
                            env=env, capture_output=True, timeout=TIMEOUT)
    stderr = result.stderr.decode("utf-8", "replace")
    check(result.returncode == 0, "%s exits with 0 (got %d; %s)" % (name, result.returncode, stderr[-400:]))
    check("Sanitizer" not in stderr, "%s runs clean (%s)" % (name, stderr[-400:]))
    return read(out).splitlines(), read(log)


def check_directory_destroy(args, work):
    # Each case starts from a save area holding keep/me.txt and top.txt. A
    # name that resolves to the save area itself (empty, ".", "keep/..", its
    # own absolute path) deletes nothing; a folder inside it goes whole.
    data = os.path.join(work, "destroy_data")
    root = os.path.join(data, "Destroy")
    cases = [
        ("", True, True),
        (".", True, True),
        ("./", True, True),
        ("keep/..", True, True),
        ("keep\\..", True, True),
        ("keep/../.", True, True),
        (root, True, True),
        (root + "/", True, True),
        ("keep", True, False),
        ("keep/", True, False),
        ("missing", True, True),
    ]
    for index, (name, top_stays, keep_stays) in enumerate(cases):
        os.makedirs(os.path.join(root, "keep"), exist_ok=True)
        for path in (os.path.join(root, "keep", "me.txt"), os.path.join(root, "top.txt")):
            with open(path, "w") as f:
                f.write("kept\n")
        code = Code("rm_destroy_code")
        code.do("directory_destroy", name)
        code.show("file_exists", "top.txt")
        code.show("file_exists", "keep/me.txt")
        code.show("directory_exists", "keep")
        game = write_game(work, "destroy%d" % index, [code], room_game("Destroy", "rm_destroy_code"),
                          args.build_image)
        lines, _ = run(args.runner, game, work, "destroy%d" % index, {"XDG_DATA_HOME": data})
        expected = ["1" if top_stays else "0", "1" if keep_stays else "0", "1" if keep_stays else "0"]
        check(lines == expected, "directory_destroy(%r): the game sees %r (got %r)" % (name, expected, lines))
        check(os.path.isdir(root), "directory_destroy(%r) leaves the save area's folder" % name)
        check(os.path.isfile(os.path.join(root, "top.txt")) == top_stays,
              "directory_destroy(%r): top.txt on disk" % name)
        check(os.path.isfile(os.path.join(root, "keep", "me.txt")) == keep_stays,
              "directory_destroy(%r): keep/me.txt on disk" % name)


def quad(code, primitive="d3d_primitive_begin", model=None):
    """Two triangles over 0..16 x 0..16 at z 0, facing the viewer."""
    corners = [(0, 0), (16, 0), (16, 16), (0, 0), (16, 16), (0, 16)]
    if model is None:
        code.do("d3d_primitive_begin", 4)
        for x, y in corners:
            code.do("d3d_vertex_normal", x, y, 0, 0, 0, -1)
        code.do("d3d_primitive_end")
    else:
        code.do("d3d_model_primitive_begin", model, 4)
        for x, y in corners:
            code.do("d3d_model_vertex_normal", model, x, y, 0, 0, 0, -1)
        code.do("d3d_model_primitive_end", model)


def pixel_of(code, draw):
    """Draws into a new cleared 16 x 16 surface and prints its centre."""
    code.set("s", "surface_create", 16, 16)
    code.do("surface_set_target", Glob("s"))
    code.do("draw_clear", 0)
    draw(code)
    code.do("surface_reset_target")
    code.show("surface_getpixel", Glob("s"), 8, 8)


def check_bool_arguments(args, work):
    # A lit white quad without lights takes the ambient colour alone. The
    # lighting flag given as a bool is read as the real it holds; an ambient
    # of another kind than a real changes nothing. Then every builtin named
    # below takes bools without a fatal error (each prints its name after the
    # call), and draw_enable_alphablend reports its own non-fatal message.
    code = Code("rm_bools_code")
    code.do("draw_set_colour", WHITE)
    code.do("d3d_light_define_ambient", 0x404040)

    def lit(flag, then=None):
        def draw(c):
            if then is not None:
                then(c)
            c.do("d3d_set_lighting", flag)
            quad(c)
            c.do("d3d_set_lighting", False)
        return draw

    pixel_of(code, lit(True))
    pixel_of(code, lit(False))
    pixel_of(code, lit(True, lambda c: c.do("d3d_light_define_ambient", True)))
    pixel_of(code, lit(True, lambda c: c.do("d3d_light_define_ambient", "0")))
    pixel_of(code, lit(True, lambda c: c.do("d3d_light_define_ambient", 0x202020)))
    calls = [
        ("d3d_set_lighting", [True]),
        ("d3d_set_lighting", [False]),
        ("d3d_set_culling", [True]),
        ("d3d_set_culling", [False]),
        ("d3d_set_fog", [True, WHITE, False, True]),
        ("d3d_set_fog", [False, WHITE, 0, 100]),
        ("d3d_light_enable", [True, True]),
        ("d3d_light_enable", [1, False]),
        ("d3d_light_define_ambient", [True]),
        ("d3d_transform_set_rotation_x", [True]),
        ("d3d_transform_set_identity", []),
        ("d3d_draw_cylinder", [False, False, False, 16, 16, True, -1, True, True, True, 8]),
        ("d3d_model_cylinder", [Glob("m"), False, False, False, 16, 16, True, True, True, False, 8]),
        ("d3d_model_draw", [Glob("m"), True, False, True, -1]),
        ("d3d_set_projection", [True, False, True, False, True, False, False, True, False]),
    ]
    code.set("m", "d3d_model_create")
    code.do("d3d_primitive_begin", 1)
    code.do("d3d_vertex", True, False, True)
    code.do("d3d_primitive_end")
    code.say("d3d_vertex")
    for name, values in calls:
        code.do(name, *values)
        code.say(name)
    code.do("draw_enable_alphablend", True)
    code.say("after draw_enable_alphablend")
    game = write_game(work, "bools", [code], room_game("Bools", "rm_bools_code"), args.build_image)
    lines, _ = run(args.runner, game, work, "bools")

    pixels = [channels(line) for line in lines[:5]]
    expected = [64, 255, 64, 64, 32]
    check(len(pixels) == 5 and all(all(abs(c - e) <= 1 for c in p) for p, e in zip(pixels, expected)),
          "lighting by bool and ambients of other kinds (got %r, want greys %r)" % (pixels, expected))
    names = ["d3d_vertex"] + [name for name, _ in calls]
    check(lines[5:5 + len(names)] == names, "every builtin takes bools without a fatal error (got %r)" % lines[5:])
    rest = "\n".join(lines[5 + len(names):])
    check("Illegal argument type: true/false expected" in rest, "draw_enable_alphablend(true) reports (got %r)" % rest)
    check(lines[-1:] == ["after draw_enable_alphablend"], "the report does not stop the game (got %r)" % lines[-3:])
    check("FATAL" not in "\n".join(lines), "no fatal error (got %r)" % lines)


def channels(text):
    value = int(text) if text.lstrip("-").isdigit() else -1
    return (value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF)


def model_text(items):
    return "100\r\n%d\r\n" % len(items) + "".join(
        "%d" % kind + "".join(" %10.4f" % v for v in values + [0] * (10 - len(values))) + "\r\n"
        for kind, values in items)


def check_model_load(args, work):
    # A white quad model is drawn after loading it from a good file; then the
    # same model is loaded from a file that exists but holds no model: the
    # answer is 1 and the model is left empty, so nothing is drawn. A missing
    # file, and a model id that names no model, answer 0.
    good = model_text([(0, [4])] + [(6, [x, y, 0, 0, 0, -1]) for x, y in
                                    [(0, 0), (16, 0), (16, 16), (0, 0), (16, 16), (0, 16)]] + [(1, [])])
    bad = [("wrong_version.d3d", "101\r\n8\r\n"), ("empty.d3d", ""), ("garbage.d3d", "\x7fELF junk\x00\x01"),
           ("blank_lines.d3d", "\r\n\r\n")]
    folder = os.path.join(work, "models")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "good.d3d"), "w", newline="") as f:
        f.write(good)
    for name, text in bad:
        with open(os.path.join(folder, name), "w", newline="") as f:
            f.write(text)
    code = Code("rm_models_code")
    code.do("draw_set_colour", WHITE)
    code.set("m", "d3d_model_create")
    for name, _ in bad:
        code.show("d3d_model_load", Glob("m"), "models/good.d3d")
        pixel_of(code, lambda c: c.do("d3d_model_draw", Glob("m"), 0, 0, 0, -1))
        code.show("d3d_model_load", Glob("m"), "models/" + name)
        pixel_of(code, lambda c: c.do("d3d_model_draw", Glob("m"), 0, 0, 0, -1))
    code.show("d3d_model_load", Glob("m"), "models/missing.d3d")
    code.show("d3d_model_load", 99, "models/good.d3d")
    game = write_game(work, "models", [code], room_game("Models", "rm_models_code"), args.build_image)
    lines, log = run(args.runner, game, work, "models", {"XDG_DATA_HOME": os.path.join(work, "models_data")})
    for index, (name, _) in enumerate(bad):
        got = lines[4 * index:4 * index + 4]
        # The vertex colour word of white carries 254 in one channel.
        check(len(got) == 4 and got[0] == "1" and got[2] == "1" and all(c >= 254 for c in channels(got[1]))
              and channels(got[3]) == (0, 0, 0),
              "%s: load answers 1, the model is drawn before and empty after (got %r)" % (name, got))
    check(lines[4 * len(bad):] == ["0", "0"], "a missing file and a missing model answer 0 (got %r)" % lines[-2:])
    check("d3d_model_load - unable to find file models/missing.d3d\n" in log, "the missing file is logged")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        check_directory_destroy(args, work)
        check_bool_arguments(args, work)
        check_model_load(args, work)
    if failures:
        print("%d failed" % len(failures))
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
