#!/usr/bin/env python3
"""Runs the runner on a game written by gamegen whose code calls builtins the
ways a game does: with no arguments and with a dozen, with strings, arrays,
bools and numbers as arguments, and with string results used as another
call's argument, shown or dropped. The values printed are worked by hand."""

import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gamegen import Call, Glob, RoomGame, Self  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    args = parser.parse_args()

    g = RoomGame("BuiltinCalls")
    expected = []

    def shows(name, call_args, value):
        g.show(name, *call_args)
        expected.append(value)

    # No arguments: each call's result is its own.
    shows("ds_list_create", [], "0")
    shows("ds_list_create", [], "1")
    # A dozen arguments, each seen.
    shows("max", [3, 9, 2, 7, 5, 1, 8, 4, 6, 0, 11, 10], "11")
    shows("min", [3, 9, 2, 7, 5, 1, 8, 4, 6, -2.5, 11, 10], "-2.50")
    # A string result handed on as an argument, and one shown.
    shows("string_length", [Call("string_repeat", "ab", 3)], "6")
    shows("string_upper", ["mixed Case"], "MIXED CASE")
    shows("string_copy", [Call("string_upper", "abcdef"), 2, 3], "BCD")
    # String results dropped, many times over: the game goes on after them.
    for _ in range(50):
        g.do("string_repeat", "xy", 200)
    shows("string_length", [Call("string_repeat", "xy", 200)], "400")
    # An array as an argument, read through and let go of by the call.
    g.set_var("a", 0, "first")
    g.set_var("a", 1, 2)
    g.set_var("a", 2, True)
    shows("array_length_1d", [Self("a")], "3")
    shows("is_string", [Self("a", 0)], "1")
    shows("is_string", [Self("a", 1)], "0")
    # Bools and strings mixed among the arguments of one call.
    shows("max", [True, 0.5, False], "1")
    shows("string_length", [Call("string_repeat", "q", True)], "1")
    g.say("done")
    expected.append("done")

    with tempfile.TemporaryDirectory() as work:
        code, lines, log, stderr = g.run(args.runner, args.build_image, work)
    failures = []
    if code != 0:
        failures.append("the game exits with 0 (got %r; %s)" % (code, stderr[-400:]))
    if "Sanitizer" in stderr:
        failures.append("the game runs clean (%s)" % stderr[-400:])
    if lines != expected:
        failures.append("printed %r, want %r" % (lines, expected))
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        return 1
    print("builtin calls: all %d lines as worked by hand" % len(expected))
    return 0


if __name__ == "__main__":
    sys.exit(main())
