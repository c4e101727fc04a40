"""Writes small games for the e2e tests: a room creation code made of builtin
calls, assembled from Python so that long, regular scripts (hundreds of map
keys, a row of sizes) stay short to write, then built with build-image and
run by the runner executable.

    g = Game("Maps")
    g.set("m", "ds_map_create")
    g.do("ds_map_add", Var("m"), "key", 1)
    g.show("ds_map_size", Var("m"))
    lines = g.run(runner, build_image, work)

Arguments are Python values: str (a string), int (an integer), float (a
real), bool, or Var(name) (a global variable). The game prints with
show_debug_message; run() answers the lines it printed, without the
runner's own report lines and without empty lines."""

import json
import math
import os
import subprocess

TIMEOUT = 120
START = "<text>"
END = "</text>"
REPORT = ("#", "--", "ERROR", "action", "of ", "for ", "at ", "called from")


def joined(lines):
    """The printed lines with every text of say_long put back together."""
    out, pieces = [], None
    for line in lines:
        if line == START:
            pieces = []
        elif line == END:
            out.append("".join(pieces or []))
            pieces = None
        elif pieces is not None:
            pieces.append(line)
        else:
            out.append(line)
    return out


class Var:
    def __init__(self, name):
        self.name = name


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def push(value):
    if isinstance(value, Var):
        return ["push.v global." + value.name]
    if isinstance(value, bool):
        return ["push.b " + ("true" if value else "false"), "conv.b.v"]
    if isinstance(value, int) and -32768 <= value <= 32767:
        return ["push.e %d" % value, "conv.i.v"]
    if isinstance(value, (int, float)):
        value = float(value)
        text = "nan" if math.isnan(value) else ("inf" if value > 0 else "-inf") if math.isinf(value) else repr(value)
        return ["push.d " + text, "conv.d.v"]
    if isinstance(value, str):
        return ["push.s " + quote(value), "conv.s.v"]
    raise TypeError("no push for %r" % (value,))


class Game:
    def __init__(self, name):
        self.name = name
        self.lines = []
        self.files = {}

    def call(self, name, *args):
        for value in reversed(args):
            self.lines += push(value)
        self.lines.append("call.i %s, %d" % (name, len(args)))

    def do(self, name, *args):
        """Calls a builtin and drops its result."""
        self.call(name, *args)
        self.lines.append("popz.v")

    def set(self, var, name, *args):
        """global.var = name(args)"""
        self.call(name, *args)
        self.lines.append("pop.v.v global." + var)

    def show(self, name, *args):
        """show_debug_message(name(args))"""
        self.call(name, *args)
        self.lines += ["call.i show_debug_message, 1", "popz.v"]

    def say(self, value):
        """show_debug_message(value)"""
        self.lines += push(value) + ["call.i show_debug_message, 1", "popz.v"]

    def say_long(self, value, length, piece=2000):
        """Prints a text of about `length` characters in pieces of `piece`
        (string_copy) between the lines START and END, since the console cuts
        a line at 4095 characters; joined() puts the pieces back together."""
        self.say(START)
        for i in range(length // piece + 2):
            self.call("string_copy", value, 1 + i * piece, piece)
            self.lines += ["call.i show_debug_message, 1", "popz.v"]
        self.say(END)

    def file(self, name, data):
        """A file beside the game, in the folder it runs in."""
        self.files[name] = data

    def write(self, folder):
        asm = os.path.join(folder, self.name + ".asm")
        with open(asm, "w") as f:
            f.write(".code rm_first_code\n")
            f.write("".join("    " + line + "\n" for line in self.lines))
        description = {
            "header": {"name": self.name, "display_name": self.name},
            "objects": [],
            "rooms": [{"name": "rm_first", "creation_code": "rm_first_code", "instances": []}],
            "code_file": self.name + ".asm",
        }
        path = os.path.join(folder, self.name + ".json")
        with open(path, "w") as f:
            json.dump(description, f)
        for name, data in self.files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        return path

    def run(self, runner, build_image, work, log=None):
        """Builds and runs the game headless in a folder of its own; answers
        (exit code, printed lines, debug console text, stderr)."""
        folder = os.path.join(work, self.name)
        os.makedirs(folder, exist_ok=True)
        description = self.write(folder)
        game = os.path.join(folder, self.name + ".win")
        subprocess.run([build_image, description, "-o", game], check=True, timeout=TIMEOUT)
        out = os.path.join(folder, "out.txt")
        log = os.path.join(folder, "log.txt")
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(folder, "saves"))
        env.setdefault("SDL_VIDEODRIVER", "offscreen")
        try:
            result = subprocess.run([runner, "-headless", "-output", out, "-debugoutput", log, "-game", game],
                                    cwd=folder, capture_output=True, timeout=TIMEOUT, env=env)
            code, stderr = result.returncode, result.stderr.decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            code, stderr = None, "timed out after %d s" % TIMEOUT

        def read(path):
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    return f.read()
            except OSError:
                return ""

        lines = [line for line in read(out).splitlines() if line and not line.startswith(REPORT)]
        return code, lines, read(log), stderr
