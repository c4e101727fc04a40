#!/usr/bin/env python3
"""Plays the tracker game in a real window on an X server of its own (Xvfb),
driving it from outside with xdotool as a player would: pieces, hearts, item
boxes and grid cells clicked with the left, right and middle buttons, the
wheel over the grid and away from it, F1 and F2 answered through the
scripted dialog driver, and closing the window.

The board is followed by a model of the game's rules kept here. After every
click the window's pixels at the piece's centre must show the frame the
model expects (the colours are those of game/art/draw_art.py, sampled away
from the labels so that font rendering cannot matter), and the backup file
must hold the model's numbers line by line, written a second after the last
change and at the game's end, never by the quest and mix buttons.

Without a display the executable and ./run must end with a one-line message
naming what is missing."""

import argparse
import colorsys
import ctypes
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_e2e import close_window, find_window, start_xvfb, xdotool  # noqa: E402

SKIP = 77
WAIT = 30
CAPTION = "Xelprax 4: Tracker"
BACKUP = "xpkvbackup.xps"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)
    return condition


# ---- The board's model ----------------------------------------------------

ITEM_TYPES = [3, 9, 6, 5, 8, 4, 2, 0, 1, 7, 3, 9, 6, 5, 8, 4, 2, 0, 1, 7]
ICON_FRAMES = 33


class Board:
    def __init__(self):
        self.ow = [0] * 128
        self.tri = [0] * 16
        self.heart = [0] * 24
        self.item = [0] * 20
        self.quest = 0
        self.mixed = 0

    def copy(self):
        other = Board()
        other.ow, other.tri, other.heart, other.item = self.ow[:], self.tri[:], self.heart[:], self.item[:]
        other.quest, other.mixed = self.quest, self.mixed
        return other

    def backup(self):
        """The file as the game writes it: each value in "%g " form and a CRLF."""
        values = self.ow + self.tri + self.heart + self.item
        return b"".join(("%g \r\n" % v).encode() for v in values)


def piece_pos(n):
    return (32 * n, 0) if n < 8 else (512 + 32 * (n - 8), 0)


def heart_pos(n):
    if n < 8:
        return (3 + 32 * n, 34)
    if n < 16:
        return (515 + 32 * (n - 8), 34)
    if n < 20:
        return (67 + 32 * (n - 16), 62)
    return (579 + 32 * (n - 20), 62)


def item_pos(n):
    if n < 7:
        return (264, 8 + 48 * n)
    if n < 10:
        return (312, 8 + 48 * (n - 7))
    if n < 17:
        return (464, 8 + 48 * (n - 10))
    return (416, 8 + 48 * (n - 17))


def cell_centre(cell):
    return ((cell % 16) * 48 + 24, 376 + (cell // 16) * 33 + 16)


# ---- Colours of our artwork, where each piece is sampled --------------------

def hue(h, s, v):
    r, g, b = colorsys.hsv_to_rgb(h % 1.0, s, v)
    return (int(r * 255), int(g * 255), int(b * 255))


PIECE_COLOURS = [(30, 30, 30), (255, 200, 0)]
HEART_COLOURS = [(25, 25, 25), (230, 30, 40), (40, 120, 255), (40, 220, 80)]
OUTLINE_COLOURS = [(80, 80, 80), (255, 230, 60)]
BLACK, WHITE = (0, 0, 0), (255, 255, 255)
# The map's land at opacity 0.75 over black, by frame (quest + 2 * mixed).
LAND = [(40, 110, 40), (120, 80, 30), (40, 70, 140), (110, 40, 120)]
MAP_COLOURS = [tuple(int(c * 0.75) for c in land) for land in LAND]
# In "OW>" drawn at (16, 69): the O's left stroke and its empty middle.
OW_STROKE, OW_HOLE = (17, 76), (21, 76)
# A point of the map with no hills, river, overlay, grid line or marker.
MAP_POINT = (301, 452)


def icon_colour(frame):
    return hue((frame - 1) / 32.0, 0.9, 1.0)


def piece_point(n):
    # Low in the triangle and left of the label.
    x, y = piece_pos(n)
    return (x + 6, y + 26)


def heart_point(n):
    x, y = heart_pos(n)
    return (x + 13, y + 13)


def outline_point(n):
    x, y = item_pos(n)
    return (x + 1, y + 20)


def corner_point(n):
    # The white mark of an item picture's third frame, top right.
    x, y = item_pos(n)
    return (x + 32, y + 8)


# ---- Reading the window's pixels --------------------------------------------

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class Screen:
    """The window's pixels through libX11's XGetImage (no extra package)."""

    def __init__(self, display, window):
        self.x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)
        self.window = int(window)

    def close(self):
        self.x11.XCloseDisplay(self.dpy)

    def grab(self, x, y, w, h):
        """Rows of (r, g, b) tuples, or None when the area cannot be read."""
        self.x11.XSync(self.dpy, 0)
        image = self.x11.XGetImage(self.dpy, self.window, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        img = image.contents
        try:
            if img.bits_per_pixel != 32:
                raise RuntimeError("unexpected %d bits per pixel" % img.bits_per_pixel)
            data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
            shifts = [(m & -m).bit_length() - 1 for m in (img.red_mask, img.green_mask, img.blue_mask)]
            rows = []
            for row in range(img.height):
                line = struct.unpack_from("<%dI" % img.width, data, row * img.bytes_per_line)
                rows.append([tuple((p >> s) & 0xFF for s in shifts) for p in line])
            return rows
        finally:
            self.x11.XFree(img.data)
            self.x11.XFree(image)

    def pixel(self, point):
        rows = self.grab(point[0], point[1], 1, 1)
        return rows[0][0] if rows else None

    def save_png(self, path, width, height):
        rows = self.grab(0, 0, width, height)
        if rows is None:
            return
        raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

        def chunk(tag, body):
            return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def near(a, b, tolerance=12):
    return a is not None and all(abs(x - y) <= tolerance for x, y in zip(a, b))


# ---- The game under test -----------------------------------------------------

class Game:
    def __init__(self, display, window, screen, work):
        self.display = display
        self.window = window
        self.screen = screen
        self.work = work
        self.board = Board()
        self.backup = os.path.join(work, "data", "Xelprax4", BACKUP)

    def wait_pixel(self, point, colour, what):
        """Waits until the window shows the colour at the point."""
        deadline = time.monotonic() + WAIT
        seen = None
        while time.monotonic() < deadline:
            seen = self.screen.pixel(point)
            if near(seen, colour):
                return True
            time.sleep(0.02)
        return check(False, "%s: %r shows %r, expected %r" % (what, point, seen, colour))

    def press(self, point, button, seen_at, colour, what):
        """Holds the button down until the window shows the change: a button
        that goes down and up within one step raises no pressed event."""
        xdotool(self.display, "mousemove", "--window", self.window, point[0], point[1])
        time.sleep(0.05)
        xdotool(self.display, "mousedown", button)
        try:
            return self.wait_pixel(seen_at, colour, what)
        finally:
            xdotool(self.display, "mouseup", button)

    def key(self, name):
        xdotool(self.display, "windowfocus", "--sync", self.window)
        xdotool(self.display, "key", "--window", self.window, name)

    # Each action changes the model as the game's rules say, clicks, and
    # waits for the window to show the model's new state there.

    def piece(self, n):
        self.board.tri[n] = 0 if self.board.tri[n] > 0.5 else 1
        return self.press(piece_point(n), 1, piece_point(n), PIECE_COLOURS[self.board.tri[n]], "piece %d" % n)

    def heart(self, n, button):
        state = self.board.heart[n]
        if button == 1:
            state = 1 if state in (0, 2) else 0
        elif button == 3:
            state = 0 if state == 2 else 2
        else:
            state = 1 if state == 3 else 3
        self.board.heart[n] = state
        return self.press(heart_point(n), button, heart_point(n), HEART_COLOURS[state],
                          "heart %d after button %d" % (n, button))

    def item(self, n):
        if ITEM_TYPES[n] in (0, 2, 5):
            self.board.item[n] = (self.board.item[n] + 1) % 3
        else:
            self.board.item[n] = 0 if self.board.item[n] > 0.5 else 1
        state = self.board.item[n]
        three = ITEM_TYPES[n] in (0, 2, 5)
        # Held until the change shows: from 1 to 2 only the picture changes.
        if three and state == 2:
            ok = self.press(outline_point(n), 1, corner_point(n), WHITE, "item %d picture" % n)
        else:
            ok = self.press(outline_point(n), 1, outline_point(n), OUTLINE_COLOURS[1 if state else 0],
                            "item %d outline" % n)
        ok = self.wait_pixel(outline_point(n), OUTLINE_COLOURS[1 if state else 0], "item %d outline" % n) and ok
        if three:
            ok = self.wait_pixel(corner_point(n), WHITE if state == 2 else BLACK, "item %d picture" % n) and ok
        return ok

    def cell_shows(self, cell, empty_colour):
        frame = self.board.ow[cell]
        colour = icon_colour(frame) if frame else empty_colour
        return self.wait_pixel(cell_centre(cell), colour, "cell %d in frame %d" % (cell, frame))

    def cell(self, cell, button, empty_colour):
        if button == 1:
            self.board.ow[cell] = (self.board.ow[cell] + 1) % ICON_FRAMES
        elif button == 3:
            self.board.ow[cell] = (self.board.ow[cell] - 1) % ICON_FRAMES
        frame = self.board.ow[cell]
        return self.press(cell_centre(cell), button, cell_centre(cell), icon_colour(frame) if frame else empty_colour,
                          "cell %d in frame %d" % (cell, frame))

    def wheel(self, cell, down, empty_colour):
        xdotool(self.display, "mousemove", "--window", self.window, *cell_centre(cell))
        time.sleep(0.05)
        self.board.ow[cell] = (self.board.ow[cell] + (1 if down else -1)) % ICON_FRAMES
        xdotool(self.display, "click", 5 if down else 4)
        return self.cell_shows(cell, empty_colour)

    def flag(self, which):
        if which == "quest":
            self.board.quest ^= 1
            point = (15, 347)
        else:
            self.board.mixed ^= 1
            point = (77, 347)
        frame = self.board.quest + 2 * self.board.mixed
        return self.press(point, 1, MAP_POINT, MAP_COLOURS[frame], "the map after the %s button" % which)

    def shows(self, board, what):
        """The window shows every piece, heart and item of the board."""
        ok = True
        for n in range(16):
            ok = self.wait_pixel(piece_point(n), PIECE_COLOURS[1 if board.tri[n] else 0], what + ", piece %d" % n) and ok
        for n in range(24):
            ok = self.wait_pixel(heart_point(n), HEART_COLOURS[int(board.heart[n])], what + ", heart %d" % n) and ok
        for n in range(20):
            ok = self.wait_pixel(outline_point(n), OUTLINE_COLOURS[1 if board.item[n] else 0],
                                 what + ", item %d" % n) and ok
        return ok

    def read_backup(self):
        try:
            with open(self.backup, "rb") as f:
                return f.read()
        except OSError:
            return None

    def wait_backup(self, expected, what):
        deadline = time.monotonic() + WAIT
        content = None
        while time.monotonic() < deadline:
            content = self.read_backup()
            if content == expected:
                return True
            time.sleep(0.05)
        return compare_backup(content, expected, what)


def compare_backup(content, expected, what):
    if content is None:
        return check(False, what + ": no backup file")
    got, want = content.split(b"\n"), expected.split(b"\n")
    check(len(got) == len(want), "%s: %d lines, expected %d" % (what, len(got) - 1, len(want) - 1))
    for number, (a, b) in enumerate(zip(got, want), 1):
        if a != b:
            return check(False, "%s: line %d is %r, expected %r" % (what, number, a, b))
    return check(content == expected, what + ": the file differs")


# ---- Without a display --------------------------------------------------------

def check_no_display(game_exe, source, work):
    bare = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    bare["XDG_DATA_HOME"] = os.path.join(work, "nodisplay")
    cases = [("no DISPLAY", dict(bare), "no display"),
             ("no DISPLAY with the x11 driver", dict(bare, SDL_VIDEODRIVER="x11"), "no display"),
             ("a DISPLAY with no server", dict(bare, DISPLAY=":4093", SDL_VIDEODRIVER="x11"), ":4093"),
             ("a DISPLAY with no server, no driver named", dict(bare, DISPLAY=":4093"), ":4093")]
    for what, env, named in cases:
        try:
            result = subprocess.run([game_exe], cwd=work, env=env, capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            check(False, "%s: the game runs on without a window" % what)
            continue
        lines = [line for line in result.stderr.decode(errors="replace").splitlines()
                 if line.startswith("Failed to create the main window")]
        check(result.returncode != 0 and result.returncode > 0,
              "%s: the game ends with a failure code, not a crash (got %d)" % (what, result.returncode))
        check(len(lines) == 1 and named in lines[0],
              "%s: one line naming the missing display: %r" % (what, result.stderr[-300:]))

    # ./run starts the game when given nothing; here its installing and
    # building steps are stood in for, so that only what it runs is tested.
    tree = os.path.join(work, "tree")
    os.makedirs(os.path.join(tree, "scripts"))
    os.makedirs(os.path.join(tree, "build", "game"))
    os.makedirs(os.path.join(tree, "bin"))
    shutil.copy(os.path.join(source, "run"), tree)
    with open(os.path.join(tree, "scripts", "install-deps"), "w") as f:
        f.write("exit 0\n")
    with open(os.path.join(tree, "bin", "cmake"), "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(os.path.join(tree, "bin", "cmake"), 0o755)
    os.symlink(os.path.abspath(game_exe), os.path.join(tree, "build", "game", "xelprax4"))
    env = dict(bare, PATH=os.path.join(tree, "bin") + os.pathsep + os.environ.get("PATH", ""))
    result = subprocess.run(["bash", os.path.join(tree, "run")], cwd=work, env=env, capture_output=True, timeout=60)
    check(result.returncode != 0 and b"no display" in result.stderr,
          "./run without a display fails saying so (got %d: %r)" % (result.returncode, result.stderr[-300:]))


# ---- The game in a window ---------------------------------------------------------

def play(game_exe, work):
    server, display = start_xvfb()
    process = None
    screen = None
    out_path = os.path.join(work, "out.txt")
    try:
        answers = os.path.join(work, "answers.txt")
        shown = os.path.join(work, "shown.txt")
        with open(answers, "w") as f:
            # F1 twice (No, then Yes), then F2 twice before either answer
            # comes: the first answered No, the second Yes.
            f.write("No\nYes\n90:No\n90:Yes\n")
        env = dict(os.environ, DISPLAY=display, XDG_DATA_HOME=os.path.join(work, "data"),
                   RUNNER_DIALOG_SCRIPT=answers, RUNNER_DIALOG_SHOWN=shown)
        env.pop("SDL_VIDEODRIVER", None)
        env.pop("WAYLAND_DISPLAY", None)
        out = open(out_path, "w")
        process = subprocess.Popen([game_exe, "-debugoutput", os.path.join(work, "log.txt")], cwd=work, env=env,
                                   stdout=out, stderr=subprocess.STDOUT)
        window = find_window(display, CAPTION, timeout=WAIT)
        if not check(window is not None, "the window opens with the game's caption"):
            return
        name = xdotool(display, "getwindowname", window)
        check(name == "Xelprax 4: Tracker; F1-Reset, F2-Load Backup", "the caption: %r" % name)
        geometry = xdotool(display, "getwindowgeometry", window)
        check("Geometry: 768x640" in geometry, "the window is 768 by 640: " + geometry)
        screen = Screen(display, window)
        game = Game(display, window, screen, work)

        # The empty board.
        game.shows(game.board, "the new board")
        game.wait_pixel(MAP_POINT, MAP_COLOURS[0], "the map")
        # "OW>" in white from the game's own 5 by 7 font at twice its size:
        # the left stroke of the O is lit, its middle is not (glyphs, not boxes).
        game.wait_pixel(OW_STROKE, WHITE, "the label's O")
        game.wait_pixel(OW_HOLE, BLACK, "the inside of the label's O")
        empty_cells = {}
        for cell in (18, 58, 100):
            empty_cells[cell] = screen.pixel(cell_centre(cell))

        # A first change; the save waits a second for more.
        game.piece(0)
        check(game.read_backup() is None, "a change is not saved at once")
        game.piece(9)
        game.piece(3)
        game.piece(3)
        for button in (1, 1, 3, 3, 2, 2, 2, 1):  # 0-1-0, 0-2-0, 0-3-1-3, then left on 3 gives 0
            game.heart(4, button)
        game.heart(20, 1)
        game.heart(13, 3)
        game.item(7)  # arrows: 0-1-2-0
        game.item(7)
        game.item(7)
        game.item(8)  # book: 0-1-0
        game.item(8)
        game.item(0)
        game.item(16)  # boomerang
        game.item(16)
        screen.save_png(os.path.join(work, "board.png"), 768, 640)
        game.shows(game.board, "after the first clicks")
        for _ in range(33):  # the 33rd left click wraps to empty
            game.cell(18, 1, empty_cells[18])
        check(game.board.ow[18] == 0, "the model wraps too")
        game.cell(100, 3, empty_cells[100])  # right on empty gives the last icon
        game.wheel(58, True, empty_cells[58])
        game.wheel(58, True, empty_cells[58])
        game.wheel(58, False, empty_cells[58])
        # The wheel away from the grid changes no cell.
        xdotool(display, "mousemove", "--window", window, *heart_point(2))
        time.sleep(0.05)
        xdotool(display, "click", 5)
        first = game.board.copy()
        check(game.wait_backup(first.backup(), "the save a second after the last change"), "the first save")
        saved_at = os.stat(game.backup).st_mtime_ns

        # F1 answered No keeps the board; Yes clears it but saves nothing.
        game.key("F1")
        wait_lines(shown, 1)
        time.sleep(0.3)
        game.shows(first, "after F1 answered No")
        game.key("F1")
        wait_lines(shown, 2)
        game.shows(Board(), "after F1 answered Yes")
        for cell in (58, 100):
            game.wait_pixel(cell_centre(cell), empty_cells[cell], "cell %d after the reset" % cell)
        time.sleep(1.5)
        check(game.read_backup() == first.backup(), "a reset saves nothing by itself")

        # F2 twice: only the second question's answer counts, and it loads.
        game.key("F2")
        game.key("F2")
        wait_lines(shown, 4)
        game.shows(first, "after loading the backup")
        game.wait_pixel(cell_centre(58), icon_colour(first.ow[58]), "a cell after loading")
        game.board = first.copy()

        # Quest and mix change the map, not the backup.
        game.flag("quest")
        game.flag("mix")
        game.flag("quest")
        time.sleep(1.5)
        check(os.stat(game.backup).st_mtime_ns == saved_at, "the quest and mix buttons save nothing")

        # A last change, and the window closed before its save is due: the
        # game's end writes it.
        game.heart(23, 2)
        game.piece(15)
        check(close_window(display, window), "the close request is sent")
        try:
            code = process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            process.kill()
            code = None
        check(code == 0, "closing the window ends the game with 0 (got %r)" % code)
        compare_backup(game.read_backup(), game.board.backup(), "the save at the game's end")
        with open(shown, encoding="utf-8", errors="replace") as f:
            questions = [line.split("\t")[2] for line in f.read().splitlines() if line.startswith("question")]
        check(questions == ["Reset all tracker data?"] * 2 + ["Load backup data?"] * 2,
              "the questions asked: %r" % questions)
    finally:
        if screen is not None:
            screen.close()
        if process is not None and process.poll() is None:
            process.kill()
            process.wait()
        server.terminate()
        server.wait(timeout=20)


def wait_lines(path, count):
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                if len(f.read().splitlines()) >= count:
                    return True
        except OSError:
            pass
        time.sleep(0.02)
    return check(False, "question %d was not asked" % count)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--game", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--keep", help="copy the screenshot here")
    args = parser.parse_args()

    # The file format's own check: a board of zeros is 752 bytes with this digest.
    zeros = Board().backup()
    check(len(zeros) == 752 and hashlib.md5(zeros).hexdigest() == "630cc50e527d3860a1683f669a801804",
          "the expected file of an empty board")

    missing = [tool for tool in ("Xvfb", "xdotool") if shutil.which(tool) is None]
    work = tempfile.mkdtemp(prefix="game_window_e2e_")
    try:
        check_no_display(args.game, args.source, work)
        if missing:
            print("SKIPPED: %s not installed (scripts/install-deps installs them)" % " and ".join(missing))
            return SKIP if not failures else 1
        play(args.game, work)
        if args.keep and os.path.exists(os.path.join(work, "board.png")):
            shutil.copy(os.path.join(work, "board.png"), args.keep)
        if failures and os.path.exists(os.path.join(work, "out.txt")):
            print(open(os.path.join(work, "out.txt"), encoding="utf-8", errors="replace").read()[-3000:])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
