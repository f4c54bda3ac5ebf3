#!/usr/bin/env python3
"""A minimal FTP server on 127.0.0.1 for the internet layer's tests.

  testftp.py --port-file F

Anonymous sign-in, passive mode only. The file /bytes/N holds N bytes of the
test server's body pattern; every other path is missing.
"""

import argparse
import os
import socket
import socketserver

import loopback

PATTERN = b"0123456789abcdefghijklmnopqrstuvwxyz\n"


def file_size(directory, name):
    if directory == "/bytes" and name.isdigit():
        return int(name)
    return None


def pattern(size):
    return (PATTERN * (size // len(PATTERN) + 1))[:size]


class FtpHandler(socketserver.StreamRequestHandler):
    def reply(self, text):
        self.wfile.write(text.encode() + b"\r\n")
        self.wfile.flush()

    def handle(self):
        self.directory = "/"
        self.passive = None
        self.reply("220 Tavrel test FTP server")
        for raw in self.rfile:
            command, _, argument = raw.decode("latin-1").strip().partition(" ")
            handler = getattr(self, "ftp_" + command.upper(), None)
            if handler is None:
                self.reply("502 Not implemented")
            elif handler(argument) is False:
                return

    def ftp_USER(self, _):
        self.reply("331 Any password will do")

    def ftp_PASS(self, _):
        self.reply("230 Signed in")

    def ftp_PWD(self, _):
        self.reply('257 "%s" is the current directory' % self.directory)

    def ftp_CWD(self, path):
        target = os.path.normpath(os.path.join(self.directory, path))
        if target not in ("/", "/bytes"):
            self.reply("550 No such directory")
            return
        self.directory = target
        self.reply("250 Directory changed")

    def ftp_TYPE(self, _):
        self.reply("200 Type set")

    def ftp_EPSV(self, _):
        self.passive = socket.create_server(("127.0.0.1", 0))
        self.reply("229 Entering Extended Passive Mode (|||%d|)"
                   % self.passive.getsockname()[1])

    def ftp_SIZE(self, name):
        size = file_size(self.directory, name)
        self.reply("213 %d" % size if size is not None else "550 No such file")

    def ftp_RETR(self, name):
        size = file_size(self.directory, name)
        if size is None or self.passive is None:
            self.reply("550 No such file")
            return
        self.reply("150 Sending %d bytes" % size)
        data, _ = self.passive.accept()
        with data:
            data.sendall(pattern(size))
        self.passive.close()
        self.passive = None
        self.reply("226 Done")

    def ftp_QUIT(self, _):
        self.reply("221 Bye")
        return False



def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    loopback.serve(FtpHandler, args.port_file)


if __name__ == "__main__":
    main()
