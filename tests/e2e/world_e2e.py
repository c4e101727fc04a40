#!/usr/bin/env python3
"""Runs the runner executable on a game that queries its world: the motion
planners' answers, box distances, a grid path through a serpentine grid and
a long path built a point at a time. The expected figures are worked out
here, in single precision where the runner works in it."""

import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

TIMEOUT = 60

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def f32(value):
    """The value rounded to single precision."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def segment(a, b):
    """A segment's length as the path computes it: single precision throughout."""
    dx, dy = f32(b[0] - a[0]), f32(b[1] - a[1])
    return f32(math.sqrt(f32(f32(dx * dx) + f32(dy * dy))))


def straight_length(points, closed):
    """Lengths summed in order, in single precision; a closed path returns to its start."""
    line = points + [points[0]] if closed else points
    total, distances = 0.0, [0.0]
    for a, b in zip(line, line[1:]):
        total = f32(total + segment(a, b))
        distances.append(total)
    return total, line, distances


def position_x(line, distances, length, t):
    """The x at t along a straight polyline, as the path looks it up."""
    d = f32(length * f32(t))
    i, last = 0, len(line) - 1
    while i + 1 < last and distances[i + 1] <= d:
        i += 1
    span = f32(distances[i + 1] - distances[i])
    f = f32(f32(d - distances[i]) / span)
    return f32(line[i][0] + f32(f32(line[i + 1][0] - line[i][0]) * f))


def serpentine_path():
    """The grid path's points: a breadth-first search from the start cell,
    then the walk back from the goal along values falling by one, trying
    left, right, up and down; start and goal points exact, cell centres
    between them."""
    cells, size = 200, 16
    wall = lambda h, v: h % 4 == 3 and v != (cells - 1 if (h // 4) % 2 == 0 else 0)
    value = {}
    start, goal = (0, 0), (198, 0)
    value[start] = 1
    queue, at = [start], 0
    steps = [(-1, 0), (1, 0), (0, -1), (0, 1)]
    while at < len(queue):
        h, v = queue[at]
        at += 1
        if (h, v) == goal:
            break
        for dh, dv in steps:
            n = (h + dh, v + dv)
            if 0 <= n[0] < cells and 0 <= n[1] < cells and not wall(*n) and n not in value:
                value[n] = value[(h, v)] + 1
                queue.append(n)
    points = [(198 * size + 8, 8)]
    h, v = goal
    while (h, v) != start:
        for dh, dv in steps:
            n = (h + dh, v + dv)
            if value.get(n) == value[(h, v)] - 1:
                h, v = n
                break
        if (h, v) == start:
            break
        points.append((h * size + size // 2, v * size + size // 2))
    points.append((8, 8))
    points.reverse()
    return points


def expected_output():
    lines = ["1", "1", "1", "0"]
    # Box gaps (93, 93) and (43, 393): the root rounded to single precision.
    for gx, gy in ((93, 93), (43, 393)):
        lines.append("%.10f" % f32(math.sqrt(gx * gx + gy * gy)))
    # Steps: at the goal twice, then one step of 4 towards (100, 0) twice.
    lines += ["1", "1", "0", "4", "0", "8"]
    grid = serpentine_path()
    length, _, _ = straight_length(grid, False)
    lines += ["1", str(len(grid)), "%d" % length, str(grid[1000][0]), str(grid[1000][1])]
    rows = [(float(c), float(y)) for y in range(0, 40, 8) for c in range(600)]
    closed, _, _ = straight_length(rows, True)
    opened, line, distances = straight_length(rows, False)
    lines += [str(len(rows)), "%.4f" % closed, "%.4f" % opened, "%.4f" % position_x(line, distances, opened, 0.5)]
    lines.append("room code")
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="runner_world_e2e_")
    try:
        game = os.path.join(work, "world.win")
        subprocess.run([args.build_image, os.path.join(args.data, "world.json"), "-o", game], check=True,
                       timeout=TIMEOUT)
        out = os.path.join(work, "out.txt")
        env = dict(os.environ, ALSOFT_DRIVERS="null")
        result = subprocess.run([args.runner, "-headless", "-output", out, "-game", game], cwd=work, env=env,
                                capture_output=True, timeout=TIMEOUT)
        check(result.returncode == 0, "the world game exits with 0 (got %d; %s)" % (result.returncode, result.stderr))
        with open(out) as f:
            got = f.read().splitlines()
        want = expected_output()
        check(len(got) == len(want), "the world game prints %d lines (got %r)" % (len(want), got))
        names = ["mp_potential_path", "mp_potential_path_object", "mp_linear_path_object",
                 "mp_linear_path_object into the wall", "distance_to_object at (93, 93)",
                 "distance_to_object at (43, 393)", "mp_linear_step_object at the goal",
                 "mp_potential_step_object at the goal", "mp_linear_step_object one step", "x after it",
                 "mp_potential_step_object one step", "x after it", "mp_grid_path", "the grid path's points",
                 "the grid path's length", "point 1000's x", "point 1000's y", "path_add_point's count",
                 "the closed length", "the open length", "path_get_x at 0.5", "the room's code"]
        for name, a, b in zip(names, got, want):
            check(a == b, "%s: %s (got %s)" % (name, b, a))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all world checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
