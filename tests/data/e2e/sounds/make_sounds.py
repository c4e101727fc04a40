#!/usr/bin/env python3
"""Writes the sounds of the end-to-end audio game with Python's own wave
module: tone.wav, half a second of a 441 Hz sine (16-bit mono, 44,100 Hz),
and bad.wav, bytes that are no WAV file at all."""

import math
import os
import struct
import wave

here = os.path.dirname(os.path.abspath(__file__))
rate = 44100
with wave.open(os.path.join(here, "tone.wav"), "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(rate)
    frames = rate // 2
    w.writeframes(b"".join(struct.pack("<h", round(12000 * math.sin(2 * math.pi * 441 * i / rate))) for i in range(frames)))
with open(os.path.join(here, "bad.wav"), "wb") as f:
    f.write(b"RIFX not a wave file at all")
