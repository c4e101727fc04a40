#!/usr/bin/env python3
"""Known answers for the single-precision trigonometry and direction
builtins, written from their rules and independently of the C++ code.

Arguments are read as single-precision floats; each function is computed by
the C library's double function (Python's math module) and every stated
intermediate and the result are rounded to single precision, as
numpy.float32 would (struct's 'f' format rounds to nearest, ties to even).

Writes one case a line: the builtin's name, its arguments as Python reprs of
doubles, and the expected result as the eight hex digits of its
single-precision bits.

    tools/testgen/single_math.py > tests/data/builtins/single_math.txt
"""

import math
import struct


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


PI = f32(math.pi)
SNAP = f32(0.00001)


def snap(v):
    return 0.0 if abs(v) < SNAP else v


def degrees(radians):
    return f32(radians * 180.0 / PI)


def sin(x):
    return snap(f32(math.sin(f32(x))))


def cos(x):
    return snap(f32(math.cos(f32(x))))


def tan(x):
    return snap(f32(math.tan(f32(x))))


def arctan(x):
    return snap(f32(math.atan(f32(x))))


def darctan(x):
    return snap(degrees(f32(math.atan(f32(x)))))


def arctan2(y, x):
    return snap(f32(math.atan2(f32(y), f32(x))))


def darctan2(y, x):
    return snap(degrees(f32(math.atan2(f32(y), f32(x)))))


def point_direction(x1, y1, x2, y2):
    dx = f32(f32(x2) - f32(x1))
    dy = f32(f32(y2) - f32(y1))
    if dx == 0.0:
        if dy > 0.0:
            return 270.0
        if dy < 0.0:
            return 90.0
        return 0.0
    d = degrees(f32(math.atan2(dy, dx)))
    return -d if d <= 0.0 else f32(360.0 - d)


def main():
    lines = []

    def case(name, function, *args):
        lines.append("%s %s %08x" % (name, " ".join(repr(a) for a in args), bits(function(*args))))

    # 1-D grid: steps that are not whole in binary, and larger arguments where
    # the argument's own rounding matters.
    one = [round(-12.8 + 0.1 * i, 10) for i in range(257)]
    one += [1e3 + 0.37 * i for i in range(20)] + [-123456.7, 98765.4321, 1e-6, -3e-6]
    for x in one:
        case("sin", sin, x)
        case("cos", cos, x)
        case("tan", tan, x)
        case("arctan", arctan, x)
        case("darctan", darctan, x)

    # 2-D grid for the two-argument forms.
    axis = [round(-21.0 + 2.1 * i, 10) for i in range(21)]
    for y in axis:
        for x in axis:
            case("arctan2", arctan2, y, x)
            case("darctan2", darctan2, y, x)

    # Directions between two grids of points, with fractional start points.
    starts = [(0.0, 0.0), (0.3, -0.7), (-5.25, 12.1), (100.1, 200.2)]
    ends = [round(-20.0 + 2.5 * i, 10) for i in range(17)]
    for (x1, y1) in starts:
        for y2 in ends:
            for x2 in ends:
                case("point_direction", point_direction, x1, y1, x1 + x2, y1 + y2)

    print("\n".join(lines))


if __name__ == "__main__":
    main()
