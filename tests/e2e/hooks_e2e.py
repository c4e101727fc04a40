#!/usr/bin/env python3
"""Runs the runner executable on games that reach the features living behind
hooks between the libraries: the application surface and view surfaces of
the draw pass, draw_getpixel through a view, surface_reset_target inside the
GUI events, streamed sounds beside the data image, fonts made from sprites
and action_snapshot. Each game is an ObjectGame of gamegen.py, built with
build-image and run headless under SDL's offscreen driver; what it prints
and the pictures it saves are checked against values worked out by hand in
each check's comment."""

import argparse
import os
import shutil
import struct
import sys
import tempfile
import zlib

from gamegen import TIMEOUT, Call, Glob, ObjectGame, Self, build, run
from run_e2e import decode_png

# The application surface's id while there is none, 0xFEEEDEAD as a signed 32-bit value.
NO_SURFACE = 0xFEEEDEAD - (1 << 32)
failures = []
checks = 0


def check(condition, what):
    global checks
    checks += 1
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def run_game(args, game, work, env=None, headless=True):
    """Builds and runs the game; answers its printed lines and its save folder."""
    image = build(game.write(work), os.path.join(work, game.name + ".win"), args.build_image)
    save = os.path.join(work, game.name + "_data")
    run_env = dict(os.environ, SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS="null", XDG_DATA_HOME=save)
    run_env.update(env or {})
    code, out, log, stderr = run(args.runner, image, work, os.path.join(work, game.name + "_out.txt"),
                                 os.path.join(work, game.name + "_log.txt"), run_env, headless)
    if code is None:
        check(False, "the %s game ends within %d s" % (game.name, TIMEOUT))
        return [], save, ""
    check(code == 0, "the %s game exits with 0 (got %d; %s)" % (game.name, code, stderr))
    check("Sanitizer" not in stderr, "the %s game runs clean (%s)" % (game.name, stderr))
    return out.splitlines(), save, log


def read_png(path):
    try:
        with open(path, "rb") as f:
            return decode_png(f.read())
    except OSError:
        return None


def pixel(png, x, y):
    return tuple(png[2][y][x * 4:x * 4 + 4])


def box_of(png, colour):
    """The smallest (left, top, right, bottom) holding every pixel of the colour (RGB), None when none."""
    xs, ys = [], []
    for y in range(png[1]):
        row = png[2][y]
        for x in range(png[0]):
            if tuple(row[x * 4:x * 4 + 3]) == colour:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


BLUE, GREEN, RED = 0xFF0000, 0x00FF00, 0x0000FF


def check_application_surface(args, work):
    # Window 200 x 100 with keep-aspect (info flag 0x10); room 100 x 100 in
    # green; the draw event fills room (0, 0)-(9, 9) blue. The GUI event runs
    # after the application surface went to the window:
    # frame 1: the surface exists at the back buffer's size 200 x 100 and
    #   holds the room stretched twice as wide: (5, 5) blue, (50, 50) green;
    #   the window shows it whole (ratios equal): the blue box (0..19, 0..9).
    #   surface_resize(application_surface, 100, 100) answers 1 and changes
    #   the size only at the next frame.
    # frame 2: 100 x 100; keep aspect draws it 100 wide at x = (200 - 100) / 2
    #   = 50, full height: blue box (50..59, 0..9), green (50..149, 0..99),
    #   nothing green left of x 50. application_surface_enable(false).
    # frame 3: no application surface (0xFEEEDEAD), enabled answers 0, and
    #   the room goes straight to the back buffer through a viewport of its
    #   size: blue box (0..19, 0..9) again.
    game = ObjectGame("appsurf", (200, 100), (100, 100), colour=GREEN)
    game.header["info_flags"] = 0x12
    game.on("draw").do("draw_set_colour", BLUE).do("draw_rectangle", 0, 0, 9, 9, False)
    app = Self("application_surface")

    def frame1(c):
        c.show("string", Call("surface_exists", app)).show("string", Call("application_surface_is_enabled"))
        c.show("string", Call("surface_get_width", app)).show("string", Call("surface_get_height", app))
        c.show("string", Call("surface_getpixel", app, 5, 5)).show("string", Call("surface_getpixel", app, 50, 50))
        c.show("string", Call("surface_resize", app, 100, 100)).show("string", Call("surface_get_width", app))
        c.do("screen_save", "stretched.png")

    def frame2(c):
        c.show("string", Call("surface_get_width", app)).show("string", Call("surface_get_height", app))
        c.show("string", Call("surface_getpixel", app, 5, 5)).show("string", Call("surface_getpixel", app, 50, 50))
        c.do("screen_save", "letterbox.png").do("application_surface_enable", False)

    def frame3(c):
        c.show("string", app).show("string", Call("application_surface_is_enabled")).do("screen_save", "direct.png").do("game_end")

    game.on("gui").at_frame(1, frame1).at_frame(2, frame2).at_frame(3, frame3)
    lines, save, log = run_game(args, game, work)
    want = ["1", "1", "200", "100", str(BLUE), str(GREEN), "1", "200",
            "100", "100", str(BLUE), str(GREEN),
            str(NO_SURFACE), "0"]
    check(lines == want, "the application surface's answers (got %r, want %r)" % (lines, want))
    shots = {}
    for name in ("stretched", "letterbox", "direct"):
        shots[name] = read_png(os.path.join(save, "Appsurf", name + ".png"))
        check(shots[name] is not None and shots[name][:2] == (200, 100), "screen_save wrote %s.png" % name)
    if all(shots.values()):
        check(box_of(shots["stretched"], (0, 0, 255)) == (0, 0, 19, 9),
              "the 200 x 100 surface fills the window (blue at %r)" % (box_of(shots["stretched"], (0, 0, 255)),))
        check(box_of(shots["letterbox"], (0, 0, 255)) == (50, 0, 59, 9) and
              box_of(shots["letterbox"], (0, 255, 0)) == (50, 0, 149, 99),
              "the 100 x 100 surface is letterboxed at x 50 (blue at %r, green at %r)" %
              (box_of(shots["letterbox"], (0, 0, 255)), box_of(shots["letterbox"], (0, 255, 0))))
        check(box_of(shots["direct"], (0, 0, 255)) == (0, 0, 19, 9),
              "without the surface the room is drawn into the back buffer (blue at %r)" %
              (box_of(shots["direct"], (0, 0, 255)),))


def check_views(args, work):
    # Window and room 640 x 480, grey. View 0 shows room (100, 50, 320, 240)
    # in the port (0, 0, 640, 480), twice as large; view 1 shows room
    # (0, 0, 40, 40) in the port (600, 440, 40, 40) but names a 40 x 40
    # surface. The draw event fills room (110..119, 60..69) red and room
    # (0..39, 0..39) blue. Through view 0, room (112, 62) lies at port
    # ((112 - 100) x 2, (62 - 50) x 2) = (24, 24): red, as draw_getpixel
    # reads it; draw_getpixel_ext adds alpha 255: 0xFF0000FF. View 1 draws
    # into its surface, so the surface is blue and the window has no blue;
    # the red block covers window (20..39, 20..39).
    grey = 0x808080
    views = [{"visible": True, "view": [100, 50, 320, 240], "port": [0, 0, 640, 480]},
             {"visible": True, "view": [0, 0, 40, 40], "port": [600, 440, 40, 40]}]
    game = ObjectGame("views", (640, 480), (640, 480), colour=grey, views_enabled=True, views=views)
    game.on("create").assign("s", Call("surface_create", 40, 40)).set_var("view_surface_id", 1, Glob("s"))
    draw = game.on("draw")
    draw.do("draw_set_colour", RED).do("draw_rectangle", 110, 60, 119, 69, False)
    draw.do("draw_set_colour", BLUE).do("draw_rectangle", 0, 0, 39, 39, False)
    draw.at_frame(1, lambda c: c.when(Self("view_current"), 0, lambda d: d.show("string", Call("draw_getpixel", 112, 62)).show("string", 
        Call("draw_getpixel_ext", 112, 62))))
    game.on("gui").at_frame(1, lambda c: c.show("string", Call("surface_getpixel", Glob("s"), 20, 20)).do(
        "screen_save", "views.png").do("game_end"))
    lines, save, _ = run_game(args, game, work)
    check(lines == [str(RED), str(0xFF0000FF), str(BLUE)],
          "draw_getpixel through view 0 and the view surface's pixel (got %r)" % lines)
    png = read_png(os.path.join(save, "Views", "views.png"))
    check(png is not None and png[:2] == (640, 480), "screen_save wrote views.png")
    if png is not None:
        check(box_of(png, (255, 0, 0)) == (20, 20, 39, 39), "view 0's red block (at %r)" % (box_of(png, (255, 0, 0)),))
        check(box_of(png, (0, 0, 255)) is None, "view 1 drew into its surface, not its port (blue at %r)" %
              (box_of(png, (0, 0, 255)),))


def check_unbalanced_stack(args, work):
    # A draw event of frame 1 sets a surface as the target and never resets
    # it: the pass reports the unbalanced stack and ends that frame before the
    # GUI events; frame 2 is balanced, draws its GUI and ends the game.
    game = ObjectGame("unbalanced", (64, 48), (64, 48))
    game.on("create").assign("s", Call("surface_create", 8, 8))
    game.on("draw").at_frame(1, lambda c: c.do("surface_set_target", Glob("s")))
    gui = game.on("gui")
    gui.do("show_debug_message", Call("string", Glob("f")))
    gui.at_frame(2, lambda c: c.do("game_end"))
    lines, _, _ = run_game(args, game, work)
    error = "ERROR!!! :: Unbalanced surface stack. You MUST use surface_reset_target() for each set."
    check(lines == [error, "2"], "one report for the unbalanced frame and no GUI pass in it (got %r)" % lines)


def check_gui_reset_target(args, work):
    # Window 640 x 480 with a GUI layer of 320 x 240: GUI coordinates are
    # doubled. A set/reset pair of targets inside the GUI event must leave
    # the GUI projection in place, so the fill of GUI (150..154, 150..154)
    # covers window (300..309, 300..309).
    game = ObjectGame("guireset", (640, 480), (640, 480), colour=0)
    game.on("create").assign("s", Call("surface_create", 16, 16))
    gui = game.on("gui")
    gui.do("display_set_gui_size", 320, 240)
    gui.do("surface_set_target", Glob("s")).do("surface_reset_target")
    gui.do("draw_set_colour", RED).do("draw_rectangle", 150, 150, 154, 154, False)
    gui.at_frame(1, lambda c: c.do("screen_save", "gui.png").do("game_end"))
    lines, save, _ = run_game(args, game, work)
    png = read_png(os.path.join(save, "Guireset", "gui.png"))
    check(png is not None and png[:2] == (640, 480), "screen_save wrote gui.png")
    if png is not None:
        check(box_of(png, (255, 0, 0)) == (300, 300, 309, 309),
              "the GUI fill after a target reset is scaled (at %r)" % (box_of(png, (255, 0, 0)),))


def write_png(path, width, height, colour_of):
    """An 8-bit RGBA PNG whose pixel (x, y) is colour_of(x, y) (r, g, b, a)."""
    raw = b"".join(b"\0" + b"".join(bytes(colour_of(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def check_streamed_sound(args, work):
    # A sound of kind 1 is streamed from the file its record names, one.ogg
    # beside the image (tests/audio/data/mono.ogg: 100,000 frames at 44,100
    # Hz, 2.27 s). Its length reads from the file, and a third of a second
    # (10 frames at 30 per second) after audio_play_sound it still plays.
    shutil.copyfile(os.path.join(args.audio_data, "mono.ogg"), os.path.join(work, "one.ogg"))
    game = ObjectGame("streamed", (32, 32), (32, 32))
    game.extra = {"options": {"new_audio": True},
                  "sounds": [{"name": "one", "kind": 1, "extension": ".ogg", "file": "one.ogg"}]}
    step = game.on("step")
    step.at_frame(1, lambda c: c.assign("v", Call("audio_play_sound", 0, 1, False)).show("string", Call("audio_sound_length", 0)))
    step.at_frame(11, lambda c: c.show("string", Call("audio_is_playing", Glob("v"))).do("game_end"))
    lines, _, log = run_game(args, game, work)
    check(lines == ["2.27", "1"], "the streamed sound's length and that it plays (got %r)" % lines)
    check("could not find audio file" not in log and "can't find file" not in log,
          "the streamed sound's file is found (log: %r)" % log[-300:])


def check_sprite_fonts(args, work):
    # glyphs.png is a strip of two 4 x 8 frames, red then blue. The image's
    # sprite and the same picture loaded by sprite_add become fonts:
    # - font_add_sprite(spr, 65 'A', monospaced, separation 0): "AB" at
    #   (10, 10) draws red (10..13, 10..17) and blue (14..17, 10..17);
    # - font_add_sprite(spr, 65, proportional, 3): each glyph's advance is
    #   3 + its page entry's width 4, so "AB" at (10, 20) puts blue at 17..20;
    # - font_add_sprite_ext(added, "CD", monospaced, 1): "DC" at (30, 10)
    #   draws blue (30..33) then red from 30 + 4 + 1 = 35 (35..38).
    # The image's own font (index 0) holds the character table, so the new
    # fonts are 1, 2, 3; both replace forms answer 1.
    write_png(os.path.join(work, "glyphs.png"), 8, 8, lambda x, y: (255, 0, 0, 255) if x < 4 else (0, 0, 255, 255))
    game = ObjectGame("spritefonts", (64, 32), (64, 32), colour=0)
    game.extra = {"sprites": [{"name": "spr", "png": "glyphs.png", "frames": 2}],
                  "fonts": [{"name": "fnt", "png": "glyphs.png", "glyphs": [{"char": "A", "x": 0, "y": 0, "w": 4,
                                                                            "h": 8}]}]}
    create = game.on("create")
    create.assign("added", Call("sprite_add", "glyphs.png", 2, False, False, 0, 0))
    create.assign("f1", Call("font_add_sprite", 0, 65, False, 0)).assign("f3", Call("font_add_sprite", 0, 65, True, 3))
    create.assign("f2", Call("font_add_sprite_ext", Glob("added"), "CD", False, 1))
    create.show("string", Glob("f1")).show("string", Glob("f3")).show("string", Glob("f2"))
    # Text blends its glyphs with the draw colour: white keeps them as drawn.
    draw = game.on("draw").do("draw_set_colour", 0xFFFFFF)
    draw.do("draw_set_font", Glob("f1")).do("draw_text", 10, 10, "AB")
    draw.do("draw_set_font", Glob("f3")).do("draw_text", 10, 20, "AB")
    draw.do("draw_set_font", Glob("f2")).do("draw_text", 30, 10, "DC")

    def frame1(c):
        c.do("screen_save", "fonts.png")
        c.show("string", Call("font_replace_sprite", Glob("f1"), Glob("added"), 65, False, 0))
        c.show("string", Call("font_replace_sprite_ext", Glob("f2"), 0, "XY", True, 0)).do("game_end")
    game.on("gui").at_frame(1, frame1)
    lines, save, _ = run_game(args, game, work)
    check(lines == ["1", "2", "3", "1", "1"], "the sprite fonts made and replaced (got %r)" % lines)
    png = read_png(os.path.join(save, "Spritefonts", "fonts.png"))
    check(png is not None and png[:2] == (64, 32), "screen_save wrote fonts.png")
    if png is None:
        return
    red = [(x, y) for y in range(32) for x in range(64) if pixel(png, x, y)[:3] == (255, 0, 0)]
    blue = [(x, y) for y in range(32) for x in range(64) if pixel(png, x, y)[:3] == (0, 0, 255)]
    want_red = {(x, y) for y in range(10, 18) for x in range(10, 14)} | \
        {(x, y) for y in range(20, 28) for x in range(10, 14)} | {(x, y) for y in range(10, 18) for x in range(35, 39)}
    want_blue = {(x, y) for y in range(10, 18) for x in range(14, 18)} | \
        {(x, y) for y in range(20, 28) for x in range(17, 21)} | {(x, y) for y in range(10, 18) for x in range(30, 34)}
    check(set(red) == want_red, "the red glyphs land where worked out (%d pixels, box %r)" %
          (len(red), box_of(png, (255, 0, 0))))
    check(set(blue) == want_blue, "the blue glyphs land where worked out (%d pixels, box %r)" %
          (len(blue), box_of(png, (0, 0, 255))))


def check_snapshot_and_dialogs(args, work):
    # action_snapshot saves the whole 48 x 24 back buffer: the room's red
    # with the draw event's green block at (4..7, 2..5). An asynchronous
    # dialog takes the window out of full screen before it shows.
    game = ObjectGame("snapshot", (48, 24), (48, 24), colour=RED)
    game.on("draw").do("draw_set_colour", GREEN).do("draw_rectangle", 4, 2, 7, 5, False)

    def frame1(c):
        c.do("action_snapshot", "snap.png")
        c.do("window_set_fullscreen", True).show("string", Call("window_get_fullscreen"))
        c.do("show_message_async", "hello").show("string", Call("window_get_fullscreen")).do("game_end")
    game.on("gui").at_frame(1, frame1)
    lines, save, _ = run_game(args, game, work)
    check(lines == ["1", "0"], "full screen, then left for the dialog (got %r)" % lines)
    png = read_png(os.path.join(save, "Snapshot", "snap.png"))
    check(png is not None and png[:2] == (48, 24), "action_snapshot wrote the 48 x 24 back buffer")
    if png is not None:
        check(box_of(png, (0, 255, 0)) == (4, 2, 7, 5) and pixel(png, 20, 20)[:3] == (255, 0, 0),
              "the snapshot holds the frame (green at %r, (20, 20) %r)" % (box_of(png, (0, 255, 0)),
                                                                         pixel(png, 20, 20)))


def check_resource_textures(args, work):
    # background_get_texture and font_get_texture of resources of the image
    # answer their texture-page entries, which are no texture slots: the
    # queries report nothing and texture_get_width of them answers 1, as for
    # sprite_get_texture. A missing background is still reported.
    write_png(os.path.join(work, "tex.png"), 8, 8, lambda x, y: (255, 255, 255, 255))
    game = ObjectGame("restex", (32, 32), (32, 32))
    game.extra = {"backgrounds": [{"name": "bg", "png": "tex.png"}],
                  "fonts": [{"name": "fnt", "png": "tex.png", "glyphs": [{"char": "A", "x": 0, "y": 0, "w": 4,
                                                                            "h": 8}]}]}
    step = game.on("step")
    step.at_frame(1, lambda c: c.show("string", Call("texture_get_width", Call("background_get_texture", 0))).show("string", 
        Call("texture_get_width", Call("font_get_texture", 0))).do("background_get_texture", 5).do("game_end"))
    lines, _, _ = run_game(args, game, work)
    missing = [l for l in lines if "Trying to get texture from non-existing background." in l]
    check(lines[:2] == ["1", "1"] and len(missing) == 1 and not any("font" in l for l in lines),
          "the resources' texture values, and one report for the missing background (got %r)" % lines)


def check_pause_when_inactive(args, work):
    # A game with pause-while-inactive under a driver that sends no focus
    # events (the offscreen one) runs: its window counts as active.
    game = ObjectGame("inactive", (32, 32), (32, 32))
    game.extra = {"options": {"pause_when_inactive": True}}
    game.on("step").at_frame(3, lambda c: c.show("string", Glob("f")).do("game_end"))
    lines, _, _ = run_game(args, game, work)
    check(lines == ["3"], "the game steps while no other window is active (got %r)" % lines)


def check_splash(args, work):
    # Without -headless a splash.png beside the game is shown before the
    # first room: its texture is made, drawn over the window and freed; the
    # game then runs and draws its room as usual.
    folder = os.path.join(work, "splash")
    os.makedirs(folder, exist_ok=True)
    write_png(os.path.join(folder, "splash.png"), 16, 8, lambda x, y: (255, 255, 0, 255))
    game = ObjectGame("splash", (40, 20), (40, 20), colour=BLUE)
    game.on("gui").at_frame(1, lambda c: c.show("string", Call("draw_getpixel", 20, 10)).do("game_end"))
    lines, _, log = run_game(args, game, folder, headless=False)
    check(lines == [str(BLUE)], "the game runs after its splash (got %r)" % lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--audio-data", required=True)
    parser.add_argument("--only", help="run the checks whose name contains this")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="hooks_e2e_")
    try:
        for name, run in sorted(globals().items()):
            if name.startswith("check_") and name != "check" and (args.only is None or args.only in name):
                before = len(failures)
                run(args, work)
                print("%s: %s" % (name, "ok" if len(failures) == before else "FAILED"))
    finally:
        if failures:
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (checks - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
