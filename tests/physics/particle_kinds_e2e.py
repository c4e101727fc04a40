#!/usr/bin/env python3
"""Physics particles of every kind through the runner executable, each over
many steps beside plain water in the same scene: games build the scene with
the particle builtins, read the particles back with
physics_particle_get_data at chosen steps, and this script judges what a
player would see. Also the number of particles a group's shape holds,
worked out here with exact fractions."""
import argparse
import concurrent.futures
import math
import os
import sys
import tempfile
from fractions import Fraction

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from gamegen import (at, build_and_run, call, count, do, num, program, repeat, show, store,  # noqa: E402
                     var)

failures = []

WATER, WALL, SPRING, ELASTIC, TENSILE, COLOUR_MIXING, BARRIER, STATIC_PRESSURE = 0, 4, 8, 16, 128, 256, 1024, 2048
RIGID, SOLID = 2, 1
SCALE = 0.1


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


# ---- Game pieces ----

def radius(px):
    return do(call("physics_particle_set_radius", px))


def box_group(flags, x, y, half_width, half_height, vx=0, vy=0, strength=1, group_flags=0):
    return (do(call("physics_particle_group_begin", flags, group_flags, x, y, 0, vx, vy, 0, 0xFFFFFF, 1, strength,
                    0)) +
            do(call("physics_particle_group_box", half_width, half_height)) +
            do(call("physics_particle_group_end")))


def particle(flags, x, y, colour):
    return do(call("physics_particle_create", flags, x, y, 0, 0, colour, 1, 0))


def tank(width_px):
    """A static chain: walls at x 0 and width, floor at y 100 px."""
    points = [(0, -100), (0, 100), (width_px, 100), (width_px, -100)]
    lines = store("global.fix", call("physics_fixture_create"))
    lines += do(call("physics_fixture_set_chain_shape", var("global.fix"), 0))
    for x, y in points:
        lines += do(call("physics_fixture_add_point", var("global.fix"), x, y))
    return lines + do(call("physics_fixture_bind", var("global.fix"), -1)) + do(
        call("physics_fixture_delete", var("global.fix")))


def dump(label, data_flags):
    """"dump", the particle count, then each particle's positions (2) and
    velocities (4) as f32 pairs and colours (8) as u32, one value a line."""
    read = []
    if data_flags & 2:
        read += [8, 8]
    if data_flags & 4:
        read += [8, 8]
    if data_flags & 8:
        read += [5]
    body = []
    for kind in read:
        body += do(call("show_debug_message", call("string_format", call("buffer_read", var("global.pb"), kind), 1,
                                                      4 if kind == 8 else 0)))
    return (do(call("show_debug_message", "dump")) + store("global.pn", call("physics_particle_count")) +
            show(var("global.pn")) +
            store("global.pb", call("buffer_create", 64, 1, 1)) +
            do(call("physics_particle_get_data", var("global.pb"), data_flags)) +
            do(call("buffer_seek", var("global.pb"), 0, 0)) +
            repeat("global.pi", var("global.pn"), label, body) +
            do(call("buffer_delete", var("global.pb"))))


def run_scene(args, work, name, gravity, setup, dumps, last, data_flags=2, room_scale=SCALE):
    """Runs a scene and gives its dumps, lists of per-particle tuples: after
    the setup of the create event, at each of the steps in dumps, and at the
    last step. The step event of step n sees the world after n - 1 steps."""
    step = count("global.t")
    for i, n in enumerate(dumps):
        step += at("global.t", n, "dump%d" % i, dump("d%d" % i, data_flags))
    step += at("global.t", last, "finish", dump("last", data_flags) + do(call("game_end")))
    code = program({"ctrl_create": store("global.t", num(0)) + setup + dump("start", data_flags),
                    "ctrl_step": step})
    description = {
        "header": {"name": "Kinds"},
        "objects": [{"name": "o_ctrl", "events": [{"type": "create", "code": "ctrl_create"},
                                                    {"type": "step", "code": "ctrl_step"}]}],
        "rooms": [{"name": "rm", "speed": 60, "size": [1000, 1000],
                   "physics": {"enabled": True, "gravity": [0, gravity], "pixels_to_metres": room_scale},
                   "instances": [{"x": 0, "y": 0, "object": "o_ctrl"}]}],
    }
    code_, lines, err = build_and_run(args.build_image, args.runner, work, name, description, code)
    check(code_ == 0, "%s exits with 0 (%d, %s)" % (name, code_, err))
    width = (2 if data_flags & 2 else 0) + (2 if data_flags & 4 else 0) + (1 if data_flags & 8 else 0)
    out, at_line = [], 0
    while at_line < len(lines):
        if lines[at_line] != "dump":
            at_line += 1
            continue
        n = int(float(lines[at_line + 1]))
        values = [float(v) for v in lines[at_line + 2:at_line + 2 + n * width]]
        out.append([tuple(values[k * width:(k + 1) * width]) for k in range(n)])
        at_line += 2 + n * width
    if len(out) != len(dumps) + 2:
        check(False, "%s reads its particles %d times (got %d)" % (name, len(dumps) + 2, len(out)))
        return None
    return out


# ---- Measures, in pixels ----

def spread(points):
    """Long axis over short axis of the points' second moments, and their
    root-mean-square distance from their centre."""
    n = len(points)
    cx = sum(p[0] for p in points) / n
    cy = sum(p[1] for p in points) / n
    xx = sum((p[0] - cx) ** 2 for p in points)
    yy = sum((p[1] - cy) ** 2 for p in points)
    xy = sum((p[0] - cx) * (p[1] - cy) for p in points)
    t, d = xx + yy, math.sqrt((xx - yy) ** 2 + 4 * xy * xy)
    return math.sqrt((t + d) / (t - d)), math.sqrt(t / n)


# ---- Scenes ----

def springs(args, work):
    """A spring box falls into a tank: pairs of particles that touched keep
    their distances; water's neighbours scatter, and so do those of a spring
    group of strength 0."""
    for flags, strength, kept in [(SPRING, 1, True), (WATER, 1, False), (SPRING, 0, False)]:
        name = "spring_%d_%g" % (flags, strength)
        dumps = run_scene(args, work, name, 10, tank(100) + radius(1.5) + box_group(flags, 50, 50, 10, 10,
                                                                                   strength=strength), [], 240)
        if dumps is None:
            continue
        rest, now = dumps[0], dumps[-1]
        touching = [(i, j) for i in range(len(rest)) for j in range(i + 1, len(rest))
                    if math.dist(rest[i], rest[j]) < 3.0]
        check(len(touching) == 144, "%s: 144 neighbour pairs in the 9 x 9 box (got %d)" % (name, len(touching)))
        change = sum(abs(math.dist(now[i], now[j]) / math.dist(rest[i], rest[j]) - 1) for i, j in touching)
        change /= max(1, len(touching))
        check(change < 0.1 if kept else change > 1.0,
              "%s: the pairs' mean change of length is %s 10%% (got %.3f)" % (name, "below" if kept else "far above",
                                                                               change))


def elastic(args, work):
    """An elastic box thrown at the floor is a box again, wobbling and
    sagging a little, in the fifth second; water is a puddle."""
    for flags in (ELASTIC, WATER):
        name = "elastic_%d" % flags
        dumps = run_scene(args, work, name, 10, tank(100) + radius(1.5) + box_group(flags, 50, 50, 10, 10, vy=60),
                          list(range(240, 300, 10)), 300)
        if dumps is None:
            continue
        aspects = [spread(d)[0] for d in dumps[1:]]
        aspect = sum(aspects) / len(aspects)
        check(aspect < 1.4 if flags == ELASTIC else aspect > 5,
              "%s: width over height after the hit (got %.2f)" % (name, aspect))


def tensile(args, work):
    """Without gravity a tensile rectangle rounds up; water keeps its shape."""
    for flags in (TENSILE, WATER):
        name = "tensile_%d" % flags
        dumps = run_scene(args, work, name, 0, radius(1.5) + box_group(flags, 50, 50, 14, 5.6), [], 600)
        if dumps is None:
            continue
        (a0, r0), (a1, r1) = spread(dumps[0]), spread(dumps[-1])
        check(abs(a0 - math.sqrt((13 ** 2 - 1) / (5 ** 2 - 1))) < 1e-3, "%s: a 13 x 5 rectangle (%.3f)" % (name, a0))
        if flags == TENSILE:
            check(a1 < 1.1 and r1 < r0, "%s: round and compact (aspect %.3f, rms %.2f from %.2f)" % (name, a1, r1, r0))
        else:
            check(abs(a1 - a0) < 0.01, "%s: unchanged (aspect %.3f)" % (name, a1))


def colours(args, work):
    """Red and blue particles a third of a diameter apart: with the colour-
    mixing flag on both they meet at purple; otherwise they keep their
    colours."""
    red, blue = 0x0000FF, 0xFF0000  # engine colours: red in the low byte
    cases = [(COLOUR_MIXING, COLOUR_MIXING, {0xFF7F007F, 0xFF800080}),
             (COLOUR_MIXING, WATER, {0xFFFF0000, 0xFF0000FF})]
    for a, b, expected in cases:
        name = "colour_%d_%d" % (a, b)
        # The step event of game step n sees the particles after n - 1 steps.
        dumps = run_scene(args, work, name, 0, radius(1.5) + particle(a, 50, 50, red) + particle(b, 51, 50, blue),
                          [2, 6], 7, data_flags=8)
        if dumps is None:
            continue
        for k, d in enumerate(dumps[1:3]):
            got = {int(v[0]) for v in d}
            check(got == expected, "%s: colours after %d steps (got %s)" % (name, [1, 5][k],
                                                                           sorted("%08X" % c for c in got)))


def barriers(args, work):
    """Water thrown at a wall whose particles lie three of its diameters
    apart: it passes a plain wall and stops at a barrier."""
    for flags in (WALL | BARRIER, WALL):
        name = "barrier_%d" % flags
        setup = radius(2) + box_group(flags, 50, 50, 0.5, 60) + radius(0.5) + box_group(WATER, 30, 50, 8, 20, vx=30)
        dumps = run_scene(args, work, name, 0, setup, [], 120)
        if dumps is None:
            continue
        walls = sum(1 for p in dumps[0] if abs(p[0] - 50) < 1e-3)
        water = dumps[-1][walls:]
        past = sum(1 for p in water if p[0] > 50)
        check(walls == 41, "%s: 41 wall particles (got %d)" % (name, walls))
        if flags & BARRIER:
            check(past == 0, "%s: no water past the barrier (got %d of %d)" % (name, past, len(water)))
        else:
            check(past > len(water) * 0.9, "%s: the water passes (%d of %d)" % (name, past, len(water)))


def static_pressure(args, work):
    """A column in a tank 12 px wide: with static pressure its top stands
    still over the sixth second; water's bounces."""
    for flags in (STATIC_PRESSURE, WATER):
        name = "static_%d" % flags
        steps = list(range(300, 361, 10))
        dumps = run_scene(args, work, name, 10, tank(12) + radius(1.5) + box_group(flags, 6, 70, 5, 30), steps, 361,
                          data_flags=2 | 4)
        if dumps is None:
            continue
        tops = [min(p[1] for p in d) for d in dumps[1:]]
        fastest = max(math.hypot(p[2], p[3]) for d in dumps[1:] for p in d) * SCALE
        if flags == STATIC_PRESSURE:
            check(max(tops) - min(tops) < 3 and fastest < 0.6,
                  "%s: the column stands still (top %.1f..%.1f px, %.2f m/s)" % (name, min(tops), max(tops), fastest))
        else:
            check(max(tops) - min(tops) > 6 and fastest > 1.0,
                  "%s: the column bounces (top %.1f..%.1f px, %.2f m/s)" % (name, min(tops), max(tops), fastest))


def solid(args, work):
    """Water thrown at a rigid box: a solid one keeps it out."""
    for group_flags in (RIGID | SOLID, RIGID):
        name = "solid_%d" % group_flags
        setup = (radius(1.5) + box_group(WATER, 60, 50, 10, 10, group_flags=group_flags) +
                 box_group(WATER, 35, 50, 10, 8, vx=60))
        steps = list(range(5, 60, 5))
        dumps = run_scene(args, work, name, 0, setup, steps, 61)
        if dumps is None:
            continue
        box = len([p for p in dumps[0] if p[0] > 49])
        most = 0
        for d in dumps[1:]:
            xs, ys = [p[0] for p in d[:box]], [p[1] for p in d[:box]]
            inside = sum(1 for p in d[box:] if min(xs) < p[0] < max(xs) and min(ys) < p[1] < max(ys))
            most = max(most, inside)
        check(most == 0 if group_flags & SOLID else most > 2,
              "%s: water inside the box (at most %d)" % (name, most))


def fill(args, work):
    """Group counts of boxes, circles and polygons at the default radius
    (1 px at 0.5 m a pixel): the grid at 0.75 diameters in the shape's
    frame, the boundary included."""
    stride = Fraction(3, 4)

    def grid(inside):
        return sum(1 for i in range(-30, 31) for j in range(-30, 31) if inside(i * stride, j * stride))

    def metres(v):
        return Fraction(v) / 2

    def in_polygon(points):
        pts = [(metres(x), metres(y)) for x, y in points]

        def inside(x, y):
            s = [(x2 - x1) * (y - y1) - (y2 - y1) * (x - x1)
                 for (x1, y1), (x2, y2) in zip(pts, pts[1:] + pts[:1])]
            return all(v >= 0 for v in s) or all(v <= 0 for v in s)
        return inside

    shapes = [
        ("box", (3, 3), lambda x, y: abs(x) <= Fraction(3, 2) and abs(y) <= Fraction(3, 2)),
        ("box", (10, 4), lambda x, y: abs(x) <= 5 and abs(y) <= 2),
        ("box", (0, 0), lambda x, y: abs(x) <= Fraction(1, 2) and abs(y) <= Fraction(1, 2)),
        ("circle", (5,), lambda x, y: x * x + y * y <= Fraction(25, 4)),
        ("circle", (7,), lambda x, y: x * x + y * y <= Fraction(49, 4)),
        ("polygon", (0, 0, 6, 0, 0, 6), in_polygon([(0, 0), (6, 0), (0, 6)])),
        ("polygon", (0, -4, 4, 0, 0, 4, -4, 0), in_polygon([(0, -4), (4, 0), (0, 4), (-4, 0)])),
        ("polygon", (2, 2, 8, 2, 8, 5, 2, 5), in_polygon([(2, 2), (8, 2), (8, 5), (2, 5)])),
    ]
    setup = []
    for kind, values, _ in shapes:
        setup += do(call("physics_particle_group_begin", 0, 0, 40, 20, 30, 0, 0, 0, 0xFFFFFF, 1, 1, 0))
        if kind == "box":
            setup += do(call("physics_particle_group_box", *values))
        elif kind == "circle":
            setup += do(call("physics_particle_group_circle", *values))
        else:
            setup += do(call("physics_particle_group_polygon"))
            for k in range(0, len(values), 2):
                setup += do(call("physics_particle_group_add_point", values[k], values[k + 1]))
        setup += show(call("physics_particle_group_count", call("physics_particle_group_end")))
    code = program({"ctrl_create": setup + do(call("game_end"))})
    description = {
        "header": {"name": "Fill"},
        "objects": [{"name": "o_ctrl", "events": [{"type": "create", "code": "ctrl_create"}]}],
        "rooms": [{"name": "rm", "physics": {"enabled": True, "gravity": [0, 0], "pixels_to_metres": 0.5},
                   "instances": [{"x": 0, "y": 0, "object": "o_ctrl"}]}],
    }
    code_, lines, err = build_and_run(args.build_image, args.runner, work, "fill", description, code)
    check(code_ == 0, "the fill game exits with 0 (%d, %s)" % (code_, err))
    expected = [str(grid(inside)) for _, _, inside in shapes]
    check(lines == expected, "group counts (expected %r, got %r)" % (expected, lines))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    args = parser.parse_args()
    # Games run in real time, a step a frame: the scenes run side by side.
    scenes = (tensile, static_pressure, springs, elastic, barriers, solid, colours, fill)
    with tempfile.TemporaryDirectory() as work:
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            for done in [pool.submit(scene, args, work) for scene in scenes]:
                done.result()
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
