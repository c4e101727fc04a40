#!/usr/bin/env python3
"""Writes the Ogg Vorbis fixtures of the streaming tests.

Python writes 16-bit PCM WAV files of known frame counts; oggenc (from
vorbis-tools) encodes them. Vorbis keeps the exact frame count in the
granule positions, so the decoded lengths below are what the tests expect.
Run from any folder: python3 make_ogg_fixtures.py [output folder]
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

RATE = 44100

# name: (channels, frames, frequencies per channel)
FILES = {
    "mono.ogg": (1, 100000, [441.0]),
    "stereo.ogg": (2, 70000, [440.0, 660.0]),
    "stereo_short.ogg": (2, 30000, [330.0, 550.0]),
    "three.ogg": (3, 4410, [440.0, 550.0, 660.0]),
}


def write_wav(path, channels, frames, freqs, amplitude=12000.0):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(RATE)
        data = bytearray()
        for i in range(frames):
            for c in range(channels):
                v = int(round(amplitude * math.sin(2.0 * math.pi * freqs[c] * i / RATE)))
                data += struct.pack("<h", v)
        w.writeframes(bytes(data))


def encode(wav, ogg):
    subprocess.run(["oggenc", "-Q", "-q", "3", "-s", "1", "-o", ogg, wav], check=True)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as tmp:
        for name, (channels, frames, freqs) in FILES.items():
            wav = os.path.join(tmp, name + ".wav")
            write_wav(wav, channels, frames, freqs)
            encode(wav, os.path.join(out, name))
        # Four seconds cut in the middle of its audio pages: the headers hold,
        # the data ends early.
        wav = os.path.join(tmp, "long.wav")
        long_ogg = os.path.join(tmp, "long.ogg")
        write_wav(wav, 2, RATE * 4, [440.0, 660.0])
        encode(wav, long_ogg)
        with open(long_ogg, "rb") as f:
            whole = f.read()
        with open(os.path.join(out, "truncated.ogg"), "wb") as f:
            f.write(whole[: len(whole) // 2])
    open(os.path.join(out, "empty.ogg"), "wb").close()
    # The benchmark's ten seconds of stereo.
    bench = os.path.join(out, "..", "..", "..", "bench", "data")
    if os.path.isdir(bench):
        with tempfile.TemporaryDirectory() as tmp:
            wav = os.path.join(tmp, "stereo_10s.wav")
            write_wav(wav, 2, RATE * 10, [440.0, 660.0])
            encode(wav, os.path.join(bench, "stereo_10s.ogg"))


if __name__ == "__main__":
    main()
