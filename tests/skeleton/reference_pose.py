#!/usr/bin/env python3
"""Expected world transforms for the skeleton kit's posing tests.

Written apart from the kit, in double precision, from the rules in
src/platform/skeleton/skeleton_kit.h: a bone's local matrix is
rotation + shear and scale; a root is premultiplied by the skeleton's flips
(y-down counts as a flip of y); a child takes its position from the parent's
full transform, and its matrix from the parent as its inheritance mode says.
Prints the numbers pasted into pose_test.cpp.
"""
import math


def local(rot, sx, sy, shx=0.0, shy=0.0):
    rx, ry = math.radians(rot + shx), math.radians(rot + 90 + shy)
    return [[math.cos(rx) * sx, math.cos(ry) * sy], [math.sin(rx) * sx, math.sin(ry) * sy]]


def mul(p, q):
    return [[p[0][0] * q[0][0] + p[0][1] * q[1][0], p[0][0] * q[0][1] + p[0][1] * q[1][1]],
            [p[1][0] * q[0][0] + p[1][1] * q[1][0], p[1][0] * q[0][1] + p[1][1] * q[1][1]]]


def pose(bones, skx=0.0, sky=0.0, flipx=False, flipy=False, ydown=False):
    fx = -1.0 if flipx else 1.0
    fy = -1.0 if flipy != ydown else 1.0
    s = [[fx, 0.0], [0.0, fy]]
    world = []
    for b in bones:
        l = local(b['rot'], b.get('sx', 1.0), b.get('sy', 1.0), b.get('shx', 0.0), b.get('shy', 0.0))
        x, y = b.get('x', 0.0), b.get('y', 0.0)
        if b.get('parent') is None:
            m = mul(s, l)
            pos = (fx * x + skx, fy * y + sky)
        else:
            pm, ppos = world[b['parent']]
            pos = (pm[0][0] * x + pm[0][1] * y + ppos[0], pm[1][0] * x + pm[1][1] * y + ppos[1])
            mode = b.get('mode', 'normal')
            q = mul(s, pm)
            if mode == 'normal':
                m = mul(pm, l)
            else:
                if mode == 'onlyTranslation':
                    k = [[1.0, 0.0], [0.0, 1.0]]
                elif mode == 'noRotationOrReflection':
                    qsx = math.hypot(q[0][0], q[1][0])
                    qsy = abs(q[0][0] * q[1][1] - q[0][1] * q[1][0]) / qsx
                    k = [[qsx, 0.0], [0.0, qsy]]
                else:
                    ang = math.atan2(q[1][0], q[0][0])
                    det = q[0][0] * q[1][1] - q[0][1] * q[1][0]
                    r = -1.0 if (mode == 'noScale' and det < 0) else 1.0
                    k = [[math.cos(ang), -math.sin(ang) * r], [math.sin(ang), math.cos(ang) * r]]
                m = mul(s, mul(k, l))
        world.append((m, pos))
    return world


def show(name, world):
    m, pos = world[-1]
    print(f"{name}: a {m[0][0]:.6f} b {m[0][1]:.6f} c {m[1][0]:.6f} d {m[1][1]:.6f} x {pos[0]:.6f} y {pos[1]:.6f}")


two = [dict(x=100, y=50, rot=30), dict(parent=0, x=40, rot=60, sx=2)]
show("two bones", pose(two))
show("two bones y-down", pose(two, ydown=True))
show("two bones flip x at (7, 3)", pose(two, skx=7, sky=3, flipx=True))
show("two bones flip y and y-down", pose(two, flipy=True, ydown=True))

parent = dict(x=5, y=-3, rot=30, sx=2, sy=0.5, shx=10)
for mode in ['normal', 'onlyTranslation', 'noRotationOrReflection', 'noScale', 'noScaleOrReflection']:
    chain = [parent, dict(parent=0, x=10, y=5, rot=20, sx=1.5, sy=1.25, mode=mode)]
    show(mode, pose(chain))
    mirrored = [dict(x=5, y=-3, rot=30, sx=2, sy=-0.5, shx=10), chain[1]]
    show(mode + " mirrored parent, flip x", pose(mirrored, flipx=True))
