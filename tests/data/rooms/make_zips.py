#!/usr/bin/env python3
"""Writes the zip archives of the unzip tests with Python's zipfile.

three_entries.zip  a folder entry and two files (one stored, one deflated)
hostile.zip        entry names that try to leave the folder, one too long, one fine
corrupt.zip        a good entry, a deflated entry with damaged data, a good entry
huge.zip           one tiny entry whose central directory claims 2 GiB
"""
import os
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXED_TIME = (2020, 1, 2, 3, 4, 6)


def info(name, compress=zipfile.ZIP_STORED):
    i = zipfile.ZipInfo(name, date_time=FIXED_TIME)
    i.compress_type = compress
    return i


def write(path, entries):
    with zipfile.ZipFile(path, "w") as z:
        for name, data, compress in entries:
            z.writestr(info(name, compress), data)


def main():
    write(os.path.join(HERE, "three_entries.zip"), [
        ("folder/", b"", zipfile.ZIP_STORED),
        ("folder/a.txt", b"alpha", zipfile.ZIP_STORED),
        ("b.txt", b"bravo\n" * 100, zipfile.ZIP_DEFLATED),
    ])

    write(os.path.join(HERE, "hostile.zip"), [
        ("../escape.txt", b"x", zipfile.ZIP_STORED),
        ("/absolute.txt", b"x", zipfile.ZIP_STORED),
        ("\\rooted.txt", b"x", zipfile.ZIP_STORED),
        ("C:/drive.txt", b"x", zipfile.ZIP_STORED),
        ("sub/../../up.txt", b"x", zipfile.ZIP_STORED),
        ("sub\\..\\..\\back.txt", b"x", zipfile.ZIP_STORED),
        ("n" * 1100 + ".txt", b"x", zipfile.ZIP_STORED),
        ("ok/..name.txt", b"kept", zipfile.ZIP_STORED),
    ])

    corrupt = os.path.join(HERE, "corrupt.zip")
    payload = bytes(range(256)) * 64
    write(corrupt, [
        ("first.txt", b"first", zipfile.ZIP_STORED),
        ("broken.bin", payload, zipfile.ZIP_DEFLATED),
        ("after.txt", b"after", zipfile.ZIP_STORED),
    ])
    data = bytearray(open(corrupt, "rb").read())
    with zipfile.ZipFile(corrupt) as z:
        broken = z.getinfo("broken.bin")
    # Local header: 30 bytes, then the name and the extra field, then the data.
    name_len, extra_len = struct.unpack_from("<HH", data, broken.header_offset + 26)
    start = broken.header_offset + 30 + name_len + extra_len
    for k in range(8, 40):
        data[start + k] ^= 0x5A
    open(corrupt, "wb").write(bytes(data))

    huge = os.path.join(HERE, "huge.zip")
    write(huge, [("huge.bin", b"tiny", zipfile.ZIP_STORED), ("small.txt", b"small", zipfile.ZIP_STORED)])
    data = bytearray(open(huge, "rb").read())
    central = data.find(b"PK\x01\x02")
    struct.pack_into("<I", data, central + 24, 0x80000000)
    open(huge, "wb").write(bytes(data))


if __name__ == "__main__":
    main()
