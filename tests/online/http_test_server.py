#!/usr/bin/env python3
"""A small HTTP (or HTTPS) server for the HTTP client's tests. It listens on
127.0.0.1 only, on a free port that it writes to <dir>/port, logs each
request line to <dir>/requests.log, and stops by itself when <dir>/stop
appears or its lifetime ends. With --tls it first makes a test authority and
a certificate for 127.0.0.1 with openssl (<dir>/ca.pem)."""

import argparse
import json
import os
import socketserver
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, HTTPServer
from urllib.parse import parse_qs, urlsplit

WAIT_LIMIT = 20.0
args = None
log_lock = threading.Lock()


def path_in_dir(name):
    return os.path.join(args.dir, name)


def wait_for(name):
    """Waits until the test creates the file; False when it never does."""
    deadline = time.time() + WAIT_LIMIT
    while time.time() < deadline:
        if os.path.exists(path_in_dir(name)) or os.path.exists(path_in_dir("stop")):
            return True
        time.sleep(0.01)
    return False


def make_certificates():
    d = args.dir
    run = lambda *cmd: subprocess.run(cmd, check=True, capture_output=True, timeout=60)
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("openssl", "req", "-x509", *curve, "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2",
        "-subj", "/CN=Runner Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("openssl", "req", *curve, "-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1")
    with open(d + "/server.ext", "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run("openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
        "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile", d + "/server.ext")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *a):
        pass

    def reply(self, code, body, headers=(), length=True):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        with log_lock:
            with open(path_in_dir("requests.log"), "a") as f:
                f.write("%s %s\n" % (self.command, self.path))
        url = urlsplit(self.path)
        q = {k: v[0] for k, v in parse_qs(url.query).items()}
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        p = url.path
        if p == "/text":
            self.reply(200, b"hello world", [("X-Test", "yes"), ("Content-Type", "text/plain")])
        elif p == "/zero":
            self.reply(200, b"abc\0def")
        elif p == "/empty":
            self.reply(204, b"", length=False)
        elif p == "/status":
            self.reply(int(q.get("code", "404")), b"nope")
        elif p == "/echo":
            info = {"method": self.command, "path": self.path, "headers": [[k, v] for k, v in self.headers.items()],
                    "body": body.decode("latin-1")}
            self.reply(200, json.dumps(info).encode())
        elif p == "/bytes":
            n = int(q.get("n", "0"))
            data = bytes((i * 7 + 3) % 251 for i in range(n))
            self.reply(200, data, length=q.get("cl", "1") == "1")
        elif p == "/hold":
            wait_for("release-" + q.get("k", "0"))
            self.reply(200, ("held " + q.get("k", "0")).encode())
        elif p == "/head-hold":
            k = q.get("k", "0")
            wait_for("release-" + k)
            self.send_response(200)
            self.send_header("Content-Length", "8")
            self.end_headers()
            self.wfile.write(b"part")
            self.wfile.flush()
            wait_for("release-" + k + "-body")
            self.wfile.write(b"done")
        elif p == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            wait_for("never")
        elif p == "/bigcl":
            self.send_response(200)
            self.send_header("Content-Length", q.get("n", "1000000"))
            self.end_headers()
            self.wfile.write(b"0123456789")
        elif p == "/loop":
            self.reply(302, b"", [("Location", "/loop")])
        elif p == "/redirect":
            self.reply(302, b"", [("Location", q.get("to", "/text"))])
        elif p == "/auth":
            self.reply(200, (self.headers.get("Authorization") or "").encode())
        else:
            self.reply(404, b"unknown")

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any

    def do_HEAD(self):
        self.handle_any()


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that give up early (the tests' stopped transfers) are expected.
        pass


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--lifetime", type=float, default=120.0)
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    if args.tls:
        make_certificates()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.dir + "/server.pem", args.dir + "/server.key")
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(path_in_dir("port.tmp"), "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(path_in_dir("port.tmp"), path_in_dir("port"))
    deadline = time.time() + args.lifetime
    while time.time() < deadline and not os.path.exists(path_in_dir("stop")):
        time.sleep(0.05)
    server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
