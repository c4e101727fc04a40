#!/usr/bin/env python3
"""Expected number texts for tests/core/dtoa_test.cpp.

Reads lines "<16 hex digits of the double's bits> <precision>" and writes,
line for line, the text the runner must produce. The digits come from
Python itself (repr for the shortest digits, '%.*e' for a count of
significant digits, both correctly rounded); the layout rules are written
here independently of the C++ code.

usage: dtoa_reference.py INPUT OUTPUT
"""

import math
import struct
import sys


def digits_and_decpt(x, precision):
    """Digits without trailing zeros and decpt, x = 0.d1d2... * 10**decpt."""
    text = repr(x) if precision <= 0 else "%.*e" % (precision - 1, x)
    mantissa, _, exponent = text.partition("e")
    whole, _, fraction = mantissa.partition(".")
    digits = whole + fraction
    decpt = len(whole) + (int(exponent) if exponent else 0)
    significant = digits.lstrip("0")
    decpt -= len(digits) - len(significant)
    significant = significant.rstrip("0")
    assert significant, text
    return significant, decpt


def layout(digits, decpt, negative):
    k = len(digits)
    out = "-" if negative else ""
    if decpt <= -6 or decpt > k + 20:
        out += digits[0]
        if k > 1:
            out += "." + digits[1:]
        e = decpt - 1
        out += "e" + ("-" if e < 0 else "+") + str(abs(e))
    elif decpt <= 0:
        out += "0." + "0" * -decpt + digits
    elif decpt < k:
        out += digits[:decpt] + "." + digits[decpt:]
    else:
        out += digits + "0" * (decpt - k)
    return out


def text_of(bits, precision):
    x = struct.unpack("<d", struct.pack("<Q", bits))[0]
    negative = (bits >> 63) != 0
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "-Infinity" if negative else "Infinity"
    if x == 0:
        return "-0" if negative else "0"
    digits, decpt = digits_and_decpt(abs(x), max(precision, 0))
    return layout(digits, decpt, negative)


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source) as f, open(target, "w") as out:
        for line in f:
            bits, precision = line.split()
            out.write(text_of(int(bits, 16), int(precision)) + "\n")


if __name__ == "__main__":
    main()
