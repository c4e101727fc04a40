#!/usr/bin/env python3
"""fps_real through the runner executable: 1000000 over the duration of the
last frame's drawing and present, read by a game after twenty frames. A
game whose draw event holds each frame for 25 ms can read at most 40; no
game reads 0 once a frame has been drawn."""
import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gamegen import build_and_run, call, do, num, op, program, show, store, var, when_step  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def busy_wait(milliseconds):
    """Holds the draw event until at least that many milliseconds have
    passed: current_time counts whole milliseconds, so one more is waited."""
    return (store("global.t0", var("self.current_time")) + ["wait:"] +
            op("sub", var("self.current_time"), var("global.t0")) + num(milliseconds + 1) +
            ["set.v.v lt", "bt wait"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    args = parser.parse_args()
    cases = [(0, None), (25, 1e6 / 25000)]
    with tempfile.TemporaryDirectory() as work:
        for hold, most in cases:
            description = {
                "header": {"name": "FpsReal"},
                "objects": [{"name": "o_frame", "events": [{"type": "create", "code": "frame_create"},
                                                           {"type": "step", "code": "frame_step"},
                                                           {"type": "draw", "code": "frame_draw"}]}],
                "rooms": [{"name": "rm", "speed": 30, "instances": [{"x": 0, "y": 0, "object": "o_frame"}]}],
            }
            code = program({
                "frame_create": store("global.t", num(0)) + show(var("self.fps_real")),
                "frame_step": when_step("global.t", 20, "done", show(var("self.fps_real")) + do(call("game_end"))),
                "frame_draw": busy_wait(hold) if hold else do(call("draw_set_alpha", 1)),
            })
            code_, lines, err = build_and_run(args.build_image, args.runner, work, "fps%d" % hold, description, code)
            check(code_ == 0, "the game holding frames %d ms exits with 0 (%d, %s)" % (hold, code_, err))
            try:
                before, after = float(lines[0]), float(lines[1])
            except (IndexError, ValueError):
                check(False, "the game holding frames %d ms prints two numbers (got %r)" % (hold, lines))
                continue
            check(before == 0, "fps_real reads 0 before the first frame has been drawn (got %r)" % before)
            check(after > 0, "frames %d ms long: fps_real is above 0 (got %r)" % (hold, after))
            if most is not None:
                check(after <= most, "frames held %d ms: fps_real is at most %g (got %r)" % (hold, most, after))
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
