"""Writes small test games for the e2e scripts: code entries in the bytecode
assembler's text form built from calls written as Python, and the
description that build-image turns into a data image.

    code = Code("g_create")
    code.show("file_exists", "a.txt")        # show_debug_message(file_exists("a.txt"))
    code.store("s", "surface_create", 8, 8)  # global.s = surface_create(8, 8)
    code.do("d3d_set_fog", True, Glob("s"), 0, 1)

Arguments are Python values: bool (pushed as a bool), int (an integer kind,
as bytecode pushes small numbers), float (a real), str (a string) or Glob (a
global variable)."""

import json
import os
import subprocess


class Glob:
    def __init__(self, name):
        self.name = name


class Code:
    def __init__(self, name):
        self.name = name
        self.lines = []
        self.labels = 0

    def push(self, value):
        if isinstance(value, bool):
            self.lines += ["push.b %s" % ("true" if value else "false"), "conv.b.v"]
        elif isinstance(value, int) and -32768 <= value <= 32767:
            self.lines += ["push.e %d" % value, "conv.i.v"]
        elif isinstance(value, (int, float)):
            self.lines += ["push.d %r" % float(value), "conv.d.v"]
        elif isinstance(value, str):
            self.lines += ["push.s %s" % json.dumps(value), "conv.s.v"]
        elif isinstance(value, Glob):
            self.lines += ["push.v global.%s" % value.name]
        else:
            raise TypeError("cannot push %r" % (value,))

    def call(self, name, *args):
        """Leaves the builtin's result on the stack (arguments go last first)."""
        for value in reversed(args):
            self.push(value)
        self.lines.append("call.i %s, %d" % (name, len(args)))

    def do(self, name, *args):
        self.call(name, *args)
        self.lines.append("popz.v")

    def show(self, name, *args):
        """Prints the builtin's result on its own line."""
        self.call(name, *args)
        self.lines += ["call.i show_debug_message, 1", "popz.v"]

    def print(self, value):
        self.push(value)
        self.lines += ["call.i show_debug_message, 1", "popz.v"]

    def store(self, variable, name, *args):
        self.call(name, *args)
        self.lines.append("pop.v.v global.%s" % variable)

    def assign(self, variable, value):
        self.push(value)
        self.lines.append("pop.v.v global.%s" % variable)

    def when_equal(self, variable, number):
        """Starts a block that runs when global.variable == number; close it
        with end_block(). Blocks do not nest."""
        self.labels += 1
        self.open_label = "%s_skip%d" % (self.name, self.labels)
        self.lines += ["push.v global.%s" % variable, "push.e %d" % number, "set.i.v eq", "bf " + self.open_label]

    def end_block(self):
        self.lines.append(self.open_label + ":")

    def increment(self, variable):
        self.lines += ["push.v global.%s" % variable, "push.e 1", "add.i.v", "pop.v.v global.%s" % variable]

    def text(self):
        body = ["    " + line if not line.endswith(":") else line for line in self.lines]
        return ".code %s\n%s\n" % (self.name, "\n".join(body))


def write_game(folder, name, codes, description, tool):
    """Writes NAME.asm and NAME.json into the folder and builds NAME.win."""
    with open(os.path.join(folder, name + ".asm"), "w") as f:
        f.write("".join(code.text() for code in codes))
    description = dict(description, code_file=name + ".asm")
    with open(os.path.join(folder, name + ".json"), "w") as f:
        json.dump(description, f, indent=1)
    target = os.path.join(folder, name + ".win")
    subprocess.run([tool, os.path.join(folder, name + ".json"), "-o", target], check=True, timeout=60)
    return target


def room_game(title, room_code, extra=None):
    """A description whose one room runs room_code at its creation; a
    headless run ends right after it."""
    description = {"header": {"name": title},
                   "rooms": [{"name": "rm_" + title.lower(), "creation_code": room_code, "instances": []}]}
    description.update(extra or {})
    return description
