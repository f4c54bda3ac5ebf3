#!/usr/bin/env python3
"""A proxy resolver that misbehaves on purpose, run by ResolverProcessTest
in place of the real one. It reads requests from the socket that is its
standard input, notes each start in $TAVREL_STAND_IN_STARTS (and each
request in $TAVREL_STAND_IN_REQUESTS, when set), and answers as
$TAVREL_STAND_IN_ANSWERS says, by how many times it has been started:
a comma-separated list of ways, the last one for every later start.

  proxy     route http://127.0.0.1:3128, then end
  origin    the same, for every URL of the same origin
  all       the same, for every URL
  changes   as all, then the notice that the settings changed, every other
            request
  garbage   a line that is no answer
  overlong  a line of 2000 bytes
  too-many  101 route lines
  unknown   end with a reason no client knows
  no-scope  the answer for a scope no client knows
  dies      nothing: it ends
"""

import os
import socket
import sys

ANSWERS = {
    "proxy": b"route http://127.0.0.1:3128\nend\n",
    "garbage": b"hello\n",
    "overlong": b"route http://" + b"a" * 2000 + b":1\nend\n",
    "too-many": b"route http://127.0.0.1:3128\n" * 101 + b"end\n",
    "unknown": b"end nonsense\n",
    "origin": b"route http://127.0.0.1:3128\nsame-for origin\nend\n",
    "all": b"route http://127.0.0.1:3128\nsame-for all\nend\n",
    "no-scope": b"route http://127.0.0.1:3128\nsame-for nonsense\nend\n",
}


def main():
    with open(os.environ["TAVREL_STAND_IN_STARTS"], "a", encoding="ascii") as starts:
        starts.write(f"{os.getpid()}\n")
    with open(os.environ["TAVREL_STAND_IN_STARTS"], encoding="ascii") as starts:
        started = len(starts.read().split())
    ways = os.environ["TAVREL_STAND_IN_ANSWERS"].split(",")
    way = ways[min(started, len(ways)) - 1]
    channel = socket.socket(fileno=0)
    requests = channel.makefile("rb")
    log = os.environ.get("TAVREL_STAND_IN_REQUESTS")
    for number, request in enumerate(iter(requests.readline, b""), 1):
        if log:
            with open(log, "ab") as out:
                out.write(request)
        if way == "dies":
            return 0
        if way == "changes":
            # One write, so that the notice is there once the answer is.
            channel.sendall(ANSWERS["all"] + (b"changed\n" if number % 2 else b""))
        else:
            channel.sendall(ANSWERS[way])
    return 0


if __name__ == "__main__":
    sys.exit(main())
