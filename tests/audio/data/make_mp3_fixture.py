#!/usr/bin/env python3
"""Writes tone.mp3: one second of a 440 Hz mono sine at 44,100 Hz, encoded
by lame at a constant 64 kbit/s (needs the lame command)."""
import math
import os
import struct
import subprocess
import tempfile
import wave

here = os.path.dirname(os.path.abspath(__file__))
rate = 44100
frames = b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 440 * i / rate))) for i in range(rate))
with tempfile.TemporaryDirectory() as tmp:
    wav = os.path.join(tmp, "tone.wav")
    with wave.open(wav, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames)
    subprocess.run(["lame", "--quiet", "-b", "64", "--cbr", "-m", "m", wav, os.path.join(here, "tone.mp3")], check=True)
