"""Small helpers that write test games: the assembler text of
their event code from calls and values, the game description around it, and
running the result through the runner.

An expression is a list of assembler lines that leaves one value on the
stack; a statement is a list that leaves none."""
import json
import os
import subprocess

TIMEOUT = 120


def num(value):
    """A real, pushed exactly."""
    return ["push.d %r" % float(value), "conv.d.v"]


def text(value):
    return ['push.s "%s"' % value, "conv.s.v"]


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


def when_step(counter, n, label, body):
    """counter += 1, then the body when it has reached n."""
    return (store(counter, op("add", var(counter), 1)) + var(counter) + num(n) +
            ["set.v.v eq", "bf " + label] + body + [label + ":"])


def count(counter):
    """counter += 1."""
    return store(counter, op("add", var(counter), 1))


def at(counter, n, label, body):
    """The body when the counter equals n."""
    return var(counter) + num(n) + ["set.v.v eq", "bf " + label] + body + [label + ":"]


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
        out += ["    " + line if not line.endswith(":") else line for line in lines]
    return "\n".join(out) + "\n"


def build_and_run(build_image, runner, work, name, description, code, extra=None):
    """Builds the game from its description and code, runs it headless and
    gives (exit code, output lines, standard error)."""
    description = dict(description)
    description["code"] = code
    path = os.path.join(work, name + ".json")
    with open(path, "w") as f:
        json.dump(description, f)
    game = os.path.join(work, name + ".win")
    subprocess.run([build_image, path, "-o", game], check=True, timeout=TIMEOUT)
    out = os.path.join(work, name + ".out")
    env = dict(os.environ)
    env.setdefault("SDL_VIDEODRIVER", "offscreen")
    env.setdefault("ALSOFT_DRIVERS", "null")
    result = subprocess.run([runner, "-headless", "-output", out, "-game", game] + (extra or []), cwd=work,
                            capture_output=True, timeout=TIMEOUT, env=env)
    lines = []
    if os.path.exists(out):
        with open(out, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    return result.returncode, lines, result.stderr.decode("utf-8", "replace")
