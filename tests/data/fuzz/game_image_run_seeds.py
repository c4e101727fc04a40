#!/usr/bin/env python3
"""Writes the seeds of the game_image_run fuzz target: data images built by
the data-image builder, one per program, so that every instruction family
starts the search from code that loads and runs.

    game_image_run_seeds.py build/tools/imagebuild/build-image

The programs are the interpreter's test programs (tests/data/asm: constants,
variables and arrays, stack slots and rotations, conversions and operators,
comparisons and branches, builtin and script calls, the translated form),
the object-runtime games of the e2e tests (operators, JSON, arrays, strings,
numbers) and the few below (try, catch and finally across script calls and
a call back from native code, with blocks, the array index check). Code
entries that those programs hold to show a refusal are left out: an image
with one refused entry never runs. Each program is built in the newest
format and, where it fits the older one, in format 14 as well. The folder
also keeps inputs the search once found a fault with (their names say which
seed they grew from); this script leaves them alone."""

import os
import re
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
data = os.path.dirname(here)
out_dir = os.path.join(here, "game_image_run")

EXCEPTIONS = """
.code main
.local i a
    push.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.e 3
    set.i.v lt
    bf done
    push.i -1
    conv.i.v
    push.i @caught
    conv.i.v
    call.i @@try_hook@@, 2
    popz.v
    push.s "held"
    conv.s.v
    push.v local.i
    call.i thrower, 1
    popz.v
    popz.v
    call.i @@try_unhook@@, 0
    popz.v
    b next
caught:
    call.i @@try_unhook@@, 0
    popz.v
    call.i @@finish_catch@@, 0
    popz.v
    call.i record, 1
    popz.v
next:
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.i -1
    conv.i.v
    push.i @outer
    conv.i.v
    call.i @@try_hook@@, 2
    popz.v
    push.i @fin
    conv.i.v
    push.i -1
    conv.i.v
    call.i @@try_hook@@, 2
    popz.v
    push.e 7
    conv.i.v
    call.i @@throw@@, 1
    popz.v
    call.i @@try_unhook@@, 0
    popz.v
    b sorting
fin:
    call.i @@try_unhook@@, 0
    popz.v
    call.i @@finish_finally@@, 0
    popz.v
    popz.v
sorting:
    push.i 100001
    conv.i.v
    call.i @@script_ref@@, 1
    push.e 2
    conv.i.v
    push.e 1
    conv.i.v
    call.i @@NewArray@@, 2
    pop.v.v local.a
    push.v local.a
    push.v local.a
    push.v -9.sort
    call.v 1
    popz.v
    exit.i
outer:
    call.i @@try_unhook@@, 0
    popz.v
    call.i @@finish_catch@@, 0
    popz.v
    ret.v
.script thrower
    push.v self.argument0
    push.e 1
    set.i.v eq
    bf plain
    push.s "a text"
    conv.s.v
    call.i @@throw@@, 1
    popz.v
plain:
    push.v self.argument0
    call.i @@throw@@, 1
    ret.v
.script compare
    push.v self.argument0
    call.i @@throw@@, 1
    ret.v
"""

WITH_BLOCKS = """
.code main
.local n
    push.d 5
    conv.d.v
    push.e -1
    push.e 2
    pop.v.v stack.arr[]
    push.e 0
    conv.i.v
    pop.v.v local.n
    push.e -1
    pushenv self_end
self_body:
    push.v local.n
    push.e 1
    add.i.v
    pop.v.v local.n
self_end:
    popenv self_body
    push.e -2
    pushenv other_end
other_body:
    push.v self.hp
    pop.v.v local.n
    popenv other_end exit
    b other_after
other_end:
    popenv other_body
other_after:
    push.e -4
    pushenv none_end
none_body:
    push.e 1
    conv.i.v
    pop.v.v local.n
none_end:
    popenv none_body
    push.e -1
    push.e 2
    break -1
    push.v stack.arr[]
    popz.v
    push.v local.n
    ret.v
"""

WRITTEN = [("exceptions", EXCEPTIONS, True), ("with_blocks", WITH_BLOCKS, False)]


# Entries that the interpreter tests run as unchecked code, which an image
# may not hold: the load check refuses them.
UNCHECKED = {"calls": {"noscript"}}


def entries_refused(name, text):
    """Names of the code entries whose expected result is a refusal."""
    return set(re.findall(r"^;!\s*(\S+)\s*=>\s*error Bytecode of ", text, re.M)) | UNCHECKED.get(name, set())


def without(text, names):
    """The program without the named code entries."""
    kept, skipping = [], False
    for line in text.splitlines(keepends=True):
        m = re.match(r"\s*\.(code|script)\s+(\S+)", line)
        if m:
            skipping = m.group(2) in names
        elif line.startswith(";!"):
            skipping = False
        if not skipping:
            kept.append(line)
    return "".join(kept)


def programs():
    asm = os.path.join(data, "asm")
    for name in sorted(os.listdir(asm)):
        # forms.asm holds one instruction of every form for the listing,
        # not a program that runs.
        if not name.endswith(".asm") or name == "forms.asm":
            continue
        with open(os.path.join(asm, name)) as f:
            text = f.read()
        yield name[:-4], without(text, entries_refused(name[:-4], text)), False
    for name in ("objrt", "objrt_json", "objrt_array", "objrt_string", "jsnum"):
        with open(os.path.join(data, "e2e", name + ".asm")) as f:
            yield name, f.read(), True
    yield from WRITTEN


def build(tool, work, name, text, runtime, version):
    source = os.path.join(work, name + ".asm")
    with open(source, "w") as f:
        f.write(text)
    header = '"version": %d' % version + (', "info_flags": "0x8000"' if runtime else "")
    description = os.path.join(work, name + ".json")
    with open(description, "w") as f:
        f.write('{"header": {%s}, "code_file": "%s"}' % (header, name + ".asm"))
    target = os.path.join(out_dir, "%s_v%d.win" % (name, version))
    result = subprocess.run([tool, description, "-o", target], capture_output=True, text=True)
    return result.returncode == 0, result.stderr.strip()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        for name, text, runtime in programs():
            ok, error = build(sys.argv[1], work, name, text, runtime, 15)
            if not ok:
                sys.exit("%s: %s" % (name, error))
            # Older images have no form for some instructions: those
            # programs have only the newest format.
            build(sys.argv[1], work, name, text, runtime, 14)


if __name__ == "__main__":
    main()
