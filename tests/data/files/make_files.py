#!/usr/bin/env python3
"""Writes the File family's archives (tests/data/files) and the highscore
reader's fuzz seeds (tests/data/fuzz/highscore_read) with Python's zipfile and
struct modules."""

import os
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "..", "fuzz", "highscore_read")


def entry(name, value):
    b = name.encode()
    n = len(b)
    return struct.pack("<I", n) + b + b"\xf0" * (((n + 3) & ~3) - n) + struct.pack("<i", value)


def table(entries):
    body = b"".join(entry(n, v) for n, v in entries)
    return b"HISC" + struct.pack("<I", 8 + len(body)) + body


def main():
    # A folder entry and two files: zip_unzip answers 3 and writes 2 files.
    with zipfile.ZipFile(os.path.join(HERE, "three.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("levels/"), b"")
        z.writestr("levels/one.txt", b"first level\r\n")
        z.writestr("readme.txt", b"hello" * 100)
    # An entry that climbs out of its folder, and a plain one.
    with zipfile.ZipFile(os.path.join(HERE, "slip.zip"), "w", zipfile.ZIP_STORED) as z:
        z.writestr("../escaped.txt", b"evil")
        z.writestr("fine.txt", b"fine")

    os.makedirs(SEEDS, exist_ok=True)
    with open(os.path.join(SEEDS, "added"), "wb") as f:
        f.write(table([("a", 50)] + [("<nobody>", 0)] * 9))
    with open(os.path.join(SEEDS, "mixed"), "wb") as f:
        f.write(table([("Player One", 500), ("", 400), ("abcd", -3)] + [("x" * 256, 1)] * 7))
    with open(os.path.join(SEEDS, "long_name"), "wb") as f:
        f.write(table([("ok", 9)]) + struct.pack("<I", 300) + b"z" * 300)


if __name__ == "__main__":
    main()
