#!/usr/bin/env python3
"""Known answers for the random generator: WELL512a seeded by the
214013/2531011 step, written independently of the C++ code.

Prints, for each seed, the first outputs and the 1000th, under both
tempering masks, as C++ initialisers for tests/core/random_test.cpp.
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


def main():
    assert Well512a(1).state[:3] == [41, 172, 600]
    for seed in (0, 1, -1, 123456789, -2147483648):
        outputs = {}
        for mask in (0xDA442D24, 0xDA442D20):
            g = Well512a(seed, mask)
            seq = [g.next() for _ in range(1000)]
            outputs[mask] = seq
        same = outputs[0xDA442D24] == outputs[0xDA442D20]
        seq = outputs[0xDA442D24]
        print(f"    {{{seed}, {{{', '.join(f'0x{v:08X}u' for v in seq[:8])}}}, 0x{seq[999]:08X}u}},"
              f"  // masks agree: {same}")


if __name__ == "__main__":
    main()
