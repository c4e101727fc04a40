#!/usr/bin/env python3
"""An independent remote-debugger client, written from the debugger's wire
tables (packets, commands, the game-structure dump) and the socket layer's
handshake and proof words, and the test that drives the runner with it.

The runner is started with "-debugger" on a game whose header word 31 names a
free port; every socket talks to 127.0.0.1 only and every wait is bounded.
Run with --bench to time loopback round trips against a bare TCP echo."""

import argparse
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HOST = "127.0.0.1"
WAIT = 5.0

TAG = 0xBE11C0DE
PROOF = (0x5E7A11C3, 0x0B51D1A7, 0xA11CE5ED, 0x7C0FFEE1)
GREETING = b"TL:Vireon-Connect\0"
SECTIONS = [b"VER_", b"CODE", b"OBJ_", b"SCRT", b"FUNC", b"CCOD", b"TMLN"]
EVENT_TYPES = 11
NONE = 0xFFFFFFFF

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)
    return condition


# ---- Reading replies ----


class Reader:
    def __init__(self, data, at=0):
        self.data, self.at = data, at

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.at + size > len(self.data):
            raise ValueError("reply ends early at %d" % self.at)
        values = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += size
        return values if len(values) > 1 else values[0]

    def u32(self):
        return self.take("I")

    def s32(self):
        return self.take("i")

    def u64(self):
        return self.take("Q")

    def f32(self):
        return self.take("f")

    def f64(self):
        return self.take("d")

    def text(self):
        n = self.u32()
        raw = self.data[self.at:self.at + n]
        if len(raw) != n or n == 0 or raw[-1] != 0:
            raise ValueError("bad text at %d" % self.at)
        self.at += n
        return raw[:-1].decode("utf-8", "replace")

    def raw(self, n):
        out = self.data[self.at:self.at + n]
        if len(out) != n:
            raise ValueError("reply ends early")
        self.at += n
        return out

    def value(self):
        """A script value: u32 kind word, then the payload by kind."""
        kind = self.u32()
        k = kind & 0x0FFFFFFF
        if k in (0, 13):
            return ("real", self.f64())
        if k == 1:
            return ("string", self.text())
        if k in (2, 3, 6):
            return ({2: "array", 3: "ptr", 6: "object"}[k], self.u64())
        if k == 7:
            return ("int32", self.s32())
        if k == 10:
            return ("int64", self.u64())
        return ("other", k)

    def variables(self):
        return [(self.s32(), self.value()) for _ in range(self.u32())]


INSTANCE_FIELDS = (
    "I:id I:object_index f:x f:y f:direction f:friction f:gravity f:gravity_direction f:hspeed f:vspeed "
    "f:speed f:xprevious f:yprevious I:sprite_index f:image_alpha f:image_angle I:image_blend f:image_index "
    "I:image_number f:image_speed f:image_xscale f:image_yscale " + " ".join("I:alarm%d" % i for i in range(12)) +
    " I:path_index f:path_position f:path_positionprevious I:path_endaction f:path_scale f:path_speed "
    "f:path_orientation f:xstart f:ystart I:persistent f:depth I:visible i:mask_index I:solid i:bbox_top "
    "i:bbox_bottom i:bbox_left i:bbox_right f:sprite_width f:sprite_height f:sprite_xoffset f:sprite_yoffset "
    "I:phy_active I:phy_fixed_rotation f:phy_angular_velocity f:phy_linear_velocity_x f:phy_linear_velocity_y "
    "f:phy_speed_x f:phy_speed_y f:phy_position_x f:phy_position_y f:phy_rotation I:phy_bullet f:phy_com_x "
    "f:phy_com_y I:dynamic I:kinematic f:phy_inertia f:phy_mass I:phy_sleeping I:timeline_index "
    "I:timeline_running f:timeline_speed f:timeline_position I:timeline_loop").split()


def read_instance(r):
    out = {}
    for field in INSTANCE_FIELDS:
        kind, name = field.split(":")
        out[name] = r.take(kind)
    out["variables"] = r.variables()
    return out


# ---- The connection ----


class Client:
    def __init__(self, port):
        deadline = time.time() + 10
        while True:
            try:
                self.sock = socket.create_connection((HOST, port), timeout=WAIT)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        greeting = self.exact(len(GREETING))
        check(greeting == GREETING, "the runner greets the debugger (got %r)" % greeting)
        self.sock.sendall(struct.pack("<4I", PROOF[0], PROOF[1], 16, 0))
        ack = self.exact(12)
        check(ack == struct.pack("<3I", PROOF[2], PROOF[3], 12), "the acknowledgement carries proof words 3 and 4")

    def exact(self, n, timeout=WAIT):
        self.sock.settimeout(timeout)
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("closed after %d of %d bytes" % (len(data), n))
            data += chunk
        return data

    def send(self, command, body=b"", size=None):
        total = 16 + len(body) if size is None else size
        self.sock.sendall(struct.pack("<4I", TAG, 44, total, command) + body)

    def reply(self, timeout=WAIT):
        head = self.exact(12, timeout)
        tag, length, command = struct.unpack("<3I", head)
        check(tag == TAG, "a reply starts with the debugger tag")
        body = self.exact(length - 12, timeout)
        return command, length, body

    def ask(self, command, body=b""):
        self.send(command, body)
        got, length, data = self.reply()
        check(got == command, "the reply answers command %d (got %d)" % (command, got))
        return Reader(data)

    def status(self, number=1, flags=0):
        r = self.ask(1, struct.pack("<Ii", number, flags))
        out = {"paused": r.u32(), "number": r.u32(), "fps": r.s32(), "memory": r.u32(), "reserved": r.u64(),
               "console": r.text()}
        out["profile"] = r.data[r.at:]
        return out

    def quiet(self, seconds=0.5):
        """True when nothing arrives within the time."""
        self.sock.settimeout(seconds)
        try:
            data = self.sock.recv(1)
        except socket.timeout:
            return True
        return len(data) == 0

    def closed(self, seconds=WAIT):
        self.sock.settimeout(seconds)
        try:
            return self.sock.recv(1) == b""
        except socket.timeout:
            return False
        except OSError:
            return True

    def close(self):
        self.sock.close()


def text_field(s):
    raw = s.encode() + b"\0"
    return struct.pack("<I", len(raw)) + raw


# ---- The game-structure dump ----


def parse_dump(data, length):
    r = Reader(data)
    dump = {"tags": []}
    tag = r.u32()
    dump["tags"].append(struct.pack(">I", tag))
    r.u32()
    dump["os"] = r.u32()
    dump["tags"].append(struct.pack(">I", r.u32()))
    dump["code"] = []
    for _ in range(r.u32()):
        index, name, size = r.u32(), r.text(), r.u32()
        body = r.raw(size)
        r.raw((4 - size % 4) % 4)
        dump["code"].append((index, name, body))
    dump["tags"].append(struct.pack(">I", r.u32()))
    dump["objects"] = []
    for _ in range(r.u32()):
        obj = {"index": r.u32(), "flags": r.u32(), "sprite": r.u32(), "mask": r.u32(), "depth": r.u32(),
               "parent": r.s32(), "name": r.text(), "events": {}}
        for t in range(EVENT_TYPES):
            for _ in range(r.u32()):
                number, code, address, name = r.u32(), r.u32(), r.u64(), r.text()
                obj["events"][(t, number)] = (code, address, name)
        dump["objects"].append(obj)
    dump["tags"].append(struct.pack(">I", r.u32()))
    dump["scripts"] = []
    for _ in range(r.u32()):
        code = r.s32()
        address = r.u64() if code >= 0 else None
        dump["scripts"].append((code, address, r.text()))
    dump["tags"].append(struct.pack(">I", r.u32()))
    dump["builtins"] = [r.text() for _ in range(r.u32())]
    dump["builtin_variables"] = [r.text() for _ in range(r.u32())]
    dump["globals"] = [(r.s32(), r.text()) for _ in range(r.u32())]
    dump["instance_names"] = [(r.s32(), r.text()) for _ in range(r.u32())]
    dump["locals"] = [(r.s32(), r.text()) for _ in range(r.u32())]
    r.u64()
    dump["strings"] = [r.text() for _ in range(r.u32())]
    dump["tags"].append(struct.pack(">I", r.u32()))
    dump["rooms"] = []
    for _ in range(r.u32()):
        name = r.text()
        code = r.u32()
        address = r.u64() if code != NONE else None
        placed = [(r.u32(), r.u64(), r.text(), r.u32()) for _ in range(r.u32())]
        dump["rooms"].append((name, code, address, placed))
    dump["tags"].append(struct.pack(">I", r.u32()))
    dump["timelines"] = []
    for _ in range(r.u32()):
        name = r.text()
        moments = [(r.u32(), r.u32(), r.u64()) for _ in range(r.u32())]
        dump["timelines"].append((name, moments))
    dump["end"] = r.at
    dump["length"] = length
    return dump


# ---- The runner ----


def free_port():
    s = socket.socket()
    s.bind((HOST, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def build_game(args, work, port, name="dbg"):
    with open(os.path.join(args.data, name + ".json")) as f:
        description = json.load(f)
    description["header"]["word31"] = port
    description["code_file"] = os.path.abspath(os.path.join(args.data, description["code_file"]))
    path = os.path.join(work, name + ".json")
    with open(path, "w") as f:
        json.dump(description, f)
    game = os.path.join(work, name + ".win")
    subprocess.run([args.build_image, path, "-o", game], check=True, timeout=60)
    return game


def start_runner(args, work, game, options):
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen")
    log = os.path.join(work, "log_%d.txt" % len(os.listdir(work)))
    runner = subprocess.Popen([args.runner] + options + ["-debugoutput", log, "-game", game], cwd=work, env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return runner, log


def stop_runner(runner):
    if runner.poll() is None:
        runner.terminate()
        try:
            runner.wait(timeout=10)
        except subprocess.TimeoutExpired:
            runner.kill()
            runner.wait()


def listening_on(port):
    """The local addresses that listen on the TCP port (from /proc/net/tcp)."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                lines = f.readlines()[1:]
        except OSError:
            continue
        for line in lines:
            fields = line.split()
            address, hexport = fields[1].split(":")
            if int(hexport, 16) == port and fields[3] == "0A":
                found.append(address)
    return found


def assemble_watch(args, work, name, text):
    source = os.path.join(work, name + ".asm")
    with open(source, "w") as f:
        f.write(text)
    out = os.path.join(work, name + ".bin")
    subprocess.run([args.vm_asm, source, "-o", out], check=True, timeout=60, stdout=subprocess.DEVNULL)
    with open(out, "rb") as f:
        return f.read()


def watch_request(watches):
    body = struct.pack("<I", len(watches))
    for wid, expression, code, variables in watches:
        body += struct.pack("<I", wid) + text_field(expression) + struct.pack("<I", len(code)) + code
        body += struct.pack("<I", len(variables))
        for name, offsets in variables:
            body += text_field(name) + struct.pack("<I", len(offsets)) + b"".join(struct.pack("<I", o) for o in offsets)
        body += struct.pack("<I", 0) + struct.pack("<I", 0) + struct.pack("<I", 0)
    return body


def wait_until(predicate, seconds=5.0):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return False


# ---- The test ----


def exercise(args, work):
    port = free_port()
    game = build_game(args, work, port)

    # Without the option nothing listens.
    runner, _ = start_runner(args, work, game, [])
    time.sleep(1.5)
    check(runner.poll() is None, "the game runs without the debugger option")
    check(listening_on(port) == [], "without -debugger nothing listens on port %d" % port)
    stop_runner(runner)

    runner, log = start_runner(args, work, game, ["-debugger"])
    try:
        client = Client(port)
        check(listening_on(port) == ["0100007F"], "the debugger listens on 127.0.0.1 only (got %r)"
              % listening_on(port))
        session(args, work, client, port, log)
    finally:
        stop_runner(runner)

    # A game of the newer format: watches name its own variables.
    port = free_port()
    game = build_game(args, work, port, "dbg15")
    runner, _ = start_runner(args, work, game, ["-debugger"])
    try:
        session15(args, work, Client(port))
    finally:
        stop_runner(runner)

    # "-debuggerwait": the first room starts only once the debugger resumes.
    runner, log = start_runner(args, work, game, ["-debuggerwait"])
    try:
        c = Client(port)
        check(c.status()["paused"] == 1, "-debuggerwait starts paused")

        def instance_found():
            r = c.ask(7, struct.pack("<II", 1, 100001))
            return r.u32() == 1 and r.u32() == 100001 and r.u32() == 1

        time.sleep(0.3)
        check(not instance_found(), "no room is entered before the debugger resumes")
        c.send(4)
        check(wait_until(instance_found), "resuming enters the first room")
        check(c.status()["paused"] == 0, "the game runs after the resume")
        c.close()
    finally:
        stop_runner(runner)


def session(args, work, c, port, log):
    # The dump.
    c.send(2)
    command, length, data = c.reply()
    check(command == 2, "command 2 answers with the dump")
    check(length == 12 + len(data), "the dump's length word equals the bytes received")
    dump = parse_dump(data, length)
    check(dump["end"] == len(data), "the dump is read to its last byte (%d of %d)" % (dump["end"], len(data)))
    check(dump["tags"] == SECTIONS, "the dump's seven tags in order (got %r)" % dump["tags"])
    check(dump["scripts"] == [], "SCRT then 0 without scripts")
    rooms = {name: (code, address, placed) for name, code, address, placed in dump["rooms"]}
    check(rooms.get("rm_first", (0,))[0] == NONE, "a room without creation code writes 0xFFFFFFFF")
    second = rooms.get("rm_second")
    check(second is not None and second[0] != NONE and second[1] is not None, "a room with creation code names it")
    names = [name for _, name, _ in dump["code"]]
    check("o_main_step" in names and "rm_second_code" in names, "the code section names the records (%r)" % names)
    obj = dump["objects"][0] if dump["objects"] else {"events": {}}
    check(obj.get("name") == "o_main", "the object section names o_main")
    step = obj["events"].get((3, 0))
    check(step is not None and step[2] == "o_main_step", "the step event names its code")
    step_address = step[1] if step else 0
    code_by_name = {name: body for _, name, body in dump["code"]}
    check(0x10000000 <= step_address < 0x80000000, "code addresses are synthetic 32-bit values (0x%x)" % step_address)
    check("show_debug_message" in dump["builtins"], "the builtin names are listed")

    # Status: the request number comes back, the console capture is read once.
    st = c.status(number=77)
    check(st["number"] == 77 and st["paused"] == 0, "the status echoes its number and runs (%r)" % st["number"])
    check("Debug_SendGameStructure: packet size %d" % length in st["console"],
          "the capture holds the log lines since the connection")
    check(c.status(number=78)["console"].find("packet size") < 0, "a read capture starts again empty")

    # Command 5 gets no reply; the next reply is the status asked after it.
    c.send(5)
    st = c.status(number=79)
    check(st["number"] == 79, "command 5 is not answered")

    # The brief state with globals and the instance list.
    r = c.ask(11, struct.pack("<i", (1 << 3) | 1))
    check(r.u32() == 0, "the state reports a running game")
    globals_ = r.variables()
    counts = [r.u32() for _ in range(6)]
    instances = [(r.u32(), r.u32()) for _ in range(r.u32())]
    check(r.at == len(r.data), "the brief state is read whole")
    check(counts[0] == 1 and counts[1] == 1 and counts[3] == 1, "data-structure counts (got %r)" % counts)
    arrays = [v[1] for _, v in globals_ if v[0] == "array"]
    check(len(arrays) == 2, "two arrays among the globals (got %r)" % globals_)
    check(any(v == ("real", 42.0) for _, v in globals_), "global points is 42")
    check(len(instances) == 1 and instances[0][1] == 0, "one instance of object 0 (got %r)" % instances)
    instance_id = instances[0][0] if instances else 100001

    # Arrays: 25 rows from 20 send 20-24, from -1 none; 8 rows from -1 all.
    body = struct.pack("<I", 5)
    for handle in arrays:
        body += struct.pack("<Qi", handle, 20) + struct.pack("<Qi", handle, -1)
    body += struct.pack("<Qi", 0xDEAD0000BEEF, 0)
    r = c.ask(12, body)
    check(r.u32() == 5, "five arrays answered")
    seen = {}
    for _ in range(5):
        handle, rows, first, sent = r.u64(), r.u32(), r.u32(), r.u32()
        lengths = []
        for _ in range(sent):
            n = r.u32()
            lengths.append(n)
            for _ in range(n):
                r.value()
        seen.setdefault(rows, []).append((first, sent, lengths))
    check(seen.get(25) == [(20, 5, [0, 0, 0, 0, 1]), (0, 0, [])], "25 rows: 20-24 from 20, none from -1 (%r)"
          % seen.get(25))
    check(seen.get(8) == [(20, 0, []), (0, 8, [0] * 7 + [1])], "8 rows: none from 20, all from -1 (%r)" % seen.get(8))
    check(seen.get(0) == [(0, 0, [])], "an unknown handle has no rows")

    # Script objects: an unknown handle is missing.
    r = c.ask(8, struct.pack("<IQ", 1, 0x1234))
    check((r.u32(), r.u64(), r.u32()) == (1, 0x1234, 0), "an unknown object handle is answered as missing")

    # Buffers: 3,000 bytes at page 5 give offset 2048 and 952 bytes; page 0 1024.
    r = c.ask(16, struct.pack("<i", 3) + struct.pack("<iI", 0, 5) + struct.pack("<iI", 0, 0) + struct.pack("<iI", 77, 0))
    check(r.u32() == 3, "three buffers answered")
    pages = []
    for _ in range(2):
        bid, size, kind, align, pos, offset, n = (r.u32() for _ in range(7))
        r.raw(n)
        pages.append((bid, size, offset, n))
    check(pages == [(0, 3000, 2048, 952), (0, 3000, 0, 1024)], "buffer pages (got %r)" % pages)
    check((r.u32(), r.u32()) == (77, NONE), "a missing buffer gives 0xFFFFFFFF")

    # Data structures: set the top of the stack, an empty queue refuses.
    check(c.ask(17, struct.pack("<IIIII", 2, 0, 0, 0, 0) + struct.pack("<d", 9.0)).u32() == 1,
          "setting the top of a stack of 3 succeeds")
    check(c.ask(17, struct.pack("<IIIII", 3, 0, 0, 0, 0) + struct.pack("<d", 1.0)).u32() == 0,
          "setting position 0 of an empty queue fails")
    r = c.ask(13, struct.pack("<I", 2) + struct.pack("<III", 2, 0, 0) + struct.pack("<III", 0, 0, 0))
    check(r.u32() == 2, "two structures answered")
    r.u32(), r.u32(), r.u32()
    size, count = r.u32(), r.u32()
    stack = [r.value() for _ in range(count)]
    check(size == 3 and stack == [("real", 9.0), ("real", 2.0), ("real", 1.0)], "the stack from its top (%r)" % stack)
    r.u32(), r.u32(), r.u32()
    size, count = r.u32(), r.u32()
    check(size == 1 and [r.value() for _ in range(count)] == [("real", 5.0)], "the list window")

    # A 32,767-byte console text is dropped whole; the next one arrives.
    c.status()
    check(c.ask(17, struct.pack("<IIIII", 0, 0, 0, 0, 0) + struct.pack("<d", 99.0)).u32() == 1, "list value set")
    wait_until(lambda: False, 0.5)
    console = c.status()["console"]
    check("after the long text" in console and "xxxxxxxx" not in console,
          "a 32,767-byte text is dropped whole and the next one kept")

    # Batch: sub-commands 7 and 99.
    body = struct.pack("<i", 2) + struct.pack("<I", 7) + struct.pack("<II", 1, instance_id) + struct.pack("<I", 99)
    r = c.ask(19, body)
    check(r.u32() == 2 and r.u32() == 7, "a batch echoes its count and first sub-command")
    check(r.u32() == 1 and r.u32() == instance_id and r.u32() == 1, "the instance is found")
    inst = read_instance(r)
    check(inst["id"] == instance_id and inst["x"] == 16.0 and inst["y"] == 16.0, "the instance record (%r)"
          % {k: inst[k] for k in ("id", "x", "y")})
    check(r.u32() == 99 and r.at == len(r.data), "an unknown sub-command is only echoed")

    # Picked instance.
    r = c.ask(15)
    check(len(r.data) == 4 and r.s32() == -1, "no instance picked")

    # Watches: a value, and an error as "Unable to evaluate".
    good = assemble_watch(args, work, "good", ".global points\n.code watch\n    push.v global.points\n")
    bad = assemble_watch(args, work, "bad", ".code watch\n    push.i 1\n    push.i 0\n    div.i.i\n")
    r = c.ask(10, watch_request([(1, "global.points", good, [("points", [0])]),
                                 (2, "1 div 0", bad, []),
                                 (3, "past the end", good, [("points", [4])]),
                                 # top byte 0x00 names no instruction form
                                 (4, "no instruction", struct.pack("<I", 0x00080000) + good, []),
                                 # four int slots that would read as a string value at
                                 # address 7: they are ints, never taken for the result
                                 (5, "forged string", b"".join(struct.pack("<II", 0xC0020000, v) for v in (1, 0, 0, 7)),
                                  []),
                                 # a rotation that drops -5 words: the stack grows by what lay below it
                                 (6, "grown stack", struct.pack("<II", 0x05FFFB00, 0x9C050000), [])]))
    results = [(r.u32(), r.value()) for _ in range(r.u32())]
    check(results == [(1, ("real", 42.0)), (2, ("string", "Unable to evaluate")),
                      (3, ("string", "Unable to evaluate")), (4, ("string", "Unable to evaluate")),
                      (5, ("real", 0.0)), (6, ("string", "Unable to evaluate"))],
          "watch results (%r)" % results)
    check(c.status()["paused"] == 0, "a failed watch shows no dialog and leaves the game running")

    # Pausing twice and resuming once leaves the game running.
    c.send(3)
    c.send(3)
    check(c.status()["paused"] == 1, "command 3 pauses")
    c.send(4)
    check(c.status()["paused"] == 0, "one resume after two pauses runs the game")

    # Breakpoints: off instruction boundaries they are ignored.
    c.send(9, struct.pack("<I", 2) + struct.pack("<QI", step_address + 4, 1) + struct.pack("<QI", step_address + 2, 1))
    time.sleep(0.5)
    check(c.status()["paused"] == 0, "breakpoints off instruction boundaries are ignored")
    c.send(9, struct.pack("<I", 1) + struct.pack("<QI", step_address, 1))
    check(wait_until(lambda: c.status()["paused"] == 1), "a breakpoint at the step's first instruction stops there")
    r = c.ask(11, struct.pack("<i", (1 << 5)))
    check(r.u32() == 1, "the state is paused")
    r.u32(), r.u64()
    address, position = r.u64(), r.u32()
    check(address == step_address and position == 0, "stopped at the breakpoint (0x%x + %d)" % (address, position))
    self_id = r.u32()
    check(self_id == instance_id, "self is the instance")
    r = c.ask(10, watch_request([(5, "global.points", good, [("points", [0])])]))
    r.u32()
    check((r.u32(), r.value()) == (5, ("real", 42.0)), "a watch while stopped at a breakpoint")

    # Disconnecting while paused resumes the game and clears the breakpoints.
    c.close()
    c = Client(port)
    check(wait_until(lambda: c.status()["paused"] == 0), "disconnecting while paused resumes the game")
    time.sleep(0.3)
    check(c.status()["paused"] == 0, "the breakpoints went with the debugger")

    # Hostile requests: a huge count, an unterminated text, a truncated request.
    c.send(7, struct.pack("<I", 0xFFFFFFFF))
    c.send(17, struct.pack("<IIIII", 0, 0, 0, 0, 1) + struct.pack("<I", 5) + b"abcde")
    c.send(12, struct.pack("<I", 3) + struct.pack("<Q", 1))
    c.send(19, struct.pack("<i", 1000000))
    check(c.status(number=1234)["number"] == 1234, "malformed requests get no reply and do no harm")
    c.send(1, size=15)
    check(c.closed(), "a request size below 16 closes the connection")
    c = Client(port)
    c.send(1, size=2 * 1024 * 1024)
    check(c.closed(), "a request size above 1 MiB closes the connection")
    c = Client(port)
    check(c.status(number=5)["number"] == 5, "a new debugger is served after hostile ones")
    c.close()
    with open(log, encoding="utf-8", errors="replace") as f:
        text = f.read()
    check("ProcessDebugPacket called with unknown command 5" in text, "command 5 is logged")
    check("Debug_ReadCommand: unknown command 99" in text, "sub-command 99 is logged")
    check("Debugger: request 7 ignored" in text, "a malformed request is logged")


def session15(args, work, c):
    """Watches in a game whose names live in the newer format's separate
    tables, read while stopped at a breakpoint in a step event and checked
    against the instance record."""
    c.send(2)
    command, length, data = c.reply()
    dump = parse_dump(data, length)
    obj = next((o for o in dump["objects"] if o["name"] == "o_counter"), {"events": {}})
    step = obj["events"].get((3, 0))
    check(step is not None, "the counter's step event is in the dump")
    # Instance variables are listed by their ids, 100000 + the slot.
    ids = dict((name, wid) for wid, name in dump["instance_names"])
    check("cnt" in ids and "hp" in ids, "the dump lists the instance variables (%r)" % dump["instance_names"])
    r = c.ask(11, struct.pack("<i", 1))
    r.u32()
    r.variables()
    [r.u32() for _ in range(6)]
    instances = [(r.u32(), r.u32()) for _ in range(r.u32())]
    counter = next((i for i, o in instances if o == 0), 100001)
    holder = next((i for i, o in instances if o == 1), 100002)

    # fps_real is averaged over the frames since the last status request.
    time.sleep(0.5)
    fps = c.status()["fps"]
    check(fps > 0, "the status averages fps_real over the frames run (got %d)" % fps)

    c.send(9, struct.pack("<I", 1) + struct.pack("<QI", step[1] if step else 0, 1))
    check(wait_until(lambda: c.status()["paused"] == 1), "the breakpoint in the counter's step stops there")
    r = c.ask(11, struct.pack("<i", 1 << 5))
    r.u32(), r.u32(), r.u64(), r.u64(), r.u32()
    check(r.u32() == counter, "stopped with the counter as self")

    def record(instance):
        r = c.ask(7, struct.pack("<II", 1, instance))
        r.u32(), r.u32()
        return dict(read_instance(r)["variables"]) if r.u32() == 1 else {}

    held = record(counter)
    cnt_id = ids.get("cnt", 100001)
    check(held.get(ids.get("hp", 100000)) == ("real", 100.0), "the record holds hp 100 (%r)" % held)
    check(held.get(cnt_id, ("real", 0.0))[1] > 0, "the record holds a count above 0 (%r)" % held)

    preamble = ".global points\n.instance hp cnt q\n.code watch\n"
    cnt = assemble_watch(args, work, "cnt", preamble + "    push.v self.cnt\n")
    q = assemble_watch(args, work, "q", preamble + "    push.v self.q\n")
    hq = assemble_watch(args, work, "hq", preamble + "    push.v %d.q inst\n" % (holder - 100000))
    points = assemble_watch(args, work, "points", preamble + "    push.v global.points\n")
    r = c.ask(10, watch_request([(1, "self.cnt", cnt, [("cnt", [0])]),
                                 (2, "self.q", q, [("q", [0])]),
                                 (3, "holder.q", hq, [("q", [0])]),
                                 (4, "global.points", points, [("points", [0])])]))
    n = r.u32()
    results = dict((r.u32(), r.value()) for _ in range(n))
    check(results.get(1) == held.get(cnt_id), "the watch self.cnt reads the record's cnt (%r against %r)"
          % (results.get(1), held.get(cnt_id)))
    check(results.get(2) == ("string", "Unable to evaluate"), "self.q on an instance without q cannot be evaluated"
          " (got %r)" % (results.get(2),))
    check(results.get(3) == ("real", 7.0), "the holder's q reads 7 (got %r)" % (results.get(3),))
    check(results.get(4) == ("real", 42.0), "global.points reads 42 (got %r)" % (results.get(4),))
    c.close()


# ---- Loopback benchmark ----


def echo_server(sock, stop):
    conn, _ = sock.accept()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    with conn:
        while not stop.is_set():
            head = conn.recv(8)
            if not head:
                return
            while len(head) < 8:
                head += conn.recv(8 - len(head))
            want, answer = struct.unpack("<II", head)
            got = 0
            while got < want:
                got += len(conn.recv(want - got))
            conn.sendall(b"\0" * answer)


def bench(args, work):
    port = free_port()
    game = build_game(args, work, port)
    runner, _ = start_runner(args, work, game, ["-debugger"])
    try:
        c = Client(port)
        c.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        rounds = 300
        # Flag bit 1 stops the frames from sleeping: requests are served
        # once per frame, so this measures the link, not the frame pacing.
        status_body = struct.pack("<Ii", 1, 2)
        c.send(1, status_body)
        status_size = c.reply()[1]
        inst_body = struct.pack("<I", 100) + struct.pack("<I", 100001) * 100
        c.send(7, inst_body)
        inst_size = c.reply()[1]
        timings = {}
        for name, command, body in (("status", 1, status_body), ("100 instances", 7, inst_body)):
            start = time.perf_counter()
            for _ in range(rounds):
                c.send(command, body)
                c.reply()
            timings[name] = (time.perf_counter() - start) / rounds
        c.close()
    finally:
        stop_runner(runner)
    listener = socket.socket()
    listener.bind((HOST, 0))
    listener.listen(1)
    stop = threading.Event()
    thread = threading.Thread(target=echo_server, args=(listener, stop), daemon=True)
    thread.start()
    e = socket.create_connection(listener.getsockname())
    e.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    baseline = {}
    for name, sent, answer in (("status", 24, status_size), ("100 instances", 420, inst_size)):
        start = time.perf_counter()
        for _ in range(rounds):
            e.sendall(struct.pack("<II", sent - 8, answer) + b"\0" * (sent - 8))
            got = 0
            while got < answer:
                got += len(e.recv(answer - got))
        baseline[name] = (time.perf_counter() - start) / rounds
    stop.set()
    e.close()
    for name in timings:
        print("%-14s debugger %.1f us, echo %.1f us, ratio %.2f" % (name, timings[name] * 1e6, baseline[name] * 1e6,
                                                                     timings[name] / baseline[name]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--vm-asm", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--bench", action="store_true")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        if args.bench:
            bench(args, work)
            return 0
        try:
            exercise(args, work)
        except (OSError, ValueError, ConnectionError) as error:
            check(False, "the session ran to its end (%s)" % error)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
