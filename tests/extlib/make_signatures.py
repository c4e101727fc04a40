#!/usr/bin/env python3
"""Writes signatures.c: one exported function per call form the runner has
(every mix of up to 4 real or text arguments, and 5 to 16 reals, each with a
real and a text result). Each answers a checksum of its identity and its
arguments, so a call through the wrong form or with an argument in the wrong
place gives a different answer. Run it again after changing it and commit
what it writes."""

import os
import shutil
import subprocess

out = []
out.append("/* Written by make_signatures.py; do not edit. */")
out.append("#include <stdio.h>")
out.append("#include <stdlib.h>")
out.append("")
out.append("#define EXPORT __attribute__((visibility(\"default\")))")
out.append("static char text_result[128];")
out.append("")
out.append("static const char* as_text(int count, unsigned mask, double sum) {")
out.append("    snprintf(text_result, sizeof text_result, \"%d/%u/%.17g\", count, mask, sum);")
out.append("    return text_result;")
out.append("}")
out.append("")


def emit(count, mask, text_result):
    params = []
    terms = []
    for i in range(count):
        if (mask >> i) & 1:
            params.append("const char* a%d" % i)
            terms.append("%d * strtod(a%d, NULL)" % (i + 1, i))
        else:
            params.append("double a%d" % i)
            terms.append("%d * a%d" % (i + 1, i))
    name = "sig_%d_%d_%s" % (count, mask, "s" if text_result else "r")
    sum_expr = " + ".join(terms) if terms else "0.0"
    ret = "const char*" if text_result else "double"
    out.append("EXPORT %s %s(%s) {" % (ret, name, ", ".join(params) if params else "void"))
    out.append("    double sum = %s;" % sum_expr)
    if text_result:
        out.append("    return as_text(%d, %du, sum);" % (count, mask))
    else:
        out.append("    return %d.0 * 1000 + %d.0 * 100 + sum;" % (mask, count))
    out.append("}")


for count in range(0, 17):
    masks = range(1 << count) if count <= 4 else [0]
    for mask in masks:
        emit(count, mask, False)
        emit(count, mask, True)

here = os.path.dirname(os.path.abspath(__file__))
target = os.path.join(here, "signatures.c")
with open(target, "w") as f:
    f.write("\n".join(out) + "\n")
# Laid out like the rest of the tree (.clang-format at the root).
if shutil.which("clang-format"):
    subprocess.run(["clang-format", "-i", target], check=True)
