#!/usr/bin/env python3
"""Runs the runner executable on games built with the data-image builder and
checks what it prints, what it logs and how it exits."""

import argparse
import json
import os
import shutil
import subprocess
import struct
import sys
import tempfile
import time
import zlib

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


def decode_png(data):
    """Width, height and RGBA rows of an 8-bit RGBA PNG, read with zlib alone."""
    import struct
    import zlib
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    at, idat, header = 8, b"", None
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour = header[0], header[1], header[2], header[3]
    if depth != 8 or colour != 6:
        return None
    raw, stride, rows, previous = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, corner = previous[i], previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def check_targets(runner, game, work):
    # Two surfaces set as the target in turn, three times each, keep their
    # own pixels; a surface made after one was freed is drawn into and then
    # drawn from into the other. BGR numbers worked out from the game's
    # rectangles (a filled rectangle covers its far corner's pixel).
    out = os.path.join(work, "targets_out.txt")
    code, stdout, stderr = run(runner, ["-headless", "-output", out, "-game", game], work)
    check(code == 0, "the targets game exits with 0 (got %d; %s)" % (code, stderr))
    red, lime, blue, yellow, white = "255", "65280", "16711680", "65535", "16777215"
    expected = [blue, blue, red, blue, blue, lime, lime, yellow, white, yellow, white, lime, blue]
    check(read(out).splitlines() == expected, "the targets game's output (got %r)" % read(out).splitlines())


def check_surfaces(runner, game, work):
    # Pixels put into a surface by buffer_set_surface come back through
    # surface_getpixel, buffer_get_surface and surface_save; the ninth nested
    # target is refused with its message; ids are not reused; the TXTR page
    # behind a sprite's frame is a texture of the page's size.
    out = os.path.join(work, "surfaces_out.txt")
    data = os.path.join(work, "surfaces_data")
    env = dict(os.environ, XDG_DATA_HOME=data)
    code, stdout, stderr = run(runner, ["-headless", "-output", out, "-game", game], work, env)
    check(code == 0, "the surfaces game exits with 0 (got %d; %s)" % (code, stderr))
    lines = read(out).splitlines()
    full = "ERROR!!! :: surface stack is full - ensure surface_reset_target() is called for each surface_set_target()."
    # Frame 1 of the 16 x 8 page sits at its right half: uvs from the page's
    # own texture; an entry address is no texture slot.
    expected = (["2164195328", "65280", "1"] + ["1"] * 8 + [full, "0"] + ["1"] * 8 + ["0", "1", "0", "0"] +
                ["{ { 0.50,0,1,1,0,0,1,1 },  }", "0"])
    check(lines == expected, "the surfaces game's output (got %r)" % lines)
    png = decode_png(read_bytes(os.path.join(data, "Surfaces", "shot.png")))
    check(png is not None and png[:2] == (100, 50), "surface_save wrote a 100 x 50 RGBA PNG")
    if png is not None:
        rows = png[2]
        check(rows[0][0:4] == bytes((0, 0, 255, 128)), "a half-transparent blue pixel (got %r)" % rows[0][0:4])
        check(rows[3][28:32] == bytes((0, 255, 0, 255)), "the green pixel at (7, 3) (got %r)" % rows[3][28:32])
        others = sum(1 for y in range(50) for x in range(100) if rows[y][x * 4:x * 4 + 4] != bytes((0, 0, 255, 128)))
        check(others == 1, "every other pixel is the fill (got %d different)" % others)


def check_action_drawing(runner, game, work):
    # The drawing actions draw: action_color sets the draw colour, and the
    # filled rectangle and the line land in the surface being drawn to. Then a
    # user primitive textured by a sprite's page entry draws its red quarter.
    out = os.path.join(work, "actdraw_out.txt")
    code, stdout, stderr = run(runner, ["-headless", "-output", out, "-game", game], work)
    check(code == 0, "the action drawing game exits with 0 (got %s; %s)" % (code, stderr))
    lines = read(out).splitlines()
    check(lines == ["255", "0", "255", "255", "255"], "the action drawing game's pixels, colour and textured primitive (got %r)" % lines)


def check_d3_drawing(runner, game, work):
    # A lit quad made as a model, saved, loaded back and drawn into a
    # surface: white x cos 45 degrees + ambient 0x202020 = 212 per channel;
    # the file is CR LF text with " %10.4f" values; a file that is no model
    # answers 1 (it was found) and says so, a missing one answers 0; a light
    # index of 8 reports.
    out = os.path.join(work, "d3draw_out.txt")
    log = os.path.join(work, "d3draw_log.txt")
    data = os.path.join(work, "d3draw_data")
    env = dict(os.environ, XDG_DATA_HOME=data)
    code, stdout, stderr = run(runner, ["-headless", "-debugoutput", log, "-output", out, "-game", game], work, env)
    check(code == 0, "the 3-D drawing game exits with 0 (got %s; %s)" % (code, stderr))
    lines = read(out).splitlines()
    pixel = int(lines[3]) if len(lines) > 3 and lines[3].isdigit() else -1
    channels = (pixel & 0xFF, (pixel >> 8) & 0xFF, (pixel >> 16) & 0xFF)
    check(all(abs(c - 212) <= 1 for c in channels), "the lit model's pixel (got %r)" % (channels,))
    check(lines[:3] == ["-1", "-1", "1"] and lines[4:6] == ["1", "0"] and lines[-1] == "-1",
          "the 3-D drawing game's answers (got %r)" % lines)
    check("Light index out of range - must be between 0 and 7 (inclusive)" in read(out),
          "a light index of 8 is reported")
    check(in_order(read(log), ["d3d_model_load - bad model file models/bad.d3d\n",
                               "d3d_model_load - unable to find file models/missing.d3d\n"]),
          "the model loader's messages")
    saved = read_bytes(os.path.join(data, "D3Draw", "models", "quad.d3d"))
    zero = b"     0.0000"
    vertex = b"6" + zero * 5 + b"    -1.0000" + zero * 4 + b"\r\n"
    check(saved.startswith(b"100\r\n8\r\n0     4.0000" + zero * 9 + b"\r\n" + vertex),
          "the saved model's text (got %r)" % saved[:160])


def ink_box(rows, top, bottom, left, right, at_least):
    """The columns and rows (x0, x1, y0, y1) of pixels whose red is at least
    at_least inside the rectangle, None when there is none."""
    xs, ys = [], []
    for y in range(top, bottom):
        for x in range(left, right):
            if rows[y][x * 4] >= at_least:
                xs.append(x)
                ys.append(y)
    return (min(xs), max(xs), min(ys), max(ys)) if xs else None


def all_near(rows, top, bottom, left, right, level, tolerance):
    """True when every pixel of the rectangle is grey at level (within tolerance)."""
    for y in range(top, bottom):
        for x in range(left, right):
            if any(abs(c - level) > tolerance for c in rows[y][x * 4:x * 4 + 3]):
                print("pixel (%d, %d) is %r, not grey %d" % (x, y, tuple(rows[y][x * 4:x * 4 + 3]), level))
                return False
    return True


def summary_figures(log):
    """The figures of every frame-rate summary the log holds, in order."""
    dashes = "-" * 63
    lines, found = log.splitlines(), []
    for i in range(len(lines) - 3):
        if lines[i] == dashes and lines[i + 1] == "minFPS, maxFPS, avgFPS" and lines[i + 3] == dashes:
            found.append(lines[i + 2])
    return found


def check_overlay(args, work):
    # The debug overlay over a grey (128) room of 320 x 240, read back from
    # screen_save at the fourth step (the third frame's picture, overlay
    # included). Glyphs advance 8 pixels and are 13 high; lines are centred
    # at x = (321 - 8 x characters) / 2.
    data = os.path.join(work, "overlay_data")
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", XDG_DATA_HOME=data)
    overlay = build(args.build_image, args.data, "overlay", work)
    shown = build(args.build_image, args.data, "overlay_show", work)
    text = build(args.build_image, args.data, "overlay_text", work)

    def shot(folder, name):
        png = decode_png(read_bytes(os.path.join(data, folder, name)))
        check(png is not None and png[:2] == (320, 240), "%s/%s is a 320 x 240 RGBA PNG" % (folder, name))
        return png[2] if png is not None and png[:2] == (320, 240) else None

    # Closed by default: nothing but the room.
    log = os.path.join(work, "overlay_closed_log.txt")
    code, stdout, stderr = run(args.runner, ["-debugoutput", log, "-game", overlay], work, env)
    check(code == 0, "the overlay game exits with 0 (got %s; %s)" % (code, stderr))
    rows = shot("Overlay", "shot.png")
    if rows is not None:
        check(all_near(rows, 0, 240, 0, 320, 128, 2), "without -debug the overlay draws nothing")
    # The summary after more than 100 frames holds measured rates.
    figures = summary_figures(read(log))
    check(len(figures) == 1, "one frame-rate summary at the end (got %r)" % figures)
    if len(figures) == 1:
        values = [int(v) for v in figures[0].split(", ")]
        check(len(values) == 3 and 0 < values[0] <= values[1], "measured minimum and maximum (got %r)" % values)

    # -debug: the banner over the top 100 rows (black at alpha 192 over 128
    # leaves 32), its lines in white, the timing display under it.
    os.remove(os.path.join(data, "Overlay", "shot.png"))
    log = os.path.join(work, "overlay_debug_log.txt")
    code, stdout, stderr = run(args.runner, ["-debug", "-debugoutput", log, "-game", overlay], work, env)
    check(code == 0, "the overlay game with -debug exits with 0 (got %s; %s)" % (code, stderr))
    rows = shot("Overlay", "shot.png")
    if rows is not None:
        check(all_near(rows, 100, 240, 0, 320, 128, 2), "the room below the banner is untouched")
        check(all_near(rows, 22, 38, 0, 320, 32, 3), "the banner's strip darkens the room")
        check(all_near(rows, 68, 79, 0, 320, 32, 3), "no ink between the game line and CLOSE")
        # "Ulvo Forge Runner v1.0(999)[r32908] ": 36 characters from x 16,
        # the last one a space; "Game : Overlay v2.5" (word 1 and the
        # version constants): 19 from x 84; "CLOSE" at (240, 80).
        lines = [
            ("the runner's banner line", 40, 16, 16 + 35 * 8),
            ("the game's name and version", 54, 84, 84 + 19 * 8),
            ("CLOSE", 80, 240, 240 + 5 * 8),
        ]
        for what, y, left, right in lines:
            box = ink_box(rows, y, y + 13, 0, 320, 200)
            check(box is not None and left <= box[0] < left + 8 and right - 8 <= box[1] < right,
                  "%s spans x %d to %d (got %r)" % (what, left, right, box))
        # Drawn before the strip, the frame rate's white shows at a quarter.
        check(ink_box(rows, 0, 14, 0, 64, 55) is not None, "the frame rate is shown at the top left, under the strip")

    # show_debug_overlay(true): the timing display alone; the frame rate in
    # white outlined in black from (0, 0), the quarter ticks from y 8 to 20.
    log = os.path.join(work, "overlay_show_log.txt")
    code, stdout, stderr = run(args.runner, ["-debugoutput", log, "-game", shown], work, env)
    check(code == 0, "the overlay game with show_debug_overlay exits with 0 (got %s; %s)" % (code, stderr))
    rows = shot("OverlayShow", "shot.png")
    if rows is not None:
        check(all_near(rows, 22, 240, 0, 320, 128, 2), "no banner: the room below the timing bar is untouched")
        box = ink_box(rows, 0, 15, 0, 64, 200)
        check(box is not None and box[0] <= 8 and box[2] <= 3, "the frame rate's white text at (0, 0) (got %r)" % (box,))
        dark = sum(1 for y in range(0, 15) for x in range(0, 64) if rows[y][x * 4] <= 40)
        check(dark > 20, "the frame rate is outlined in black (%d dark pixels)" % dark)
        # The frame rate is worked out from the frame's own time, so a fast
        # frame's longer figure pushes the draw counts after its tab stops
        # over the ticks; beside a tick the text's rows (to 14 with the
        # outline) are then left out.
        text_right = max([x for y in range(0, 8) for x in range(0, 320) if abs(rows[y][x * 4] - 128) > 2] or [-1])
        for x in (160, 240):
            column = [rows[y][x * 4] for y in range(8, 20)]
            check(min(column) >= 200, "a white tick at x %d from y 8 to 19 (got %r)" % (x, column))
            beside = 8 if text_right < x + 1 else 15
            check(all_near(rows, 20, 22, x, x + 1, 128, 2) and all_near(rows, beside, 20, x + 1, x + 2, 128, 2),
                  "the tick at x %d is one pixel wide and ends at y 20" % x)

    # The built-in font after the texture table was freed: the game ends,
    # the pass frees every texture, and the same game runs again as the exit
    # game; both runs draw "Hello" at (10, 20) in white.
    log = os.path.join(work, "overlay_text_log.txt")
    code, stdout, stderr = run(args.runner, ["-debugoutput", log, "-game", text, "-exit", text], work, env)
    check(code == 0, "the text game and its second run exit with 0 (got %s; %s)" % (code, stderr))
    check(read(log).count("RunnerLoadGame: ") == 2, "the text game runs twice")
    first, second = shot("OverlayText", "text1.png"), shot("OverlayText", "text2.png")
    if first is not None and second is not None:
        for rows, which in ((first, "first"), (second, "second")):
            box = ink_box(rows, 0, 240, 0, 320, 200)
            check(box is not None and 10 <= box[0] < 18 and 42 <= box[1] < 50 and 20 <= box[2] and box[3] < 33,
                  "the %s run's text lies in its five 8 x 13 cells from (10, 20) (got %r)" % (which, box))
            check(all_near(rows, 40, 240, 0, 320, 128, 2), "nothing else in the %s run's picture" % which)
        check(first == second, "the text after the table was freed is the text before")
    # Fewer than 101 frames in the process: no frame entered the figures,
    # which keep their starting values and are not printed.
    check(summary_figures(read(log)) == [] and "minFPS" not in read(log),
          "no summary of too few frames (got %r)" % summary_figures(read(log)))

def check_skeleton(runner, game, work):
    # A skeleton sprite (tests/data/skeleton, made by make_hero.py) read from
    # a kind-2 record: lists, the not-a-skeleton and missing-list texts,
    # image_index reset only by skeleton_animation_set, the 2 s walk, the
    # 20 x 20 bounding box at the instance in position_meeting, bones through
    # maps, attachments and skins, and the red 20 x 10 region drawn centred
    # at (32, 24) of a surface. Then sprite_add of "hero.json" beside its
    # atlas and page in the save area, and of a ".json" with no atlas, which
    # is tried as an image and fails.
    out = os.path.join(work, "skeleton_out.txt")
    log = os.path.join(work, "skeleton_log.txt")
    data = os.path.join(work, "skeleton_data")
    save = os.path.join(data, "Skeleton")
    os.makedirs(save, exist_ok=True)
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "skeleton")
    for name in ("hero.json", "hero.atlas", "hero.png"):
        shutil.copy(os.path.join(source, name), save)
    with open(os.path.join(save, "lonely.json"), "w") as f:
        f.write("{}")
    env = dict(os.environ, XDG_DATA_HOME=data)
    code, stdout, stderr = run(runner, ["-headless", "-output", out, "-debugoutput", log, "-game", game], work, env)
    check(code == 0, "the skeleton game exits with 0 (got %s; %s)" % (code, stderr))
    lines = read(out).splitlines()
    errors = [line for line in lines if line.endswith("Sprite is not a Skeleton") or line.startswith("Data structure")]
    check(errors == ["skeleton_animation_list: Sprite is not a Skeleton", "skeleton_skin_list: Sprite is not a Skeleton",
                     "skeleton_slot_map: Sprite is not a Skeleton", "Data structure with index does not exist."],
          "the skeleton game's error texts (got %r)" % errors)
    values = [line for line in lines if not line.startswith(("ERROR", "action number", "of Create", "for object", "at o_",
                                                              "#", "--", "called from"))
              and line not in errors]
    expected = ["2", "walk", "idle", "default", "alt", "3", "box", "arm", "(none)"]
    # The errors leave blank lines behind them: two inside and one after each report.
    expected += [""] * 12
    expected += ["1", "0", "idle", "1", "3", "walk", "2", "1", "1", "0", "1", "10", "body", "0", "0", "box", "1", "",
                 "1", "alt", "box", "255", "255", "0", "0", "2", "2", "-1"]
    check(values == expected, "the skeleton game's output (got %r)" % values)
    console = read(log)
    for line in ("First region name: box, x: 0, y: 0\n", "First page name: hero.png, size: 32, 16\n",
                 "Default skin name: default\n"):
        check(console.count(line) == 1, "the console says %r once" % line)


def check_skeleton_rig(runner, game, work):
    # The rig skeleton (tests/data/skeleton, made by make_rig.py) drawn at
    # (32, 24) of a surface cleared to grey 0x404040: its 40 x 40 white square
    # clipped by a triangle to the part below the line from (12, 4) to
    # (52, 44), white at (20, 36) and grey at (40, 16) and (30, 20); the
    # additive glow (0x80 grey at full alpha) over grey, 0x80 + 0x40 at
    # (58, 8); the black square tinted by its slot's dark green at (6, 40).
    # Then the arm, aimed by IK at a target 50 above it, turned up the screen
    # (-90 with y down) at the instance, and the point attachment's name.
    out = os.path.join(work, "skeleton_rig_out.txt")
    code, stdout, stderr = run(runner, ["-headless", "-output", out, "-game", game], work)
    check(code == 0, "the skeleton rig game exits with 0 (got %s; %s)" % (code, stderr))
    lines = read(out).splitlines()
    expected = [str(0xFFFFFF), str(0x404040), str(0xC0C0C0), str(0x00FF00), str(0x404040),
                "1", "-90", "100", "100", "muzzle"]
    check(lines == expected, "the skeleton rig's pixels, arm and point (got %r)" % lines)


def check_skeleton_event(runner, game, work):
    # In a window (offscreen), the draw pass poses the instance's skeleton and
    # its animation-update event runs; the event changes sprite_index, freeing
    # the state being posed: posing stops safely and the event never returns.
    out = os.path.join(work, "skeleton_event_out.txt")
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen")
    code, stdout, stderr = run(runner, ["-output", out, "-game", game], work, env)
    check(code == 0, "the skeleton event game exits with 0 (got %s; %s)" % (code, stderr))
    lines = read(out).splitlines()
    check(lines == ["update", "0", "1"], "the animation-update event ran once, then the sprite changed (got %r)" % lines)
def check_shaders(runner, game, work):
    # A GLSL shader of the image colours a vertex buffer's square by its
    # uniform; the frozen buffer draws the same square through the fixed
    # pipeline; setting the shader that failed to compile is fatal and names it.
    out = os.path.join(work, "shaders_out.txt")
    code, stdout, stderr = run(runner, ["-headless", "-output", out, "-game", game], work)
    check(code == 1, "the shaders game ends on its fatal error and exits with 1 (got %d; %s)" % (code, stderr))
    text = read(out)
    lines = text.splitlines()
    expected = ["1", "1", "0", "-1", "16777216", "6", "16711680", "0", "6", "16777215", "0"]
    check(lines[:len(expected)] == expected, "the shaders game's output (got %r)" % lines)
    check("FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_broken\n" in text,
          "setting the broken shader is a fatal error naming it (got %r)" % text)
    check("error:" in text, "the driver's log is the error text (got %r)" % text)
    check("after the fatal error" not in text, "nothing runs after the fatal error (got %r)" % text)
def encode_png(width, height, pixel):
    """An 8-bit RGBA PNG whose pixel (x, y) is pixel(x, y) = (r, g, b, a), written with zlib alone."""
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def check_bgsprites(runner, build_image, data_dir, work):
    # Backgrounds from BGND records and from a file, a duplicate of a page
    # background saved as PNG, a sprite cut from a 96 x 32 strip and one of
    # its frames saved, asset lookups, and a background drawn into a surface.
    folder = os.path.join(work, "bgsprites")
    os.makedirs(folder)
    game = build(build_image, data_dir, "bgsprites", folder)
    with open(os.path.join(folder, "strip.png"), "wb") as f:
        f.write(encode_png(96, 32, lambda x, y: (x, y, 64, 255)))
    out = os.path.join(work, "bgsprites_out.txt")
    log = os.path.join(work, "bgsprites_log.txt")
    saves = os.path.join(work, "bgsprites_data")
    env = dict(os.environ, XDG_DATA_HOME=saves)
    code, stdout, stderr = run(runner, ["-headless", "-output", out, "-debugoutput", log, "-game", game], folder, env)
    check(code == 0, "the bgsprites game exits with 0 (got %s; %s)" % (code, stderr))
    report = ("#", "--", "ERROR", "action", "of ", "for ", "at ", "called from")
    lines = [line for line in read(out).splitlines() if line and not line.startswith(report)]

    # sprite_grid.png pixel (u, v): red 40 + 60u, green 40 + 60v, blue 10 + 16(4v + u).
    def texel(u, v):
        return (40 + 60 * u, 40 + 60 * v, 10 + 16 * (4 * v + u))

    r, g, b = texel(1, 1)
    expected = ["bg_grid", "4", "0", "96", "3", "32", "-1", "<undefined>", "4", "0", str(b << 16 | g << 8 | r), "0",
                "Trying to draw non-existing background."]
    check(lines == expected, "the bgsprites game's output (got %r, want %r)" % (lines, expected))
    check("background_save() failed - no bitmap data available\n" in read(log),
          "saving a page background without a bitmap of its own is refused")
    dup = decode_png(read_bytes(os.path.join(saves, "BgSprites", "dup.png")))
    check(dup is not None and dup[:2] == (4, 4), "the duplicate was saved as a 4 x 4 PNG")
    if dup is not None:
        rows = dup[2]
        bad = [(u, v) for v in range(4) for u in range(4) if rows[v][u * 4:u * 4 + 4] != bytes(texel(u, v) + (255,))]
        check(not bad, "the duplicate holds the page's pixels (wrong at %r)" % bad)
    frame = decode_png(read_bytes(os.path.join(saves, "BgSprites", "frame1.png")))
    check(frame is not None and frame[:2] == (32, 32), "frame 1 was saved as a 32 x 32 PNG")
    if frame is not None:
        rows = frame[2]
        check(rows[0][0:4] == bytes((32, 0, 64, 255)) and rows[31][31 * 4:32 * 4] == bytes((63, 31, 64, 255)),
              "frame 1 holds columns 32 to 63 of the strip (got %r %r)" % (rows[0][0:4], rows[31][124:128]))


def run(runner, args, cwd, env=None):
    try:
        result = subprocess.run([runner] + args, cwd=cwd, capture_output=True, timeout=TIMEOUT, env=env)
    except subprocess.TimeoutExpired:
        return None, "", "timed out after %d s" % TIMEOUT
    return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")


def run_peak(runner, args, cwd):
    """Runs the runner like run(), giving its exit code, its peak resident
    memory in bytes (None when unknown) and its standard error."""
    with tempfile.TemporaryFile() as err:
        # A sanitizer build holds freed blocks back in a quarantine of up to
        # 256 MB, which would read as growth: it is turned off for the
        # measurement (the variable means nothing to other builds).
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "quarantine_size_mb=0"]))
        process = subprocess.Popen([runner] + args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=err, env=env)
        deadline = time.monotonic() + TIMEOUT
        while True:
            pid, status, usage = os.wait4(process.pid, os.WNOHANG)
            if pid != 0:
                break
            if time.monotonic() > deadline:
                process.kill()
                process.wait()
                return None, None, "timed out after %d s" % TIMEOUT
            time.sleep(0.05)
        process.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        # ru_maxrss counts kilobytes on Linux.
        return process.returncode, usage.ru_maxrss * 1024, err.read().decode("utf-8", "replace")


START_UP = [
    "*     Ulvo Forge Runner v1.0(999)[r32908]    *\n",
    "RunnerLoadGame: ",
    "Get Resolution\n",
    "InitTSLFunctions\n",
    # Reading the highscore file finds the save area, which logs its folder.
    "HighScore..SavePrePend = ",
    "Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc..DS..Sound.."
    "Physics..Gamepad..",
    # The gamepad stage makes the four pad records, each logging its axes.
    "GAMEPAD: 4 axis values (last) at 0x",
    "GAMEPAD: 4 axis values (last) at 0x",
    "GAMEPAD: 4 axis values (last) at 0x",
    "GAMEPAD: 4 axis values (last) at 0x",
    "Buffers..Networking..Shaders..InitPushFunctions...Ulvo..Fini\n",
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

    # No zenity and no display: the modal dialogs give their defaults at once
    # (Yes, the default text, the default number), the asynchronous ones
    # complete as Cancel or No, with a log line for the forms nothing could
    # show.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "RUNNER_DIALOG_SCRIPT")}
    env["PATH"] = os.path.join(work, "no-such-folder")
    log = os.path.join(work, "dialogs_log2.txt")
    out = os.path.join(work, "dialogs_out2.txt")
    code, stdout, stderr = run(runner, ["-output", out, "-debugoutput", log, "-game", game], work, env)
    check(code == 0, "the unanswered dialogs game exits with 0 (got %d; %s)" % (code, stderr))
    lines = read_bytes(out).decode("utf-8", "replace").split("\n")
    check(lines[:3] == ["1", "x\ry", "0"], "unshown modal question, text entry and number (got %r)" % lines[:3])
    expected = [
        {"id": 0, "result": "", "value": 0, "status": 0},
        {"id": 1, "result": "", "value": 0, "status": 0},
        {"id": 2, "username": "", "password": "", "status": 0},
    ]
    check(async_maps(lines) == expected, "unanswered requests complete with status 0 (got %r)" % async_maps(lines))
    check('Dialog could not be shown: "Dialog Game"\n' in read(log), "an unshown text entry is logged")
    check('Dialog could not be shown: "Login"\n' in read(log), "an unshown login is logged")
def check_save_and_load(args, work):
    """A game saved at the end of its third step and loaded after its
    seventh prints, after the load, exactly what it printed after the save."""
    game = build(args.build_image, args.data, "saveload", work)
    out, log = os.path.join(work, "save_out.txt"), os.path.join(work, "save_log.txt")
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "save_data"))
    code, stdout, stderr = run(args.runner, ["-headless", "-output", out, "-debugoutput", log, "-game", game], work, env)
    check(code == 0, "the save-and-load game exits with 0 (got %d; %s)" % (code, stderr))
    lines = read(out).splitlines()
    check("saved" in lines and "loading" in lines, "the game saved and loaded (got %r)" % read(out))
    if "saved" in lines and "loading" in lines:
        after_save = lines[lines.index("saved") + 1 : lines.index("loading")]
        after_load = lines[lines.index("loading") + 1 :]
        check(after_save == after_load, "the steps after the load repeat those after the save (%r, %r)" % (after_save, after_load))
        check(after_save[:4] == ["100003", "106", "3", "7"], "the second room's mover as it was saved (got %r)" % after_save[:4])
        check("step" in after_load and after_load[after_load.index("step") + 1] == "4", "the step counter comes back to 4")
    saved = os.path.join(work, "save_data", "SaveLoad", "save.dat")
    try:
        with open(saved, "rb") as f:
            head = f.read(4)
    except OSError:
        head = b""
    check(head == b"\x53\x03\x00\x00", "the saved game starts with 851 (got %r)" % head)
    check(not os.path.exists(saved + ".saving"), "no temporary file is left beside the save")
    check("WARNING: Game load failed" not in read(log), "the load succeeded")


def check_sounds(args, work):
    """A game with sounds (WAV data written by tests/data/e2e/sounds/make_sounds.py)
    plays, measures and fades a tone through the audio engine; with -noaudio,
    or with no device to open, every audio builtin leaves its result alone."""
    game = build(args.build_image, args.data, "sounds", work)
    out, log = os.path.join(work, "sounds_out.txt"), os.path.join(work, "sounds_log.txt")
    env = dict(os.environ, ALSOFT_DRIVERS="null")
    code, stdout, stderr = run(args.runner, ["-headless", "-output", out, "-debugoutput", log, "-game", game], work, env)
    check(code == 0, "the sounds game exits with 0 (got %d; %s)" % (code, stderr))
    # audio_system, the first voice id, playing, 22,050 frames at 44,100 Hz,
    # the name, a missing sound, a refused WAV, an unloaded group; then the
    # fade of 30 frames half way and at its end, the looping voice still on.
    expected = ["1", "400000", "1", "0.50", "snd_tone", "0", "0", "-1", "0.50", "0", "1"]
    check(read(out).splitlines() == expected, "the sounds game's output (got %r)" % read(out))
    check(
        in_order(
            read(log),
            [
                "Audio_Load()\n",
                "AudioGroup_Load()\n",
                "Audio_WAVs()\n",
                "Sound_Prepare() \n",
                "Audio_PrepareSounds: sound data is not a well-formed WAV file\n",
                "Error: no sound exists for soundid 7\n",
                "snd_music: Audio Group 1 is not loaded\n",
            ],
        ),
        "the sounds game's audio log lines in order",
    )
    silent = ["0"] * len(expected)
    out2 = os.path.join(work, "sounds_out2.txt")
    code, stdout, stderr = run(args.runner, ["-headless", "-noaudio", "-output", out2, "-game", game], work, env)
    check(code == 0, "the sounds game with -noaudio exits with 0 (got %d; %s)" % (code, stderr))
    check(read(out2).splitlines() == silent, "with -noaudio the builtins leave their results (got %r)" % read(out2))
    out3, log3 = os.path.join(work, "sounds_out3.txt"), os.path.join(work, "sounds_log3.txt")
    env = dict(os.environ, ALSOFT_DRIVERS="no-such-driver")
    code, stdout, stderr = run(args.runner, ["-headless", "-output", out3, "-debugoutput", log3, "-game", game], work, env)
    check(code == 0, "the sounds game without a device exits with 0 (got %d; %s)" % (code, stderr))
    check(read(out3).splitlines() == silent, "without a device the game runs as with -noaudio (got %r)" % read(out3))
    check(
        read(log3).count("No audio device could be opened; the game runs without sound\n") == 1,
        "a missing device is logged once",
    )


def check_buffersound(args, work):
    """A buffer sound from 16,000 bytes of 8-bit stereo at 8,000 Hz lasts one
    second and is freed once; with -noaudio the builtins leave their results."""
    game = build(args.build_image, args.data, "buffersound", work)
    out = os.path.join(work, "buffersound_out.txt")
    env = dict(os.environ, ALSOFT_DRIVERS="null")
    code, stdout, stderr = run(args.runner, ["-headless", "-output", out, "-game", game], work, env)
    check(code == 0, "the buffer-sound game exits with 0 (got %d; %s)" % (code, stderr))
    check(read(out).splitlines() == ["100000", "1", "1", "0"], "the buffer-sound game's output (got %r)" % read(out))
    out2 = os.path.join(work, "buffersound_out2.txt")
    code, stdout, stderr = run(args.runner, ["-headless", "-noaudio", "-output", out2, "-game", game], work, env)
    check(code == 0, "the buffer-sound game with -noaudio exits with 0 (got %d; %s)" % (code, stderr))
    check(read(out2).splitlines() == ["0", "0", "0", "0"], "with -noaudio the buffer-sound builtins leave their results (got %r)" % read(out2))


def check_audioqueue(args, work):
    """A play queue and a recorder through the runner: two queued pieces come
    back to the game's asynchronous event as event 74 maps, then the queue is
    freed once; a capture device (ALSA's null device, through OpenAL's ALSA
    back end, configured in a scratch home folder) delivers event 73 with its
    buffer. With -noaudio the creation leaves its result and
    audio_stop_recording still answers."""
    game = build(args.build_image, args.data, "audioqueue", work)
    home = os.path.join(work, "audioqueue_home")
    os.makedirs(home, exist_ok=True)
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
    out, log = os.path.join(work, "audioqueue_out.txt"), os.path.join(work, "audioqueue_log.txt")
    env = dict(os.environ, ALSOFT_DRIVERS="null,alsa", HOME=home)
    code, stdout, stderr = run(args.runner, ["-headless", "-output", out, "-debugoutput", log, "-game", game], work, env)
    check(code == 0, "the audio queue game exits with 0 (got %d; %s)" % (code, stderr))
    check("Sanitizer" not in stderr, "the audio queue game runs clean (%s)" % stderr)
    lines = [line for line in read(out).splitlines() if line and not line.startswith(("#", "--", "ERROR", "action", "of ", "for ", "at ", "called from"))]
    queue = [json.loads(line[len("queue "):]) for line in lines if line.startswith("queue ")]
    record = [json.loads(line[len("record "):]) for line in lines if line.startswith("record ")]
    rest = [line for line in lines if not line.startswith(("queue ", "record "))]
    # The queue id, the voice id twice, the buffer refused while in use,
    # playing; one recorder, its info, channel 0, the count refused; the
    # recording buffer's size and the stop; the queue freed once.
    check(rest[:5] == ["200000", "400000", "400000", "Cannot delete buffer, it's in use", "1"],
          "the queue's creation and pieces (got %r)" % rest)
    check(rest[5] == "1", "one capture device (got %r)" % rest)
    info = json.loads(rest[6]) if len(rest) > 6 and rest[6].startswith("{") else {}
    check({k: info.get(k) for k in ("index", "data_format", "sample_rate", "channels")}
          == {"index": 0, "data_format": 4, "sample_rate": 16000, "channels": 0} and isinstance(info.get("name"), str),
          "the recorder's info map (got %r)" % info)
    check(rest[7:] == ["0", "-1", "64000", "0", "1", "0"], "recording, its buffer and the queue's freeing (got %r)" % rest)
    piece = {"buffer_id": 0, "queue_id": 200000, "queue_shutdown": 0}
    check(queue == [piece, piece], "each piece comes back as event 74 (got %r)" % queue)
    check(len(record) == 1 and record[0] == {"buffer_id": record[0].get("buffer_id"), "channel_index": 0, "data_len": 64000},
          "the first event 73 map (got %r)" % record)
    check("create queue 200000\n" in read(log), "the queue's creation is logged")
    # The device list ends at its count: a start there names no device.
    check("audio_start_recording: device 1 not available\n" in read(log),
          "a start at the device count is not available (log %r)" % read(log)[-600:])
    out2 = os.path.join(work, "audioqueue_out2.txt")
    code, stdout, stderr = run(args.runner, ["-headless", "-noaudio", "-output", out2, "-game", game], work, env)
    check(code == 0, "the audio queue game with -noaudio exits with 0 (got %d; %s)" % (code, stderr))
    check(read(out2).splitlines() == ["0", "-1"], "with -noaudio the queue is not made and the stop answers (got %r)" % read(out2))


def check_oggaudio(args, work):
    """A game with a compressed Ogg sound (tests/audio/data/stereo.ogg), an
    audio group whose file is written here from its layout, and a sync group:
    group 0's answers, the load, event 72 at a later frame, then the group's
    sound plays."""
    game = build(args.build_image, args.data, "oggaudio", work)
    with open(os.path.join(args.data, "sounds", "tone.wav"), "rb") as f:
        wav = f.read()
    # "FORM", length, "AUDO", chunk length; one entry at offset 24.
    body = struct.pack("<II", 1, 24) + struct.pack("<I", len(wav)) + wav
    group = b"FORM" + struct.pack("<I", 8 + len(body)) + b"AUDO" + struct.pack("<I", len(body)) + body
    with open(os.path.join(work, "audiogroup1.dat"), "wb") as f:
        f.write(group)
    out, log = os.path.join(work, "oggaudio_out.txt"), os.path.join(work, "oggaudio_log.txt")
    env = dict(os.environ, ALSOFT_DRIVERS="null")
    code, stdout, stderr = run(args.runner, ["-headless", "-output", out, "-debugoutput", log, "-game", game], work, env)
    check(code == 0, "the Ogg audio game exits with 0 (got %d; %s)" % (code, stderr))
    check("Sanitizer" not in stderr, "the Ogg audio game runs clean (%s)" % stderr)
    # load(0), is_loaded(0), progress(0), load(1), load(1) again, the Ogg
    # sound's 70,000 frames at 44,100 Hz, the sync group, its slot, playing;
    # then event 72's map, group 1 loaded, its sound, the Ogg voice and the
    # sync group still playing.
    expected = ["0", "1", "100", "1", "0", "1.59", "0", "0", "1",
                '{ "group_id": 1.000000, "type": "audiogroup_load" }', "1", "1", "1", "1"]
    check(read(out).splitlines() == expected, "the Ogg audio game's output (got %r)" % read(out))
    check(
        in_order(read(log), ["Audio group 1 -> Loading...\n", "Audio group 1 -> Loaded\n"]),
        "the Ogg audio game's group states in order",
    )


def peak_memory_kb(runner, args, cwd, env):
    """Runs the runner and gives its exit code and the peak resident memory
    of that process alone, in KB (None when it did not end in time)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen([runner] + args, cwd=cwd, env=env, stdout=out, stderr=err)
        deadline = time.monotonic() + TIMEOUT
        while True:
            pid, status, usage = os.wait4(process.pid, os.WNOHANG)
            if pid != 0:
                break
            if time.monotonic() > deadline:
                process.kill()
                os.wait4(process.pid, 0)
                return None, None, ""
            time.sleep(0.05)
        process.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        return process.returncode, usage.ru_maxrss, err.read().decode("utf-8", "replace")


def check_throw_loop(args, work):
    """A game that throws and catches 200 times a step, leaving 20000-character
    texts on every stack the exceptions abandon: after 41 steps (8200 catches)
    the process is no bigger than after two (400). Both runs draw frames: a run
    of one step ends in its step event, before the first frame is drawn, and
    the renderer's first frame alone adds about 19 MB (its programs and
    buffers, and the software rasteriser's compiled shaders). Kept texts would
    add about 400 MB over the 39 steps; objects the collector never took back,
    about 12 MB."""
    game = build(args.build_image, args.data, "objrt_throwloop", work)
    # A sanitizer build's allocator grows by its own records of what was
    # freed (about 1 MB a step here, whatever the runner does): there the
    # game only has to run clean.
    with open(args.runner, "rb") as f:
        sanitized = b"__asan_init" in f.read()
    peaks = {}
    for steps in (2, 41):
        out = os.path.join(work, "throwloop_%d.txt" % steps)
        env = dict(os.environ, THROW_STEPS=str(steps))
        code, peak, stderr = peak_memory_kb(args.runner, ["-headless", "-output", out, "-game", game], work, env)
        check(code == 0, "the throw loop game exits with 0 after %d steps (got %s; %s)" % (steps, code, stderr))
        check("Sanitizer" not in stderr, "the throw loop game runs clean (%s)" % stderr)
        check(read(out) == "%d\n" % (200 * steps),
              "the throw loop game catches every exception of %d steps (got %r)" % (steps, read(out)))
        peaks[steps] = peak or 0
    grown = peaks[41] - peaks[2]
    print("throw loop: peak %d KB after 2 steps, %d KB after 41" % (peaks[2], peaks[41]))
    check(sanitized or grown < 4 * 1024, "a throw and catch loop keeps memory flat (grew %d KB over 39 steps)" % grown)


def check_particles(args, work):
    # Particles made, drawn into a surface (the red square's centre, nothing
    # in the corner) and aged by the step's particle phase; the effect
    # systems and types made by kind 12; the older sound layer without
    # sounds; a small explosion's 21 particles, which the next room's start
    # clears while the game's own system keeps its particles.
    game = build(args.build_image, args.data, "particles", work)
    out = os.path.join(work, "particles_out.txt")
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS="null")
    code, stdout, stderr = run(args.runner, ["-output", out, "-game", game], work, env)
    check(code == 0, "the particles game exits with 0 (got %s; %s)" % (code, stderr))
    check("Sanitizer" not in stderr, "the particles game runs clean (%s)" % stderr)
    lines = read(out).splitlines()
    check("Trying to delete non-existing sound." in lines, "sound_delete of a missing sound reports it")
    shown = [line for line in lines if line and not line.startswith(("#", "--", "ERROR", "action", "of ", "for ", "at ", "called from", "Trying"))]
    expected = ["5", "-1", "0", "1", "255", "0", "1", "0", "-1", "0", "0", "5", "5", "21", "0", "0", "1", "5"]
    check(shown == expected, "the particles game's output (got %r)" % shown)


def check_record_and_playback(args, work):
    """A run recorded with -record is N frames of 3,034 bytes; a game that
    presses nothing, played back from it, sees the same key edges."""
    record = build(args.build_image, args.data, "record", work)
    replay = build(args.build_image, args.data, "replay", work)
    rec = os.path.join(work, "keys.rec")
    out1, out2, out3 = (os.path.join(work, name) for name in ("rec1.txt", "rec2.txt", "rec3.txt"))
    code, stdout, stderr = run(args.runner, ["-headless", "-output", out1, "-record", rec, "-game", record], work)
    check(code == 0, "the recorded run exits with 0 (got %d; %s)" % (code, stderr))
    expected = "1 0 0 0 2 0 0 0 3 0 0 0 4 1 1 0 5 0 1 0 6 0 0 1 7 0 0 0 8 0 0 0".split(" ")
    check(read(out1).split() == expected, "the recorded run's key edges (got %r)" % read(out1))
    size = os.path.getsize(rec) if os.path.exists(rec) else -1
    check(size == 8 * 3034, "eight steps make eight frames of 3,034 bytes (got %d)" % size)

    code, stdout, stderr = run(args.runner, ["-headless", "-output", out2, "-playback", rec, "-game", replay], work)
    check(code == 0, "the played-back run exits with 0 (got %d; %s)" % (code, stderr))
    check(read(out2).split() == expected, "playback reproduces the recorded edges (got %r)" % read(out2))

    # Both options only play back: the recording is read, not rewritten.
    code, stdout, stderr = run(
        args.runner, ["-headless", "-output", out3, "-record", rec, "-playback", rec, "-game", replay], work
    )
    check(read(out3).split() == expected, "-record with -playback plays back (got %r)" % read(out3))
    size = os.path.getsize(rec) if os.path.exists(rec) else -1
    check(size == 8 * 3034, "the recording is left as it was (got %d)" % size)


def check_http(runner, game, work):
    """A game asks a local server (127.0.0.1, started here) for a page, prints
    the event 62 map, and ends while another request still waits: the exit
    stops that transfer instead of waiting for it."""
    server_dir = os.path.join(work, "http_server")
    os.mkdir(server_dir)
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "online", "http_test_server.py")
    server = subprocess.Popen([sys.executable, script, "--dir", server_dir, "--lifetime", "120"])
    try:
        port_file = os.path.join(server_dir, "port")
        for _ in range(3000):
            if os.path.exists(port_file):
                break
            time.sleep(0.01)
        base = "http://127.0.0.1:" + read(port_file).strip()
        out = os.path.join(work, "http_out.txt")
        env = dict(os.environ, HTTP_TEST_URL=base)
        code, stdout, stderr = run(runner, ["-output", out, "-game", game], work, env)
        check(code == 0, "the http game exits with 0 (got %d; %s)" % (code, stderr))
        lines = read(out).splitlines()
        check(lines[:4] == ["0", "-1", "1", "2"], "request ids, -1 for ftp:// (got %r)" % lines[:4])
        maps = sorted(async_maps(lines), key=lambda m: m.get("id"))
        expected = [
            {"id": 0, "url": base + "/text", "result": "hello world", "http_status": 200, "status": 0},
            # No response was read: the status stays 200, and "status" says nothing came.
            {"id": 2, "url": "http://127.0.0.1:1/refused", "result": "", "http_status": 200, "status": -1},
        ]
        check([{k: v for k, v in m.items() if k != "response_headers"} for m in maps] == expected,
              "the event 62 maps of /text and of the refused port (got %r)" % maps)
        check(len(maps) == 2 and isinstance(maps[0].get("response_headers"), float),
              "the map names its response-header map (got %r)" % maps)
        check("yes" in lines, "the response header read through the map (got %r)" % lines)
        check("GET /hold?k=never" in read(os.path.join(server_dir, "requests.log")), "the waiting request was sent")
    finally:
        with open(os.path.join(server_dir, "stop"), "w") as f:
            f.write("x")
        try:
            server.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
def check_services(args, work):
    # Digests, base64, a virtual key and the purchase builtins while the store
    # loads; an achievement cache left in the save area is written back unchanged.
    game = build(args.build_image, args.data, "services", work)
    data = os.path.join(work, "services_data")
    save = os.path.join(data, "Services")
    os.makedirs(save)
    cache = bytes.fromhex("01000000730064000000020000006163680000004842")
    with open(os.path.join(save, "playerachievementcache.dat"), "wb") as f:
        f.write(cache)
    out = os.path.join(work, "services_out.txt")
    env = dict(os.environ, XDG_DATA_HOME=data)
    log = os.path.join(work, "services_log.txt")
    code, stdout, stderr = run(args.runner, ["-headless", "-output", out, "-debugoutput", log, "-game", game], work, env)
    check(code == 0, "the services game exits with 0 (got %s; %s)" % (code, stderr))
    expected = "900150983cd24fb0d6963f7d28e17f72\nhello\n1\n-2\n0\n0\n-1\n"
    check(read(out) == expected, "the services game's output (got %r)" % read(out))
    # The activation is answered at the next asynchronous pass; until then
    # the store is loading and a purchase request waits.
    check("BILLING: Request deferred, store isn't available right now\n" in read(log),
          "the purchase request waits while the store loads")
    check("BILLING(R): Error, product gems does not exist\n" in read(log),
          "an unknown product is logged")
    check(read_bytes(os.path.join(save, "playerachievementcache.dat")) == cache,
          "the achievement cache is written back byte for byte")


def check_extensions(args, work):
    """Extension packages and external_* builtins on a library built by the
    tests (copied into the game's folder as a .so, named .dll by the game)."""
    folder = os.path.join(work, "ext_game")
    os.makedirs(folder)
    game = build(args.build_image, args.data, "extensions", folder)
    noinit = build(args.build_image, args.data, "extensions_noinit", folder)
    shutil.copy(args.ext_lib, os.path.join(folder, "ext_test.so"))
    # The same library just outside the game's folder must never load.
    shutil.copy(args.ext_lib, os.path.join(work, "ext_test.so"))
    out, log, final = (os.path.join(work, name) for name in ("ext_out.txt", "ext_log.txt", "ext_final.txt"))
    env = dict(os.environ, EXT_TEST_LOG=final)
    code, stdout, stderr = run(args.runner, ["-output", out, "-debugoutput", log, "-game", game], work, env)
    check(code == 0, "the extensions game exits with 0 (got %s; %s)" % (code, stderr))
    refused = "LoadLibraryA failed with error code 126\n../ext_test.dll: not inside the game's folder\n"
    expected = refused * 2 + "init script\n5\nhello bob\n1\n0\n0\n7\ncreated\npairs\n"
    check(read(out) == expected, "the extensions game's output (got %r)" % read(out))
    check(read(final) == "final after 1 init\n", "the finaliser ran at game end (got %r)" % read(final))
    check(in_order(read(log), ["Process Chunk: EXTN", "PrepareGame()\n", "Extension_Prepare() \n",
                               "Code_Constant_Prepare() \n"]), "the packages are bound first")

    # -ext: calls do nothing, definitions still happen.
    out2 = os.path.join(work, "ext_out2.txt")
    code, stdout, stderr = run(args.runner, ["-ext", "-headless", "-output", out2, "-game", game], work, env)
    check(code == 0, "the extensions game with -ext exits with 0 (got %s; %s)" % (code, stderr))
    check(read(out2) == refused * 2 + "init script\n0\n0\n0\n0\n0\n0\ncreated\n",
          "every call gives 0 with -ext (got %r)" % read(out2))

    # A missing initialisation function ends the game before its first room.
    out3 = os.path.join(work, "ext_out3.txt")
    code, stdout, stderr = run(args.runner, ["-headless", "-output", out3, "-game", noinit], work)
    check(read(out3) == "ERROR!!! :: Could not locate initialization function absent_init\n",
          "the missing initialiser is a fatal error (got %r)" % read(out3))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--ext-lib")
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
        lists = build(args.build_image, args.data, "lists", work)
        views = build(args.build_image, args.data, "views", work)
        lists_runtime = build(args.build_image, args.data, "lists_runtime", work)
        objrt = build(args.build_image, args.data, "objrt", work)
        objrt_std = build(args.build_image, args.data, "objrt_std", work)
        jsnum = build(args.build_image, args.data, "jsnum", work)
        objrt_string = build(args.build_image, args.data, "objrt_string", work)
        objrt_json = build(args.build_image, args.data, "objrt_json", work)
        objrt_array = build(args.build_image, args.data, "objrt_array", work)
        objrt_chain = build(args.build_image, args.data, "objrt_chain", work)
        objrt_flag = build(args.build_image, args.data, "objrt_flag", work)
        objrt_faults = build(args.build_image, args.data, "objrt_faults", work)
        objrt_churn_short = build(args.build_image, args.data, "objrt_churn_short", work)
        objrt_churn_long = build(args.build_image, args.data, "objrt_churn_long", work)
        pending = build(args.build_image, args.data, "pending", work)
        bad_timelines = build(args.build_image, args.data, "bad_timelines", work)
        pairs = build(args.build_image, args.data, "pairs", work)
        locals_game = build(args.build_image, args.data, "locals", work)
        globals_game = build(args.build_image, args.data, "globals", work)
        deep = build(args.build_image, args.data, "deep", work)
        script_calls = build(args.build_image, args.data, "script_calls", work)
        script_calls_objrt = build(args.build_image, args.data, "script_calls_objrt", work)
        physics_game = build(args.build_image, args.data, "physics", work)
        profile = build(args.build_image, args.data, "profile", work)
        overflow = build(args.build_image, args.data, "overflow", work)
        fatal = build(args.build_image, args.data, "fatal", work)
        errorstack = build(args.build_image, args.data, "errorstack", work)
        badcode = build(args.build_image, args.data, "badcode", work)
        sprites = build(args.build_image, args.data, "sprites", work)
        http_game = build(args.build_image, args.data, "http", work)
        font_dir = os.path.join(work, "fonts")
        os.makedirs(font_dir)
        fonts = build(args.build_image, args.data, "fonts", font_dir)

        if args.ext_lib:
            check_extensions(args, work)
        check_surfaces(args.runner, build(args.build_image, args.data, "surfaces", work), work)
        check_targets(args.runner, build(args.build_image, args.data, "targets", work), work)
        check_skeleton(args.runner, build(args.build_image, args.data, "skeleton", work), work)
        check_skeleton_event(args.runner, build(args.build_image, args.data, "skeleton_event", work), work)
        check_skeleton_rig(args.runner, build(args.build_image, args.data, "skeleton_rig", work), work)
        check_action_drawing(args.runner, build(args.build_image, args.data, "actdraw", work), work)
        check_d3_drawing(args.runner, build(args.build_image, args.data, "d3draw", work), work)
        check_overlay(args, work)
        check_shaders(args.runner, build(args.build_image, args.data, "shaders", work), work)

        # A headless game that ends itself after its first room's code.
        log, out = os.path.join(work, "log.txt"), os.path.join(work, "out.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-debugoutput", log, "-output", out, "-game", hello], work)
        check(code == 0, "hello exits with 0 (got %s; %s)" % (code, stderr))
        check(stdout == "", "a headless run prints nothing (got %r)" % stdout)
        check(read(out) == "created\nroom code\n", "hello's output (got %r)" % read(out))
        check(in_order(read(log), START_UP), "hello's start-up lines in order")

        # Precise collisions answered from the sprites' masks in the image.
        out = os.path.join(work, "sprites_out.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out, "-game", sprites], work)
        check(code == 0, "the sprites game exits with 0 (got %d; %s)" % (code, stderr))
        check(read(out) == "0\n1\n0\n1\nroom code\n", "precise collisions of the sprites game (got %r)" % read(out))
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
        check(read(out2) == "created\nroom code\n", "the spaced game's output (got %r)" % read(out2))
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

        # A chunk the second pass cannot read ends the process with 1; the
        # log still says the load failed, after every start-up stage.
        log10 = os.path.join(work, "log10.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-debugoutput", log10, "-game", bad_timelines], work)
        check(code == 1, "an unreadable chunk exits with 1 (got %d; %s)" % (code, stderr))
        check(
            in_order(
                read(log10),
                [
                    "Splash!\n",
                    "Debug Init Remote Interface\n",
                    "VM Init\n",
                    "Do The Work\n",
                    "LoadGameData()\n",
                    "Process Chunk: TMLN   4\n",
                    "The data image " + bad_timelines + " is damaged: its TMLN chunk cannot be read\n",
                    "Failed to load the game\n",
                ],
            ),
            "the failed load's lines",
        )
        check("Run_Start" not in read(log10), "the unreadable game never starts")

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

        # Inherited step and draw handlers, and the owner they report,
        # follow object_set_parent between frames and within one.
        reparent = build(args.build_image, args.data, "reparent", work)
        out_reparent = os.path.join(work, "out_reparent.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out_reparent, "-game", reparent], work)
        check(code == 0, "the reparent game exits with 0 (got %s; %s)" % (code, stderr))
        expected = "a step 0\nb step 1\na draw\na step 0\n"
        check(read(out_reparent) == expected, "the reparent game's output (got %r)" % read(out_reparent))

        # Drag-and-drop actions: the parent's create event run by
        # action_inherited, motion with and without the relative flag, score
        # and lives with the no-more-lives event, timeline settings, a wrong
        # action_move text reported without stopping the game, and one step
        # of the motion the actions set.
        actions = build(args.build_image, args.data, "actions", work)
        out_actions = os.path.join(work, "out_actions.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out_actions, "-game", actions], work)
        check(code == 0, "the actions game exits with 0 (got %s; %s)" % (code, stderr))
        text = read(out_actions)
        expected_lines = ["base create", "100", "50", "105", "45", "0", "3", "-1", "15", "1", "1", "0", "1", "no more lives", "0",
                          "-1", "3", "0", "5", "1", "0", "0"]
        check(text.startswith("\n".join(expected_lines) + "\n"), "the actions game's trace (got %r)" % text)
        check("Wrong argument to action_move().\n" in text, "the wrong action_move text is reported")
        check(text.endswith("created\n108\n44\ngame end\n"), "the actions game's step and end (got %r)" % text)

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
        check_http(args.runner, http_game, work)
        check_services(args, work)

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
        # the device's transform stack takes a push, and a bad matrix type is
        # a fatal error with its text, after which nothing of that code runs.
        out10 = os.path.join(work, "out10.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out10, "-game", matrices], work)
        check(code == 1, "the matrices game ends on its fatal error and exits with 1 (got %d; %s)" % (code, stderr))
        check(
            in_order(
                read(out10),
                [
                    "{ { 1,0,0,0,0,1,0,0,0,0,1,0,10,20,30,1 },  }\n",
                    "{ { 2,0,0,0,0,2,0,0,0,0,2,0,2,0,0,1 },  }\n",
                    "1\n",
                    "1\n",
                    "FATAL ERROR in\n",
                    "Illegal matrix type\n",
                ],
            ),
            "the matrices game's output (got %r)" % read(out10),
        )
        check(read(out10).endswith("called from - matrix_get\n\n"), "nothing runs after the fatal error (got %r)" % read(out10))
        # A non-fatal error inside an event, reached through a builtin and a
        # script: the whole report goes to the log, the game goes on.
        report = build(args.build_image, args.data, "report", work)
        out_report = os.path.join(work, "out_report.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out_report, "-game", report], work)
        check(code == 0, "the report game exits with 0 (got %d; %s)" % (code, stderr))
        check(stdout == "", "a headless run with an error prints nothing (got %r)" % stdout)
        expected = (
            "ERROR!!! :: " + "#" * 92 + "\n"
            "ERROR in\naction number 1\nof Other Event: User Defined 0\nfor object o_main:\n\n\n"
            "Cannot apply sqrt to negative number.\n"
            "at helper\n" + "#" * 92 + "\n" + "-" * 92 + "\n"
            "called from - sqrt\n"
            "called from - event_user\n"
            "\n"
            "after\nroom code\n"
        )
        check(read(out_report) == expected, "the report game's whole report (got %r)" % read(out_report))

        # With the debug file beside the game the report gives the line of
        # the program text that was running.
        with open(os.path.join(args.data, "report.asm")) as f:
            line = 1 + [i for i, text in enumerate(f.read().split("\n")) if "call.i sqrt" in text][0]
        debug_game = os.path.join(work, "debug", "report.win")
        os.mkdir(os.path.dirname(debug_game))
        subprocess.run(
            [
                args.build_image,
                os.path.join(args.data, "report.json"),
                "-o",
                debug_game,
                "--debug-file",
                os.path.join(work, "debug", "report.qvdebug"),
            ],
            check=True,
            timeout=TIMEOUT,
        )
        out_report_line = os.path.join(work, "out_report_line.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out_report_line, "-game", debug_game], work)
        check(code == 0, "the report game with its debug file exits with 0 (got %d; %s)" % (code, stderr))
        check(
            in_order(
                read(out_report_line),
                [
                    "\nCannot apply sqrt to negative number.\n at helper (line %d) -     call.i sqrt, 1\n" % line,
                    "#" * 92 + "\n" + "-" * 92 + "\ncalled from - sqrt\ncalled from - event_user\n\n",
                    "after\nroom code\n",
                ],
            ),
            "the report names the running line (got %r)" % read(out_report_line),
        )

        # The object runtime's scope chain starts at the instance whose event runs.
        scope = build(args.build_image, args.data, "scope", work)
        out_scope = os.path.join(work, "out_scope.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out_scope, "-game", scope], work)
        check(code == 0, "the scope game exits with 0 (got %d; %s)" % (code, stderr))
        check(read(out_scope) == "kept\nroom code\n", "the scope game's output (got %r)" % read(out_scope))

        # Texts read as numbers: the decimal rule of real() and conv, the
        # ToNumber rule of the argument getters.
        numbers = build(args.build_image, args.data, "numbers", work)
        out_numbers = os.path.join(work, "out_numbers.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out_numbers, "-game", numbers], work)
        check(code == 0, "the numbers game exits with 0 (got %d; %s)" % (code, stderr))
        expected = (
            # real(): information nancy 0x1A inf -inf NaN 0x1p3 "  12.5e1xyz" -.5 1e +7.
            "0\n0\n0\n0\n0\n0\n0\n125\n-0.50\n1\n7\n"
            # conv to real: 0x1A infinity 2.5e1q
            "0\n0\n25\n"
            # string_repeat counts: 0x3 Infinity inf nan -0x2 0x1p1 " 2 "
            "ababab|\n|\n|\n|\n|\n|\nabab|\n"
            # abs: -0x10 (NaN) -Infinity inf (NaN)
            "NaN\ninf\nNaN\n"
        )
        check(read(out_numbers) == expected, "the numbers game's output (got %r)" % read(out_numbers))
        check_save_and_load(args, work)
        check_record_and_playback(args, work)
        check_sounds(args, work)
        check_oggaudio(args, work)
        check_throw_loop(args, work)
        check_buffersound(args, work)
        check_audioqueue(args, work)
        check_particles(args, work)
        # Instances whose objects get a new parent, are deleted, or are
        # changed while being deactivated: counts, and no read of a freed
        # instance (a sanitizer build reports one on standard error).
        out_lists = os.path.join(work, "out_lists.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out_lists, "-game", lists], work)
        check(code == 0, "the lists game exits with 0 (got %d; %s)" % (code, stderr))
        check("Sanitizer" not in stderr, "the lists game runs clean (%s)" % stderr)
        expected = "0\n1\n0\n" + "0\n0\n" + "1\n0\n" + "0\n0\n0\n"
        check(read(out_lists) == expected, "the lists game's output (got %r)" % read(out_lists))
        # The same with the object runtime on, so the collector runs every step.
        out_lists_runtime = os.path.join(work, "out_lists_runtime.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out_lists_runtime, "-game", lists_runtime], work)
        check(code == 0, "the lists game with the object runtime exits with 0 (got %d; %s)" % (code, stderr))
        check("Sanitizer" not in stderr, "the lists game with the object runtime runs clean (%s)" % stderr)
        check(read(out_lists_runtime) == expected, "the lists game's output with the object runtime (got %r)" % read(out_lists_runtime))

        # The object runtime's conversions behind the operators of a game
        # whose header switches it on.
        out_objrt = os.path.join(work, "out_objrt.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out_objrt, "-game", objrt], work)
        check(code == 0, "the object runtime game exits with 0 (got %d; %s)" % (code, stderr))
        check("Sanitizer" not in stderr, "the object runtime game runs clean (%s)" % stderr)
        check(read(out_objrt) == "a1\n1 == '1'\n'ab' < 'abc'\nx0.1\n",
              "the object runtime game's conversions (got %r)" % read(out_objrt))

        # The standard objects on the global object: "resource" keeps the
        # later of two sprites of one name, "tl" holds the builtins with their
        # registered argument counts and the globals as they were at the start;
        # a frozen object refuses a write, and push appends.
        out_objrt_std = os.path.join(work, "out_objrt_std.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out_objrt_std, "-game", objrt_std], work)
        check(code == 0, "the standard objects game exits with 0 (got %d; %s)" % (code, stderr))
        check(stdout == "", "a headless run prints nothing on standard output (got %r)" % stdout)
        check("Sanitizer" not in stderr, "the standard objects game runs clean (%s)" % stderr)
        check(read(out_objrt_std) == "1\nfunction\n-1\n1\n5\nundefined\n1\n0\n1\n2\n6\n",
              "the standard objects game's output (got %r)" % read(out_objrt_std))

        # Math, Boolean and Number as a game sees them: Math.random's first
        # draw follows the start-up seed 2101988 (15734 / 32767), and the
        # printf forms write three exponent digits.
        out_jsnum = os.path.join(work, "out_jsnum.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out_jsnum, "-game", jsnum], work)
        check(code == 0, "the numbers game exits with 0 (got %d; %s)" % (code, stderr))
        check("Sanitizer" not in stderr, "the numbers game runs clean (%s)" % stderr)
        check(read(out_jsnum) == "15734\n1.23456e+005\nff\n2\nfalse\n5.00\n31\n",
              "the numbers game's output (got %r)" % read(out_jsnum))

        # String routines as a game calls them on texts: positions count
        # UTF-16 units, case maps through the Unicode table, split, replace
        # and new String.
        out_objrt_string = os.path.join(work, "out_objrt_string.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out_objrt_string, "-game", objrt_string], work)
        check(code == 0, "the strings game exits with 0 (got %d; %s)" % (code, stderr))
        check("Sanitizer" not in stderr, "the strings game runs clean (%s)" % stderr)
        expected = "9\n56832\nH\u00c9LLO \U0001f600!\n4\na[bb]c\n4\n\u00e9l\n"
        check(read(out_objrt_string) == expected, "the strings game's output (got %r)" % read(out_objrt_string))

        # JSON, Date, parseInt and a caught SyntaxError as a game sees them.
        out_objrt_json = os.path.join(work, "out_objrt_json.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out_objrt_json, "-game", objrt_json], work)
        check(code == 0, "the JSON and Date game exits with 0 (got %d; %s)" % (code, stderr))
        check("Sanitizer" not in stderr, "the JSON and Date game runs clean (%s)" % stderr)
        check(read(out_objrt_json).splitlines() == [
            '{ "d": 0.100000 }', '{ "b": null }', "1969-12-31T23:59:59.999Z", "26",
            "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 8 of input"],
              "the JSON and Date game's output (got %r)" % read(out_objrt_json))

        # The header's bit switches the runtime on in the interpreter too:
        # accessors on instances, the arguments object in local slot 0 and
        # the ReferenceError of a store of an unset value.
        out_objrt_flag = os.path.join(work, "out_objrt_flag.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out_objrt_flag, "-game", objrt_flag], work)
        check(code == 0, "the object runtime flag game exits with 0 (got %d; %s)" % (code, stderr))
        check("Sanitizer" not in stderr, "the object runtime flag game runs clean (%s)" % stderr)
        check(read(out_objrt_flag).splitlines() == [
            "32", "2", "ReferenceError", "Attempting to set variable foo to an invalid value"],
              "the object runtime flag game's output (got %r)" % read(out_objrt_flag))

        # The null reference is null to Object.create and the conversions,
        # split("") cuts bytes, and an Array that holds itself ends its event
        # at a stack overflow while the game goes on.
        log_faults, out_faults = os.path.join(work, "log_objrt_faults.txt"), os.path.join(work, "out_objrt_faults.txt")
        code, stdout, stderr = run(
            args.runner, ["-headless", "-debugoutput", log_faults, "-output", out_faults, "-game", objrt_faults], work)
        check(code == 0, "the object runtime faults game exits with 0 (got %s; %s)" % (code, stderr))
        check("Sanitizer" not in stderr, "the object runtime faults game runs clean (%s)" % stderr)
        check(read(out_faults).splitlines() == ["object", "null", "0", "1", "4", "the game goes on"],
              "the object runtime faults game's output (got %r)" % read(out_faults))
        check("Stack overflow...\nobj_create\n" in read(log_faults), "the cyclic join's overflow box names the event")
        check("ERROR!!!" not in read(out_faults) + read(log_faults), "the cyclic join's overflow is no runtime error")

        # 600 objects made and dropped every step: a minute of game time (1800
        # steps at 30 a second) needs no more memory than 300 steps, where
        # without the collector it would grow by hundreds of megabytes.
        peaks = {}
        for name, image, steps in (("short", objrt_churn_short, 300), ("long", objrt_churn_long, 1800)):
            out_churn = os.path.join(work, "out_objrt_churn_%s.txt" % name)
            code, peak, stderr = run_peak(args.runner, ["-headless", "-output", out_churn, "-game", image], work)
            check(code == 0, "the %s churn game exits with 0 (got %s; %s)" % (name, code, stderr))
            check("Sanitizer" not in stderr, "the %s churn game runs clean (%s)" % (name, stderr))
            check(read(out_churn) == "%d\n" % steps, "the %s churn game's steps (got %r)" % (name, read(out_churn)))
            peaks[name] = peak
        if "short" in peaks and "long" in peaks and peaks["short"] and peaks["long"]:
            check(peaks["long"] - peaks["short"] < 16 * 1024 * 1024,
                  "the churn game's memory stays flat (peak %d bytes after 300 steps, %d after 1800)" %
                  (peaks["short"], peaks["long"]))

        # The Array routines as a game calls them: sort by text and by a
        # script comparison, push, indexOf, slice, reduce, join around a
        # hole and map.
        out_objrt_array = os.path.join(work, "out_objrt_array.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out_objrt_array, "-game", objrt_array], work)
        check(code == 0, "the arrays game exits with 0 (got %d; %s)" % (code, stderr))
        check("Sanitizer" not in stderr, "the arrays game runs clean (%s)" % stderr)
        check(read(out_objrt_array) == "1,10,100,25,9\n1-9-10-25-100\n6\n3\n9,10\n152\n1,3\n1,10,12,28,104,12\n"
              "2,10,11,26,101,8\n",
              "the arrays game's output (got %r)" % read(out_objrt_array))

        # Reads through a two-level prototype chain as each level takes its
        # own value (1, then mid's 20, then top's 300), a new object's
        # property read back and pushes onto a kept Array, over three steps
        # with the collector running between them.
        out_objrt_chain = os.path.join(work, "out_objrt_chain.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out_objrt_chain, "-game", objrt_chain], work)
        check(code == 0, "the prototype chain game exits with 0 (got %s; %s)" % (code, stderr))
        check("Sanitizer" not in stderr, "the prototype chain game runs clean (%s)" % stderr)
        check(read(out_objrt_chain) == "1\n0\n1\n20\n1\n2\n300\n2\n3\n3\n",
              "the prototype chain game's output (got %r)" % read(out_objrt_chain))

        # A game drawn in an offscreen window: each frame runs the pre-draw,
        # draw begin, draw, draw end, post-draw and the three GUI events in
        # that order, and the view follows the
        # instance once it comes within 32 pixels of the view's right edge
        # (x = 300 puts the view at 300 + 32 - 320 = 12). The eleventh step
        # ends the game before its frame is drawn.
        out_views = os.path.join(work, "out_views.txt")
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen")
        code, stdout, stderr = run(args.runner, ["-output", out_views, "-game", views], work, env)
        check(code == 0, "the views game exits with 0 (got %d; %s)" % (code, stderr))
        check("Sanitizer" not in stderr, "the views game runs clean (%s)" % stderr)
        expected = ["197121", "-1", "1193046"]
        for xview in [0, 0, 0, 0, 12, 52, 92, 132, 172, 212]:
            expected += ["pre", "begin", str(xview), "end", "post", "guibegin", "gui", "guiend"]
        check(read(out_views).splitlines() == expected, "the views game's output (got %r)" % read(out_views))

        # Collision pairs naming an object deleted before the pairs were
        # rebuilt (by object_set_parent, then by game_restart) are passed over.
        out_pairs = os.path.join(work, "out_pairs.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out_pairs, "-game", pairs], work)
        check(code == 0, "the pairs game exits with 0 (got %d; %s)" % (code, stderr))
        check(read(out_pairs) == "deleted\ndone\n", "the pairs game's output (got %r)" % read(out_pairs))

        # with (object) over instances activated earlier in the same step:
        # only that object's own, in the order they were activated.
        out_pending = os.path.join(work, "out_pending.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out_pending, "-game", pending], work)
        check(code == 0, "the pending game exits with 0 (got %d; %s)" % (code, stderr))
        expected = "1\n100002\n100003\n3\n"
        check(read(out_pending) == expected, "the pending game's output (got %r)" % read(out_pending))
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
        out_deep = os.path.join(work, "deep.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out_deep, "-game", deep], work)
        check(code == 0, "the deep game exits with 0 (got %s; %s)" % (code, stderr))
        check(read(out_deep) == "1001000\nroom code\n", "the deep game's output (got %r)" % read(out_deep))

        # Script calls' arguments, counts, missing returns and deep recursion,
        # without and with the object runtime (which also throws two calls
        # deep and catches the value in the event).
        calls_expected = "0\n5\n4\nc\n14\n12\n0\nbelow\n5050\n200010000\n"
        for game, expected in ((script_calls, calls_expected), (script_calls_objrt, "30\n" + calls_expected)):
            out_calls = os.path.join(work, "calls.txt")
            if os.path.exists(out_calls):
                os.remove(out_calls)
            code, stdout, stderr = run(args.runner, ["-headless", "-output", out_calls, "-game", game], work)
            check(code == 0, "the script calls game %s exits with 0 (got %s; %s)" % (game, code, stderr))
            check(read(out_calls) == expected, "the script calls game %s's output (got %r)" % (game, read(out_calls)))

        # A ball falls in a room's physics world onto a static floor: its
        # speed after one step follows the room's whole-number gravity, it
        # meets the floor in one collision event with one contact point and
        # rests on it.
        out_physics = os.path.join(work, "physics.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out_physics, "-game", physics_game], work)
        check(code == 0, "the physics game exits with 0 (got %s; %s)" % (code, stderr))
        check(
            read(out_physics) == "2.99\nhit 1\n100\n192\n0\n", "the physics game's output (got %r)" % read(out_physics)
        )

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
        log_overflow, out_overflow = os.path.join(work, "log_overflow.txt"), os.path.join(work, "out_overflow.txt")
        code, stdout, stderr = run(
            args.runner, ["-headless", "-debugoutput", log_overflow, "-output", out_overflow, "-game", overflow], work
        )
        check(code == 0, "the overflow game exits with 0 (got %s; %s)" % (code, stderr))
        check(read(out_overflow) == "before\nroom code\n", "the overflow game's output (got %r)" % read(out_overflow))
        check("Stack overflow...\nrunaway\n" in read(log_overflow), "the overflow box names the running code")
        check("ERROR!!!" not in read(out_overflow) + read(log_overflow), "a stack overflow is no runtime error")

        # After a fatal runtime error nothing more of the failing code runs.
        log_fatal, out_fatal = os.path.join(work, "log_fatal.txt"), os.path.join(work, "out_fatal.txt")
        code, stdout, stderr = run(
            args.runner, ["-headless", "-debugoutput", log_fatal, "-output", out_fatal, "-game", fatal], work
        )
        check(code == 1, "the fatal game exits with 1 (got %s; %s)" % (code, stderr))
        text = read(out_fatal)
        check(text.startswith("before\nERROR!!! :: "), "the fatal game reports its error (got %r)" % text)
        check("invalid date conversion" in text, "the fatal game's error text (got %r)" % text)
        for line in ("after the error", "after the script", "room code"):
            check(line not in text, "nothing runs after the fatal error: %r (got %r)" % (line, text))

        # A runtime error two script calls deep, with strings and an array on
        # every level's stack, ends the game; a sanitizer build finds nothing
        # of those stacks left at exit.
        out_errorstack = os.path.join(work, "out_errorstack.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out_errorstack, "-game", errorstack], work)
        check(code not in (0, None), "the error stack game ends on its error (got %s; %s)" % (code, stderr))
        check("Sanitizer" not in stderr, "the error stack game runs clean (%s)" % stderr)
        text = read(out_errorstack)
        check("DoAdd :: Execution Error\nat inner\n" in text, "the error stack game's error (got %r)" % text)
        for line in ("after the error", "after the inner call", "after the call", "room code"):
            check(line not in text, "nothing runs after the error stack game's error: %r (got %r)" % (line, text))

        # Bytecode that could read past its code is refused when the image loads.
        log_badcode, out_badcode = os.path.join(work, "log_badcode.txt"), os.path.join(work, "out_badcode.txt")
        code, stdout, stderr = run(
            args.runner, ["-headless", "-debugoutput", log_badcode, "-output", out_badcode, "-game", badcode], work
        )
        check(code == 1, "the game with bad bytecode exits with 1 (got %s; %s)" % (code, stderr))
        check(
            "Bytecode of o_main_create refused: instruction at 0x00000018 lacks its operand\n" in read(log_badcode),
            "the refused code is named with its reason",
        )
        check("Run_Start" not in read(log_badcode), "a refused image never starts")
        check("never" not in read(out_badcode), "no code of a refused image runs")
        check_bgsprites(args.runner, args.build_image, args.data, work)

        # Fonts: a FONT chunk font of 7-pixel cells measured with '#' breaks,
        # the escaped '#' and wrapping; a TrueType face added from the game's
        # folder, measured and deleted; deleting it twice is reported.
        face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
        check(os.path.exists(face), "DejaVu Sans is installed (fonts-dejavu-core)")
        if os.path.exists(face):
            shutil.copy(face, font_dir)
        out11 = os.path.join(work, "fonts_out.txt")
        code, stdout, stderr = run(args.runner, ["-headless", "-output", out11, "-game", fonts], font_dir)
        check(code == 0, "the fonts game exits with 0 (got %d; %s)" % (code, stderr))
        lines = read(out11).splitlines()
        shown = [line for line in lines if not line.startswith(("#", "-", "ERROR", "action", "of ", "for ", "at ", "called from")) and line]
        check(
            shown[:11] == ["fnt_grid", "Grid Sans", "9", "32", "0", "42", "16", "14", "18", "14", "1"],
            "the FONT chunk font's names and measures (got %r)" % shown[:11],
        )
        check(shown[11:13] == ["DejaVuSans.ttf", "127"], "the added font's name and last (got %r)" % shown[11:13])
        check(
            len(shown) >= 15 and shown[13].isdigit() and int(shown[13]) > 0 and shown[14].isdigit(),
            "the added font measures text (got %r)" % shown[13:15],
        )
        check(shown[15:20] == ["1", "<undefined>", "24", "Trying to delete non-existing font.", "0"],
              "deleting the added font (got %r)" % shown[15:20])
        # draw_text into a surface: the cell of 'a' (the picture's top-left
        # 8 x 8, opaque white) lands at the text's position, nothing beyond.
        _, _, rows = decode_png(read_bytes(os.path.join(args.data, "..", "images", "font.png")))[:3]
        inside = rows[3][3 * 4:3 * 4 + 4]
        want = str(inside[0] | inside[1] << 8 | inside[2] << 16) if inside[3] == 255 else None
        check(want is not None and shown[20:] == [want, "0"],
              "text drawn into a surface shows the font's pixels (got %r)" % shown[20:])
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all end-to-end checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
