#!/usr/bin/env python3
"""The proxy resolver as the client meets it: a process that reads URLs from
the socket that is its standard input and answers each.

    resolver_process.py --resolver build/linux/tavrel-proxy-resolver

For each case, starts the resolver in a session of the case's own (KDE's
settings in a kioslaverc, or the environment alone), asks it for URLs and
checks each answer, line for line, with KDE's settings, a script or the
network (an address on an interface of the namespace's own) changed between
some; then closes the socket, and the resolver
must end by itself, at once, with status 0 (built with the sanitizers, that
is where they report). Must run where only loopback exists
(tools/loopback-only.sh). Exits 0 when every case passed.
"""

import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile

# A script's answers, one per host.
SCRIPT = """
function FindProxyForURL(url, host) {
  if (host === 'list.example') return 'PROXY a.example:3128; socks5 b.example; DIRECT';
  if (host === 'huge.example') {
    var answer = 'PROXY 127.0.0.1:1; ';
    while (answer.length < 1024 * 1024) answer += answer;
    return answer;
  }
  if (host === 'throws.example') throw new Error('no');
  return 'DIRECT';
}
"""

HUNDRED = ["route http://127.0.0.1:1"] * 100 + ["end"]


# In a case's list, in place of a URL: write what follows as the kioslaverc;
# as the script changing.pac; give the interface tavrel-moved the address
# that follows (a new interface, with no link, that nothing is sent to).
WRITE = object()
WRITE_SCRIPT = object()
NEW_ADDRESS = object()


def answering(answer):
    return "function FindProxyForURL(url, host) { return '%s'; }\n" % answer


def manual(proxy):
    return f"[Proxy Settings]\nProxyType=1\nhttpProxy=http://{proxy}\n"


def kde(script_url):
    return ("[Proxy Settings]\nProxyType=2\n"
            f"Proxy Config Script={script_url}\n")


def cases(work):
    script = os.path.join(work, "proxy.pac")
    with open(script, "w", encoding="ascii") as f:
        f.write(SCRIPT)
    changing = os.path.join(work, "changing.pac")
    with open(changing, "w", encoding="ascii") as f:
        f.write(answering("PROXY 127.0.0.1:1"))
    large = os.path.join(work, "large.pac")
    with open(large, "w", encoding="ascii") as f:
        f.write("//" + "x" * (1024 * 1024))
    return [
        ("the environment's proxy", None, {"http_proxy": "http://127.0.0.1:3128"},
         [("http://a.example/", ["route http://127.0.0.1:3128", "same-for origin", "end"])]),
        ("no proxy", None, {},
         [("http://a.example/", ["route direct://", "same-for all", "end"])]),
        ("a script's lists", kde(f"file://{script}"), {"http_proxy": "http://127.0.0.1:3128"},
         [("http://list.example/page",
           ["route http://a.example:3128", "route socks5://b.example:1080", "route direct://",
            "end"]),
          ("http://other.example/", ["route direct://", "end"]),
          ("http://huge.example/", HUNDRED),
          ("http://throws.example/", ["end failed"]),
          ("http://list.example/again",
           ["route http://a.example:3128", "route socks5://b.example:1080", "route direct://",
            "end"])]),
        ("a missing script", kde(f"file://{work}/missing.pac"), {},
         [("http://a.example/", ["end unreachable"]),
          ("http://b.example/", ["end unreachable"])]),
        ("a script too large", kde(f"file://{large}"), {},
         [("http://a.example/", ["end too-large"])]),
        ("WPAD with no wpad", "[Proxy Settings]\nProxyType=3\n", {},
         [("http://a.example/", ["end unreachable"])]),
        # libproxy 0.5 reads kioslaverc once: the resolver starts itself
        # afresh to follow a change.
        ("KDE's manual proxy changed", manual("127.0.0.1 3128"), {},
         [("http://a.example/", ["route http://127.0.0.1:3128", "same-for origin", "end"]),
          (WRITE, manual("127.0.0.2 8080")),
          ("http://a.example/",
           ["changed", "route http://127.0.0.2:8080", "same-for origin", "end"]),
          (WRITE, "[Proxy Settings]\nProxyType=0\n"),
          ("http://a.example/", ["changed", "route direct://", "same-for all", "end"])]),
        # The script is kept while nothing changes, and fetched again when
        # an address changes, as a laptop's does moving to another network.
        ("a script changed, then the network", kde(f"file://{changing}"), {},
         [("http://a.example/", ["route http://127.0.0.1:1", "end"]),
          (WRITE_SCRIPT, answering("PROXY 127.0.0.1:2")),
          ("http://a.example/", ["route http://127.0.0.1:1", "end"]),
          (NEW_ADDRESS, "192.0.2.1/32"),
          ("http://a.example/", ["changed", "route http://127.0.0.1:2", "end"]),
          (NEW_ADDRESS, "192.0.2.1/32"),
          ("http://a.example/", ["route http://127.0.0.1:2", "end"])]),
    ]


def write_kioslaverc(home, text):
    path = os.path.join(home, "kioslaverc")
    before = os.stat(path).st_mtime_ns if os.path.exists(path) else 0
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    # Readers that compare whole seconds see a change made within a second.
    written = max(os.stat(path).st_mtime_ns, before + 2 * 10**9)
    os.utime(path, ns=(written, written))


def give_address(address):
    """Gives the interface tavrel-moved address (the same one again is no
    change): tests/support/new_address.sh."""
    subprocess.run([os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                 "support", "new_address.sh"), address], check=True)


def environment(home, kioslaverc, variables):
    env = {k: v for k, v in os.environ.items()
           if not k.lower().endswith("_proxy") and k not in (
               "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
               "GNOME_DESKTOP_SESSION_ID", "XDG_CONFIG_DIRS")}
    env.update(HOME=home, XDG_CONFIG_HOME=home, XDG_CONFIG_DIRS=home, **variables)
    if kioslaverc:
        env.update(XDG_CURRENT_DESKTOP="KDE", KDE_FULL_SESSION="true")
        write_kioslaverc(home, kioslaverc)
    return env


def answer(channel):
    lines = []
    while True:
        line = channel.readline()
        if not line:
            return lines + ["(the channel ended)"]
        text = line.decode().rstrip("\n")
        # Each change is told: an interface made, then its address.
        if not (text == "changed" and lines[-1:] == ["changed"]):
            lines.append(text)
        if line.startswith(b"end"):
            return lines


def run_case(resolver, work, case):
    name, kioslaverc, variables, asked = case
    home = tempfile.mkdtemp(dir=work)
    ours, theirs = socket.socketpair()
    process = subprocess.Popen([resolver], stdin=theirs.fileno(), stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=environment(home, kioslaverc, variables))
    theirs.close()
    problems = []
    with ours, ours.makefile("rwb") as channel:
        ours.settimeout(30)
        for url, expected in asked:
            if url is WRITE:
                write_kioslaverc(home, expected)
                continue
            if url is WRITE_SCRIPT:
                with open(os.path.join(work, "changing.pac"), "w", encoding="ascii") as f:
                    f.write(expected)
                continue
            if url is NEW_ADDRESS:
                give_address(expected)
                continue
            channel.write(url.encode() + b"\n")
            channel.flush()
            got = answer(channel)
            if got != expected:
                shown = got if len(got) < 10 else got[:3] + [f"... {len(got)} lines"]
                problems.append(f"{name}, {url}: answered {shown}")
    try:
        _, errors = process.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        _, errors = process.communicate()
        problems.append(f"{name}: the resolver did not end when its channel closed")
    if process.returncode != 0:
        problems.append(f"{name}: the resolver ended with {process.returncode}:\n"
                        f"{errors.decode(errors='replace')[-4000:]}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--resolver", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tavrel-resolver-")
    problems = []
    try:
        for case in cases(work):
            problems += run_case(os.path.abspath(args.resolver), work, case)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
