#!/usr/bin/env python3
"""Peers on 127.0.0.1 for the Windows transfer test, which runs under Wine
and cannot start Linux servers itself: starts them, hands their ports to the
test program through its environment, runs it, and stops them.

    transfer_peers.py --standin PATH [--timeout S] -- PROGRAM [ARGS...]

Peers (each on a port the system picks):
  QUILLBOX_PEER_ECHO     HTTP/1.1 server; /echo answers with the request's
                         body and what it saw in X-Seen-* fields; other
                         routes give set answers (see Echo.ROUTES); /__count
                         and /__silent give the number of requests handled and
                         of connections the silent peer took
  QUILLBOX_PEER_SILENT   accepts connections and never reads or answers
  QUILLBOX_PEER_STALL    answers the head of a 100-byte body, 10 bytes, then
                         nothing
  QUILLBOX_PEER_SLOW     answers a 10-byte body one byte every quarter second
  QUILLBOX_PEER_UNUSED   a port nothing listens on
  QUILLBOX_PEER_TLS      HTTPS with a certificate for "localhost" only
                         (QUILLBOX_PEER_TLS_CERT); /__count on the echo
                         server counts its requests other than OPTIONS
  QUILLBOX_PEER_STANDIN  the stand-in service over TLS (its address), with
                         its certificate in QUILLBOX_PEER_STANDIN_CERT
  QUILLBOX_PEER_PROXY    an HTTP proxy that forwards nothing: it answers
                         every request "via proxy" with the request target
                         it received (absolute-form from a client that uses
                         it as its proxy) in X-Seen-Target; /__proxy, in
                         either form, gives "COUNT TARGET": the requests it
                         took and the target of the last one
  QUILLBOX_PEER_PAC      serves /proxy.pac, a proxy script that sends
                         http://127.0.0.1:ECHO/echo... through the proxy peer
                         (named localhost) and everything else DIRECT
Files are named by their Windows path (drive Z: is the root under Wine).
Every wait is bounded; the peers end with this script.
"""
import argparse
import hashlib
import http.server
import os
import shutil
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Counters:
    lock = threading.Lock()
    echo_requests = 0
    silent_connections = 0
    tls_requests = 0
    proxy_requests = 0
    proxy_last_target = "(none)"

    @classmethod
    def add(cls, name):
        with cls.lock:
            setattr(cls, name, getattr(cls, name) + 1)


BIG = bytes((i * 131 + 3) % 251 for i in range(300 * 1024))


class Echo(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    counter = "echo_requests"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0], 16)
                if size == 0:
                    self.rfile.readline()
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if len(body) < length:
            raise ValueError("the body was cut short")
        return body

    def handle_any(self):
        path = self.path
        if path == "/__count":
            return self.answer(200, str(getattr(Counters, self.counter)).encode())
        if path == "/__silent":
            return self.answer(200, str(Counters.silent_connections).encode())
        if path == "/__tls":
            return self.answer(200, str(Counters.tls_requests).encode())
        try:
            body = self.read_body()
        except (ValueError, OSError):
            self.close_connection = True
            return
        if self.command != "OPTIONS":
            Counters.add(self.counter)
        route = path.split("?")[0]
        seen = [
            ("X-Seen-Method", self.command),
            ("X-Seen-Target", path),
            ("X-Seen-Length", str(len(body))),
            ("X-Seen-Digest", hashlib.md5(body).hexdigest()),
        ]
        for name in ("Content-Length", "Content-Type", "User-Agent", "Expect", "Authorization",
                     "X-Note", "Cookie"):
            seen.append(("X-Seen-" + name, self.headers.get(name, "(none)")))
        if route == "/echo":
            return self.answer(200, body, seen)
        if route == "/created":
            payload = b"a\0b\x7f\x80\xff" + BIG[:200000]
            return self.answer(201, payload, [("X-Note-Guid", "1234-abcd")] + seen)
        if route == "/moved":
            return self.answer(302, b"moved", [("Location", "/created?from=moved")])
        if route.startswith("/status/"):
            # /status/303?to=/echo: that status, to that place.
            status = int(route.split("/")[2])
            target = path.split("to=", 1)[1] if "to=" in path else "/echo"
            return self.answer(status, b"redirect", [("Location", target)] + seen)
        if route == "/loop":
            return self.answer(302, b"", [("Location", "/loop")])
        if route == "/error":
            return self.answer(503, b"busy")
        if route == "/fixed":
            return self.answer(200, BIG)
        if route == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for offset in range(0, len(BIG), 4096):
                piece = BIG[offset:offset + 4096]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
            return
        if route == "/":
            return self.answer(200, b"secure" if self.counter == "tls_requests" else b"plain", seen)
        return self.answer(404, b"not found")

    do_GET = do_POST = do_PUT = do_HEAD = do_OPTIONS = do_DELETE = handle_any


class TlsEcho(Echo):
    counter = "tls_requests"


class Proxy(Echo):
    """Takes every request as a proxy would and forwards none of them."""

    def handle_any(self):
        target = self.path
        if target.split("?")[0].endswith("/__proxy"):
            with Counters.lock:
                seen = "%d %s" % (Counters.proxy_requests, Counters.proxy_last_target)
            return self.answer(200, seen.encode())
        try:
            self.read_body()
        except (ValueError, OSError):
            self.close_connection = True
            return
        with Counters.lock:
            Counters.proxy_requests += 1
            Counters.proxy_last_target = target
        return self.answer(200, b"via proxy", [("X-Seen-Target", target)])

    do_GET = do_POST = do_PUT = do_HEAD = do_OPTIONS = do_DELETE = handle_any


PAC_SCRIPT = """function FindProxyForURL(url, host) {
  if (shExpMatch(url, "http://127.0.0.1:%(echo)d/echo*")) {
    return "PROXY localhost:%(proxy)d";
  }
  return "DIRECT";
}
"""


class Pac(Echo):
    script = b""

    def handle_any(self):
        if self.path.split("?")[0] != "/proxy.pac":
            return self.answer(404, b"not found")
        return self.answer(200, self.script,
                           [("Content-Type", "application/x-ns-proxy-autoconfig")])

    do_GET = do_HEAD = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def raw_peer(behaviour):
    """A listener that runs `behaviour(connection)` for every connection."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)

    def accept():
        while True:
            connection, _ = listener.accept()
            threading.Thread(target=behaviour, args=(connection,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


held = []


def silent(connection):
    Counters.add("silent_connections")
    held.append(connection)  # kept open, never read


def read_head(connection):
    data = b""
    connection.settimeout(30)
    while b"\r\n\r\n" not in data:
        piece = connection.recv(4096)
        if not piece:
            break
        data += piece


def stall(connection):
    read_head(connection)
    connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")
    held.append(connection)


def slow(connection):
    read_head(connection)
    connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n")
    for digit in b"0123456789":
        time.sleep(0.25)
        connection.sendall(bytes([digit]))
    held.append(connection)


def unused_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def start_standin(program, folder):
    data = os.path.join(folder, "standin")
    cert = os.path.join(folder, "standin.pem")
    process = subprocess.Popen([program, "--tls", "--data", data, "--cert-out", cert],
                               stdout=subprocess.PIPE, stderr=open(os.path.join(folder, "standin.log"), "w"),
                               stdin=subprocess.DEVNULL, text=True)
    deadline = time.monotonic() + 20
    line = ""
    while time.monotonic() < deadline and not line:
        line = process.stdout.readline().strip()
    if not line.startswith("https://"):
        process.kill()
        sys.exit("transfer_peers.py: the stand-in did not start: " + repr(line))
    return process, line, cert


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--standin", required=True)
    parser.add_argument("--timeout", type=float, default=200)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        sys.exit("transfer_peers.py: no program to run")
    if not os.access(args.standin, os.X_OK):
        sys.exit("transfer_peers.py: no stand-in at " + args.standin +
                 " (build the default preset first)")

    folder = tempfile.mkdtemp(prefix="quillbox-peers-")
    key = os.path.join(folder, "localhost.key")
    cert = os.path.join(folder, "localhost.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "2", "-subj", "/CN=localhost", "-addext",
                    "subjectAltName=DNS:localhost"], check=True, capture_output=True, timeout=60)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    tls = Server(("127.0.0.1", 0), TlsEcho)
    tls.socket = context.wrap_socket(tls.socket, server_side=True)

    standin, standin_url, standin_cert = start_standin(args.standin, folder)
    echo_port = serve(Server(("127.0.0.1", 0), Echo))
    proxy_port = serve(Server(("127.0.0.1", 0), Proxy))
    Pac.script = (PAC_SCRIPT % {"echo": echo_port, "proxy": proxy_port}).encode()
    environment = dict(os.environ)
    environment.update({
        "QUILLBOX_PEER_ECHO": str(echo_port),
        "QUILLBOX_PEER_PROXY": str(proxy_port),
        "QUILLBOX_PEER_PAC": str(serve(Server(("127.0.0.1", 0), Pac))),
        "QUILLBOX_PEER_SILENT": str(raw_peer(silent)),
        "QUILLBOX_PEER_STALL": str(raw_peer(stall)),
        "QUILLBOX_PEER_SLOW": str(raw_peer(slow)),
        "QUILLBOX_PEER_UNUSED": str(unused_port()),
        "QUILLBOX_PEER_TLS": str(serve(tls)),
        "QUILLBOX_PEER_TLS_CERT": windows_path(cert),
        "QUILLBOX_PEER_STANDIN": standin_url,
        "QUILLBOX_PEER_STANDIN_CERT": windows_path(standin_cert),
    })
    code = 1
    try:
        test = subprocess.Popen(command, env=environment)
        try:
            code = test.wait(timeout=args.timeout)
        except subprocess.TimeoutExpired:
            print("transfer_peers.py: the test did not end within %g s" % args.timeout)
            test.kill()
            test.wait(timeout=30)
    finally:
        standin.send_signal(signal.SIGTERM)
        try:
            standin.wait(timeout=10)
        except subprocess.TimeoutExpired:
            standin.kill()
            standin.wait(timeout=10)
        shutil.rmtree(folder, ignore_errors=True)
    sys.exit(code)


if __name__ == "__main__":
    main()
