#!/usr/bin/env python3
"""Physics particles through the runner executable on a game built by the
data-image builder: indices, a group's slot and size, colour bytes read back
from a buffer, the missing-buffer message, a second of falling for a lone
particle and a rigid group, a wall particle that stays, and particles drawn
as sprite quads into a surface read back by pixel."""
import argparse
import os
import subprocess
import sys
import tempfile

TIMEOUT = 60


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        game = os.path.join(work, "particles.win")
        subprocess.run([args.build_image, os.path.join(args.data, "particles.json"), "-o", game], check=True,
                       timeout=TIMEOUT)
        out = os.path.join(work, "out.txt")
        env = dict(os.environ)
        env.setdefault("SDL_VIDEODRIVER", "offscreen")
        result = subprocess.run([args.runner, "-headless", "-output", out, "-game", game], cwd=work,
                                capture_output=True, timeout=TIMEOUT, env=env)
        failures = []
        if result.returncode != 0:
            failures.append("the particles game exits with 0 (got %d; %s)" % (result.returncode, result.stderr))
        with open(out, encoding="utf-8") as f:
            lines = f.read().splitlines()
        values = [line for line in lines if line.lstrip("-").isdigit()]
        # After 59 steps of 1/60 s under 10 m/s^2 a body has fallen
        # 10 x 59 x 60 / 2 / 3600 m = 4.917 m, 49.17 px at 0.1 m a pixel.
        expected = [
            "0",           # the first particle's index
            "1",           # the wall particle's
            "0",           # the group's slot
            "11",          # two particles and the group's 3 x 3
            "0",           # the buffer's position after the data
            str(0x7EFF0000),  # alpha 1.5: 382 & 255 = 126; red 255
            "149",         # the lone particle after falling from y 100
            "99",          # the rigid group's position, from y 50
            "20",          # the wall particle stays
            "126",         # its quad: the sprite's red at alpha 126 over black
            "255",         # the viscous particle by the extended draw, alpha 2 as 255
        ]
        if values != expected:
            failures.append("the particles game's values (got %r)" % values)
        for message in ["Illegal Buffer Index", "called from - physics_particle_get_data"]:
            if message not in lines:
                failures.append("the message %r is reported (got %r)" % (message, lines))
        for failure in failures:
            print("FAIL:", failure)
        print("%d passed, %d failed" % (1 - min(1, len(failures)), min(1, len(failures))))
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
