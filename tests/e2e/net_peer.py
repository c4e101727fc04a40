#!/usr/bin/env python3
"""An independent peer of the runner's network layer, written from
docs/network-protocol.md alone, and the test that runs the "net" game against
it over 127.0.0.1: the peer plays a framed server the game connects to (an
honest one and one with wrong proof words) and the client of the game's
framed, raw and UDP servers and of its reliable UDP socket.

Every socket talks to 127.0.0.1 only, on ports this script opened or chose,
and every wait is bounded."""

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
import zlib

HOST = "127.0.0.1"
WAIT = 5.0

FRAME_TAG = 0xDEADC0DE
PROOF = (0x5E7A11C3, 0x0B51D1A7, 0xA11CE5ED, 0x7C0FFEE1)
GREETING = b"TL:Vireon-Connect\0"
ANSWER = struct.pack("<4I", PROOF[0], PROOF[1], 16, 0)
ACK = struct.pack("<3I", PROOF[2], PROOF[3], 12)
REFUSAL = b"TL:BYE"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


# ---- Framing ----


def frame(payload):
    return struct.pack("<3I", FRAME_TAG, 12, len(payload)) + payload


def read_exact(sock, count):
    data = b""
    sock.settimeout(WAIT)
    while len(data) < count:
        try:
            chunk = sock.recv(count - len(data))
        except socket.timeout:
            break
        if not chunk:
            break
        data += chunk
    return data


def read_frame(sock):
    header = read_exact(sock, 12)
    if len(header) != 12:
        return None
    tag, size, length = struct.unpack("<3I", header)
    if tag != FRAME_TAG or size != 12:
        return None
    return read_exact(sock, length)


def closed_by_other(sock):
    sock.settimeout(WAIT)
    try:
        while True:
            chunk = sock.recv(64)
            if not chunk:
                return True
    except (socket.timeout, OSError) as error:
        return not isinstance(error, socket.timeout)


# ---- Reliable UDP ----


def rely_crc(data):
    return (~zlib.crc32(data)) & 0xFFFFFFFF


def rely_packet(kind, sequence, body):
    rest = struct.pack("<B3x", kind) + (struct.pack("<I", sequence) if kind != 0 else b"") + body
    return struct.pack("<I", rely_crc(rest)) + rest


def rely_parse(datagram):
    """(kind, sequence, body), or None when the CRC or the layout is wrong."""
    if len(datagram) < 8 or struct.unpack("<I", datagram[:4])[0] != rely_crc(datagram[4:]):
        return None
    kind = datagram[4]
    if kind == 0:
        return (0, None, datagram[8:])
    if kind not in (1, 2) or len(datagram) < 12:
        return None
    return (kind, struct.unpack("<I", datagram[8:12])[0], datagram[12:])


# ---- The peer's servers, which the game connects to ----


class FramedServer(threading.Thread):
    """Accepts one connection and plays the server's side of the handshake,
    with the right proof words or wrong ones, then reads one framed packet."""

    def __init__(self, honest):
        super().__init__(daemon=True)
        self.honest = honest
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((HOST, 0))
        self.listener.listen(1)
        self.listener.settimeout(30)
        self.port = self.listener.getsockname()[1]
        self.answer = None
        self.packet = None
        self.closed = None

    def run(self):
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        with conn:
            # The greeting in two pieces: the game must wait for all 18 bytes.
            conn.sendall(GREETING[:7])
            time.sleep(0.05)
            conn.sendall(GREETING[7:])
            self.answer = read_exact(conn, 16)
            if self.honest:
                conn.sendall(ACK)
                self.packet = read_frame(conn)
            else:
                conn.sendall(struct.pack("<3I", PROOF[3], PROOF[2], 12))
                self.closed = closed_by_other(conn)
        self.listener.close()


# ---- The peer as a client of the game ----


def connect(port, deadline=WAIT):
    end = time.time() + deadline
    while True:
        try:
            return socket.create_connection((HOST, port), timeout=WAIT)
        except OSError:
            if time.time() > end:
                raise
            time.sleep(0.05)


def handshake(sock, split=False, behind=b""):
    check(read_exact(sock, 18) == GREETING, "the game's server greets with TL:Vireon-Connect and its NUL")
    if split:
        sock.sendall(ANSWER[:7])
        time.sleep(0.05)
        sock.sendall(ANSWER[7:] + behind)
    else:
        sock.sendall(ANSWER + behind)
    ack = read_exact(sock, 12)
    check(ack == ACK, "the game's server acknowledges with proof words 3 and 4 (got %r)" % ack)


def free_port(kind=socket.SOCK_STREAM):
    s = socket.socket(socket.AF_INET, kind)
    s.bind((HOST, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def run_game(args, work):
    game = os.path.join(work, "net.win")
    subprocess.run([args.build_image, os.path.join(args.data, "net.json"), "-o", game], check=True, timeout=60)
    ports = {
        "NET_FRAMED_PORT": free_port(),
        "NET_RAW_PORT": free_port(),
        "NET_UDP_PORT": free_port(socket.SOCK_DGRAM),
        "NET_RELY_PORT": free_port(socket.SOCK_DGRAM),
    }
    honest = FramedServer(True)
    dishonest = FramedServer(False)
    honest.start()
    dishonest.start()
    ports["NET_PEER_PORT"] = honest.port
    ports["NET_BAD_PORT"] = dishonest.port
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", **{k: str(v) for k, v in ports.items()})
    out = os.path.join(work, "net_out.txt")
    log = os.path.join(work, "net_log.txt")
    runner = subprocess.Popen(
        [args.runner, "-networkdebug", "-output", out, "-debugoutput", log, "-game", game],
        cwd=work,
        env=env,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
    )
    try:
        exercise(ports)
        try:
            code = runner.wait(timeout=30)
        except subprocess.TimeoutExpired:
            runner.kill()
            code = runner.wait()
            check(False, "the game ends on the one-byte datagram")
    finally:
        if runner.poll() is None:
            runner.kill()
            runner.wait()
    honest.join(WAIT)
    dishonest.join(WAIT)
    check(code == 0, "the net game exits with 0 (got %s; %s)" % (code, runner.stderr.read().decode(errors="replace")))
    check(honest.answer == ANSWER, "the game answers the greeting with proof words 1 and 2 and 16 (got %r)"
          % honest.answer)
    check(honest.packet == b"hello\0", "the game's first packet after the handshake (got %r)" % honest.packet)
    check(dishonest.answer == ANSWER, "the game answers the dishonest server too")
    check(dishonest.closed is True, "the game closes on wrong proof words")
    with open(out, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    with open(log, encoding="utf-8", errors="replace") as f:
        debug = f.read()
    return lines, debug


def exercise(ports):
    framed, raw, udp, rely = (ports[k] for k in ("NET_FRAMED_PORT", "NET_RAW_PORT", "NET_UDP_PORT", "NET_RELY_PORT"))

    # Framed clients: the answer split with a packet joined to its tail, a
    # packet in three pieces, two packets in one write.
    a = connect(framed, 20)
    handshake(a, split=True, behind=frame(b"ping"))
    check(read_frame(a) == b"ping", "a packet joined to the answer is echoed")
    whole = frame(bytes(range(100)))
    for piece in (whole[:12], whole[12:62], whole[62:]):
        a.sendall(piece)
        time.sleep(0.05)
    check(read_frame(a) == bytes(range(100)), "a packet sent in three pieces is echoed whole")
    a.sendall(frame(b"one") + frame(b"two"))
    check((read_frame(a), read_frame(a)) == (b"one", b"two"), "two packets in one write are echoed in order")

    wrong = connect(framed)
    check(read_exact(wrong, 18) == GREETING, "a second client is greeted")
    wrong.sendall(struct.pack("<4I", PROOF[1], PROOF[0], 16, 0))
    check(closed_by_other(wrong), "wrong proof words close the connection")
    wrong.close()

    b = connect(framed)
    handshake(b)
    c = connect(framed)
    check(read_exact(c, 6) == REFUSAL, "the third client of a two-client server is refused with TL:BYE")
    check(closed_by_other(c), "the refused client is closed")
    c.close()
    b.sendall(frame(b""))
    check(read_frame(b) == b"", "an empty packet is echoed as an empty packet")
    b.close()

    # Raw server: bytes go both ways unchanged, also fewer than a header's
    # 12 that could begin one.
    r = connect(raw)
    r.sendall(b"raw bytes!")
    check(read_exact(r, 10) == b"raw bytes!", "the raw server echoes raw bytes")
    for short in (b"\xde", bytes.fromhex("dec0adde0c00")):
        r.sendall(short)
        check(read_exact(r, len(short)) == short, "the raw server delivers %s at once" % short.hex())
    r.close()

    # UDP server.
    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    u.settimeout(WAIT)
    u.sendto(b"udp-hello", (HOST, udp))
    try:
        data, sender = u.recvfrom(70000)
    except socket.timeout:
        data, sender = b"", None
    check(data == b"udp-hello" and sender == (HOST, udp), "the UDP server echoes from its port (got %r)" % data)

    # Reliable UDP.
    rs = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    rs.bind((HOST, 0))
    rs.settimeout(WAIT)
    ping = rely_packet(1, 1, b"rely-ping")
    rs.sendto(ping, (HOST, rely))
    echo = None
    acks = []
    end = time.time() + 4
    while time.time() < end and (echo is None or not acks):
        try:
            data, _ = rs.recvfrom(70000)
        except socket.timeout:
            break
        parsed = rely_parse(data)
        check(parsed is not None, "every datagram of the reliable socket has a good CRC")
        if parsed and parsed[0] == 1:
            echo = parsed
        elif parsed and parsed[0] == 2:
            acks.append(parsed)
    check(echo is not None and echo[2] == b"rely-ping", "the reliable socket echoes as a reliable packet")
    check(any(struct.unpack("<%dI" % (len(p[2]) // 4), p[2]) == (1,) for p in acks),
          "the game acknowledges number 1 (got %r)" % acks)
    # A duplicate and a damaged packet reach nothing; acknowledging the echo
    # stops its resends.
    rs.sendto(ping, (HOST, rely))
    damaged = bytearray(rely_packet(1, 2, b"bad"))
    damaged[-1] ^= 1
    rs.sendto(bytes(damaged), (HOST, rely))
    if echo is not None:
        rs.sendto(rely_packet(2, 3, struct.pack("<I", echo[1])), (HOST, rely))
    resent = False
    end = time.time() + 3.5
    rs.settimeout(0.5)
    while time.time() < end:
        try:
            data, _ = rs.recvfrom(70000)
        except socket.timeout:
            continue
        parsed = rely_parse(data)
        if parsed and parsed[0] == 1:
            resent = True
    check(not resent, "nothing is echoed again or resent once acknowledged")

    a.close()
    time.sleep(0.3)
    u.sendto(b"!", (HOST, udp))
    u.close()
    rs.close()


# ---- A peer that floods, one that stops reading, a burst and silent clients ----


STALL_SENDS = 100
STALL_PAYLOAD = 256 * 1024


def handshaken(port):
    sock = connect(port, 20)
    handshake(sock)
    return sock


def flood(port, result):
    """Sends 20-byte packets numbered from 0 as fast as the game takes them,
    until the game closes the connection (or 40 s pass)."""
    sock = handshaken(port)
    sent = 0
    end = time.time() + 40
    sock.settimeout(40)
    try:
        while time.time() < end:
            batch = b"".join(frame(struct.pack("<I", sent + i) + b"f" * 16) for i in range(64))
            sock.sendall(batch)
            sent += 64
    except OSError:
        pass
    result["sent"] = sent
    result["closed"] = time.time() < end
    sock.close()


def read_stall_stream(sock):
    """The stalled client's frames until the 12-byte closing one: the value
    of each big frame's bytes (None for a frame that is not whole and
    uniform), then the closing counts."""
    values = []
    while True:
        payload = read_frame(sock)
        if payload is None:
            return values, None
        if len(payload) == 12:
            return values, struct.unpack("<3I", payload)
        if len(payload) != STALL_PAYLOAD or payload.count(payload[:1]) != STALL_PAYLOAD:
            values.append(None)
        else:
            values.append(payload[0])


def exercise_stall(ports):
    stall_port, quiet_port = ports["NET_STALL_PORT"], ports["NET_QUIET_PORT"]
    # The client that stops reading: a small receive buffer, so that the
    # game's sends soon find no room.
    stalled = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
    end = time.time() + 20
    while True:
        try:
            stalled.connect((HOST, stall_port))
            break
        except OSError:
            if time.time() > end:
                raise
            time.sleep(0.05)
    handshake(stalled)
    stalled.sendall(frame(b"stall"))
    stalled_at = time.time()
    flooded = {}
    flooder = threading.Thread(target=flood, args=(stall_port, flooded), daemon=True)
    flooder.start()

    # Thirty clients at once, all greeted and acknowledged.
    burst = [socket.create_connection((HOST, stall_port), timeout=WAIT) for _ in range(30)]
    greeted = sum(1 for b in burst if read_exact(b, 18) == GREETING)
    check(greeted == 30, "all of a burst of 30 clients are greeted (got %d)" % greeted)
    for b in burst:
        b.sendall(ANSWER)
    acked = sum(1 for b in burst if read_exact(b, 12) == ACK)
    check(acked == 30, "all of a burst of 30 clients are acknowledged (got %d)" % acked)
    for b in burst:
        b.close()

    # Three clients that never answer fill the quiet server; a fourth that
    # comes a second and a half later still gets in.
    silent = [connect(quiet_port) for _ in range(3)]
    check(all(read_exact(q, 18) == GREETING for q in silent), "the quiet server greets its three silent clients")
    time.sleep(1.5)
    honest = connect(quiet_port)
    handshake(honest)
    check(any(closed_by_other(q) for q in silent), "a silent client gave its place up")
    honest.close()
    for q in silent:
        q.close()

    # The stalled client reads again once the game has had its time to send.
    time.sleep(max(0.0, 4.0 - (time.time() - stalled_at)))
    stalled.settimeout(WAIT)
    values, counts = read_stall_stream(stalled)
    check(counts is not None, "the stalled client receives the closing counts")
    if counts is not None:
        whole, refused, other = counts
        check(other == 0 and whole + refused == STALL_SENDS,
              "each send to the stalled client went whole or was refused (got %r)" % (counts,))
        check(len(values) == whole and None not in values,
              "exactly the %d accepted packets arrive, each whole (got %d, %d broken)"
              % (whole, len(values), values.count(None)))
        check(values == sorted(set(values)) and all(v < STALL_SENDS for v in values),
              "the accepted packets arrive in the order they were sent (got %r)" % values[:20])
    flooder.join(45)
    check(flooded.get("closed") is True, "the game closes the flood after its 90 steps")
    stalled.sendall(frame(b"quit"))
    return flooded


def run_stall_game(args, work):
    game = os.path.join(work, "netstall.win")
    subprocess.run([args.build_image, os.path.join(args.data, "netstall.json"), "-o", game], check=True, timeout=60)
    ports = {"NET_STALL_PORT": free_port(), "NET_QUIET_PORT": free_port()}
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", **{k: str(v) for k, v in ports.items()})
    out = os.path.join(work, "stall_out.txt")
    runner = subprocess.Popen([args.runner, "-output", out, "-game", game], cwd=work, env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        flooded = exercise_stall(ports)
        try:
            code = runner.wait(timeout=30)
        except subprocess.TimeoutExpired:
            runner.kill()
            code = runner.wait()
            check(False, "the stall game ends on quit")
    finally:
        if runner.poll() is None:
            runner.kill()
            runner.wait()
    check(code == 0, "the stall game exits with 0 (got %s; %s)" % (code, runner.stderr.read().decode(errors="replace")))
    with open(out, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    check(lines[:2] == ["0 stall", "1 quiet"], "the two servers (got %r)" % lines[:2])
    print("stall game:", [l for l in lines if not l.startswith("{")])
    report = [l.split() for l in lines if l.startswith("flood ")]
    check(len(report) == 1, "the game reports the flood (got %r)" % lines)
    if report:
        packets, bad, micros = int(report[0][1]), int(report[0][2]), float(report[0][3])
        check(bad == 0 and 0 < packets <= flooded.get("sent", 0),
              "the flood's packets reach the game once each, in order (%d of %d sent, %d out of order)"
              % (packets, flooded.get("sent", 0), bad))
        # Room speed 30: 90 steps take 3 s. A step that waited for the
        # flood, or for sends to the stalled client, slows it many times over.
        rate = 90 / (micros / 1e6) if micros > 0 else 0
        check(rate >= 10, "the game keeps stepping under the flood and the stall (%.1f steps a second)" % rate)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="runner_net_") as work:
        try:
            run_stall_game(args, work)
            lines, debug = run_game(args, work)
        except OSError as error:
            check(False, "the peer's conversation (%s)" % error)
            for name in ("net_out.txt", "net_log.txt"):
                path = os.path.join(work, name)
                if os.path.exists(path):
                    with open(path, encoding="utf-8", errors="replace") as f:
                        print("---- %s\n%s" % (name, f.read()[-1500:]))
            sys.exit(1)
    check(lines[:4] == ["0 framed", "1 raw", "2 udp", "0 rely"], "servers and the reliable socket (got %r)" % lines[:4])
    check("0 connect" in lines and "18 sent" in lines, "the game's framed connect and send (got %r)" % lines)
    check("-1 bad connect" in lines, "a connect with wrong proof words gives -1")
    check("127.0.0.1 resolve" in lines, "localhost resolves to 127.0.0.1")
    events = [json.loads(line) for line in lines if line.startswith("{")]
    connects = [e for e in events if e.get("type") == 1 and e.get("id") == 0]
    check(len(connects) == 2, "the framed server sees exactly two clients (got %r)" % connects)
    check(all(e.get("ip") == HOST for e in connects), "clients come from 127.0.0.1")
    gone = [e for e in events if e.get("type") == 2 and e.get("id") == 0]
    check(len(gone) == 2 and {e["socket"] for e in gone} == {e["socket"] for e in connects},
          "both clients' departures are seen (got %r)" % gone)
    raw_connects = [e for e in events if e.get("type") == 1 and e.get("id") == 1]
    check(len(raw_connects) == 1, "the raw server sees its client at once")
    check([l for l in lines if l.endswith("rely echo")] == ["9 rely echo"],
          "the reliable echo returns the payload size (got %r)" % [l for l in lines if "rely echo" in l])
    check("Client Refused: 127.0.0.1\n" in debug, "the refusal is logged")
    check("ERROR: login failed\n" in debug, "the wrong answer is logged")
    check("RELY: crc on incoming packet from 127.0.0.1:" in debug, "the damaged packet is logged")
    check("Already received packet 1 from 127.0.0.1:" in debug, "the duplicate is logged")
    check("WRI : 00000000 ::  68 65 6c 6c 6f 00\t h e l l o .\n" in debug, "-networkdebug dumps what is sent")
    check("RCV : 00000000 ::  de c0 ad de 0c 00 00 00 04 00 00 00 70 69 6e 67\t . . . . . . . . . . . . p i n g\n"
          in debug, "-networkdebug dumps what is received, header and all")
    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)
    print("network end-to-end: all checks passed")


if __name__ == "__main__":
    main()
