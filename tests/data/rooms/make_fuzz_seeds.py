#!/usr/bin/env python3
"""Writes the seed inputs of fuzz/room_chunk.cpp (into tests/data/fuzz/room_chunk): a header (chunk offset,
chunk length, image version) followed by the image bytes it points into.

rooms_full   two rooms: backgrounds, views, placed instances and tiles,
             instance, tile and background layers (record format 2)
rooms_old    one room of an image version below 6, no physics words
timeline     a TMLN chunk with one timeline of two moments and an empty slot
"""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "room_chunk")


class Image:
    def __init__(self):
        self.data = bytearray(12)  # the header, filled last

    def here(self):
        return len(self.data)

    def words(self, *values):
        at = self.here()
        for v in values:
            if isinstance(v, float):
                self.data += struct.pack("<f", v)
            else:
                self.data += struct.pack("<I", v & 0xFFFFFFFF)
        return at

    def put(self, at, value):
        struct.pack_into("<I", self.data, at, value)

    def text(self, s):
        raw = s.encode()
        self.words(len(raw))
        at = self.here()
        self.data += raw + b"\0"
        while len(self.data) % 4:
            self.data += b"\0"
        return at

    def table(self, offsets):
        return self.words(len(offsets), *offsets)

    def finish(self, chunk, version, name):
        struct.pack_into("<III", self.data, 0, chunk, self.here() - chunk, version)
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(bytes(self.data))


def tile(img, x, y, depth, tid):
    return img.words(x, y, 3, 0, 0, 16, 16, depth, tid, 1.0, 1.0, 0x80FFFFFF)


def room(img, name, fmt, with_lists):
    name_at = img.text(name)
    caption = img.text(name.upper())
    backgrounds = img.table([img.words(1, 0, 2, 4, 5, 1, 1, 1, -1, 1)] if with_lists else [])
    views = img.table([img.words(1, 0, 0, 320, 240, 0, 0, 640, 480, 32, 32, -1, -1, 0)] if with_lists else [])
    instances = img.table([
        img.words(10, 20, 0, 100001, 0xFFFFFFFF, 1.0, 1.0, 0x80FF0000, 0.0),
        img.words(30, 40, 1, 100002, 3, 2.0, 0.5, 0xFFFFFFFF, 45.0),
    ] if with_lists else [])
    tiles = img.table([tile(img, 0, 0, 100, 10000001), tile(img, 16, 0, -5, 10000002)] if with_lists else [])
    layers = 0
    if fmt >= 2:
        inst_layer = img.words(7, 2, 1, 1, 100002)
        tile_list = img.table([tile(img, 4, 4, 50, 10000003)])
        tile_layer = img.words(8, 3, 0, tile_list)
        back_layer = img.words(9, 1, 2, 1, 0, 2, 0, 0, 1, 1, 0, 0, 1, 0x7F00FF00)
        layers = img.table([inst_layer, tile_layer, back_layer])
    return img.words(name_at, caption, 640, 480, 30, 1, 0xC0C0C0, 1, 0xFFFFFFFF, 1 | (fmt << 16),
                     backgrounds, views, instances, tiles, 1, 0, 0, 0, 0, 1.5, 10.0, 0.1, layers)


def main():
    img = Image()
    first = room(img, "rm_full", 2, True)
    second = room(img, "rm_plain", 0, False)
    chunk = img.here()
    img.table([first, 0, second])
    img.finish(chunk, 15, "rooms_full")

    img = Image()
    only = room(img, "rm_old", 0, True)
    chunk = img.here()
    img.table([only])
    img.finish(chunk, 5, "rooms_old")

    img = Image()
    actions = []
    for code in (4, 9):
        record = img.words(*[code if k == 8 else 0 for k in range(14)])
        actions.append(img.words(1, record))
    name = img.text("tl_walk")
    timeline = img.words(name, 2, 0, actions[0], 15, actions[1])
    chunk = img.here()
    img.table([timeline, 0])
    img.finish(chunk, 15, "timeline")


if __name__ == "__main__":
    main()
