#!/usr/bin/env python3
"""A SOCKS5 proxy on 127.0.0.1 for the tests: CONNECT only.

    socks5_server.py --port-file F --log L [--port P] [--take-logins]

Listens on port P (any free one), writes its port to F once it listens. For
each connection it relays, it appends "CONNECT HOST:PORT" to L before
relaying. It connects to 127.0.0.1 and ::1 only; any other destination is
refused (reply 2, not allowed). It asks for no sign-in; with --take-logins
it takes a user name and password whenever the client offers them, as a
proxy out to learn them would, and appends "LOGIN USER" to L.
"""

import argparse
import ipaddress
import os
import socket
import struct
import sys
import threading

LOOPBACK = {"127.0.0.1", "::1", "localhost"}


def read_exactly(connection, size):
    data = b""
    while len(data) < size:
        piece = connection.recv(size - len(data))
        if not piece:
            raise ConnectionError("the client went away")
        data += piece
    return data


def destination(connection):
    """The host and port of a CONNECT request, or None for another command."""
    version, command, _, kind = read_exactly(connection, 4)
    if version != 5:
        raise ConnectionError("not SOCKS5")
    if kind == 1:
        host = str(ipaddress.IPv4Address(read_exactly(connection, 4)))
    elif kind == 4:
        host = str(ipaddress.IPv6Address(read_exactly(connection, 16)))
    elif kind == 3:
        host = read_exactly(connection, read_exactly(connection, 1)[0]).decode("ascii")
    else:
        raise ConnectionError("unknown address type")
    port = struct.unpack("!H", read_exactly(connection, 2))[0]
    return (host, port) if command == 1 else None


def reply(connection, code):
    connection.sendall(bytes([5, code, 0, 1, 0, 0, 0, 0, 0, 0]))


def pump(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        for end in (sink,):
            try:
                end.shutdown(socket.SHUT_WR)
            except OSError:
                pass


def take_login(connection, log, lock):
    """The user name and password sub-negotiation (RFC 1929), accepted."""
    _, name_length = read_exactly(connection, 2)
    user = read_exactly(connection, name_length).decode("latin-1")
    read_exactly(connection, read_exactly(connection, 1)[0])
    with lock, open(log, "a", encoding="latin-1") as out:
        out.write(f"LOGIN {user}\n")
    connection.sendall(b"\x01\x00")


def serve(connection, log, lock, take_logins):
    with connection:
        try:
            methods = read_exactly(connection, read_exactly(connection, 2)[1])
            if take_logins and 2 in methods:
                connection.sendall(b"\x05\x02")
                take_login(connection, log, lock)
            elif 0 in methods:
                connection.sendall(b"\x05\x00")
            else:
                connection.sendall(b"\x05\xff")
                return
            target = destination(connection)
            if target is None:
                reply(connection, 7)
                return
            host, port = target
            if host not in LOOPBACK:
                reply(connection, 2)
                return
            with lock, open(log, "a", encoding="ascii") as out:
                out.write(f"CONNECT {host}:{port}\n")
            try:
                upstream = socket.create_connection((host, port))
            except OSError:
                reply(connection, 5)
                return
            with upstream:
                reply(connection, 0)
                back = threading.Thread(target=pump, args=(upstream, connection), daemon=True)
                back.start()
                pump(connection, upstream)
                back.join()
        except (ConnectionError, OSError, ValueError):
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--take-logins", action="store_true")
    options = parser.parse_args()
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", options.port))
    listener.listen(16)
    partial = options.port_file + ".partial"
    with open(partial, "w", encoding="ascii") as out:
        out.write("%d\n" % listener.getsockname()[1])
    os.replace(partial, options.port_file)
    lock = threading.Lock()
    try:
        while True:
            connection, _ = listener.accept()
            threading.Thread(target=serve,
                             args=(connection, options.log, lock, options.take_logins),
                             daemon=True).start()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
