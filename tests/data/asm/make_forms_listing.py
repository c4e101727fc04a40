#!/usr/bin/env python3
"""Writes forms.lst, the listing expected for forms.asm.

The words are encoded by hand here, independently of the assembler, and laid
out by the listing rules: position as %08x, " : ", the bytes as %02x, spaces
to column 36, name and type suffixes, spaces to column 46, the operand.
"""
import struct

def word(top, a=0, b=0, low=0):
    return (top << 24) | (b << 20) | (a << 16) | (low & 0xffff)

def branch(top, offset, byte2=0):
    return (top << 24) | (byte2 << 16) | (offset & 0x7fffff)

REF_SCOPE = 1 << 29
REF_INST = 1 << 30
REF_NOINDEX = 1 << 31
REF_NOCONF = 1 << 28
D, F, I, L, B, V, S, E = 0, 1, 2, 3, 4, 5, 6, 15

# (bytes, text) per instruction; text is the mnemonic and the operand column.
rows = []
def add(data, name, operand=""):
    rows.append((data, name, operand))
def w32(*words):
    return b"".join(struct.pack("<I", x & 0xffffffff) for x in words)

pos = {}
add(w32(word(0xc0, D)) + struct.pack("<d", 3.5), "push.d", "3.500000")
add(w32(word(0xc0, F)) + struct.pack("<f", -0.25), "push.f", "-0.250000")
add(w32(word(0xc0, I), -7), "push.i", "-7")
add(w32(word(0xc0, L)) + struct.pack("<q", -12345678901), "push.l", "-12345678901")
add(w32(word(0xc0, B), 1), "push.b", "true")
add(w32(word(0xc0, B), 0), "push.b", "false")
add(w32(word(0xc0, V, 0, -1), 100000 | REF_SCOPE | REF_NOINDEX), "push.v", "$x$")
add(w32(word(0xc0, V, 0, 0), 100001), "push.v", "$unknown$")
add(w32(word(0xc0, V, 0, 3), 100000 | REF_SCOPE | REF_NOINDEX | REF_INST), "push.v", "$x$")
add(w32(word(0xc0, S), 0), "push.s", '"hello"')
add(w32(word(0xc0, E, 0, -3)), "push.e", "-3")
add(w32(word(0x80, V, 0, -10)), "pushv.v", "")
add(w32(word(0xc1, V, 0, -7), 100000 | REF_SCOPE | REF_NOINDEX), "push.l.v", "$i$")
add(w32(word(0xc2, V, 0, -5), 100000 | REF_SCOPE | REF_NOINDEX), "push.g.v", "$score$")
add(w32(word(0xc3, V, 0, -1), 12 | REF_SCOPE | REF_NOINDEX), "push.b.v", "$<unknown variable>$")
add(w32(word(0x84, E, 0, 0xffff)), "push.i.e", "")
add(w32(word(0x45, V, I, -1), 100001 | REF_SCOPE | REF_NOINDEX), "pop.v.i", "$hp$")
# The operand is printed by type A: an integer here, though it is a reference.
ref = 100000 | REF_SCOPE | REF_NOINDEX | REF_NOCONF
add(w32(word(0x45, I, V, -5), ref), "pop.i.v", "%d" % (ref - (1 << 32)))
add(w32(word(0x05, V, V, -10)), "popv.v.v", "")
add(w32(word(0x45, E, V, 0xff04)), "pop.e.v", "-252")
add(w32(word(0x86, V, 0, 0)), "dup.v", "")
add(w32(word(0x86, I, 0, 0x112)), "dup.i", "")
add(w32(word(0x07, I, V)), "conv.i.v")
add(w32(word(0x08, D, D)), "mul.d.d")
add(w32(word(0x09, V, I)), "div.v.i")
add(w32(word(0x0a, L, L)), "rem.l.l")
add(w32(word(0x0b, I, D)), "mod.i.d")
add(w32(word(0x0c, S, S)), "add.s.s")
add(w32(word(0x0d, V, V)), "sub.v.v")
add(w32(word(0x0e, B, B)), "and.b.b")
add(w32(word(0x0f, I, I)), "or.i.i")
add(w32(word(0x10, L, I)), "xor.l.i")
add(w32(word(0x11, D, D)), "neg.d.d")
add(w32(word(0x12, B, B)), "not.b.b")
add(w32(word(0x13, I, I)), "shl.i.i")
add(w32(word(0x14, I, I, 0x8000)), "shr.i.i")
add(w32(word(0x15, D, V, 0x100)), "set.d.v")
# Branches: filled once the positions are known.
add(None, "b", "start")
add(None, "bt", "end")
add(None, "bf", "self")
add(w32(word(0xd9, I, 0, 3), 5), "call.i", "5")
add(w32(word(0xd9, I, 0, 0), 100000), "call.i", "100000")
add(w32(word(0x99, V, 0, 2)), "call.v")
add(None, "pushenv", "end")
add(None, "popenv", "start")
add(w32(word(0x9c, V)), "ret.v")
add(w32(word(0x9d, I)), "exit.i")
add(w32(word(0x9e, S)), "popz.s")
add(w32(0xffff0000), "break", "0")
add(w32(0xffffffff), "break", "-1")

# Positions: branch words are 4 bytes.
p = 0
positions = []
for data, _, _ in rows:
    positions.append(p)
    p += 4 if data is None else len(data)
end = p
tops = {"b": 0xb6, "bt": 0xb7, "bf": 0xb8, "pushenv": 0xba, "popenv": 0xbb}
out = []
for (data, name, operand), here in zip(rows, positions):
    if data is None:
        target = {"start": 0, "end": end, "self": here}[operand]
        data = w32(branch(tops[name], (target - here) // 4))
        operand = "0x%08x" % target
    line = "%08x : " % here + "".join("%02x" % c for c in data)
    line = line.ljust(36) + name
    line = line.ljust(46) + operand
    out.append(line + "\n")
open("forms.lst", "w").write("".join(out))
