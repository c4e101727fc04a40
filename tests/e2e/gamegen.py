"""Writes small test games for the e2e scripts: code entries in the bytecode
assembler's text form, built from calls written as Python, the description
that build-image turns into a data image, and a headless run of the runner
on it.

    code = Code("g_create")
    code.show("file_exists", "a.txt")        # show_debug_message(file_exists("a.txt"))
    code.set("s", "surface_create", 8, 8)    # global.s = surface_create(8, 8)
    code.assign("n", Call("ds_list_size", Glob("l")))
    code.when(Glob("n"), 2, lambda c: c.say("two"))
    image = write_game(folder, "edge", [code], room_game("Edge", "g_create"), build_image)

Three shapes of game are ready-made: room_game (a description whose one
room runs a creation code; write_game builds it), RoomGame (a code entry
that is that creation code, with files beside the game and its own run) and
ObjectGame (one object in one room, with code entries for its events).

Values are Python values: bool (pushed as a bool), int (an integer kind
where bytecode pushes it as a short, a real beyond), float (a real; nan and
inf too), str (a string), Glob(name) (a global variable), Self(name) or
Self(name, index) (a variable of the running instance or a builtin variable,
an element of it) and Call(name, args...) (a builtin's result).

For games whose code is mostly nested expressions (the physics and timing
games), the code can also be written as lists of lines: an expression is a
list of assembler lines that leaves one value on the stack, a statement a
list that leaves none; program() names the entries and build_and_run()
builds and runs the game. There every Python number is pushed as a real.

    code = program({"o_create": store("global.t", num(0)) +
                    show(call("string_format", var("self.x"), 1, 3))})
    code_, lines, err = build_and_run(build_image, runner, work, "fall", description, code)"""

import json
import math
import os
import subprocess

TIMEOUT = 120


class Glob:
    def __init__(self, name):
        self.name = name


class Self:
    def __init__(self, name, index=None):
        self.name, self.index = name, index


class Call:
    def __init__(self, name, *args):
        self.name, self.args = name, args


def quote(text):
    """A string token as the assembler reads it: its escapes for quotes,
    backslashes and control characters; other characters as they are."""
    escapes = {"\\": "\\\\", '"': '\\"', "\n": "\\n", "\r": "\\r", "\t": "\\t", "\0": "\\0"}
    out = []
    for ch in text:
        if ch in escapes:
            out.append(escapes[ch])
        elif ord(ch) < 0x20:
            out.append("\\x%02x" % ord(ch))
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def indented(lines):
    """Assembler lines as an entry holds them: labels at the margin, the
    instructions indented."""
    return ["    " + line if not line.endswith(":") else line for line in lines]


def push(value):
    """The instructions that leave the value on the stack as a variable."""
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
    if isinstance(value, Glob):
        return ["push.v global." + value.name]
    if isinstance(value, Self):
        if value.index is None:
            return ["push.v self." + value.name]
        return ["push.i %d" % value.index, "push.v self.%s[]" % value.name]
    if isinstance(value, Call):
        lines = []
        for argument in reversed(value.args):
            lines += push(argument)
        return lines + ["call.i %s, %d" % (value.name, len(value.args))]
    raise TypeError("no push for %r" % (value,))


class Code:
    """One code entry: statements appended in order. Each statement answers
    the entry, so statements chain."""

    def __init__(self, name):
        self.name = name
        self.lines = []
        self.labels = 0

    def call(self, name, *args):
        """Leaves the builtin's result on the stack."""
        self.lines += push(Call(name, *args))
        return self

    def do(self, name, *args):
        """Calls a builtin and drops its result."""
        self.call(name, *args)
        self.lines.append("popz.v")
        return self

    def show(self, name, *args):
        """show_debug_message(name(args))"""
        self.call(name, *args)
        self.lines += ["call.i show_debug_message, 1", "popz.v"]
        return self

    def say(self, value):
        """show_debug_message(value)"""
        self.lines += push(value) + ["call.i show_debug_message, 1", "popz.v"]
        return self

    def set(self, variable, name, *args):
        """global.variable = name(args)"""
        self.call(name, *args)
        self.lines.append("pop.v.v global." + variable)
        return self

    def assign(self, variable, value):
        """global.variable = value"""
        self.lines += push(value) + ["pop.v.v global." + variable]
        return self

    def set_var(self, name, index, value):
        """self.name[index] = value"""
        self.lines += push(value) + ["push.i %d" % index, "pop.v.v self.%s[]" % name]
        return self

    def increment(self, variable):
        self.lines += ["push.v global." + variable, "push.e 1", "add.i.v", "pop.v.v global." + variable]
        return self

    def when(self, value, equal, body):
        """Runs body (a function of this entry) only when value == equal."""
        self.labels += 1
        label = "%s_skip%d" % (self.name, self.labels)
        self.lines += push(value) + push(equal) + ["set.v.v eq", "bf " + label]
        body(self)
        self.lines.append(label + ":")
        return self

    def at_frame(self, frame, body):
        """Runs body in the frame that global.f counts (ObjectGame counts it)."""
        return self.when(Glob("f"), frame, body)

    def say_long(self, value, length, piece=2000):
        """Prints a text of about `length` characters in pieces of `piece`
        (string_copy) between the lines START and END, since the console cuts
        a line at 4095 characters; joined() puts the pieces back together."""
        self.say(START)
        for i in range(length // piece + 2):
            self.call("string_copy", value, 1 + i * piece, piece)
            self.lines += ["call.i show_debug_message, 1", "popz.v"]
        return self.say(END)

    def text(self):
        return ".code %s\n%s\n" % (self.name, "\n".join(indented(self.lines)))


START = "<text>"
END = "</text>"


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


def write_description(folder, name, codes, description):
    """Writes NAME.asm and NAME.json into the folder; answers the description's path."""
    with open(os.path.join(folder, name + ".asm"), "w", encoding="utf-8") as f:
        f.write("".join(code.text() for code in codes))
    description = dict(description, code_file=name + ".asm")
    path = os.path.join(folder, name + ".json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(description, f, indent=1)
    return path


def build(description, image, build_image):
    subprocess.run([build_image, description, "-o", image], check=True, timeout=TIMEOUT)
    return image


def write_game(folder, name, codes, description, build_image):
    """Writes NAME.asm and NAME.json into the folder and builds NAME.win."""
    path = write_description(folder, name, codes, description)
    return build(path, os.path.join(folder, name + ".win"), build_image)


def room_game(title, room_code, extra=None):
    """A description whose one room runs room_code at its creation; a
    headless run ends right after it."""
    description = {"header": {"name": title},
                   "rooms": [{"name": "rm_" + title.lower(), "creation_code": room_code, "instances": []}]}
    description.update(extra or {})
    return description


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def run(runner, image, folder, out, log, env=None, headless=True):
    """Runs the runner on the image in the folder, its console output to
    `out` and its debug console to `log`; answers (exit code, or None when
    it did not end within TIMEOUT seconds; the output; the debug console's
    text; standard error)."""
    command = [runner] + (["-headless"] if headless else []) + ["-output", out, "-debugoutput", log, "-game", image]
    try:
        result = subprocess.run(command, cwd=folder, capture_output=True, timeout=TIMEOUT, env=env)
        code, stderr = result.returncode, result.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        code, stderr = None, "timed out after %d s" % TIMEOUT
    return code, read_text(out), read_text(log), stderr


# The runner's own report lines, which a RoomGame's printed lines leave out.
REPORT = ("#", "--", "ERROR", "action", "of ", "for ", "at ", "called from")


class RoomGame(Code):
    """A game of one room whose creation code is this entry, for long,
    regular scripts (hundreds of map keys, a row of sizes), with files
    beside the game in the folder it runs in.

        g = RoomGame("Maps")
        g.set("m", "ds_map_create")
        g.show("ds_map_size", Glob("m"))
        code, lines, log, stderr = g.run(runner, build_image, work)
    """

    def __init__(self, name):
        super().__init__("rm_first_code")
        self.game = name
        self.files = {}

    def file(self, name, data):
        """A file beside the game, in the folder it runs in."""
        self.files[name] = data

    def write(self, folder):
        description = {
            "header": {"name": self.game, "display_name": self.game},
            "objects": [],
            "rooms": [{"name": "rm_first", "creation_code": self.name, "instances": []}],
        }
        for name, data in self.files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        return write_description(folder, self.game, [self], description)

    def run(self, runner, build_image, work):
        """Builds and runs the game headless in a folder of its own; answers
        (exit code, printed lines without the runner's report lines and empty
        lines, debug console text, stderr)."""
        folder = os.path.join(work, self.game)
        os.makedirs(folder, exist_ok=True)
        image = build(self.write(folder), os.path.join(folder, self.game + ".win"), build_image)
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(folder, "saves"))
        env.setdefault("SDL_VIDEODRIVER", "offscreen")
        code, out, log, stderr = run(runner, image, folder, os.path.join(folder, "out.txt"),
                                     os.path.join(folder, "log.txt"), env)
        lines = [line for line in out.splitlines() if line and not line.startswith(REPORT)]
        return code, lines, log, stderr


# The events an ObjectGame's entries run in: (type, number).
EVENTS = {"create": ("create", 0), "step": ("step", 0), "draw": ("draw", 0), "gui": ("draw", 64),
          "post_draw": ("draw", 77), "draw_begin": ("draw", 72)}


class ObjectGame:
    """A game of one object "o" placed at (0, 0) in one room, with a code
    entry per event. Its create event sets global.f to 0 and its step event
    counts the frames in it, so entries can act at a frame (at_frame).
    Extra description keys go into `extra`, header words into `header`."""

    def __init__(self, name, window, room, **room_keys):
        self.name, self.window, self.codes, self.events, self.extra = name, window, {}, [], {}
        self.header = {"name": name.capitalize(), "window": list(window)}
        self.room = dict({"name": "rm", "size": list(room), "instances": [{"x": 0, "y": 0, "object": "o"}]},
                         **room_keys)
        self.on("create").assign("f", 0)
        self.on("step").increment("f")

    def on(self, event):
        """The code entry of one of the object's events, made on first use."""
        if event not in self.codes:
            self.codes[event] = Code("%s_%s" % (self.name, event))
            kind, number = EVENTS[event]
            self.events.append({"type": kind, "number": number, "code": self.codes[event].name})
        return self.codes[event]

    def write(self, folder):
        description = dict({"header": self.header, "objects": [{"name": "o", "events": self.events}],
                            "rooms": [self.room]}, **self.extra)
        return write_description(folder, self.name, self.codes.values(), description)


# Code as lists of lines. Python numbers are reals here (num), strings
# strings (text) and lists expressions already.


def num(value):
    """A real, pushed exactly."""
    return push(float(value))


def text(value):
    return push(str(value))


def var(ref):
    """A variable reference as the assembler writes it: global.t, self.x."""
    return ["push.v " + ref]


def value(v):
    if isinstance(v, list):
        return v
    if isinstance(v, str):
        return text(v)
    return num(v)


def call(name, *args):
    """The builtin's result; the first argument is pushed last."""
    lines = []
    for a in reversed(args):
        lines += value(a)
    return lines + ["call.i %s, %d" % (name, len(args))]


def op(kind, a, b):
    """a (kind) b for kind add, sub, mul, div."""
    return value(a) + value(b) + ["%s.v.v" % kind]


def do(expression):
    return expression + ["popz.v"]


def store(ref, expression):
    return value(expression) + ["pop.v.v " + ref]


def show(expression):
    """The value's text on the output, as string() gives it."""
    return do(call("show_debug_message", call("string", expression)))


def show3(expression):
    """The value with three decimals."""
    return do(call("show_debug_message", call("string_format", expression, 1, 3)))


def count(counter):
    """counter += 1."""
    return store(counter, op("add", var(counter), 1))


def at(counter, n, label, body):
    """The body when the counter equals n."""
    return var(counter) + num(n) + ["set.v.v eq", "bf " + label] + body + [label + ":"]


def when_step(counter, n, label, body):
    """counter += 1, then the body when it has reached n."""
    return count(counter) + at(counter, n, label, body)


def repeat(counter, times, label, body):
    """The body for counter = 0, 1, ... while counter < times (an expression)."""
    return (store(counter, num(0)) + [label + "_top:"] + var(counter) + value(times) +
            ["set.v.v lt", "bf " + label + "_end"] + body + count(counter) + ["b " + label + "_top", label + "_end:"])


def fixture_bind(radius_px, density, target=-1, box=None):
    """A fixture (a circle, or a box of half extents) bound to the target."""
    shape = (call("physics_fixture_set_box_shape", var("global.fix"), box[0], box[1]) if box else
             call("physics_fixture_set_circle_shape", var("global.fix"), radius_px))
    return (store("global.fix", call("physics_fixture_create")) + do(shape) +
            do(call("physics_fixture_set_density", var("global.fix"), density)) +
            do(call("physics_fixture_bind", var("global.fix"), target)) +
            do(call("physics_fixture_delete", var("global.fix"))))


def program(entries, preamble=()):
    """The assembler text of named code entries: {name: statement lines},
    after preamble lines such as .global and .instance."""
    out = list(preamble)
    for name, lines in entries.items():
        out.append(".code " + name)
        out += indented(lines)
    return "\n".join(out) + "\n"


def build_and_run(build_image, runner, work, name, description, code, extra=None):
    """Builds the game from its description (the code written into it),
    runs it headless and answers (exit code, output lines, standard error)."""
    description = dict(description, code=code)
    path = os.path.join(work, name + ".json")
    with open(path, "w") as f:
        json.dump(description, f)
    game = build(path, os.path.join(work, name + ".win"), build_image)
    out = os.path.join(work, name + ".out")
    env = dict(os.environ)
    env.setdefault("SDL_VIDEODRIVER", "offscreen")
    env.setdefault("ALSOFT_DRIVERS", "null")
    result = subprocess.run([runner, "-headless", "-output", out, "-game", game] + (extra or []), cwd=work,
                            capture_output=True, timeout=TIMEOUT, env=env)
    return result.returncode, read_text(out).splitlines(), result.stderr.decode("utf-8", "replace")
