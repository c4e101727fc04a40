#!/usr/bin/env python3
"""The order of a ds map as games see it, through the runner executable:
ds_map_find_first / next and ds_map_find_last / previous walks, the text of
ds_map_write, ds_map_read of a text in another order, a map of 16 buckets and
json_encode of a decoded object.

The expected order is worked out here from the map's rule alone: entries by
bucket (the key's CRC-32 AND the bucket mask), each bucket in the order its
entries were added. The CRC is zlib's, complemented (the engine's skips the
final inversion), over the key's text or the 8 bytes of the real."""

import argparse
import json
import os
import struct
import sys
import tempfile
import zlib

from gamegen import Glob, RoomGame, joined

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def key_hash(key):
    data = key.encode("utf-8") if isinstance(key, str) else struct.pack("<d", key)
    return ~zlib.crc32(data) & 0xFFFFFFFF


class Model:
    """Entries in the order the map must enumerate them."""

    def __init__(self, buckets=4096):
        self.mask = buckets - 1
        self.entries = []  # [key, value, sequence]
        self.sequence = 0

    def find(self, key):
        for e in self.entries:
            if type(e[0]) is type(key) and e[0] == key:
                return e
        return None

    def add(self, key, value):
        if self.find(key) is None:
            self.entries.append([key, value, self.sequence])
            self.sequence += 1

    def append(self, key, value):
        self.entries.append([key, value, self.sequence])
        self.sequence += 1

    def replace(self, key, value):
        e = self.find(key)
        if e is None:
            self.add(key, value)
        else:
            e[1] = value

    def delete(self, key):
        e = self.find(key)
        if e is not None:
            self.entries.remove(e)

    def order(self):
        return sorted(self.entries, key=lambda e: (key_hash(e[0]) & self.mask, e[2]))


def shown(value):
    return value if isinstance(value, str) else "%d" % value


def field(value):
    """A key or value as the map text writes it: a string's bytes, or the
    real's 8 bytes from the top, stopping where only zero bytes are left."""
    if isinstance(value, str):
        return value.encode("utf-8").hex().upper()
    word = struct.unpack("<Q", struct.pack("<d", value))[0]
    out = ""
    while word:
        out += "%02X" % (word >> 56)
        word = (word << 8) & 0xFFFFFFFFFFFFFFFF
    return out


def text(entries):
    return ",".join("%d:%s:%s" % ((isinstance(k, str)) + 2 * (isinstance(v, str)), field(k), field(v))
                    for k, v, _ in entries)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    args = parser.parse_args()

    g = RoomGame("Maps")
    model = Model()
    g.set("m", "ds_map_create")

    def add(key, value):
        g.do("ds_map_add", Glob("m"), key, value)
        model.add(key, value)

    for i in range(300):
        add("key%d" % i, i)
    for i in range(60):
        add(70000.0 + i, "v%d" % i)
    # The same CRC: one bucket, two entries in the order they came.
    add("plumless", 1)
    add("buckeroo", 2)
    for i in range(3, 300, 7):
        g.do("ds_map_delete", Glob("m"), "key%d" % i)
        model.delete("key%d" % i)
    # Deleted and added again: the tail of the bucket.
    for key in ("key3", "key10", "plumless"):
        g.do("ds_map_delete", Glob("m"), key)
        model.delete(key)
        add(key, 7)
    # Replaced in place: the position stays.
    g.do("ds_map_replace", Glob("m"), "key5", "five")
    model.replace("key5", "five")
    g.do("ds_map_replace", Glob("m"), 70001.0, 12)
    model.replace(70001.0, 12)

    order = model.order()
    size = len(order)
    g.show("ds_map_size", Glob("m"))
    g.set("k", "ds_map_find_first", Glob("m"))
    g.say(Glob("k"))
    for _ in range(size):
        g.set("k", "ds_map_find_next", Glob("m"), Glob("k"))
        g.say(Glob("k"))
    g.set("k", "ds_map_find_last", Glob("m"))
    g.say(Glob("k"))
    for _ in range(size):
        g.set("k", "ds_map_find_previous", Glob("m"), Glob("k"))
        g.say(Glob("k"))
    g.show("ds_map_find_next", Glob("m"), "key17")  # deleted
    g.set("w", "ds_map_write", Glob("m"))
    g.say_long(Glob("w"), len(text(order)))

    # A text in reverse order of its keys, read and written again.
    read = Model()
    for i in range(40, 0, -1):
        read.append("r%d" % i, float(i) if i % 3 else "t%d" % i)
    for i in range(5):
        read.append(3.0 + i, 8.0 * i)
    g.set("r", "ds_map_create")
    g.do("ds_map_read", Glob("r"), text(read.entries))
    g.set("w", "ds_map_write", Glob("r"))
    g.say_long(Glob("w"), len(text(read.order())))

    # Sixteen buckets: the hash AND 15.
    small = Model(16)
    g.set("s", "ds_map_create", 16)
    for c in "abcdefghijklmnopqrst":
        g.do("ds_map_add", Glob("s"), c, 0)
        small.add(c, 0)
    g.set("k", "ds_map_find_first", Glob("s"))
    g.say(Glob("k"))
    for _ in range(len(small.entries) - 1):
        g.set("k", "ds_map_find_next", Glob("s"), Glob("k"))
        g.say(Glob("k"))

    # A decoded object keeps the map's order when encoded again.
    members = [("name%d" % i, "v%d" % i) for i in range(50)]
    g.set("j", "json_decode", json.dumps(dict(members)))
    g.set("w", "json_encode", Glob("j"))
    g.say_long(Glob("w"), 30 * len(members))

    # 5,000 one-member objects decoded at once: a list of 5,000 maps, each
    # its own.
    items = ",".join('{"amount":%d.0625}' % i for i in range(5000))
    g.set("big", "json_decode", '{"items":[%s]}' % items)
    g.set("list", "ds_map_find_value", Glob("big"), "items")
    g.set("last", "ds_list_find_value", Glob("list"), 4999)
    g.show("ds_list_size", Glob("list"))
    g.show("ds_map_find_value", Glob("last"), "amount")
    g.show("ds_map_size", Glob("last"))

    with tempfile.TemporaryDirectory() as work:
        os.environ.setdefault("ALSOFT_DRIVERS", "null")
        code, lines, _, stderr = g.run(args.runner, args.build_image, work)
    check(code == 0, "the maps game exits with 0 (got %s; %s)" % (code, stderr[-400:]))
    check("Sanitizer" not in stderr, "the maps game runs clean (%s)" % stderr[-400:])

    got = joined(lines)
    big = got[-3:]
    got = got[:-3]
    encoded = got.pop() if got else "{}"
    check(big == ["5000", "4999.06", "1"], "json_decode of 5,000 objects (got %r)" % (big,))
    want = [str(size)]
    want += [shown(e[0]) for e in order] + ["undefined"]
    want += [shown(e[0]) for e in reversed(order)] + ["undefined"]
    want += ["undefined", text(order)]
    want += [text(read.order())]
    want += [e[0] for e in small.order()]
    check(got == want, "the walks and texts follow bucket then chain order (first difference at %r)" %
          (next(((i, got[i] if i < len(got) else None, w) for i, w in enumerate(want)
                 if i >= len(got) or got[i] != w), None),))
    decoded = Model()
    for k, v in members:
        decoded.add(k, v)
    pairs = json.loads(encoded, object_pairs_hook=lambda p: p)
    check(pairs == [(k, v) for k, v, _ in decoded.order()],
          "json_encode of a decoded object lists its members in map order (got %r)" % (encoded[:200],))

    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
