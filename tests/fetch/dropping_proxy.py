#!/usr/bin/env python3
"""A proxy that hangs up: it reads each request's head (a CONNECT, say) and
closes the connection without a word. On 127.0.0.1 only.

  dropping_proxy.py --port-file F

Writes its port to F once it listens.
"""

import argparse
import os
import socketserver


class HangUp(socketserver.StreamRequestHandler):
    def handle(self):
        while self.rfile.readline(65536) not in (b"\r\n", b"\n", b""):
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port-file", required=True)
    options = parser.parse_args()
    with Server(("127.0.0.1", 0), HangUp) as server:
        partial = options.port_file + ".partial"
        with open(partial, "w", encoding="ascii") as out:
            out.write("%d\n" % server.server_address[1])
        os.replace(partial, options.port_file)
        server.serve_forever()


if __name__ == "__main__":
    main()
