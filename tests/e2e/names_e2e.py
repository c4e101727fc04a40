#!/usr/bin/env python3
"""Variables named by text in games of both formats, through the runner
executable: the variable builtins find a game's own globals and instance
variables in the tables its format keeps them in, and a name the game never
declared gets a variable of its own rather than another's slot."""
import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gamegen import build_and_run, call, do, num, program, show, store, var  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    args = parser.parse_args()
    create = (store("self.hp", num(100)) + store("self.cnt", num(0)) + store("global.points", num(42)) +
              show(call("variable_global_get", "points")) +
              show(call("variable_global_exists", "points")) +
              show(call("variable_local_get", "cnt")) +
              show(call("variable_local_get", "hp")) +
              show(call("variable_local_exists", "q")) +
              do(call("variable_local_set", "fresh", 5)) +
              do(call("variable_global_set", "extra", 9)) +
              show(call("variable_local_get", "fresh")) +
              show(call("variable_local_exists", "fresh")) +
              show(call("variable_global_get", "extra")) +
              show(var("self.hp")) + show(var("self.cnt")) + show(var("global.points")) +
              do(call("game_end")))
    code = program({"counter_create": create}, [".global points junk", ".instance hp cnt q"])
    def expected(version):
        # Instances of the older format keep their variables in named lists,
        # whose read of an absent name answers 0 with success, so q "exists";
        # in the newer format q's slot is there but unset.
        q = "1" if version < 15 else "0"
        return ["42", "1", "0", "100", q, "5", "1", "9", "100", "0", "42"]
    with tempfile.TemporaryDirectory() as work:
        for version in (14, 15):
            description = {
                "header": {"name": "Names", "version": version},
                "objects": [{"name": "o_counter", "events": [{"type": "create", "code": "counter_create"}]}],
                "rooms": [{"name": "rm", "instances": [{"x": 0, "y": 0, "object": "o_counter"}]}],
            }
            # Images before version 15 have no popz: a dropped value goes to a global.
            text = code if version >= 15 else code.replace("popz.v", "pop.v.v global.junk")
            code_, lines, err = build_and_run(args.build_image, args.runner, work, "names%d" % version, description,
                                              text)
            check(code_ == 0, "the version %d game exits with 0 (%d, %s)" % (version, code_, err))
            check(lines == expected(version), "version %d: variables by name (got %r)" % (version, lines))
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
