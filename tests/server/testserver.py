#!/usr/bin/env python3
"""The HTTP server the fetch tests talk to, on 127.0.0.1 only.

  testserver.py --port-file F [--tls CERT KEY] [--request-log L]
                [--address A]

It picks a free port on A (127.0.0.1, or ::1), starts listening and then writes the port to F, so a
test that sees F may connect at once. Bodies are made as they are sent, so a
test can ask for any size without anything being stored.

Routes (N a byte count, S seconds, C a status code, K a count):
  /bytes/N             200, Content-Length N, N bytes
  /chunked/N           200, chunked, N bytes in chunks of varying size
  /chunked-length/L/N  the same with Content-Length L beside the chunking
  /status/C/N          status C with an N-byte body and Content-Length
  /agent               200, the body is the User-Agent header it received
  /reset/N             Content-Length N+1000, N bytes, then a reset
  /short/N             Content-Length N+1000, N bytes, then a clean close
  /badchunk            chunked, a few good chunks, then broken framing
  /stall-headers/S     reads the request, sends nothing for S seconds
  /trickle-head/K/W/S  a head that takes K pieces, one every S seconds, W
                       the piece: `interim` a 100 Continue each, `lines`
                       a header line each of a 200's head; then the
                       head's end and a 10-byte body
  /stall-body/N/S      headers (Content-Length N+1000) and N bytes, then
                       nothing for S seconds, then a close
  /redirect/K          a chain of K 302 hops ending at /bytes/100
  /moved/C/N[?to=U]    status C with Location U (default /bytes/100) and an
                       N-byte body
  /loop                302 with Location /loop
  /pac?return=R        a proxy auto-configuration script whose
                       FindProxyForURL returns R for every URL
  /garbage             bytes that are not HTTP, then a close
  /coded/T/N           200, Transfer-Encoding T (codings joined by commas):
                       N zero bytes gzipped, framed in chunks if T ends in
                       chunked, else ended by a close
  /length/L/N          200, Content-Length L (any digits), N bytes, a close
  /long-header/N       200, a header line of N bytes, a 10-byte body
  /echo/...            200, the body is the request's target as received
  /auth/N              401 with a Basic challenge; with credentials, and
                       only after that challenge on the same connection,
                       200 and N bytes, or 400 when they came unasked
  /raw/NAME            the reply RAW_REPLIES names, byte for byte, then a
                       close
  /overlong/N/M        200, Content-Length N, N bytes, and M bytes more a
                       moment later; the connection is kept
Anything else is 404.

Each request's request line and headers are appended to the request log,
followed by an empty line, before it is answered.
"""

import argparse
import gzip
import http.server
import json
import os
import re
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse

PIECE = 64 * 1024
# Chunk sizes cycle through these, so that chunk boundaries fall at odd places
# and both tiny and large chunks occur.
CHUNK_SIZES = (1, 7, 100, 1000, 4096, 65536, 13)
SHORTFALL = 1000  # how many announced bytes /reset, /short and /stall-body hold back
# Lets a reset arrive after the bytes before it, so the client reads those
# first and then sees the reset, not a reset in place of them.
PAUSE_BEFORE_RESET = 0.2

# How long /overlong waits before the bytes beyond its length, so that the
# client has finished with the response and kept the connection by then.
PAUSE_BEFORE_LEFTOVER = 0.2

# Replies that break HTTP's rules in ways a handler's writers cannot, sent
# as they are.
RAW_REPLIES = {
    # The body alone: no status line, no head.
    "no-status-line": b"There is no status line here,\r\n\r\nnor any head: all of it is body.\n",
    # Statuses that have no body, with a length and that many bytes.
    "204-with-body": b"HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n0123456789",
    "304-with-body": b"HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n0123456789",
    # Interim heads before the final one: two status lines with no blank
    # line between them, and one with lines that are not headers.
    "two-interim-lines": b"HTTP/1.1 100 Continue\r\nHTTP/1.1 100 Continue\r\n\r\n"
                         b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789",
    "interim-head-not-headers": b"HTTP/1.1 100 Continue\r\nX-Interim: yes\r\n"
                                b"this line is no header\r\n\r\n"
                                b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789",
    # A head with a NUL, never ended by a blank line: the close ends it. The
    # NUL is in its unfinished last line, or in a whole line.
    "unended-head-nul-at-end": b"HTTP/1.0 401 Unauthorized\r\n"
                               b"Server: test\r\nX-Cut: a\x00b",
    "unended-head-nul-in-line": b"HTTP/1.0 401 Unauthorized\r\nX-Nul: a\x00b\r\n"
                                b"Server: test\r\n",
}

stopping = threading.Event()


def body_bytes(offset, size):
    """size bytes of a repeating, printable pattern, starting at offset."""
    pattern = b"0123456789abcdefghijklmnopqrstuvwxyz\n"
    start = offset % len(pattern)
    repeats = (start + size) // len(pattern) + 1
    return (pattern * repeats)[start:start + size]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TavrelTestServer"
    sys_version = ""
    # Headers and body go out in separate writes: without this the body
    # waits for the client's delayed acknowledgement, 40 ms on Linux.
    disable_nagle_algorithm = True

    routes = []  # (compiled pattern, method name), filled below

    def setup(self):
        # Handshake in the request's own thread, so a client that never
        # completes one holds up nobody else.
        if isinstance(self.request, ssl.SSLSocket):
            self.request.do_handshake()
        super().setup()

    def log_message(self, format, *args):  # noqa: A002 - the base's name
        pass  # the request log says what a test needs

    def do_GET(self):
        self.record_request()
        for pattern, name in self.routes:
            match = pattern.fullmatch(self.path.split("?", 1)[0])
            if match:
                getattr(self, name)(*match.groups())
                return
        self.send_body(404, b"not found\n")

    def record_request(self):
        log_path = self.server.request_log
        if not log_path:
            return
        text = self.requestline + "\r\n" + str(self.headers).replace("\n", "\r\n")
        with self.server.log_lock:
            with open(log_path, "a", encoding="latin-1", newline="") as log:
                log.write(text if text.endswith("\r\n\r\n") else text + "\r\n")

    # Writing

    def start(self, status, length=None, chunked=False, close=False):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not None:
            self.send_header("Content-Length", str(length))
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()

    def send_pattern(self, size):
        sent = 0
        while sent < size:
            piece = min(PIECE, size - sent)
            self.wfile.write(body_bytes(sent, piece))
            sent += piece
        self.wfile.flush()

    def send_body(self, status, body):
        self.start(status, len(body))
        self.wfile.write(body)

    def wait(self, seconds):
        # Ends early when the server stops, so a stalled answer never holds
        # the process up.
        stopping.wait(seconds)

    # Routes

    def route_bytes(self, size):
        self.start(200, int(size))
        self.send_pattern(int(size))

    def route_chunked(self, size, length=None):
        size = int(size)
        self.start(200, length=length, chunked=True)
        sent, turn = 0, 0
        while sent < size:
            piece = min(CHUNK_SIZES[turn % len(CHUNK_SIZES)], size - sent)
            self.wfile.write(b"%x\r\n" % piece + body_bytes(sent, piece) + b"\r\n")
            sent += piece
            turn += 1
        self.wfile.write(b"0\r\n\r\n")

    def route_chunked_length(self, length, size):
        self.route_chunked(size, length)

    def route_trickle_head(self, count, kind, seconds):
        self.close_connection = True
        for piece in range(int(count)):
            self.wait(float(seconds))
            if stopping.is_set():
                return
            self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n" if kind == "interim"
                             else b"X-Trickle: one more line\r\n" if piece
                             else b"HTTP/1.1 200 OK\r\nX-Trickle: the first line\r\n")
            self.wfile.flush()
        if kind == "interim":
            self.wfile.write(b"HTTP/1.1 200 OK\r\n")
        self.wfile.write(b"Content-Length: 10\r\nConnection: close\r\n\r\n" + body_bytes(0, 10))

    def route_status(self, status, size):
        self.start(int(status), int(size))
        self.send_pattern(int(size))

    def route_agent(self):
        agent = self.headers.get("User-Agent", "")
        self.send_body(200, agent.encode("latin-1", "replace"))

    def route_reset(self, size):
        self.start(200, int(size) + SHORTFALL, close=True)
        self.send_pattern(int(size))
        time.sleep(PAUSE_BEFORE_RESET)
        # A zero linger time makes close() send a reset instead of a FIN.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                   struct.pack("ii", 1, 0))
        self.connection.close()

    def route_short(self, size):
        self.start(200, int(size) + SHORTFALL, close=True)
        self.send_pattern(int(size))

    def route_badchunk(self):
        self.start(200, chunked=True, close=True)
        self.wfile.write(b"a\r\n" + body_bytes(0, 10) + b"\r\n")
        self.wfile.write(b"zz-not-a-size\r\nmore bytes\r\n")

    def route_stall_headers(self, seconds):
        self.close_connection = True
        self.wait(float(seconds))

    def route_stall_body(self, size, seconds):
        self.start(200, int(size) + SHORTFALL, close=True)
        self.send_pattern(int(size))
        self.wait(float(seconds))

    def route_redirect(self, hops):
        hops = int(hops)
        target = "/redirect/%d" % (hops - 1) if hops > 1 else "/bytes/100"
        self.send_response(302)
        self.send_header("Location", target)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def route_moved(self, status, size):
        query = urllib.parse.parse_qs(self.path.partition("?")[2])
        self.send_response(int(status))
        self.send_header("Location", query.get("to", ["/bytes/100"])[0])
        self.send_header("Content-Length", size)
        self.end_headers()
        self.send_pattern(int(size))

    def route_loop(self):
        self.send_response(302)
        self.send_header("Location", "/loop")
        self.send_header("Content-Length", "0")
        self.end_headers()

    def route_pac(self):
        query = urllib.parse.parse_qs(self.path.partition("?")[2])
        answer = json.dumps(query.get("return", ["DIRECT"])[0])
        script = "function FindProxyForURL(url, host) { return %s; }\n" % answer
        self.send_response(200)
        self.send_header("Content-Type", "application/x-ns-proxy-autoconfig")
        self.send_header("Content-Length", str(len(script)))
        self.end_headers()
        self.wfile.write(script.encode("ascii"))

    def route_garbage(self):
        self.close_connection = True
        self.wfile.write(b"\x00\x01 this is not an HTTP answer \xff\xfe\r\n\r\n")

    def route_coded(self, codings, size):
        self.send_response(200)
        self.send_header("Transfer-Encoding", codings.replace(",", ", "))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        body = gzip.compress(bytes(int(size)))
        if codings.split(",")[-1] == "chunked":
            body = b"%x\r\n" % len(body) + body + b"\r\n0\r\n\r\n"
        self.wfile.write(body)

    def route_length(self, length, size):
        self.send_response(200)
        self.send_header("Content-Length", length)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        self.send_pattern(int(size))

    def route_long_header(self, size):
        self.send_response(200)
        self.send_header("X-Long", "a" * (int(size) - len("X-Long: ")))
        self.send_header("Content-Length", "10")
        self.end_headers()
        self.send_pattern(10)

    def route_echo(self):
        self.send_body(200, self.path.encode("latin-1"))

    def route_raw(self, name):
        if name not in RAW_REPLIES:
            self.send_body(404, b"not found\n")
            return
        self.close_connection = True
        self.wfile.write(RAW_REPLIES[name])

    def route_overlong(self, size, more):
        self.start(200, int(size))
        self.send_pattern(int(size))
        self.wait(PAUSE_BEFORE_LEFTOVER)
        self.wfile.write(body_bytes(int(size), int(more)))
        self.wfile.flush()

    def route_auth(self, size):
        # The handler lives as long as its connection.
        challenged = getattr(self, "challenged", False)
        credentials = self.headers.get("Authorization")
        if credentials is None:
            self.challenged = True
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="Tavrel test server"')
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif not challenged:
            self.send_body(400, b"credentials sent before they were asked for\n")
        else:
            self.route_bytes(size)


NUMBER = r"(\d+)"
SECONDS = r"(\d+(?:\.\d+)?)"
Handler.routes = [(re.compile(pattern), name) for pattern, name in (
    (r"/bytes/" + NUMBER, "route_bytes"),
    (r"/chunked/" + NUMBER, "route_chunked"),
    (r"/chunked-length/" + NUMBER + "/" + NUMBER, "route_chunked_length"),
    (r"/trickle-head/" + NUMBER + "/(interim|lines)/" + SECONDS, "route_trickle_head"),
    (r"/status/(\d{3})/" + NUMBER, "route_status"),
    (r"/agent", "route_agent"),
    (r"/reset/" + NUMBER, "route_reset"),
    (r"/short/" + NUMBER, "route_short"),
    (r"/badchunk", "route_badchunk"),
    (r"/stall-headers/" + SECONDS, "route_stall_headers"),
    (r"/stall-body/" + NUMBER + "/" + SECONDS, "route_stall_body"),
    (r"/redirect/" + NUMBER, "route_redirect"),
    (r"/moved/(\d{3})/" + NUMBER, "route_moved"),
    (r"/loop", "route_loop"),
    (r"/pac", "route_pac"),
    (r"/garbage", "route_garbage"),
    (r"/coded/([a-z,-]+)/" + NUMBER, "route_coded"),
    (r"/length/(\d+)/" + NUMBER, "route_length"),
    (r"/long-header/" + NUMBER, "route_long_header"),
    (r"/echo/.*", "route_echo"),
    (r"/auth/" + NUMBER, "route_auth"),
    (r"/raw/([a-z0-9-]+)", "route_raw"),
    (r"/overlong/" + NUMBER + "/" + NUMBER, "route_overlong"),
)]


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, address, tls, request_log):
        if ":" in address:
            self.address_family = socket.AF_INET6
        super().__init__((address, 0), Handler)
        self.request_log = request_log
        self.log_lock = threading.Lock()
        self.tls_context = None
        if tls:
            self.tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.tls_context.load_cert_chain(*tls)

    def get_request(self):
        connection, address = super().get_request()
        if self.tls_context:
            connection = self.tls_context.wrap_socket(
                connection, server_side=True, do_handshake_on_connect=False)
        return connection, address

    def handle_error(self, request, client_address):
        pass  # clients that give up early are part of the tests


def write_port(path, port):
    # Written whole and then renamed, so a reader never sees half a number.
    partial = path + ".partial"
    with open(partial, "w", encoding="ascii") as out:
        out.write("%d\n" % port)
    os.replace(partial, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--request-log")
    parser.add_argument("--address", choices=("127.0.0.1", "::1"), default="127.0.0.1")
    options = parser.parse_args()

    server = Server(options.address, options.tls, options.request_log)
    write_port(options.port_file, server.server_address[1])
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        stopping.set()
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
