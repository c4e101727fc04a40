#!/usr/bin/env python3
"""Known answers for mp_grid_path, written from the grid search's rules
independently of the C++ code: a breadth-first search over free cells
(left, right, up, down, then with diagonals the four corners, each only when
both orthogonal neighbours were free and unvisited before the cell was
expanded), and a walk back from the goal along values falling by one.

Prints the path points of the cases in motion_planning_test.cpp.
"""

from collections import deque


def find_path(blocked, hcells, vcells, left, top, cw, ch, xs, ys, xg, yg, diagonal):
    def inside(x, y):
        return left <= x < left + cw * hcells and top <= y < top + ch * vcells

    if not inside(xs, ys) or not inside(xg, yg):
        return None
    start = ((xs - left) // cw, (ys - top) // ch)
    goal = ((xg - left) // cw, (yg - top) // ch)
    if start in blocked or goal in blocked:
        return None
    value = {}

    def open_cell(h, v):
        return 0 <= h < hcells and 0 <= v < vcells and (h, v) not in blocked and (h, v) not in value

    value[start] = 1
    queue = deque([start])
    while queue:
        h, v = queue.popleft()
        w = value[(h, v)]
        if (h, v) == goal:
            break
        l, r, u, d = open_cell(h - 1, v), open_cell(h + 1, v), open_cell(h, v - 1), open_cell(h, v + 1)
        for ok, cell in ((l, (h - 1, v)), (r, (h + 1, v)), (u, (h, v - 1)), (d, (h, v + 1))):
            if ok:
                value[cell] = w + 1
                queue.append(cell)
        if diagonal:
            for ok, cell in ((d and l, (h - 1, v + 1)), (u and l, (h - 1, v - 1)),
                             (d and r, (h + 1, v + 1)), (u and r, (h + 1, v - 1))):
                if ok and open_cell(*cell):
                    value[cell] = w + 1
                    queue.append(cell)
    else:
        return None

    steps = [(-1, 0), (1, 0), (0, -1), (0, 1)]
    if diagonal:
        steps += [(-1, 1), (1, 1), (-1, -1), (1, -1)]
    points = [(xg, yg)]
    h, v = goal
    while (h, v) != start:
        want = value[(h, v)] - 1
        for dh, dv in steps:
            if value.get((h + dh, v + dv)) == want:
                h, v = h + dh, v + dv
                break
        if (h, v) != start:
            points.append((left + h * cw + cw // 2, top + v * ch + ch // 2))
    points.append((xs, ys))
    return list(reversed(points))


# A 6 x 5 grid of 10-pixel cells at (100, 50) with a wall in column 2 (rows 0
# to 3) and one in column 4 (rows 1 to 4).
WALLS = {(2, 0), (2, 1), (2, 2), (2, 3), (4, 1), (4, 2), (4, 3), (4, 4)}
CASES = [
    ("maze", WALLS, 6, 5, 100, 50, 10, 10, 105, 55, 155, 95, False),
    ("maze diagonal", WALLS, 6, 5, 100, 50, 10, 10, 105, 55, 155, 95, True),
    ("open diagonal", set(), 4, 4, 0, 0, 8, 8, 1, 1, 30, 25, True),
    ("corner", {(1, 0)}, 3, 3, 0, 0, 10, 10, 2, 3, 14, 16, True),
    ("same cell", set(), 3, 3, 0, 0, 10, 10, 2, 3, 7, 8, True),
]

if __name__ == "__main__":
    for name, *args in CASES:
        print(name, find_path(*args))
