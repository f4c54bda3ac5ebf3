#!/usr/bin/env python3
"""A proxy that misbehaves, on 127.0.0.1 only.

  dropping_proxy.py --port-file F [--spoofing]

Without --spoofing it hangs up: it reads each request's head (a CONNECT,
say) and closes the connection without a word. With --spoofing it answers
every CONNECT with 302 Found to a page of its own, and that page (PAGE) to
every other request, as a proxy that passes itself off as the server would.

Writes its port to F once it listens.
"""

import argparse
import os
import socketserver

PAGE = b"the proxy's own sign-in page\n"


class HangUp(socketserver.StreamRequestHandler):
    def handle(self):
        while self.rfile.readline(65536) not in (b"\r\n", b"\n", b""):
            pass


class Spoof(socketserver.StreamRequestHandler):
    def handle(self):
        request_line = self.rfile.readline(65536)
        while self.rfile.readline(65536) not in (b"\r\n", b"\n", b""):
            pass
        if request_line.startswith(b"CONNECT "):
            port = self.server.server_address[1]
            self.wfile.write(b"HTTP/1.1 302 Found\r\n"
                             b"Location: http://127.0.0.1:%d/sign-in\r\n"
                             b"Content-Length: %d\r\nConnection: close\r\n\r\n%s"
                             % (port, len(PAGE), PAGE))
        else:
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n"
                             b"Connection: close\r\n\r\n%s" % (len(PAGE), PAGE))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--spoofing", action="store_true")
    options = parser.parse_args()
    with Server(("127.0.0.1", 0), Spoof if options.spoofing else HangUp) as server:
        partial = options.port_file + ".partial"
        with open(partial, "w", encoding="ascii") as out:
            out.write("%d\n" % server.server_address[1])
        os.replace(partial, options.port_file)
        server.serve_forever()


if __name__ == "__main__":
    main()
