#!/usr/bin/env python3
"""The physics world through the runner executable: a fall stepped at many
sub-steps a game step, against bare Box2D stepping the same body (the
physics_reference program), and the phy_* variables converting with the
scale of the world the room runs, whatever its record says."""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from gamegen import (build_and_run, call, do, fixture_bind, num, program, show, show3, store,  # noqa: E402
                     var, when_step)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def fall(args, work):
    """A ball falling for a second at update speed U and room speed 30."""
    cases = [6000, 3000, 30, 60]
    for update in cases:
        description = {
            "header": {"name": "Fall"},
            "objects": [{"name": "o_ball", "events": [{"type": "create", "code": "ball_create"},
                                                        {"type": "step", "code": "ball_step"}]}],
            "rooms": [{"name": "rm", "speed": 30,
                       "physics": {"enabled": True, "gravity": [0, 10], "pixels_to_metres": 0.1},
                       "instances": [{"x": 100, "y": 100, "object": "o_ball"}]}],
        }
        code = program({
            "ball_create": fixture_bind(5, 1) + do(call("physics_world_update_speed", update)) +
            store("global.t", num(0)),
            # The step event of game step n sees the world after n - 1 steps.
            "ball_step": when_step("global.t", 31, "done", show3(var("self.y")) + do(call("game_end"))),
        })
        code_, lines, err = build_and_run(args.build_image, args.runner, work, "fall%d" % update, description, code)
        expected = subprocess.run([args.reference, "fall", str(update), "30", "30", "0.1", "100", "100", "5", "1"],
                                  check=True, capture_output=True, text=True, timeout=60).stdout.strip()
        check(code_ == 0, "the fall game at update speed %d exits with 0 (%d, %s)" % (update, code_, err))
        check(lines == [expected], "update speed %d: y after a second as bare Box2D gives (%s; got %r)"
              % (update, expected, lines))


def scale(args, work):
    """phy_* variables in rooms whose record holds another scale, or none."""
    cases = [
        # record has a world, metres a pixel in the record, physics_world_create's scale
        (False, 0.5, 0.1),
        (False, 0.0, 0.1),
        (True, 0.1, 0.05),
    ]
    for enabled, record, made in cases:
        description = {
            "header": {"name": "Scale"},
            "objects": [{"name": "o_body", "events": [{"type": "create", "code": "body_create"},
                                                        {"type": "step", "code": "body_step"}]}],
            "rooms": [{"name": "rm", "speed": 30,
                       "physics": {"enabled": enabled, "gravity": [0, 0], "pixels_to_metres": record},
                       "instances": [{"x": 100, "y": 60, "object": "o_body"}]}],
        }
        code = program({
            "body_create": do(call("physics_world_create", made)) + do(call("physics_world_gravity", 0, 0)) +
            fixture_bind(4, 1) + show(var("self.phy_position_x")) + show(var("self.phy_position_y")) +
            store("self.phy_position_x", num(150)) + store("self.phy_speed_x", num(2)) +
            show(var("self.phy_linear_velocity_x")) + store("global.t", num(0)),
            "body_step": when_step("global.t", 2, "done", show3(var("self.x")) + show3(var("self.phy_position_x")) +
                                   show3(var("self.phy_position_xprevious")) + do(call("game_end"))),
        })
        name = "scale_%s_%g" % ("world" if enabled else "none", record)
        code_, lines, err = build_and_run(args.build_image, args.runner, work, name, description, code)
        check(code_ == 0, "%s exits with 0 (%d, %s)" % (name, code_, err))
        # Set to 150 px at 2 px a step (60 px a second), then one step of 1/30 s.
        check(lines == ["100", "60", "60", "152.000", "152.000", "150.000"],
              "%s: the phy_* variables in pixels of the world's scale (got %r)" % (name, lines))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--reference", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        fall(args, work)
        scale(args, work)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
