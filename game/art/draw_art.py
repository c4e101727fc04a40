#!/usr/bin/env python3
"""Draws the tracker's artwork into one picture, art/atlas.png.

Every sprite and the font take the region that game.json gives them, so the
description stays the one place that says where things lie. The pictures are
plain shapes in distinct colours, one look per frame, so that a screenshot
shows which frame each board piece is in.

Usage: draw_art.py [game.json] [atlas.png]   (defaults: beside this script)
"""

import colorsys
import json
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


class Canvas:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = bytearray(width * height * 4)

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            i = (y * self.width + x) * 4
            self.pixels[i:i + 4] = bytes(colour)

    def rect(self, x, y, w, h, colour):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.put(xx, yy, colour)

    def frame(self, x, y, w, h, colour, thickness=1):
        self.rect(x, y, w, thickness, colour)
        self.rect(x, y + h - thickness, w, thickness, colour)
        self.rect(x, y, thickness, h, colour)
        self.rect(x + w - thickness, y, thickness, h, colour)

    def png(self):
        rows = b"".join(b"\0" + bytes(self.pixels[y * self.width * 4:(y + 1) * self.width * 4])
                        for y in range(self.height))

        def chunk(tag, data):
            body = tag + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
                chunk(b"IEND", b""))


def rgba(r, g, b, a=255):
    return (r, g, b, a)


def hue(h, s=0.8, v=1.0, a=255):
    r, g, b = colorsys.hsv_to_rgb(h % 1.0, s, v)
    return (int(r * 255), int(g * 255), int(b * 255), a)


WHITE = rgba(255, 255, 255)
GREY = rgba(90, 90, 90)
CLEAR = rgba(0, 0, 0, 0)


def shape(c, x0, y0, w, h, inside, colour):
    """Fills the pixels of a w by h cell for which inside(u, v) holds; u, v in 0..1."""
    for y in range(h):
        for x in range(w):
            if inside((x + 0.5) / w, (y + 0.5) / h):
                c.put(x0 + x, y0 + y, colour)


def triangle(u, v):
    return v > 0.15 and v < 0.9 and abs(u - 0.5) < (v - 0.15) * 0.66


def heart(u, v):
    x, y = (u - 0.5) * 2.4, (0.45 - v) * 2.4
    return (x * x + y * y - 1) ** 3 - x * x * y ** 3 < 0


# ---- The sprites, one routine per name: (canvas, x, y, w, h, frame) ----

def draw_tri(c, x, y, w, h, f):
    if f == 0:
        shape(c, x, y, w, h, triangle, rgba(70, 70, 70))
        shape(c, x + 4, y + 6, w - 8, h - 8, triangle, rgba(30, 30, 30))
    else:
        shape(c, x, y, w, h, triangle, rgba(255, 200, 0))


def draw_map(c, x, y, w, h, f):
    # Land in the frame's colour, a darker band of hills and a river: quest,
    # mixed and both get their own colours.
    land = [rgba(40, 110, 40), rgba(120, 80, 30), rgba(40, 70, 140), rgba(110, 40, 120)][f]
    dark = tuple(int(ch * 0.6) for ch in land[:3]) + (255,)
    c.rect(x, y, w, h, land)
    c.rect(x, y, w, 12, dark)
    for k in range(w):
        c.put(x + k, y + 40 + (k // 8) % 4, rgba(60, 140, 220))
    for k in range(f + 1):
        c.rect(x + 8 + k * 12, y + 70, 8, 8, WHITE)


def draw_grid(c, x, y, w, h, f):
    for col in range(0, w, 48):
        c.rect(x + col, y, 1, h, WHITE)
    for row in range(0, h, 33):
        c.rect(x, y + row, w, 1, WHITE)
    c.rect(x + w - 1, y, 1, h, WHITE)
    c.rect(x, y + h - 1, w, 1, WHITE)


def draw_solid(colour):
    def draw(c, x, y, w, h, f):
        c.rect(x, y, w, h, colour)
    return draw


def draw_outline(c, x, y, w, h, f):
    c.frame(x, y, w, h, rgba(80, 80, 80) if f == 0 else rgba(255, 230, 60), 2)


def draw_icon(c, x, y, w, h, f):
    if f == 0:
        return
    colour = hue((f - 1) / 32.0, 0.9, 1.0)
    c.rect(x + 1, y + 1, w - 2, h - 2, colour)
    # The frame number in binary along the bottom row, so neighbours differ in shape too.
    for bit in range(6):
        c.rect(x + 2 + bit * 2, y + h - 3, 1, 1, WHITE if f & (1 << bit) else rgba(0, 0, 0))


def draw_heart(c, x, y, w, h, f):
    colours = [rgba(70, 70, 70), rgba(230, 30, 40), rgba(40, 120, 255), rgba(40, 220, 80)]
    shape(c, x, y, w, h, heart, colours[f])
    if f == 0:
        shape(c, x + 4, y + 4, w - 8, h - 8, heart, rgba(25, 25, 25))


ITEM_HUES = {
    "s_item_book": 0.60, "s_item_bow": 0.08, "s_item_bracelet": 0.15, "s_item_ladder": 0.10,
    "s_item_raft": 0.05, "s_item_recorder": 0.50, "s_item_wand": 0.75, "s_item_arrow": 0.0,
    "s_item_boomerang": 0.33, "s_item_candle": 0.95,
}

ITEM_SHAPES = {
    "s_item_book": lambda u, v: 0.2 < u < 0.8 and 0.15 < v < 0.85,
    "s_item_bow": lambda u, v: 0.3 < ((u - 0.2) ** 2 + (v - 0.5) ** 2) ** 0.5 * 1.4 < 0.55 and u > 0.2,
    "s_item_bracelet": lambda u, v: 0.22 < ((u - 0.5) ** 2 + (v - 0.5) ** 2) ** 0.5 < 0.38,
    "s_item_ladder": lambda u, v: (0.2 < u < 0.32 or 0.68 < u < 0.8) or (int(v * 5) % 2 == 0 and 0.2 < u < 0.8),
    "s_item_raft": lambda u, v: 0.35 < v < 0.7 and int(u * 6) % 2 == 0,
    "s_item_recorder": lambda u, v: abs(u - v) < 0.12 and 0.1 < u < 0.9,
    "s_item_wand": lambda u, v: abs(u + v - 1) < 0.1 or ((u - 0.75) ** 2 + (v - 0.25) ** 2) < 0.02,
    "s_item_arrow": lambda u, v: (abs(v - 0.5) < 0.07 and u < 0.8) or (u >= 0.6 and abs(v - 0.5) < (0.95 - u)),
    "s_item_boomerang": lambda u, v: (u < 0.35 and v > 0.2) or (v > 0.65 and u > 0.2),
    "s_item_candle": lambda u, v: (0.38 < u < 0.62 and v > 0.4) or (((u - 0.5) ** 2 + (v - 0.25) ** 2) < 0.015),
}


def draw_item(name):
    def draw(c, x, y, w, h, f):
        if f == 0:
            colour = rgba(110, 110, 110)
        elif f == 1:
            colour = hue(ITEM_HUES[name], 0.85, 1.0)
        else:
            colour = hue(ITEM_HUES[name], 0.35, 1.0)
        shape(c, x, y, w, h, ITEM_SHAPES[name], colour)
        if f == 2:
            c.rect(x + w - 4, y, 4, 4, WHITE)
    return draw


def draw_button(letter):
    def draw(c, x, y, w, h, f):
        c.rect(x, y, w, h, rgba(40, 40, 40) if f == 0 else rgba(40, 160, 220))
        c.frame(x, y, w, h, GREY if f == 0 else WHITE)
        glyph(c, x + 12, y + 5, letter, GREY if f == 0 else WHITE, 1)
    return draw


def draw_overlay(c, x, y, w, h, f):
    # Marked regions of the map: two warm rectangles and a cold one.
    c.rect(x + 16, y + 8, 64, 30, rgba(255, 160, 0, 200))
    c.rect(x + 150, y + 44, 80, 36, rgba(255, 60, 60, 200))
    c.rect(x + 96, y + 60, 40, 20, rgba(80, 200, 255, 200))


SPRITES = {
    "s_tri": draw_tri,
    "s_map_ow": draw_map,
    "s_grid": draw_grid,
    "s_itembox_collision": draw_solid(rgba(30, 30, 60)),
    "s_outline_item": draw_outline,
    "s_grid_ow_collision": draw_solid(rgba(20, 40, 20)),
    "s_icon_ow": draw_icon,
    "s_heart": draw_heart,
    "s_btn_quest": draw_button("Q"),
    "s_btn_mix": draw_button("M"),
    "s_overlay_areas": draw_overlay,
}
for _name in ITEM_HUES:
    SPRITES[_name] = draw_item(_name)

# ---- The font: 5 by 7 cells, each row five bits, the leftmost bit first ----

GLYPHS = {
    "0": [14, 17, 19, 21, 25, 17, 14], "1": [4, 12, 4, 4, 4, 4, 14], "2": [14, 17, 1, 2, 4, 8, 31],
    "3": [31, 2, 4, 2, 1, 17, 14], "4": [2, 6, 10, 18, 31, 2, 2], "5": [31, 16, 30, 1, 1, 17, 14],
    "6": [6, 8, 16, 30, 17, 17, 14], "7": [31, 1, 2, 4, 8, 8, 8], "8": [14, 17, 17, 14, 17, 17, 14],
    "9": [14, 17, 17, 15, 1, 2, 12],
    "A": [14, 17, 17, 31, 17, 17, 17], "B": [30, 17, 17, 30, 17, 17, 30], "C": [14, 17, 16, 16, 16, 17, 14],
    "D": [28, 18, 17, 17, 17, 18, 28], "E": [31, 16, 16, 30, 16, 16, 31], "F": [31, 16, 16, 30, 16, 16, 16],
    "G": [14, 17, 16, 23, 17, 17, 15], "H": [17, 17, 17, 31, 17, 17, 17], "I": [14, 4, 4, 4, 4, 4, 14],
    "J": [7, 2, 2, 2, 2, 18, 12], "K": [17, 18, 20, 24, 20, 18, 17], "L": [16, 16, 16, 16, 16, 16, 31],
    "M": [17, 27, 21, 21, 17, 17, 17], "N": [17, 17, 25, 21, 19, 17, 17], "O": [14, 17, 17, 17, 17, 17, 14],
    "P": [30, 17, 17, 30, 16, 16, 16], "Q": [14, 17, 17, 17, 21, 18, 13], "R": [30, 17, 17, 30, 20, 18, 17],
    "S": [15, 16, 16, 14, 1, 1, 30], "T": [31, 4, 4, 4, 4, 4, 4], "U": [17, 17, 17, 17, 17, 17, 14],
    "V": [17, 17, 17, 17, 17, 10, 4], "W": [17, 17, 17, 21, 21, 21, 10], "X": [17, 17, 10, 4, 10, 17, 17],
    "Y": [17, 17, 17, 10, 4, 4, 4], "Z": [31, 1, 2, 4, 8, 16, 31],
    "<": [2, 4, 8, 16, 8, 4, 2], ">": [8, 4, 2, 1, 2, 4, 8], "-": [0, 0, 0, 31, 0, 0, 0],
    ".": [0, 0, 0, 0, 0, 12, 12], ",": [0, 0, 0, 0, 12, 4, 8], ":": [0, 12, 12, 0, 12, 12, 0],
    ";": [0, 12, 12, 0, 12, 4, 8], "?": [14, 17, 1, 2, 4, 0, 4], "!": [4, 4, 4, 4, 4, 0, 4],
    "/": [1, 1, 2, 4, 8, 16, 16], "(": [2, 4, 8, 8, 8, 4, 2], ")": [8, 4, 2, 2, 2, 4, 8],
    "+": [0, 4, 4, 31, 4, 4, 0], "=": [0, 0, 31, 0, 31, 0, 0], "'": [4, 4, 8, 0, 0, 0, 0],
    "\"": [10, 10, 0, 0, 0, 0, 0], "_": [0, 0, 0, 0, 0, 0, 31], "#": [10, 10, 31, 10, 31, 10, 10],
    "%": [24, 25, 2, 4, 8, 19, 3], "*": [0, 4, 21, 14, 21, 4, 0], "[": [14, 8, 8, 8, 8, 8, 14],
    "]": [14, 2, 2, 2, 2, 2, 14],
}
BOX = [31, 17, 17, 17, 17, 17, 31]


def glyph_rows(ch):
    if ch == " ":
        return [0] * 7
    if ch in GLYPHS:
        return GLYPHS[ch]
    if ch.upper() in GLYPHS:
        return GLYPHS[ch.upper()]
    return BOX


def glyph(c, x, y, ch, colour, scale):
    for row, bits in enumerate(glyph_rows(ch)):
        for col in range(5):
            if bits & (16 >> col):
                c.rect(x + col * scale, y + row * scale, scale, scale, colour)


def draw_font(c, font):
    left, top, width, height = font["region"]
    grid = font["grid"]
    cell_w, cell_h = grid["cell"]
    columns = grid.get("columns", 16)
    for i in range(grid["count"]):
        ch = chr(grid["first"] + i)
        x = left + (i % columns) * cell_w
        y = top + (i // columns) * cell_h
        assert x + cell_w <= left + width and y + cell_h <= top + height, "the font's cells leave its region"
        # Drawn white: text takes the draw colour by modulation.
        glyph(c, x + 1, y + 1, ch, WHITE, 2)


def main():
    description = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "game.json")
    target = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "atlas.png")
    with open(description, encoding="utf-8") as f:
        game = json.load(f)
    width = height = 0
    for item in game["sprites"]:
        x, y, w, h = item["region"]
        width = max(width, x + w * item["frames"])
        height = max(height, y + h)
    for font in game["fonts"]:
        x, y, w, h = font["region"]
        width, height = max(width, x + w), max(height, y + h)
    canvas = Canvas(width, height)
    for item in game["sprites"]:
        x, y, w, h = item["region"]
        for f in range(item["frames"]):
            SPRITES[item["name"]](canvas, x + f * w, y, w, h, f)
    for font in game["fonts"]:
        draw_font(canvas, font)
    with open(target, "wb") as f:
        f.write(canvas.png())


if __name__ == "__main__":
    main()
