#!/usr/bin/env python3
"""A small HTTP proxy on 127.0.0.1 for the internet layer's tests.

It forwards plain requests and tunnels CONNECT, but only to 127.0.0.1, and
can demand Basic credentials first. Each request it receives is appended to
the log as one line: the request line, then "auth=<user>" when it carried the
right credentials, "auth=wrong" for others, "auth=none" when it had none.

  testproxy.py --port-file F [--user U --password P]... [--realm R] [--log L]
               [--scheme S] [--garbage] [--tls CERTIFICATE KEY] [--port P]

Each --user takes the --password given after it.

--scheme names the sign-in scheme its refusals offer (Basic, which it
checks; any other it cannot check, and refuses every request).

--garbage answers every request with bytes that are not HTTP.
--tls makes it an https proxy, spoken to over TLS with that identity.
--port listens on P instead of a free port.
"""

import argparse
import base64
import select
import socket
import socketserver
import ssl
import threading

import loopback

LOOPBACK = ("127.0.0.1", "localhost")


class Settings:
    logins = {}  # user: password
    realm = "Test proxy"
    scheme = "Basic"
    log_path = None
    garbage = False
    tls = None  # an ssl.SSLContext for an https proxy
    log_lock = threading.Lock()


def read_head(stream):
    lines = []
    while True:
        line = stream.readline(65536)
        if not line:
            return None
        if line in (b"\r\n", b"\n"):
            return lines
        lines.append(line.decode("latin-1").rstrip("\r\n"))


def header_value(lines, name):
    for line in lines[1:]:
        key, _, value = line.partition(":")
        if key.strip().lower() == name:
            return value.strip()
    return None


def credential_state(lines):
    offered = header_value(lines, "proxy-authorization")
    if offered is None:
        return "none"
    for user, password in Settings.logins.items():
        if offered == "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode():
            return user
    return "wrong"


def log(line):
    if Settings.log_path:
        with Settings.log_lock, open(Settings.log_path, "a") as out:
            out.write(line + "\n")


def relay(a, b):
    sockets = [a, b]
    while True:
        readable, _, _ = select.select(sockets, [], [], 30)
        if not readable:
            return
        for source in readable:
            data = source.recv(65536)
            if not data:
                return
            (b if source is a else a).sendall(data)
            # TLS may hold more of a record than select sees.
            while getattr(source, "pending", lambda: 0)():
                (b if source is a else a).sendall(source.recv(65536))


class ProxyHandler(socketserver.StreamRequestHandler):
    def setup(self):
        # The handshake in the handler's thread: a client that never makes
        # it holds up no other.
        if Settings.tls:
            self.request = Settings.tls.wrap_socket(self.request, server_side=True)
        super().setup()

    def handle(self):
        while True:
            lines = read_head(self.rfile)
            if not lines:
                return
            state = credential_state(lines)
            log(f"{lines[0]} auth={state}")
            if Settings.garbage:
                self.wfile.write(b"\x00\x01garbage, not a response\x7f\r\n\r\n")
                return
            if Settings.logins and state not in Settings.logins:
                self.refuse_without_credentials(lines)
                continue
            method, target, _ = lines[0].split(" ", 2)
            if method == "CONNECT":
                self.tunnel(target)
            else:
                self.forward(method, target, lines)
            return

    def refuse_without_credentials(self, lines):
        self.skip_body(lines)
        body = b"Proxy credentials required\n"
        self.wfile.write(
            b"HTTP/1.1 407 Proxy Authentication Required\r\n"
            + f'Proxy-Authenticate: {Settings.scheme} realm="{Settings.realm}"\r\n'.encode()
            + b"X-Proxy-Marker: yes\r\n"
            + f"Content-Length: {len(body)}\r\n\r\n".encode() + body)
        self.wfile.flush()

    def skip_body(self, lines):
        length = int(header_value(lines, "content-length") or 0)
        if length:
            self.rfile.read(length)

    def tunnel(self, target):
        host, _, port = target.rpartition(":")
        if host not in LOOPBACK:
            self.wfile.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        with socket.create_connection(("127.0.0.1", int(port))) as upstream:
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self.wfile.flush()
            relay(self.connection, upstream)

    def forward(self, method, target, lines):
        rest = target.split("://", 1)[1]
        authority, slash, path = rest.partition("/")
        host, _, port = authority.partition(":")
        if host not in LOOPBACK:
            self.wfile.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        kept = [line for line in lines[1:] if line.split(":", 1)[0].strip().lower()
                not in ("proxy-authorization", "proxy-connection", "connection")]
        head = [f"{method} {slash}{path} HTTP/1.1"] + kept + ["Connection: close"]
        with socket.create_connection(("127.0.0.1", int(port or 80))) as upstream:
            upstream.sendall(("\r\n".join(head) + "\r\n\r\n").encode("latin-1"))
            while True:
                data = upstream.recv(65536)
                if not data:
                    break
                self.wfile.write(data)



def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--user", action="append", default=[])
    parser.add_argument("--password", action="append", default=[])
    parser.add_argument("--realm", default=Settings.realm)
    parser.add_argument("--log")
    parser.add_argument("--scheme", default=Settings.scheme)
    parser.add_argument("--garbage", action="store_true")
    parser.add_argument("--tls", nargs=2, metavar=("CERTIFICATE", "KEY"))
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    if len(args.user) != len(args.password):
        parser.error("each --user needs its --password")
    Settings.logins = dict(zip(args.user, args.password))
    Settings.realm, Settings.log_path = args.realm, args.log
    Settings.garbage = args.garbage
    Settings.scheme = args.scheme
    if args.tls:
        Settings.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        Settings.tls.load_cert_chain(*args.tls)
    loopback.serve(ProxyHandler, args.port_file, args.port)


if __name__ == "__main__":
    main()
