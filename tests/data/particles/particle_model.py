#!/usr/bin/env python3
"""An independent model of the particle update, written from the behaviour
the engine promises, on the random generator's own Python reference
(tools/testgen/well512a.py). Prints the known answers that
tests/particles/particle_model_expected.inc holds:

  - a seeded run of 20 steps of a system whose types use every setting
    (ranges, increments, wiggles, gravity, relative orientation, three-colour
    and RGB colour modes, three alphas, step and death spawning, a stream),
    as (type, age, life, x, y, speed, direction, orientation, colour, alpha,
    size) per particle;
  - the number of particles made by 4000 bursts of -4;
  - the positions of five particles burst by an emitter for every
    distribution and shape.

Floats are rounded to single precision wherever the engine stores them.

Usage: particle_model.py > tests/particles/particle_model_expected.inc
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tools", "testgen"))
from well512a import Well512a  # noqa: E402

RAD = math.pi / 180.0


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


class Rng:
    def __init__(self, seed):
        self.g = Well512a(seed)

    def real(self, x):
        return x * (self.g.next() / 4294967296.0)

    def int(self, n):
        v = self.g.next()
        m = abs(n)
        return 0 if m == 0 else v % m


def gauss(rng):
    while True:
        x = (rng.real(1.0) - 0.5) * 6.0
        p = math.exp(-0.5 * x * x)
        if rng.real(1.0) < p:
            return x


def prandom(rng, lo, hi, dist=0):
    r = hi - lo
    if r <= 0:
        return lo
    if dist == 1:
        return f32((gauss(rng) + 3.0) * 0.16666667 * r + lo)
    if dist == 2:
        x = gauss(rng)
        if x < 0:
            x += 6.0
        return f32(x * 0.16666667 * r + lo)
    return f32(lo + rng.real(1.0) * r)


def channel(c, shift):
    return (c >> shift) & 0xFF


def merge(c1, c2, a):
    a = f32(a)
    keep = f32(1.0 - a)
    out = 0
    for shift in (0, 8, 16):
        mixed = f32(f32(channel(c1, shift) * keep) + f32(channel(c2, shift) * a))
        out |= int(round(min(max(mixed, 0.0), 255.0))) << shift
    return out


def wave(u):
    return f32((f32(4.0 - u) if u > 2.0 else u) - 1.0)


class Type:
    def __init__(self, **kw):
        self.size = (1.0, 1.0, 0.0, 0.0)
        self.life = (100, 100)
        self.speed = (0.0, 0.0, 0.0, 0.0)
        self.direction = (0.0, 0.0, 0.0, 0.0)
        self.orientation = (0.0, 0.0, 0.0, 0.0, False)
        self.gravity = (0.0, 270.0)
        self.colour_mode = 0
        self.colours = [0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0]
        self.alpha = (1.0, 1.0, 1.0)
        self.step = (0, 0)  # number, type
        self.death = (0, 0)
        for k, v in kw.items():
            setattr(self, k, v)
        self.size = tuple(f32(v) for v in self.size)
        self.speed = tuple(f32(v) for v in self.speed)
        self.direction = tuple(f32(v) for v in self.direction)
        self.orientation = tuple(f32(v) for v in self.orientation[:4]) + (self.orientation[4],)
        self.gravity = tuple(f32(v) for v in self.gravity)
        self.alpha = tuple(f32(v) for v in self.alpha)


class Particle:
    pass


def init_particle(rng, types, t, x, y):
    ty = types[t]
    p = Particle()
    p.type, p.x, p.y, p.age, p.alive = t, x, y, 0, True
    p.speed = prandom(rng, ty.speed[0], ty.speed[1])
    p.direction = prandom(rng, ty.direction[0], ty.direction[1])
    p.orientation = prandom(rng, ty.orientation[0], ty.orientation[1])
    p.life = int(prandom(rng, float(ty.life[0]), float(ty.life[1])))
    c = ty.colours
    if ty.colour_mode == 3:
        r = int(prandom(rng, float(c[0]), float(c[1]))) & 0xFF
        g = int(prandom(rng, float(c[2]), float(c[3]))) & 0xFF
        b = int(prandom(rng, float(c[4]), float(c[5]))) & 0xFF
        p.colour = b << 16 | g << 8 | r
    elif ty.colour_mode == 5:
        p.colour = merge(c[0], c[1], rng.real(1.0))
    else:
        p.colour = c[0]
    p.alpha = ty.alpha[0]
    p.size = prandom(rng, ty.size[0], ty.size[1])
    p.start = 0
    p.seed = rng.int(100000)
    return p


class System:
    def __init__(self, rng, types):
        self.rng, self.types, self.particles, self.emitters = rng, types, [], []
        self.reports = 0

    def create(self, x, y, t, n):
        for _ in range(n):
            self.particles.append(init_particle(self.rng, self.types, t, x, y))

    def one_in(self, n):
        return int(self.rng.real(1.0) * abs(n)) == 0

    def burst(self, e, t, n):
        rng = self.rng
        if n < 0:
            n = 1 if rng.int(n) == 0 else 0
        for _ in range(n):
            while True:
                u = prandom(rng, 0.0, 1.0, e["distr"])
                v = prandom(rng, 0.0, 1.0, e["distr"])
                if e["distr"] == 2 and e["shape"] != 3:
                    if rng.real(1.0) < 0.5:
                        u = f32(rng.real(1.0))
                    else:
                        v = f32(rng.real(1.0))
                du, dv = u - 0.5, v - 0.5
                if e["shape"] == 1 and du * du + dv * dv > 0.25:
                    continue
                if e["shape"] == 2 and abs(du) + abs(dv) > 0.5:
                    continue
                if e["shape"] == 3:
                    v = u
                break
            x = f32(e["x0"] + f32(u * f32(e["x1"] - e["x0"])))
            y = f32(e["y0"] + f32(v * f32(e["y1"] - e["y0"])))
            self.particles.append(init_particle(rng, self.types, t, x, y))

    def update(self):
        present = len(self.particles)
        for i in range(present):
            p = self.particles[i]
            ty = self.types[p.type]
            p.age += 1
            if p.age >= p.life:
                p.alive = False
                n, dt = ty.death
                if n != 0:
                    count = n if n > 0 else (1 if self.one_in(n) else 0)
                    if count > 0:
                        self.create(p.x, p.y, dt, count)
            if p.alive and ty.step[0] != 0:
                n, st = ty.step
                count = n if n > 0 else (1 if self.one_in(n) else 0)
                if count > 0:
                    if st == p.type:
                        self.reports += 1
                    else:
                        self.create(p.x, p.y, st, count)
        self.particles = [p for p in self.particles if p.alive]
        for p in self.particles:
            ty = self.types[p.type]
            p.speed = f32(p.speed + ty.speed[2])
            if p.speed < 0:
                p.speed = 0.0
            p.direction = f32(p.direction + ty.direction[2])
            p.orientation = f32(p.orientation + ty.orientation[2])
            g, gd = ty.gravity
            if g != 0:
                vx = f32(p.speed * math.cos(p.direction * RAD) + g * math.cos(gd * RAD))
                vy = f32(-p.speed * math.sin(p.direction * RAD) - g * math.sin(gd * RAD))
                if vx == 0 and vy == 0:
                    p.speed = 0.0
                else:
                    p.speed = f32(math.sqrt(vx * vx + vy * vy))
                    if vx == 0:
                        p.direction = 270.0 if vy > 0 else 90.0
                    else:
                        a = math.atan2(-vy, vx) / RAD
                        if a < 0:
                            a += 360.0
                        a = f32(a)
                        if a >= 360.0:
                            a = f32(a - 360.0)
                        p.direction = a
            wd = f32(((p.age + 3 * p.seed) % 24) / 6.0)
            ws = f32(((p.age + 4 * p.seed) % 20) / 5.0)
            direction = f32(p.direction + f32(ty.direction[3] * wave(wd)))
            speed = f32(p.speed + f32(ty.speed[3] * wave(ws)))
            p.x = f32(p.x + math.cos(direction * RAD) * speed)
            p.y = f32(p.y - math.sin(direction * RAD) * speed)
        for p in self.particles:
            ty = self.types[p.type]
            p.size = f32(p.size + ty.size[2])
            if p.size < 0:
                p.size = 0.0
            c = ty.colours
            if ty.colour_mode == 1:
                p.colour = merge(c[0], c[1], min(p.age / p.life, 1.0) if p.life > 0 else 1.0)
            elif ty.colour_mode == 2:
                u = 2.0 * p.age / p.life if p.life > 0 else 3.0
                if u < 1:
                    p.colour = merge(c[0], c[1], u)
                elif u <= 2:
                    p.colour = merge(c[1], c[2], u - 1.0)
                else:
                    p.colour = c[2]
            a1, a2, a3 = ty.alpha
            if p.life < 1:
                p.alpha = a2
            else:
                u = 2.0 * p.age / p.life
                p.alpha = f32((1 - u) * a1 + u * a2 if u < 1 else (2 - u) * a2 + (u - 1) * a3)
        for e in self.emitters:
            if e["stream"] != 0:
                self.burst(e, e["type"], e["stream"])


def every_setting():
    rng = Rng(12345)
    types = [
        Type(size=(0.5, 1.5, 0.01, 0.2), life=(15, 40), speed=(1.0, 3.0, -0.05, 0.5),
             direction=(0.0, 360.0, 1.5, 10.0), orientation=(0.0, 90.0, 2.0, 5.0, True), gravity=(0.1, 250.0),
             colour_mode=2, colours=[0x0000FF, 0x00FF00, 0xFF0000, 0, 0, 0], alpha=(1.0, 0.5, 0.2),
             step=(-3, 1), death=(2, 1)),
        Type(life=(5, 10), speed=(2.0, 2.0, 0.0, 0.0), direction=(0.0, 360.0, 0.0, 0.0), colour_mode=3,
             colours=[10, 200, 20, 100, 0, 255], size=(0.3, 0.2, 0.0, 0.0)),
        Type(life=(3, 6), colour_mode=5, colours=[0x102030, 0xF0E0D0, 0, 0, 0, 0], direction=(90.0, 90.0, 0.0, 0.0),
             speed=(1.0, 1.0, 0.0, 0.0)),
    ]
    system = System(rng, types)
    system.emitters.append({"x0": 100.0, "x1": 140.0, "y0": 50.0, "y1": 70.0, "shape": 1, "distr": 1,
                            "stream": -2, "type": 2})
    system.create(f32(160.0), f32(120.0), 0, 6)
    for _ in range(20):
        system.update()
    return system


def burst_count():
    rng = Rng(777)
    system = System(rng, [Type()])
    e = {"x0": 0.0, "x1": 10.0, "y0": 0.0, "y1": 10.0, "shape": 0, "distr": 0}
    for _ in range(4000):
        system.burst(e, 0, -4)
    return len(system.particles)


def emitter_positions():
    out = []
    for distr in range(3):
        for shape in range(4):
            rng = Rng(1000 + distr * 4 + shape)
            system = System(rng, [Type()])
            e = {"x0": f32(-20.0), "x1": f32(60.0), "y0": f32(10.0), "y1": f32(30.0), "shape": shape, "distr": distr}
            system.burst(e, 0, 5)
            out.append((distr, shape, [(p.x, p.y) for p in system.particles]))
    return out


def main():
    s = every_setting()
    print("// Written by tests/data/particles/particle_model.py.")
    print(f"constexpr int kModelReports = {s.reports};")
    print("const ModelParticle kModelParticles[] = {")
    for p in s.particles:
        print(f"    {{{p.type}, {p.age}, {p.life}, {p.x!r}f, {p.y!r}f, {p.speed!r}f, {p.direction!r}f, "
              f"{p.orientation!r}f, 0x{p.colour:06X}u, {p.alpha!r}f, {p.size!r}f}},")
    print("};")
    print(f"constexpr int kModelBurstCount = {burst_count()};")
    print("const ModelEmitterCase kModelEmitters[] = {")
    for distr, shape, points in emitter_positions():
        pts = ", ".join(f"{{{x!r}f, {y!r}f}}" for x, y in points)
        print(f"    {{{distr}, {shape}, {{{pts}}}}},")
    print("};")


if __name__ == "__main__":
    main()
