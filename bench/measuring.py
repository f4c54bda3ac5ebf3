"""Running the clients and measuring them: one process's times and peak
memory, the program's fetch and curl's of the same URL in turns, and each
part of the bench (direct, proxy, ntlm, settings, startup) as a list of
cases, with a line of progress each."""

import os
import signal
import statistics
import subprocess
import tempfile
import threading
import time
from contextlib import ExitStack

from servers import (BODIES, CLIENT_CORES, MIB, PROXY_BODIES, BenchError, GnomeSession,
                     ProxyUse, Squid, gnome_proxy_settings, pinned)
# After servers, which puts the tests' support folder on the path.
from processes import x_display  # noqa: E402

# Longest any one program may take before the run is given up.
RUN_TIMEOUT = 300
PROXY_VARIABLES = ["http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy"]


def clean_environment(**extra):
    env = {k: v for k, v in os.environ.items()
           if k.lower() not in PROXY_VARIABLES
           and k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(extra)
    return env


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
              f"{t['later_phases']['proxy routes']:.3f} ms", flush=True)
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


def ratio(t, c):
    return t / c if c else float("nan")
