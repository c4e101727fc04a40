#!/usr/bin/env python3
"""Writes the seeds of the audio_chunks fuzz target: images holding SOND,
AGRP and AUDO chunk bodies laid out by hand, placed by a 24-byte prefix of
(offset, length) words for SOND, AGRP and AUDO."""

import math
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "audio_chunks")


def wav(frames, channels=1, bits=16, rate=8000):
    data = b"".join(struct.pack("<h", round(8000 * math.sin(i / 5))) for i in range(frames * channels))
    if bits == 8:
        data = bytes((s >> 8) + 128 & 255 for s in struct.unpack("<%dh" % (frames * channels), data))
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def image(sounds, files, groups):
    """sounds: (name, kind, group, data index); files: bytes; groups: names."""
    out = bytearray(24)
    texts = {}

    def text(s):
        if s not in texts:
            texts[s] = len(out)
            out.extend(s.encode() + b"\0")
            while len(out) % 4:
                out.append(0)
        return texts[s]

    for name, *_ in sounds:
        text(name)
    for g in groups:
        text(g)
    ext = text(".wav")
    sond = len(out)
    out += struct.pack("<I", len(sounds)) + bytes(4 * len(sounds))
    for i, (name, kind, group, index) in enumerate(sounds):
        struct.pack_into("<I", out, sond + 4 + 4 * i, len(out))
        out += struct.pack("<IiIIiffii", texts[name], kind, ext, texts[name], 0, 1.0, 0.0, group, index)
    sond_len = len(out) - sond
    agrp = len(out)
    out += struct.pack("<I", len(groups)) + bytes(4 * len(groups))
    for i, g in enumerate(groups):
        struct.pack_into("<I", out, agrp + 4 + 4 * i, len(out))
        out += struct.pack("<I", texts[g])
    agrp_len = len(out) - agrp if groups else 0
    audo = len(out)
    out += struct.pack("<I", len(files)) + bytes(4 * len(files))
    for i, f in enumerate(files):
        struct.pack_into("<I", out, audo + 4 + 4 * i, len(out))
        out += struct.pack("<I", len(f)) + f
        while len(out) % 4:
            out.append(0)
    audo_len = len(out) - audo
    struct.pack_into("<6I", out, 0, sond, sond_len, agrp, agrp_len, audo, audo_len)
    return bytes(out)


os.makedirs(here, exist_ok=True)
seeds = {
    "plain": image([("snd_a", 0, 0, 0), ("snd_b", 101, 0, 1)], [wav(100), wav(50, 2, 8)], []),
    "kinds": image([("a", 1, 0, 0), ("b", 102, 0, 0), ("c", 103, 0, 0), ("d", -1, 0, 0)], [wav(10)], []),
    "groups": image([("a", 0, 1, 0), ("a", 0, 0, 1)], [wav(20), wav(30)], ["audiogroup_default", "music"]),
    "bad_index": image([("a", 0, 0, 7)], [wav(5)], []),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
