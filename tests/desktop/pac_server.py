#!/usr/bin/env python3
"""Proxy scripts served as a broken network serves them, on a loopback address.

    pac_server.py --port-file F [--address A] [--port P] [--log L]
                  [--longest S] [--wpad ROUTE]

Listens on A (127.0.0.1) and P (any free port), writes the port to F, and
answers each request by its path:

  /silent            reads the request, then sends nothing
  /trickle           a 200 head for a script of 10,000 bytes, then one byte
                     every 5 seconds
  /loop.pac          a script whose FindProxyForURL never returns
  /huge.pac?proxy=P  a script whose FindProxyForURL returns a megabyte of
                     "PROXY P; "
  /pac?return=R      a script whose FindProxyForURL returns R
  /script?bytes=B    the script whose bytes B is in URL-safe base64, as it
                     was saved (any encoding, a byte-order mark or none)
  /wpad.dat          what ROUTE (a path above) answers: WPAD's place

No wait lasts longer than S seconds (150): then the connection is closed,
so that a client that never gives up does not keep the server either. Each
request's path is appended to L, a line each.
"""

import argparse
import base64
import json
import os
import socket
import socketserver
import sys
import threading
import time
import urllib.parse

TRICKLE_BYTES = 10_000
TRICKLE_EVERY = 5


def script(answer_expression):
    return ("function FindProxyForURL(url, host) { return %s; }\n" % answer_expression).encode()


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        self.request.settimeout(self.server.longest)
        try:
            request_line = self.rfile.readline(65536).decode("latin-1").strip()
            while self.rfile.readline(65536).strip():
                pass
        except OSError:
            return
        target = request_line.split(" ")[1] if request_line.count(" ") >= 2 else "/"
        self.server.note(target)
        path, _, query = target.partition("?")
        if path == "/wpad.dat":
            path, _, query = self.server.wpad.partition("?")
        route = {"/silent": self.silent, "/trickle": self.trickle, "/loop.pac": self.loop,
                 "/huge.pac": self.huge, "/pac": self.answer,
                 "/script": self.saved}.get(path)
        if route:
            route(urllib.parse.parse_qs(query))
        else:
            self.send(404, b"")

    def send(self, status, body, length=None):
        head = (f"HTTP/1.1 {status} {'OK' if status == 200 else 'Not Found'}\r\n"
                f"Content-Type: application/x-ns-proxy-autoconfig\r\n"
                f"Content-Length: {len(body) if length is None else length}\r\n"
                f"Connection: close\r\n\r\n")
        self.wfile.write(head.encode("ascii") + body)
        self.wfile.flush()

    def wait(self, seconds):
        """Sleeps, but never past the server's longest wait; False once that
        has passed."""
        left = self.deadline - time.monotonic()
        time.sleep(max(0, min(seconds, left)))
        return time.monotonic() < self.deadline

    def setup(self):
        super().setup()
        self.deadline = time.monotonic() + self.server.longest

    def silent(self, _query):
        self.wait(self.server.longest)

    def trickle(self, _query):
        self.send(200, b"", length=TRICKLE_BYTES)
        for _ in range(TRICKLE_BYTES):
            if not self.wait(TRICKLE_EVERY):
                return
            try:
                self.wfile.write(b" ")
                self.wfile.flush()
            except OSError:
                return

    def loop(self, _query):
        self.send(200, b"function FindProxyForURL(url, host) { for (;;) {} }\n")

    def huge(self, query):
        entry = json.dumps(f"PROXY {query.get('proxy', ['127.0.0.1:1'])[0]}; ")
        self.send(200, ("function FindProxyForURL(url, host) {\n"
                        f"  var answer = {entry};\n"
                        "  while (answer.length < 1024 * 1024) answer += answer;\n"
                        "  return answer;\n}\n").encode())

    def answer(self, query):
        self.send(200, script(json.dumps(query.get("return", ["DIRECT"])[0])))

    def saved(self, query):
        self.send(200, base64.urlsafe_b64decode(query.get("bytes", [""])[0]))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, longest, wpad, log):
        super().__init__(address, Handler)
        self.longest = longest
        self.wpad = wpad
        self.log = log
        self.lock = threading.Lock()

    def note(self, target):
        if self.log:
            with self.lock, open(self.log, "a", encoding="latin-1") as f:
                f.write(target + "\n")

    def handle_error(self, request, client_address):
        pass  # a client that hung up


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log")
    parser.add_argument("--longest", type=float, default=150)
    parser.add_argument("--wpad", default="/pac?return=DIRECT")
    args = parser.parse_args()
    server = Server((args.address, args.port), args.longest, args.wpad, args.log)
    with open(args.port_file + ".part", "w", encoding="ascii") as f:
        f.write(f"{server.server_address[1]}\n")
    os.replace(args.port_file + ".part", args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    socket.setdefaulttimeout(None)
    sys.exit(main())
