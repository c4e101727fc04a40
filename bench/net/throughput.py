#!/usr/bin/env python3
"""Bulk throughput of the runner's network and HTTP client beside Python
doing the same work, in one run, over 127.0.0.1 only.

echo4m (and echo4m_rs60 at room speed 60): one Python client sends a 4 MiB framed packet and reads the echo,
round trip after round trip, in turns to the runner's echo game (a framed
server sending each packet back from its data event) and to a Python echo
server written the usual way (a thread with a blocking socket). Both are
timed by the same client with the same clock; the median round trip of each
side is kept.

http100m: a 100 MB file served by Python's http.server, downloaded in turns
by a game with http_get_file (timed inside the game, from the call to its
answer event, which comes after the file is written) and by Python's
urllib.request.urlretrieve (timed around the call). Medians again.

Prints "NAME ours S python S" and "NAME ratio R" with R = ours / python
(below 1: ours is faster)."""

import argparse
import http.server
import os
import socket
import statistics
import struct
import subprocess
import tempfile
import threading
import time
import urllib.request

HOST = "127.0.0.1"
TAG = 0xDEADC0DE
PROOF = (0x5E7A11C3, 0x0B51D1A7, 0xA11CE5ED, 0x7C0FFEE1)
ANSWER = struct.pack("<4I", PROOF[0], PROOF[1], 16, 0)
ECHO_BYTES = 4 * 1024 * 1024
HTTP_BYTES = 100 * 1000 * 1000


def free_port():
    s = socket.socket()
    s.bind((HOST, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def recv_exact(sock, count):
    chunks = []
    got = 0
    while got < count:
        chunk = sock.recv(min(count - got, 1 << 20))
        if not chunk:
            raise ConnectionError("closed after %d of %d bytes" % (got, count))
        chunks.append(chunk)
        got += len(chunk)
    return b"".join(chunks)


def read_frame(sock):
    tag, size, length = struct.unpack("<3I", recv_exact(sock, 12))
    if tag != TAG or size != 12:
        raise ValueError("not a frame")
    return recv_exact(sock, length)


def frame(payload):
    return struct.pack("<3I", TAG, 12, len(payload)) + payload


def python_echo_server():
    """The baseline: accept one client, send each frame back."""
    listener = socket.socket()
    listener.bind((HOST, 0))
    listener.listen(1)

    def serve():
        conn, _ = listener.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with conn:
            while True:
                try:
                    header = recv_exact(conn, 12)
                except ConnectionError:
                    return
                length = struct.unpack("<3I", header)[2]
                payload = recv_exact(conn, length)
                if length == 4:
                    return
                conn.sendall(header + payload)

    threading.Thread(target=serve, daemon=True).start()
    return listener.getsockname()[1]


def connect(port, handshake):
    end = time.time() + 20
    while True:
        try:
            sock = socket.create_connection((HOST, port), timeout=30)
            break
        except OSError:
            if time.time() > end:
                raise
            time.sleep(0.05)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    if handshake:
        recv_exact(sock, 18)
        sock.sendall(ANSWER)
        recv_exact(sock, 12)
    return sock


def round_trip(sock, packet, payload):
    start = time.perf_counter()
    sock.sendall(packet)
    echoed = read_frame(sock)
    elapsed = time.perf_counter() - start
    if echoed != payload:
        raise ValueError("the echo differs")
    return elapsed


def bench_echo(args, work):
    game = os.path.join(work, "echo.win")
    subprocess.run([args.build_image, os.path.join(args.data, "echo.json"), "-o", game], check=True, timeout=60)
    port = free_port()
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", NET_ECHO_PORT=str(port),
               NET_ROOM_SPEED=str(args.room_speed))
    runner = subprocess.Popen([args.runner, "-game", game], cwd=work, env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        ours_sock = connect(port, True)
        python_sock = connect(python_echo_server(), False)
        payload = bytes(i * 31 % 251 for i in range(256)) * (ECHO_BYTES // 256)
        packet = frame(payload)
        ours, python = [], []
        for i in range(args.rounds + 2):
            a = round_trip(ours_sock, packet, payload)
            b = round_trip(python_sock, packet, payload)
            if i >= 2:
                ours.append(a)
                python.append(b)
        for sock in (ours_sock, python_sock):
            sock.sendall(frame(b"quit"))
            sock.close()
        runner.wait(timeout=30)
    finally:
        if runner.poll() is None:
            runner.kill()
            runner.wait()
    return statistics.median(ours), statistics.median(python)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def bench_http(args, work):
    served = os.path.join(work, "served")
    os.mkdir(served)
    with open(os.path.join(served, "big.bin"), "wb") as f:
        block = os.urandom(1 << 20)
        for _ in range(HTTP_BYTES // len(block)):
            f.write(block)
        f.write(block[: HTTP_BYTES % len(block)])
    handler = lambda *a, **k: QuietHandler(*a, directory=served, **k)  # noqa: E731
    server = http.server.ThreadingHTTPServer((HOST, 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://%s:%d/big.bin" % (HOST, server.server_address[1])
    game = os.path.join(work, "httpfile.win")
    subprocess.run([args.build_image, os.path.join(args.data, "httpfile.json"), "-o", game], check=True,
                   timeout=60)
    saves = os.path.join(work, "saves")
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", HTTP_FILE_URL=url, XDG_DATA_HOME=saves,
               NET_ROOM_SPEED=str(args.room_speed))
    out = os.path.join(work, "http_out.txt")
    ours, python = [], []
    try:
        for i in range(args.rounds + 1):
            if os.path.exists(out):
                os.remove(out)
            subprocess.run([args.runner, "-output", out, "-game", game], cwd=work, env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
            with open(out) as f:
                micros, status = f.read().split()[:2]
            if float(status) != 0:
                raise RuntimeError("the game's download failed")
            target = os.path.join(work, "python.bin")
            start = time.perf_counter()
            urllib.request.urlretrieve(url, target)
            elapsed = time.perf_counter() - start
            if os.path.getsize(target) != HTTP_BYTES:
                raise RuntimeError("python's download is short")
            os.remove(target)
            if i >= 1:
                ours.append(float(micros) / 1e6)
                python.append(elapsed)
    finally:
        server.shutdown()
    return statistics.median(ours), statistics.median(python)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--build-image", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--only", choices=("echo4m_rs60", "echo4m", "http100m"))
    args = parser.parse_args()
    print("%d rounds a side" % args.rounds)
    # The echo is polled once per step by design, so a round trip takes at
    # least a step: at room speed 60 that, not the bytes, sets its pace. The
    # bulk figure is the one at room speed 1000.
    runs = (("echo4m_rs60", bench_echo, 2 * ECHO_BYTES, 60), ("echo4m", bench_echo, 2 * ECHO_BYTES, 1000),
            ("http100m", bench_http, HTTP_BYTES, 60))
    with tempfile.TemporaryDirectory(prefix="bench_net_") as work:
        for name, run, size, speed in runs:
            if args.only not in (None, name):
                continue
            args.room_speed = speed
            ours, python = run(args, work)
            print("%s at room speed %d: ours %.4f s (%.0f MB/s) python %.4f s (%.0f MB/s)"
                  % (name, speed, ours, size / ours / 1e6, python, size / python / 1e6))
            print("%s ratio %.2f" % (name, ours / python), flush=True)


if __name__ == "__main__":
    main()
