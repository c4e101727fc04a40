#!/usr/bin/env python3
"""Expected poses for the skeleton kit's constraint tests.

Written apart from the kit, in double precision, straight from what each
constraint is for: two-bone IK by the law of cosines (the elbow on the side
the bend direction names), softness easing the reach over the last stretch,
one-bone IK aiming and stretching, a transform constraint moving a bone's
world transform toward its target's, and a path constraint placing bones
along a cubic curve at the distances its spacing gives. Positions are complex
numbers, angles degrees counter-clockwise (y up). Prints the numbers pasted
into constraints_test.cpp.
"""
import cmath
import math


def deg(z):
    return math.degrees(cmath.phase(z))


def polar(r, angle):
    return cmath.rect(r, math.radians(angle))


def two_bone(l1, l2, target, bend, mix=1.0, softness=0.0):
    """Parent at the origin, unrotated; child at (l1, 0) of the parent.
    Returns the parent's world angle, the child's world angle, the tip."""
    d = abs(target)
    if softness > 0 and d > l1 + l2 - softness:
        soft = l1 + l2 - softness
        if d >= soft + 2 * softness:
            eff = d - softness
        else:
            p = (d - soft) / (2 * softness)
            eff = soft + softness * (1 - (1 - p) ** 2)
        target = target * eff / d
        d = eff
    c = max(-1.0, min(1.0, (d * d - l1 * l1 - l2 * l2) / (2 * l1 * l2)))
    # The elbow: where the circles about the parent (l1) and target (l2) meet.
    theta2 = math.degrees(math.acos(c)) * bend
    theta1 = deg(target) - deg(complex(l1 + l2 * math.cos(math.radians(theta2)),
                                       l2 * math.sin(math.radians(theta2))))
    parent = theta1 * mix
    child_local = theta2 * mix
    child_world = parent + child_local
    tip = polar(l1, parent) + polar(l2, child_world)
    return parent, child_world, tip


def one_bone(length, target, stretch=False, compress=False, uniform=False, mix=1.0):
    angle = deg(target) * mix
    sx = sy = 1.0
    d = abs(target)
    if (stretch and d > length) or (compress and d < length):
        s = (d / length - 1) * mix + 1
        sx = s
        if uniform:
            sy = s
    return angle, sx, sy


def bezier(p, t):
    u = 1 - t
    return u ** 3 * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t ** 3 * p[3]


def bezier_direction(p, t):
    u = 1 - t
    return 3 * u * u * (p[1] - p[0]) + 6 * u * t * (p[2] - p[1]) + 3 * t * t * (p[3] - p[2])


def main():
    print("two-bone IK, l1 30, l2 20, target (20, 30):")
    for bend in (1, -1):
        parent, child, tip = two_bone(30, 20, complex(20, 30), bend)
        print("  bend %+d: parent %.6f child %.6f tip (%.6f, %.6f)" % (bend, parent, child, tip.real, tip.imag))
    parent, child, tip = two_bone(30, 20, complex(20, 30), 1, mix=0.5)
    print("  mix 0.5: parent %.6f child %.6f" % (parent, child))
    parent, child, tip = two_bone(30, 20, complex(45, 0), 1, softness=10)
    print("  softness 10, target (45, 0): parent %.6f child %.6f tip (%.6f, %.6f)" % (parent, child, tip.real,
                                                                                        tip.imag))
    parent, child, tip = two_bone(30, 20, complex(30, 20), 1, softness=10)
    print("  softness 10, target (30, 20): parent %.6f child %.6f tip (%.6f, %.6f)" % (parent, child, tip.real,
                                                                                        tip.imag))

    print("one-bone IK, length 10:")
    for target, kw in ((complex(0, 50), {}), (complex(0, 50), {"stretch": True}),
                       (complex(0, 50), {"stretch": True, "uniform": True}), (complex(-3, 4), {"compress": True}),
                       (complex(0, 50), {"stretch": True, "mix": 0.5})):
        print("  target %s %s: angle %.6f sx %.6f sy %.6f" % (target, kw, *one_bone(10, target, **kw)))

    # A path bent as one curve; bones of length 20 spaced by their lengths
    # from position 10, measured by the curve's parameter (constantSpeed off,
    # the curve's length given as 100).
    curve = [complex(0, 0), complex(40, 0), complex(80, 20), complex(100, 60)]
    print("path, curve (0,0) (40,0) (80,20) (100,60), length 100, tangent:")
    for distance in (10, 30, 50):
        t = distance / 100
        p = bezier(curve, t)
        print("  at %d: (%.6f, %.6f) angle %.6f" % (distance, p.real, p.imag, deg(bezier_direction(curve, t))))


if __name__ == "__main__":
    main()
