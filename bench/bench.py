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
The servers are reached by the name origin.test, which the hosts file of
the bench's namespace gives 127.0.0.1 (bench/run.sh): the program never
sends a loopback URL to a proxy, nor asks the settings for one.
Everything it starts is ended on every way out.

This file reads the command line and runs the parts; servers.py sets up what
is fetched from, measuring.py runs and times the clients, report.py writes
the tables and the goals.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
from contextlib import ExitStack
from datetime import datetime, timezone

from measuring import (Fetchers, measure_direct, measure_ntlm, measure_proxy,
                       measure_settings, measure_startup)
from report import report
from servers import BODIES, ROOT, SERVERS, BenchError, Nginx, make_bodies

MAKE_CERTS = os.path.join(ROOT, "tests", "server", "make-test-certs.sh")
# What --parts chooses from, in the order they run.
PARTS = ["direct", "proxy", "ntlm", "settings", "startup"]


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
    parser.add_argument("--parts", default=",".join(PARTS))
    parser.add_argument("--servers", default=",".join(SERVERS))
    parser.add_argument("--bodies", default=",".join(BODIES))
    args = parser.parse_args()
    parts = set(args.parts.split(","))
    servers = [s for s in SERVERS if s in args.servers.split(",")]
    bodies = [b for b in BODIES if b in args.bodies.split(",")]
    if not parts <= set(PARTS) or args.rounds < 1:
        parser.error(f"--parts takes {', '.join(PARTS[:-1])} and {PARTS[-1]}; "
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
