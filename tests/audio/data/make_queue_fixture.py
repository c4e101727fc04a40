#!/usr/bin/env python3
"""Writes the play-queue fixture: the bytes of two game buffers and the
samples a loopback device must play from the pieces the test queues.

queue_s16.bin: 2,000 signed 16-bit little-endian mono samples.
queue_u8.bin:  1,200 unsigned 8-bit stereo frames (left, right).
queue_expected.txt: one line per rendered frame, "left right" as the source
values in -1..1 (before the device's panning gain):
  - the s16 queue plays samples 0..999 (offset 0, length 2000 bytes), then
    samples 1500..1999 (offset 3000, length 0: to the end);
  - then the u8 stereo queue plays frames 200..599 (offset 400, length 800).
The test checks the first part on the mono queue and the second on the
stereo queue, each from its own start."""
import math
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))

s16 = [int(round(12000 * math.sin(2 * math.pi * 3 * i / 200))) + (i % 50) * 150 - 3675 for i in range(2000)]
with open(os.path.join(here, "queue_s16.bin"), "wb") as f:
    f.write(struct.pack("<2000h", *s16))

u8 = []
for i in range(1200):
    u8.append(128 + int(round(100 * math.sin(2 * math.pi * i / 120))))
    u8.append((i * 5) % 256)
with open(os.path.join(here, "queue_u8.bin"), "wb") as f:
    f.write(bytes(u8))

with open(os.path.join(here, "queue_expected.txt"), "w") as f:
    f.write("# mono\n")
    for i in list(range(0, 1000)) + list(range(1500, 2000)):
        v = s16[i] / 32768.0
        f.write("%.8f %.8f\n" % (v, v))
    f.write("# stereo\n")
    for i in range(200, 600):
        f.write("%.8f %.8f\n" % ((u8[2 * i] - 128) / 128.0, (u8[2 * i + 1] - 128) / 128.0))
