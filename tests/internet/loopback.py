"""Serving one handler class on 127.0.0.1, for the test servers here."""

import os
import socketserver


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(handler_class, port_file, port=0):
    """Listens on port (a free one when 0), writes it to port_file (whole, by
    renaming), then serves until the process is stopped."""
    with Server(("127.0.0.1", port), handler_class) as server:
        temporary = port_file + ".tmp"
        with open(temporary, "w") as out:
            out.write(str(server.server_address[1]))
        os.replace(temporary, port_file)
        server.serve_forever()
