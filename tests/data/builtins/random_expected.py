#!/usr/bin/env python3
"""Known answers for the random builtins, from a transcription of WELL512a
(seeded by the 214013/2531011 step) written apart from the engine's code.

random(n)          n * next / 2^32
irandom(n)         two outputs (low word first, high word's top bit cleared)
                   as r; sign(n) * (r mod (|n| + 1))
irandom_range(a,b) min(a,b) + r mod (|a - b| + 1)
choose(k values)   next mod k
"""

M32 = 0xFFFFFFFF


class Well512a:
    def __init__(self, seed, mask=0xDA442D24):
        self.mask = mask
        x = seed & M32
        self.state = []
        for _ in range(16):
            x = ((x * 214013 + 2531011) & M32) >> 16 & 0x7FFF
            self.state.append(x)
        self.index = 0

    def next(self):
        s, i = self.state, self.index
        a = s[i]
        c = s[(i + 13) & 15]
        b = (a ^ c ^ (a << 16) ^ (c << 15)) & M32
        c = s[(i + 9) & 15]
        c = c ^ (c >> 11)
        a = s[i] = b ^ c
        d = (a ^ ((a << 5) & self.mask)) & M32
        i = (i + 15) & 15
        a = s[i]
        s[i] = (a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28)) & M32
        self.index = i
        return s[i]

    def real(self, x):
        return x * (self.next() / 4294967296.0)

    def r63(self):
        low = self.next()
        high = self.next() & 0x7FFFFFFF
        return (high << 32) | low


def irandom(g, n):
    s = -1 if n < 0 else 1
    return s * (g.r63() % (abs(n) + 1))


def irandom_range(g, a, b):
    return min(a, b) + g.r63() % (abs(a - b) + 1)


def main():
    g = Well512a(0)
    print("random(1) after seed 0:", repr(g.real(1)))
    g = Well512a(0)
    print("random(10) x3 after seed 0:", [repr(g.real(10)) for _ in range(3)])
    g = Well512a(12345)
    print("irandom(5) x6 after seed 12345:", [irandom(g, 5) for _ in range(6)])
    g = Well512a(12345)
    print("irandom(-5) x6 after seed 12345:", [irandom(g, -5) for _ in range(6)])
    g = Well512a(7)
    print("irandom_range(10, 1) x6 after seed 7:", [irandom_range(g, 10, 1) for _ in range(6)])
    g = Well512a(7)
    print("irandom(1e12) x2 after seed 7:", [irandom(g, 10**12) for _ in range(2)])
    g = Well512a(99)
    print("choose of 4 x8 after seed 99:", [g.next() % 4 for _ in range(8)])
    g = Well512a(3)
    lo, hi = 2.5, 7.5
    print("random_range(7.5, 2.5) x2 after seed 3:", [repr(lo + g.real(1) * (hi - lo)) for _ in range(2)])

if __name__ == "__main__":
    main()
