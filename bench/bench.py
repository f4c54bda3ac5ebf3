#!/usr/bin/env python3
"""Measures Tavrel's fetch against curl's on this machine, on 127.0.0.1 only.

    bench.py --build DIR [--rounds N] [--parts LIST] [--servers LIST] [--bodies LIST]

DIR is the bench preset's build directory, with the bench programs built.
Serves bodies of 16 KiB, 1 MiB, 64 MiB and 1 GiB from nginx (HTTP/1.1, HTTPS,
and HTTPS offering HTTP/2) and through squid with a Basic sign-in, and
fetches each with the program's real window and internet client (the first
Start one second after the window's first frame, then a later Start in the
same window) and with curl, in turns, N rounds (5); the servers run on the
first core and the clients on the others. The ntlm part signs in to squid
with NTLM (Samba's ntlm_auth checking the answers) for a 16 KiB body over
HTTP and through a tunnel, with libcurl's NTLM, with the client's own NTLM
messages (gss-ntlmssp) and with curl, in turns: every Start signs in anew.
Then times the program and a bare Qt window of the same size to their first
frame under Xvfb.
Prints medians and ratios, where the first Start's time went and which
libproxy modules the program loaded, and writes them to
DIR/bench-results.md and DIR/bench-results.json.

--parts is a comma-separated choice of direct, proxy, ntlm, settings and
startup;
--servers of http, https and h2; --bodies of "16 KiB", "1 MiB", "64 MiB" and
"1 GiB" (all by default). The settings part times the proxy lookup of a
16 KiB fetch in a GNOME session set to no proxy, to a manual proxy that
exempts the server, and to a proxy script (served by nginx) that answers
DIRECT.
Everything it starts is ended on every way out.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from contextlib import ExitStack
from datetime import datetime, timezone

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MAKE_CERTS = os.path.join(ROOT, "tests", "server", "make-test-certs.sh")
SQUID_LAUNCHER = os.path.join(ROOT, "tests", "proxy", "squid_proxy.py")
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from processes import stop, x_display  # noqa: E402

MIB = 1024 * 1024
BODIES = {"16 KiB": 16 * 1024, "1 MiB": MIB, "64 MiB": 64 * MIB, "1 GiB": 1024 * MIB}
PROXY_BODIES = ["64 MiB", "1 GiB"]
SERVERS = ["http", "https", "h2"]
# Longest any one program may take before the run is given up.
RUN_TIMEOUT = 300
PROXY_VARIABLES = ["http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy"]


class BenchError(Exception):
    pass


def split_cores():
    """(the servers' cores, the clients' cores). A server on the network would
    take none of the client's CPU; on this machine's few cores the scheduler
    sometimes puts nginx on the core of whichever client it serves, and that
    client's fetch then waits for it. With one core there is nothing to
    split."""
    cores = sorted(os.sched_getaffinity(0))
    if len(cores) < 2:
        return None, None
    return {cores[0]}, set(cores[1:])


SERVER_CORES, CLIENT_CORES = split_cores()


def pinned(command, cores):
    """command, run with everything it starts on cores (all of them: None)."""
    if cores is None:
        return command
    return ["taskset", "--cpu-list", ",".join(str(core) for core in sorted(cores))] + command


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until_accepting(port, process, what, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise BenchError(f"{what} ended at start (exit {process.returncode})")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.05)
    raise BenchError(f"{what} did not accept connections on port {port}")


def clean_environment(**extra):
    env = {k: v for k, v in os.environ.items()
           if k.lower() not in PROXY_VARIABLES
           and k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(extra)
    return env


# --- What is served -------------------------------------------------------

def make_bodies(directory):
    """Body files of random bytes, kept between runs in the build directory
    and made again when missing or of the wrong size."""
    os.makedirs(directory, exist_ok=True)
    names = {}
    for label, size in BODIES.items():
        name = f"body-{size}.bin"
        path = os.path.join(directory, name)
        if not os.path.exists(path) or os.path.getsize(path) != size:
            print(f"Making the {label} body...", flush=True)
            with open("/dev/urandom", "rb") as source, open(path + ".part", "wb") as out:
                # One random MiB repeated: the bytes need not be new, only
                # not compressible or sparse.
                block = source.read(min(size, MIB))
                for _ in range(max(1, size // MIB)):
                    out.write(block)
            os.replace(path + ".part", path)
        names[label] = name
    with open(os.path.join(directory, "sign-in.txt"), "w", encoding="ascii") as out:
        out.write("signed in\n")
    with open(os.path.join(directory, "proxy.pac"), "w", encoding="ascii") as out:
        out.write("function FindProxyForURL(url, host) { return 'DIRECT'; }\n")
    return names


NGINX_CONF = """\
daemon off;
master_process off;
worker_processes 1;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log warn;
events {{ worker_connections 64; }}
http {{
    types {{ }}
    default_type application/octet-stream;
    log_format bench '$server_protocol $status $ssl_protocol $ssl_cipher "$http_user_agent"';
    access_log {prefix}/access.log bench;
    sendfile on;
    tcp_nopush on;
    keepalive_timeout 10;
    client_body_temp_path {prefix}/client_body;
    proxy_temp_path {prefix}/proxy;
    fastcgi_temp_path {prefix}/fastcgi;
    uwsgi_temp_path {prefix}/uwsgi;
    scgi_temp_path {prefix}/scgi;
    ssl_certificate {certs}/server.pem;
    ssl_certificate_key {certs}/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    root {www};
    server {{ listen 127.0.0.1:{http}; }}
    server {{ listen 127.0.0.1:{https} ssl; }}
    server {{ listen 127.0.0.1:{h2} ssl http2; }}
}}
"""


class Nginx:
    """nginx in the foreground, with its own prefix: plain HTTP, HTTPS with
    HTTP/1.1 only, and HTTPS that offers HTTP/2."""

    def __init__(self, prefix, www, certs):
        os.makedirs(prefix)
        self.ports = {"http": free_port(), "https": free_port(), "h2": free_port()}
        self.access_log = os.path.join(prefix, "access.log")
        conf = os.path.join(prefix, "nginx.conf")
        with open(conf, "w", encoding="ascii") as out:
            out.write(NGINX_CONF.format(prefix=prefix, www=www, certs=certs, **self.ports))
        self.process = subprocess.Popen(
            pinned(["nginx", "-p", prefix, "-c", conf, "-e", os.path.join(prefix, "error.log")],
                   SERVER_CORES),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(prefix, "stderr.log"), "wb"))
        for port in self.ports.values():
            wait_until_accepting(port, self.process, "nginx")

    def url(self, server, name):
        scheme = "http" if server == "http" else "https"
        return f"{scheme}://127.0.0.1:{self.ports[server]}/{name}"

    def log_size(self):
        return os.path.getsize(self.access_log)

    def log_since(self, offset):
        with open(self.access_log, encoding="utf-8", errors="replace") as log:
            log.seek(offset)
            return log.read().splitlines()

    def close(self):
        stop(self.process)


class Squid:
    """squid asking for a sign-in (Basic unless told), through the proxy tests'
    launcher."""

    def __init__(self, directory, tls_port, scheme="basic"):
        ready = directory + ".json"
        self.process = subprocess.Popen(
            pinned([sys.executable, SQUID_LAUNCHER, "--scheme", scheme, "--dir", directory,
                    "--ready-file", ready, "--tls-port", str(tls_port)], SERVER_CORES),
            stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while not os.path.exists(ready):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise BenchError("squid did not start")
            time.sleep(0.1)
        with open(ready, encoding="utf-8") as f:
            info = json.load(f)
        self.url = f"http://127.0.0.1:{info['port']}"
        self.user = info["user"]
        self.password = info["password"]

    def close(self):
        stop(self.process)


# --- Running a program ----------------------------------------------------

class Run:
    """One finished process: its output, wall time, CPU time and peak memory."""

    def __init__(self, output, wall, cpu, peak_kib, started_ns):
        self.output = output
        self.wall = wall
        self.cpu = cpu
        self.peak_kib = peak_kib
        self.started_ns = started_ns

    def field(self, name):
        for line in self.output.splitlines():
            if line.startswith(name + ": "):
                return line[len(name) + 2:]
        raise BenchError(f"no '{name}' in the output:\n{self.output}")


def servers_cpu():
    """CPU seconds (user + system) that the nginx and squid processes have
    used so far: the bench runs in a process namespace of its own, so these
    are its servers."""
    total = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        if name.startswith(("nginx", "squid")):
            fields = stat[stat.rindex(")") + 2:].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
    return total / os.sysconf("SC_CLK_TCK")


def run(command, env, peak_memory=True, cores=None):
    """Runs command to its end. Its CPU time comes from wait4. Its peak memory
    comes from GNU time, a small process between: a child forked from this
    one would start with this interpreter's resident size, which the kernel
    keeps in the child's peak."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile() as peak:
        if peak_memory:
            command = ["/usr/bin/time", "-f", "%M", "-o", peak.name] + command
        server_cpu_before = servers_cpu()
        started_ns = time.monotonic_ns()
        command = pinned(command, cores)
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                   stdout=out, stderr=err)
        # A blocking wait, so that the measuring takes no turns on the CPU.
        timer = threading.Timer(RUN_TIMEOUT, process.kill)
        timer.start()
        try:
            _, status, usage = os.wait4(process.pid, 0)
        except BaseException:
            process.kill()
            raise
        finally:
            timer.cancel()
        wall = (time.monotonic_ns() - started_ns) / 1e9
        server_cpu = servers_cpu() - server_cpu_before
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode == -signal.SIGKILL:
            raise BenchError(f"{command[0]} took longer than {RUN_TIMEOUT} s")
        out.seek(0)
        err.seek(0)
        output = out.read().decode(errors="replace")
        if process.returncode != 0:
            raise BenchError(f"{' '.join(command)} failed ({process.returncode}):\n"
                             f"{output}{err.read().decode(errors='replace')}")
        peak_kib = None
        if peak_memory:
            peak_kib = int(peak.read().decode().split()[-1])
        result = Run(output, wall, usage.ru_utime + usage.ru_stime, peak_kib, started_ns)
        result.server_cpu = server_cpu
        return result


class Fetchers:
    """The program's fetch and curl's, of the same URL the same way."""

    def __init__(self, build, authority):
        self.program = os.path.join(build, "bench", "tavrel_bench_fetch")
        self.authority = authority

    def tavrel(self, url, size, proxy=None, session=None, own_ntlm=False):
        command = [self.program, url, "--ca", self.authority]
        if own_ntlm:
            command.append("--own-ntlm")
        extra = {"QT_QPA_PLATFORM": "offscreen"}
        if session:
            command = session.command(command)
            extra.update(session.variables)
        if proxy:
            command += ["--sign-in", proxy.sign_in_url]
            extra.update(http_proxy=proxy.url, https_proxy=proxy.url, no_proxy="",
                         TAVREL_BENCH_PROXY_USER=proxy.user,
                         TAVREL_BENCH_PROXY_PASSWORD=proxy.password)
        result = run(command, clean_environment(**extra), cores=CLIENT_CORES)
        loaded = int(result.field("Loaded"))
        if loaded != size:
            raise BenchError(f"the program loaded {loaded} bytes of {size} from {url}")
        result.seconds = float(result.field("Fetch seconds"))
        result.fetch_cpu = float(result.field("Fetch CPU seconds"))
        result.later_seconds = float(result.field("Later fetch seconds"))
        result.phases = phases(result.field("First Start phases"))
        result.later_phases = phases(result.field("Later Start phases"))
        result.modules = result.field("Proxy modules")
        return result

    def curl(self, url, size, proxy=None, ntlm=False):
        # -q first: no ~/.curlrc.
        command = ["curl", "-q", "-s", "-o", "/dev/null", "--cacert", self.authority,
                   "-w", "Size: %{size_download}\\nSeconds: %{time_total}\\n"]
        if proxy:
            command += ["--proxy", proxy.url, "--proxy-user", f"{proxy.user}:{proxy.password}"]
            if ntlm:
                command.append("--proxy-ntlm")
        result = run(command + [url], clean_environment(), cores=CLIENT_CORES)
        loaded = int(result.field("Size"))
        if loaded != size:
            raise BenchError(f"curl loaded {loaded} bytes of {size} from {url}")
        result.seconds = float(result.field("Seconds"))
        result.fetch_cpu = None
        return result


def phases(line):
    """{phase: milliseconds} from "name 1.23 ms, other 0.40 ms"."""
    figures = {}
    for item in line.split(", "):
        name, _, rest = item.rpartition(" ms")[0].rpartition(" ")
        figures[name] = float(rest)
    return figures


class GnomeSession:
    """A GNOME session of the bench's own (a private home and D-Bus session
    bus) with its proxy settings set through GSettings before the program
    starts."""

    def __init__(self, home, settings):
        os.makedirs(os.path.join(home, "runtime"), mode=0o700, exist_ok=True)
        self.variables = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                          "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                          "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
                          "GSETTINGS_BACKEND": "dconf", "XDG_CURRENT_DESKTOP": "GNOME",
                          "DESKTOP_SESSION": "gnome"}
        self.settings = settings

    def command(self, program):
        set_all = " && ".join(
            f"gsettings set {schema} {key} \"{value}\"" for schema, key, value in self.settings)
        return ["dbus-run-session", "--", "sh", "-c", set_all + ' && exec "$@"', "sh"] + program


def gnome_proxy_settings(nginx):
    """The settings the settings part times, by name."""
    return {
        "none": [("org.gnome.system.proxy", "mode", "none")],
        "manual, the server exempt": [
            ("org.gnome.system.proxy", "mode", "manual"),
            ("org.gnome.system.proxy.http", "host", "127.0.0.1"),
            ("org.gnome.system.proxy.http", "port", "9"),
            ("org.gnome.system.proxy", "ignore-hosts", "['127.0.0.1']")],
        "a proxy script answering DIRECT": [
            ("org.gnome.system.proxy", "mode", "auto"),
            ("org.gnome.system.proxy", "autoconfig-url", nginx.url("http", "proxy.pac")),
            ("org.gnome.system.proxy", "ignore-hosts", "@as []")],
    }


class ProxyUse:
    def __init__(self, squid, sign_in_url):
        self.url = squid.url
        self.user = squid.user
        self.password = squid.password
        self.sign_in_url = sign_in_url


# --- Measuring ------------------------------------------------------------

def median(values):
    return statistics.median(values)


def alternate(rounds, first, second):
    """Runs the two in turns, swapping which goes first each round."""
    a, b = [], []
    for number in range(rounds):
        if number % 2 == 0:
            a.append(first())
            b.append(second())
        else:
            b.append(second())
            a.append(first())
    return a, b


def in_turns(rounds, runners):
    """Runs each of runners once a round, the first of them another each
    round; their runs, in runners' order."""
    runs = [[] for _ in runners]
    for number in range(rounds):
        for index in range(len(runners)):
            which = (number + index) % len(runners)
            runs[which].append(runners[which]())
    return runs


def protocols(nginx, offset, agent):
    """What nginx logged of the requests from agent since offset: the HTTP
    versions, and the TLS versions and ciphers."""
    http, tls = set(), set()
    for line in nginx.log_since(offset):
        parts = line.split(" ", 4)
        if len(parts) == 5 and parts[1] == "200" and agent in parts[4]:
            http.add(parts[0])
            if parts[2] != "-":
                tls.add(f"{parts[2]} {parts[3]}")
    return sorted(http), sorted(tls)


def fetch_case(nginx, fetchers, rounds, server, label, name, proxy=None):
    url = nginx.url(server, name)
    size = BODIES[label]
    offset = nginx.log_size()
    tavrel, curl = alternate(rounds, lambda: fetchers.tavrel(url, size, proxy),
                             lambda: fetchers.curl(url, size, proxy))
    case = {
        "server": server, "body": label, "bytes": size, "url": url,
        "proxy": proxy is not None,
        "tavrel": summary(tavrel), "curl": summary(curl),
    }
    case["tavrel_protocol"], case["tavrel_tls"] = protocols(nginx, offset, '"M7"')
    case["curl_protocol"], case["curl_tls"] = protocols(nginx, offset, '"curl/')
    for side in ("tavrel", "curl"):
        case[side]["throughput"] = size / case[side]["seconds"] / MIB
    case["tavrel"]["later_throughput"] = size / case["tavrel"]["later_seconds"] / MIB
    print(describe_fetch(case), flush=True)
    return case


def summary(runs):
    result = {
        "seconds": median([r.seconds for r in runs]),
        "wall": median([r.wall for r in runs]),
        "cpu": median([r.cpu for r in runs]),
        "peak_kib": median([r.peak_kib for r in runs]),
        # How busy the servers were: their CPU time over the client's run.
        "server_load": median([r.server_cpu / r.wall for r in runs]),
        "rounds": len(runs),
    }
    if runs[0].fetch_cpu is not None:
        result["fetch_cpu"] = median([r.fetch_cpu for r in runs])
        result["later_seconds"] = median([r.later_seconds for r in runs])
        for key in ("phases", "later_phases"):
            result[key] = {name: median([r.__dict__[key][name] for r in runs])
                           for name in runs[0].__dict__[key]}
        result["modules"] = sorted({r.modules for r in runs})
    return result


def describe_fetch(case):
    t, c = case["tavrel"], case["curl"]
    via = " via squid" if case["proxy"] else ""
    return (f"  {case['server']:5} {case['body']:>6}{via}: "
            f"first {t['throughput']:8.1f} MiB/s, later {t['later_throughput']:8.1f} MiB/s "
            f"vs curl {c['throughput']:8.1f} MiB/s "
            f"= {t['throughput'] / c['throughput']:.2f}x, "
            f"{t['later_throughput'] / c['throughput']:.2f}x   "
            f"CPU {t['cpu']:.3f} s vs {c['cpu']:.3f} s   "
            f"peak {t['peak_kib'] / 1024:.1f} MiB vs {c['peak_kib'] / 1024:.1f} MiB   "
            f"[{'/'.join(case['tavrel_protocol'])} vs {'/'.join(case['curl_protocol'])}]")


def measure_direct(nginx, fetchers, names, rounds, servers, bodies):
    print(f"Direct fetches, {rounds} rounds each:", flush=True)
    return [fetch_case(nginx, fetchers, rounds, server, label, names[label])
            for server in servers for label in bodies]


def measure_proxy(nginx, fetchers, names, rounds, run_dir, bodies):
    print(f"Through squid with Basic sign-in, {rounds} rounds each:", flush=True)
    with ExitStack() as stack:
        squid = Squid(os.path.join(run_dir, "squid"), nginx.ports["https"])
        stack.callback(squid.close)
        use = ProxyUse(squid, nginx.url("http", "sign-in.txt"))
        return [fetch_case(nginx, fetchers, rounds, "http", label, names[label], use)
                for label in PROXY_BODIES if label in bodies]


NTLM_SIDES = ("libcurl", "own", "curl")


def measure_ntlm(nginx, fetchers, names, rounds, run_dir):
    print(f"Through squid with NTLM sign-in, 16 KiB, {rounds} rounds each: the program "
          f"with libcurl's NTLM, with its own NTLM messages, and curl", flush=True)
    size = BODIES["16 KiB"]
    with ExitStack() as stack:
        squid = Squid(os.path.join(run_dir, "squid-ntlm"), nginx.ports["https"], "ntlm")
        stack.callback(squid.close)
        use = ProxyUse(squid, nginx.url("http", "sign-in.txt"))
        cases = []
        for server in ("http", "https"):
            url = nginx.url(server, names["16 KiB"])
            runs = in_turns(rounds, [lambda: fetchers.tavrel(url, size, use),
                                     lambda: fetchers.tavrel(url, size, use, own_ntlm=True),
                                     lambda: fetchers.curl(url, size, use, ntlm=True)])
            case = {"server": server, "body": "16 KiB", "url": url}
            case.update({side: summary(side_runs) for side, side_runs in zip(NTLM_SIDES, runs)})
            print("  " + describe_ntlm(case), flush=True)
            cases.append(case)
        return cases


def describe_ntlm(case):
    curl_ntlm, own, c = case["libcurl"], case["own"], case["curl"]
    return (f"{case['server']:5}: libcurl's NTLM first {curl_ntlm['seconds'] * 1000:.2f} ms, "
            f"later {curl_ntlm['later_seconds'] * 1000:.2f} ms; own NTLM first "
            f"{own['seconds'] * 1000:.2f} ms, later {own['later_seconds'] * 1000:.2f} ms "
            f"(own / libcurl's {ratio(own['seconds'], curl_ntlm['seconds']):.2f}x, "
            f"{ratio(own['later_seconds'], curl_ntlm['later_seconds']):.2f}x); "
            f"curl {c['seconds'] * 1000:.2f} ms; fetch CPU {curl_ntlm['fetch_cpu'] * 1000:.2f} "
            f"vs {own['fetch_cpu'] * 1000:.2f} ms")


def ntlm_row(case):
    curl_ntlm, own, c = case["libcurl"], case["own"], case["curl"]
    server = "HTTP" if case["server"] == "http" else "HTTPS, tunnel"
    return (f"| {server} | {curl_ntlm['seconds'] * 1000:.2f} / "
            f"{curl_ntlm['later_seconds'] * 1000:.2f} | {own['seconds'] * 1000:.2f} / "
            f"{own['later_seconds'] * 1000:.2f} | "
            f"**{ratio(own['seconds'], curl_ntlm['seconds']):.2f}x** / "
            f"**{ratio(own['later_seconds'], curl_ntlm['later_seconds']):.2f}x** | "
            f"{curl_ntlm['fetch_cpu'] * 1000:.2f} | {own['fetch_cpu'] * 1000:.2f} | "
            f"{c['seconds'] * 1000:.2f} | {curl_ntlm['peak_kib']} / {own['peak_kib']} KiB |")


def measure_settings(nginx, fetchers, names, rounds, run_dir):
    print(f"The proxy lookup in a GNOME session, 16 KiB over HTTP, {rounds} rounds each:",
          flush=True)
    url, size = nginx.url("http", names["16 KiB"]), BODIES["16 KiB"]
    cases = []
    for number, (name, settings) in enumerate(gnome_proxy_settings(nginx).items()):
        session = GnomeSession(os.path.join(run_dir, f"home-{number}"), settings)
        runs = [fetchers.tavrel(url, size, session=session) for _ in range(rounds)]
        case = {"settings": name, "tavrel": summary(runs)}
        t = case["tavrel"]
        print(f"  {name}: first Start {t['seconds'] * 1000:.2f} ms, lookup "
              f"{t['phases']['proxy routes']:.2f} ms; later Start "
              f"{t['later_seconds'] * 1000:.2f} ms, lookup "
              f"{t['later_phases']['proxy routes']:.2f} ms", flush=True)
        cases.append(case)
    return cases


def measure_startup(build, rounds):
    print(f"Time to the first frame under Xvfb, {rounds} rounds:", flush=True)
    bare = os.path.join(build, "bench", "tavrel_bench_bare_shown")
    programs = {
        "tavrel": [os.path.join(build, "bench", "tavrel_bench_program_shown")],
        "bare": [bare],
        "text": [bare, "--text"],
    }
    with ExitStack() as stack:
        display = stack.enter_context(x_display(1280, 1024))
        env = clean_environment(DISPLAY=display, QT_QPA_PLATFORM="xcb")

        def shown(which):
            result = run(programs[which], env, peak_memory=False)
            return (int(result.field("Shown")) - result.started_ns) / 1e9

        # Once each untimed, so that all find the caches (files, fonts) warm.
        for which in programs:
            shown(which)
        # The bare window with text only explains the difference: it takes
        # its turn after the pair that is compared.
        times = {which: [] for which in programs}
        for number in range(rounds):
            pair = ["tavrel", "bare"] if number % 2 == 0 else ["bare", "tavrel"]
            for which in pair + ["text"]:
                times[which].append(shown(which))
        # Peak memory at the first frame, measured apart from the times: GNU
        # time, the process between, would be in them.
        peaks = {which: median([run(programs[which], env).peak_kib for _ in range(3)])
                 for which in ("tavrel", "text")}
    result = {which: median(values) for which, values in times.items()}
    result["all"] = times
    for which, peak in peaks.items():
        result[f"{which}_peak_kib"] = peak
    print(f"  program {result['tavrel'] * 1000:.1f} ms vs bare Qt window "
          f"{result['bare'] * 1000:.1f} ms = {result['tavrel'] / result['bare']:.2f}x, "
          f"bare window with a word of text {result['text'] * 1000:.1f} ms = "
          f"{result['tavrel'] / result['text']:.2f}x", flush=True)
    return result


# --- Report ---------------------------------------------------------------

SERVER_NAMES = {"http": "HTTP/1.1", "https": "HTTPS, HTTP/1.1", "h2": "HTTPS, HTTP/2 offered"}
SMALL_BODIES = ("16 KiB", "1 MiB")


def ratio(t, c):
    return t / c if c else float("nan")


def fetch_row(case):
    t, c = case["tavrel"], case["curl"]
    server = SERVER_NAMES[case["server"]]
    if case["proxy"]:
        server = "HTTP via squid, Basic"
    return (f"| {server} | {case['body']} | {t['throughput']:.0f} MiB/s "
            f"| {t['later_throughput']:.0f} MiB/s "
            f"({'/'.join(case['tavrel_protocol'])}) | {c['throughput']:.0f} MiB/s "
            f"({'/'.join(case['curl_protocol'])}) | "
            f"**{ratio(t['throughput'], c['throughput']):.2f}x** | "
            f"**{ratio(t['later_throughput'], c['throughput']):.2f}x** |")


def verdict(met):
    return "met" if met else "missed"


def table(columns, rows):
    """A Markdown table, with the blank line that ends it."""
    return ["| " + " | ".join(columns) + " |", "|" + " --- |" * len(columns)] + rows + [""]


FETCH_COLUMNS = ["Server", "Body", "Tavrel, first Start", "Tavrel, later Start", "curl",
                 "First / curl", "Later / curl"]


def phase_rows(cases):
    """The first Start's time, phase by phase, for the small bodies."""
    rows = []
    for case in cases:
        t = case["tavrel"]
        if case["body"] not in SMALL_BODIES or case["proxy"]:
            continue
        for start, key, seconds in (("first", "phases", t["seconds"]),
                                    ("later", "later_phases", t["later_seconds"])):
            figures = " | ".join(f"{value:.2f}" for value in t[key].values())
            # What the client's phases leave: the window's work, its log
            # among it, and the client's own outside libcurl's transfer.
            rest = seconds * 1000 - sum(t[key].values())
            rows.append(f"| {case['server']} | {case['body']} | {start} | "
                        f"{seconds * 1000:.2f} | {figures} | {rest:.2f} |")
    return rows


def cpu_per_byte(by, server):
    """(Tavrel's, curl's) CPU seconds per GiB of body: the 1 GiB fetch's CPU
    less the 1 MiB fetch's, over the bytes between them. Tavrel's is its
    fetch's own; curl's the whole process's, whose start both include."""
    small, large = by.get((server, "1 MiB")), by.get((server, "1 GiB"))
    if not (small and large):
        return None
    between = (large["bytes"] - small["bytes"]) / (1024 * MIB)
    tavrel = (large["tavrel"]["fetch_cpu"] - small["tavrel"]["fetch_cpu"]) / between
    curl = (large["curl"]["cpu"] - small["curl"]["cpu"]) / between
    return tavrel, curl, large


def peak_row(case):
    t, c = case["tavrel"], case["curl"]
    return (f"| {case['server']} | {case['body']} | {t['peak_kib']} KiB | "
            f"{c['peak_kib']} KiB | {t['peak_kib'] / c['peak_kib']:.2f}x |")


def report(results):
    lines = []
    direct = results.get("direct", [])
    proxy = results.get("proxy", [])
    by = {(c["server"], c["body"]): c for c in direct}
    if direct:
        lines += ["Throughput (body bytes over the fetch's own time: the click to the",
                  "log's last line for Tavrel, curl's `time_total`), protocol negotiated",
                  "in brackets. The first Start is clicked one second after the window's",
                  "first frame, the later one in the same window after it."]
        if SERVER_CORES:
            lines += [f"The servers ran on core {min(SERVER_CORES)}, both clients on "
                      f"{', '.join(str(core) for core in sorted(CLIENT_CORES))}."]
        lines += [""]
        lines += table(FETCH_COLUMNS, [fetch_row(case) for case in direct])
        tls = {side: sorted({t for c in direct for t in c[f"{side}_tls"]})
               for side in ("tavrel", "curl")}
        modules = sorted({m for c in direct for m in c["tavrel"]["modules"]})
        lines += [f"TLS as nginx logged it: Tavrel {', '.join(tls['tavrel'])}; "
                  f"curl {', '.join(tls['curl'])}.", "",
                  f"libproxy modules the program loaded: {'; '.join(modules)}.", ""]
        names = next(iter(direct))["tavrel"]["phases"].keys()
        rows = phase_rows(direct)
        if rows:
            lines += ["Where a Start's time goes (milliseconds, medians; the layer's own",
                      "timings, built into the bench preset only):", ""]
            lines += table(["Server", "Body", "Start", "Click to last line"] + list(names)
                           + ["the rest"], rows)
    per_byte = [(server, cpu_per_byte(by, server)) for server in SERVERS]
    per_byte = [(server, figures) for server, figures in per_byte if figures]
    if per_byte:
        lines += ["CPU time per GiB of body (user + system): the 1 GiB fetch's less the",
                  "1 MiB fetch's, over the bytes between. The servers' load is their",
                  "CPU time (nginx's) over each client's 1 GiB run: 100 % is one core",
                  "kept busy.", ""]
        lines += table(["Server", "Tavrel", "curl", "Tavrel / curl",
                        "Servers' load: Tavrel's run", "curl's run"],
                       [f"| {server} | {t:.3f} s | {c:.3f} s | **{ratio(t, c):.2f}x** "
                        f"| {large['tavrel']['server_load']:.0%} "
                        f"| {large['curl']['server_load']:.0%} |"
                        for server, (t, c, large) in per_byte])
    if direct:
        lines += ["Peak resident memory (`ru_maxrss`), the whole process with both Starts:",
                  ""]
        lines += table(["Server", "Body", "Tavrel", "curl", "Tavrel / curl"],
                       [peak_row(case) for case in direct if case["body"] != "64 MiB"])
    if proxy:
        lines += ["Through squid with Basic sign-in, signed in beforehand:", ""]
        lines += table(FETCH_COLUMNS, [fetch_row(case) for case in proxy])
    if "ntlm" in results:
        lines += ["Through squid with NTLM sign-in (Samba's ntlm_auth checks the answers),",
                  "16 KiB; every Start signs in anew. Milliseconds, medians, first / later",
                  "Start; the fetch's CPU time is the first Start's:", ""]
        lines += table(["Server", "libcurl's NTLM", "own NTLM", "own / libcurl's",
                        "CPU, libcurl's", "CPU, own", "curl", "peak memory"],
                       [ntlm_row(case) for case in results["ntlm"]])
    if "settings" in results:
        lines += ["The proxy lookup in a GNOME session (16 KiB over HTTP, milliseconds, "
                  "medians):", ""]
        lines += table(["Settings", "First Start", "its lookup", "Later Start",
                        "its lookup", "Proxy modules"],
                       [f"| {c['settings']} | {c['tavrel']['seconds'] * 1000:.2f} "
                        f"| {c['tavrel']['phases']['proxy routes']:.2f} "
                        f"| {c['tavrel']['later_seconds'] * 1000:.2f} "
                        f"| {c['tavrel']['later_phases']['proxy routes']:.2f} "
                        f"| {'; '.join(c['tavrel']['modules'])} |"
                        for c in results["settings"]])
    if "startup" in results:
        s = results["startup"]
        lines += [f"Start to first frame under Xvfb: Tavrel {s['tavrel'] * 1000:.0f} ms, "
                  f"a bare Qt window of the same size {s['bare'] * 1000:.0f} ms "
                  f"({s['tavrel'] / s['bare']:.2f}x), the bare window showing one word, "
                  f"which loads the fonts, {s['text'] * 1000:.0f} ms: "
                  f"**{s['tavrel'] / s['text']:.2f}x**. Peak memory at the first frame: "
                  f"Tavrel {s['tavrel_peak_kib']} KiB, the bare window showing one word "
                  f"{s['text_peak_kib']} KiB.", ""]
    lines += goals(results)
    return "\n".join(lines) + "\n"


def goals(results):
    lines = ["Goals:", ""]
    direct = results.get("direct", [])
    by = {(c["server"], c["body"]): c for c in direct}
    for case in direct:
        t, c = case["tavrel"], case["curl"]
        small = case["body"] in SMALL_BODIES
        first, later = ratio(t["throughput"], c["throughput"]), \
            ratio(t["later_throughput"], c["throughput"])
        if small:
            lines.append(f"- {case['server']}, {case['body']}: first Start {first:.2f}x "
                         f"(at least 0.9x: {verdict(first >= 0.9)}), later Start "
                         f"{later:.2f}x (at least 1.0x: {verdict(later >= 1.0)})")
        else:
            lines.append(f"- {case['server']}, {case['body']}: first Start {first:.2f}x, "
                         f"later {later:.2f}x (at least 1.1x: "
                         f"{verdict(min(first, later) >= 1.1)})")
    for server in SERVERS:
        figures = cpu_per_byte(by, server)
        if figures:
            share = ratio(figures[0], figures[1])
            lines.append(f"- CPU per body byte, {server}, at most 0.8x curl's: "
                         f"{share:.2f}x, {verdict(share <= 0.8)}")
    for server in SERVERS:
        small, large = by.get((server, "1 MiB")), by.get((server, "1 GiB"))
        if small and large:
            apart = large["tavrel"]["peak_kib"] - small["tavrel"]["peak_kib"]
            lines.append(f"- peak memory, {server}, 1 GiB and 1 MiB bodies less than 1 MiB "
                         f"apart: {apart} KiB, {verdict(abs(apart) < 1024)}")
    if "startup" in results:
        s = results["startup"]
        share = s["tavrel"] / s["text"]
        lines.append(f"- time to the window, at most 1.1x a bare Qt window showing one "
                     f"word: {share:.2f}x, {verdict(share <= 1.1)}")
    for case in results.get("settings", []):
        if "script" not in case["settings"]:
            later = case["tavrel"]["later_phases"]["proxy routes"]
            lines.append(f"- a later Start's proxy lookup, {case['settings']}, under 1 ms: "
                         f"{later:.2f} ms, {verdict(later < 1)}")
    for case in results.get("proxy", []):
        share = ratio(case["tavrel"]["throughput"], case["curl"]["throughput"])
        lines.append(f"- through squid, {case['body']}, at least 1.0x curl's: "
                     f"{share:.2f}x, {verdict(share >= 1.0)}")
    return lines


# --- Main -----------------------------------------------------------------

def end_on_signals():
    """A signal ends the run through the normal way out, which stops the
    servers."""
    def leave(number, _frame):
        raise SystemExit(128 + number)
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, leave)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--parts", default="direct,proxy,ntlm,settings,startup")
    parser.add_argument("--servers", default=",".join(SERVERS))
    parser.add_argument("--bodies", default=",".join(BODIES))
    args = parser.parse_args()
    parts = set(args.parts.split(","))
    servers = [s for s in SERVERS if s in args.servers.split(",")]
    bodies = [b for b in BODIES if b in args.bodies.split(",")]
    if not parts <= {"direct", "proxy", "ntlm", "settings", "startup"} or args.rounds < 1:
        parser.error("--parts takes direct, proxy, ntlm, settings and startup; "
                     "--rounds at least 1")
    if len(servers) != len(set(args.servers.split(","))) or \
            len(bodies) != len(set(args.bodies.split(","))):
        parser.error(f"--servers takes {', '.join(SERVERS)}; --bodies {', '.join(BODIES)}")
    build = os.path.abspath(args.build)
    end_on_signals()

    results = {"date": datetime.now(timezone.utc).strftime("%Y-%m-%d"),
               "load_before": os.getloadavg()[0], "rounds": args.rounds}
    run_dir = os.path.join(build, "bench-run")
    shutil.rmtree(run_dir, ignore_errors=True)
    os.makedirs(run_dir)
    try:
        if parts & {"direct", "proxy", "ntlm", "settings"}:
            www = os.path.join(build, "bench-bodies")
            names = make_bodies(www)
            certs = os.path.join(run_dir, "certs")
            subprocess.run([MAKE_CERTS, certs], check=True)
            with ExitStack() as stack:
                nginx = Nginx(os.path.join(run_dir, "nginx"), www, certs)
                stack.callback(nginx.close)
                fetchers = Fetchers(build, os.path.join(certs, "ca.pem"))
                if "direct" in parts:
                    results["direct"] = measure_direct(nginx, fetchers, names, args.rounds,
                                                       servers, bodies)
                if "proxy" in parts:
                    results["proxy"] = measure_proxy(nginx, fetchers, names, args.rounds,
                                                     run_dir, bodies)
                if "ntlm" in parts:
                    results["ntlm"] = measure_ntlm(nginx, fetchers, names, args.rounds, run_dir)
                if "settings" in parts:
                    results["settings"] = measure_settings(nginx, fetchers, names, args.rounds,
                                                           run_dir)
        if "startup" in parts:
            results["startup"] = measure_startup(build, args.rounds)
    except BenchError as error:
        sys.exit(f"bench: {error}")
    results["load_after"] = os.getloadavg()[0]

    text = report(results)
    print()
    print(text, end="")
    with open(os.path.join(build, "bench-results.md"), "w", encoding="utf-8") as out:
        out.write(text)
    with open(os.path.join(build, "bench-results.json"), "w", encoding="utf-8") as out:
        json.dump(results, out, indent=2)
    print(f"Load average before {results['load_before']:.2f}, after "
          f"{results['load_after']:.2f}.")


if __name__ == "__main__":
    main()
