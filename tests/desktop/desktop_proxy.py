#!/usr/bin/env python3
"""The proxy each desktop session configures, followed by the real window.

    desktop_proxy.py --starts build/linux/tests/desktop/tavrel_desktop_starts
                     [--only NAME] [--with-slow] [--under COMMAND...]

Starts, on 127.0.0.1: the test server over HTTP and over HTTPS, two squids
that ask for no sign-in, a SOCKS5 proxy, two ports where nothing listens,
and servers of proxy scripts, broken ones and ones saved in any encoding
(pac_server.py), two of them on port 80 of their own addresses for WPAD's
name.
Then runs each row's Starts in the program's window, in a session of the
row's own: a private HOME and XDG_CONFIG_HOME, a D-Bus session bus of its own
(dbus-run-session), the variables the desktop's session sets, and its proxy
settings as the desktop writes them (gsettings into dconf, or kioslaverc).
Checks each Start's log, and where each request went: through squid (its
access log, and the Via header squid adds at the origin), through the SOCKS5
proxy (its log) or straight to the origin, how long each Start took, and
why a proxy lookup was given up, as the program tells standard error. Must
run where only loopback exists (tools/loopback-only.sh), as root there (the
WPAD rows bind port 80 and mount their own /etc/hosts, the dropped packets'
row sets a firewall rule, the IPv6-aware helpers' row gives the loopback
interface addresses, the rows that move the machine to another network
make an interface of their own); there, the origins are reached by a name
for 127.0.0.1, origin.test (tools/loopback-hosts). In a chroot, its root
must be a mount point (bound onto itself) for a mount namespace to be made
there. Rows that wait for a bound of a minute or so run only with
--with-slow, or when --only names them. With --under, the program
runs under that command (valgrind, say), which must exit 0 too. Exits 0 when
every row passed.
"""

import argparse
import base64
import contextlib
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TESTS, "support"))
from desktop import ORIGIN_NAME, closed_port  # noqa: E402
from processes import Failure, start_announcing  # noqa: E402

SYSTEM_TEXT = None  # a trace line that is the system's text, whatever it says
ANY_LOADED = "Loaded: *"  # a body of any size

# The variables each session sets, as the distributions' display managers
# and session files set them.
GNOME_FAMILY_SESSIONS = {
    "DebianGnome": {"XDG_CURRENT_DESKTOP": "GNOME", "DESKTOP_SESSION": "gnome",
                    "XDG_SESSION_DESKTOP": "gnome"},
    "Ubuntu": {"XDG_CURRENT_DESKTOP": "ubuntu:GNOME", "DESKTOP_SESSION": "ubuntu",
               "XDG_SESSION_DESKTOP": "ubuntu"},
    "FedoraGnomeOnXorg": {"XDG_CURRENT_DESKTOP": "GNOME", "DESKTOP_SESSION": "gnome-xorg",
                          "XDG_SESSION_DESKTOP": "gnome-xorg"},
    "Cinnamon": {"XDG_CURRENT_DESKTOP": "X-Cinnamon", "DESKTOP_SESSION": "cinnamon",
                 "XDG_SESSION_DESKTOP": "cinnamon"},
    "Mate": {"XDG_CURRENT_DESKTOP": "MATE", "DESKTOP_SESSION": "mate",
             "XDG_SESSION_DESKTOP": "mate"},
    "Budgie": {"XDG_CURRENT_DESKTOP": "Budgie:GNOME", "DESKTOP_SESSION": "budgie-desktop",
               "XDG_SESSION_DESKTOP": "budgie-desktop"},
    "Unity": {"XDG_CURRENT_DESKTOP": "Unity:Unity7:ubuntu", "DESKTOP_SESSION": "ubuntu",
              "XDG_SESSION_DESKTOP": "ubuntu"},
    "OnlyCurrentDesktopGnome": {"XDG_CURRENT_DESKTOP": "GNOME"},
}
PLASMA_SESSION = {"XDG_CURRENT_DESKTOP": "KDE", "DESKTOP_SESSION": "plasma",
                  "XDG_SESSION_DESKTOP": "KDE", "KDE_FULL_SESSION": "true",
                  "KDE_SESSION_VERSION": "5"}

# Where WPAD's name, wpad, leads in the rows that give it an address of its
# own (their own /etc/hosts): a server that never answers, and one whose
# script names squid A.
SILENT_WPAD_ADDRESS = "127.0.0.9"
SQUID_WPAD_ADDRESS = "127.0.0.10"
# Where wpad leads once a row has moved it: a server whose script names
# squid B.
MOVED_WPAD_ADDRESS = "127.0.0.11"
# An address whose packets the dropped packets' row has the firewall drop.
DROPPED_ADDRESS = "127.0.0.5"
# No server of a broken script waits longer than this; a Start's bounds are
# 30 and 60 seconds.
SERVERS_LONGEST_WAIT = 150
# What the program tells standard error when a lookup is given up.
SERVER_SILENT = "proxy lookup given up, going direct: the proxy script's server sent nothing"
LOOKUP_TOO_LONG = "proxy lookup given up, going direct: the lookup took longer than 60 seconds"
SCRIPT_UNREACHABLE = "proxy lookup given up, going direct: the proxy script could not be fetched"
# The origins are reached by a name for 127.0.0.1 (ORIGIN_NAME): a loopback
# URL never goes through a proxy. The other name is 127.0.0.2, which squid
# refuses to reach (tools/loopback-hosts, and squid's hosts file).
OTHER_ORIGIN_NAME = "other.test"
# A password in a script's URL, which nothing may print.
SCRIPT_PASSWORD = "pac-secret-3141"

# What the tests must not inherit from the shell that runs them.
LEFT_OUT = ("http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy",
            "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "XDG_SESSION_DESKTOP",
            "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID",
            "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_DIRS")


def loaded(size):
    return ["InternetOpen", "InternetOpenURL", "HttpQueryInfo: Status",
            "HttpQueryInfo: ContentLength", "InternetReadFile", f"Loaded: {size}",
            "InternetCloseHandle(URL)", "InternetCloseHandle(Session)"]


def failed(code):
    return ["InternetOpen", "InternetOpenURL", "InternetCloseHandle(Session)",
            f"System Error.  Code: {code}.", SYSTEM_TEXT]


class Places:
    """Everything the rows share, started once."""

    def __init__(self, stack, work):
        self.work = work
        self.stack = stack
        certificates = os.path.join(work, "certificates")
        subprocess.run(["sh", os.path.join(TESTS, "server", "make-test-certs.sh"),
                        certificates], check=True, stdout=subprocess.DEVNULL)
        self.authority = os.path.join(certificates, "ca.pem")
        self.origin_log = os.path.join(work, "origin.log")
        self.tls_log = os.path.join(work, "tls-origin.log")
        self.origin = self.server("origin", ["--request-log", self.origin_log])
        self.tls_origin = self.server("tls-origin", [
            "--request-log", self.tls_log, "--tls",
            os.path.join(certificates, "server.pem"), os.path.join(certificates, "server.key")])
        self.tls_port = int(self.tls_origin.rsplit(":", 1)[1])
        # The origin on ::1 too, logging with the one on 127.0.0.1.
        self.ipv6_port = self.port_of(self.start_announcing("origin-ipv6", [
            sys.executable, os.path.join(TESTS, "server", "testserver.py"), "--address", "::1",
            "--request-log", self.origin_log]))
        self.squids = {name: self.squid(name) for name in ("A", "B")}
        self.socks_log = os.path.join(work, "socks.log")
        open(self.socks_log, "w").close()
        self.socks_port = self.port_of(self.start_announcing(
            "socks", [sys.executable, os.path.join(HERE, "socks5_server.py"),
                      "--log", self.socks_log]))
        self.dead_ports = [self.closed_port() for _ in range(2)]
        self.pac_log = os.path.join(work, "pac.log")
        # The scripts a row changes between its Starts, served as they are.
        self.saved_scripts = os.path.join(work, "saved-scripts")
        os.makedirs(self.saved_scripts)
        self.pac_origin = self.pac_server("pac", "127.0.0.1", files=self.saved_scripts)
        squid = self.squid_address("A")
        self.wpad = {"silent": self.pac_server("wpad-silent", SILENT_WPAD_ADDRESS, 80,
                                               "/silent"),
                     "squid": self.pac_server("wpad-squid", SQUID_WPAD_ADDRESS, 80,
                                              "/pac?" + urllib.parse.urlencode(
                                                  {"return": f"PROXY {squid}"})),
                     "moved": self.pac_server("wpad-moved", MOVED_WPAD_ADDRESS, 80,
                                              "/pac?" + urllib.parse.urlencode(
                                                  {"return": f"PROXY {self.squid_address('B')}"}))}

    def start_announcing(self, name, command):
        port_file = os.path.join(self.work, name + ".port")
        return start_announcing(self.stack, command + ["--port-file", port_file], port_file,
                                name)

    @staticmethod
    def port_of(text):
        return int(text.strip())

    def server(self, name, arguments):
        port = self.port_of(self.start_announcing(
            name, [sys.executable, os.path.join(TESTS, "server", "testserver.py")] + arguments))
        scheme = "https" if "--tls" in arguments else "http"
        # By a name: loopback URLs never go through a proxy.
        return f"{scheme}://{ORIGIN_NAME}:{port}"

    def pac_server(self, name, address, port=0, wpad="/pac?return=DIRECT", files=None):
        port = self.port_of(self.start_announcing(
            name, [sys.executable, os.path.join(HERE, "pac_server.py"), "--address", address,
                   "--port", str(port), "--log", self.pac_log, "--wpad", wpad,
                   "--longest", str(SERVERS_LONGEST_WAIT)] +
            (["--files", files] if files else [])))
        return f"http://{address}:{port}"

    def squid(self, name):
        ready = os.path.join(self.work, f"squid-{name}.json")
        return json.loads(start_announcing(
            self.stack,
            [sys.executable, os.path.join(TESTS, "proxy", "squid_proxy.py"), "--scheme", "none",
             "--dir", os.path.join(self.work, f"squid-{name}"), "--ready-file", ready,
             "--tls-port", str(self.tls_port)], ready, f"squid {name}", timeout=60))

    def closed_port(self):
        return closed_port(self.stack)

    def squid_address(self, name):
        """Where squid name listens, as a proxy list names it."""
        return f"127.0.0.1:{self.squids[name]['port']}"

    def squid_url(self, name):
        return f"http://{self.squid_address(name)}"

    def local(self, url):
        """The same URL by the name localhost."""
        return url.replace(ORIGIN_NAME, "localhost", 1)

    def pac_url(self, answer):
        return f"{self.origin}/pac?" + urllib.parse.urlencode({"return": answer})


def read_lines(path):
    with contextlib.suppress(FileNotFoundError), open(path, encoding="latin-1") as f:
        return f.read().splitlines()
    return []


def requests_in(path):
    """The requests a test server logged: (request line, headers) each."""
    with contextlib.suppress(FileNotFoundError), open(path, encoding="latin-1",
                                                      newline="") as f:
        blocks = [b for b in f.read().split("\r\n\r\n") if b.strip()]
        return [(b.split("\r\n")[0], b.split("\r\n")[1:]) for b in blocks]
    return []


class Logs:
    """What each place has logged since a moment."""

    def __init__(self, places):
        self.places = places
        self.mark = self.now()

    def now(self):
        p = self.places
        return {"origin": len(requests_in(p.origin_log)),
                "tls": len(requests_in(p.tls_log)),
                "socks": len(read_lines(p.socks_log)),
                **{name: len(read_lines(s["access_log"])) for name, s in p.squids.items()}}

    def since(self, place):
        p = self.places
        if place in ("origin", "tls"):
            return requests_in(p.origin_log if place == "origin" else p.tls_log)[self.mark[place]:]
        path = p.socks_log if place == "socks" else p.squids[place]["access_log"]
        return read_lines(path)[self.mark[place]:]


class Row:
    """Starts in one session, and what must have happened.

    session: the session's variables; gsettings: (schema, key, value) to set
    first; kioslaverc: the text of KDE's proxy settings; starts: the URLs,
    and the commands (Then) to run between two of them;
    traces: one expected log per Start; origin: for each path (and query) the
    origins must have seen, whether it came through squid (True) or not;
    squid: for each squid, the request lines ("METHOD URL") it must have
    logged, and no more; socks: the destinations the SOCKS5 proxy must have
    connected to; thousand: (URL, bytes) for the endurance check instead of
    Starts; warm_up: the client's set-up after the first frame is done
    before the Starts; pac_fetches: how often the PAC file must have been
    fetched (None: not checked); seconds: (least, most) each Start may take
    (None: not checked); given_up: the reason standard error must give, once
    for each Start, for a lookup given up, or a tuple of reasons any of which
    it may give (None: no lookup may be); wpad: the
    address the name wpad has for the program; hosts: more lines of the
    program's own /etc/hosts; addresses: addresses (with their prefix
    length) the loopback interface has during the row, as the machine's
    own; dropped: an address whose packets the firewall drops during the
    row; slow: the row waits for a bound of a minute or so."""

    def __init__(self, name, session=None, gsettings=(), kioslaverc=None, starts=(),
                 traces=(), origin=None, squid=None, socks=(), thousand=None,
                 warm_up=False, pac_fetches=None, seconds=None, given_up=None, wpad=None,
                 hosts=(), addresses=(), dropped=None, slow=False):
        self.name = name
        self.session = session or {}
        self.gsettings = list(gsettings)
        self.kioslaverc = kioslaverc
        self.starts = list(starts)
        self.traces = list(traces)
        self.origin = origin or {}
        self.squid = squid or {}
        self.socks = list(socks)
        self.thousand = thousand
        self.warm_up = warm_up
        self.pac_fetches = pac_fetches
        self.seconds = seconds
        self.given_up = given_up
        self.wpad = wpad
        self.hosts = list(hosts)
        self.addresses = list(addresses)
        self.dropped = dropped
        self.slow = slow

    @property
    def urls(self):
        return [start for start in self.starts if not isinstance(start, Then)]


class Then:
    """In a row's starts: a command the program runs where it stands, between
    two Starts, in its session (with the program's environment); with
    changes, the program then waits for the proxy resolver to tell of the
    change the command made to the settings."""

    def __init__(self, *command, changes=False):
        self.command = shlex.join(command)
        self.changes = changes

    def arguments(self):
        return ["--then-changed" if self.changes else "--then", self.command]


def gnome_manual(places, ignore_hosts):
    squid = places.squids["A"]
    return [("org.gnome.system.proxy", "mode", "'manual'"),
            ("org.gnome.system.proxy.http", "host", "'127.0.0.1'"),
            ("org.gnome.system.proxy.http", "port", str(squid["port"])),
            ("org.gnome.system.proxy", "ignore-hosts", repr(ignore_hosts))]


def gnome_auto(pac_url):
    # GNOME's own default exempts loopback, where every server here is.
    return [("org.gnome.system.proxy", "mode", "'auto'"),
            ("org.gnome.system.proxy", "autoconfig-url", repr(pac_url)),
            ("org.gnome.system.proxy", "ignore-hosts", "@as []")]


def manual_rows(places):
    """A proxy named for http, and a host exempt from it, in every session
    that reads them: each GNOME-family desktop, KDE Plasma, and none."""
    rows = []

    def row(name, session, **settings):
        proxied = f"{places.origin}/bytes/100?row={name}"
        exempt = places.local(f"{places.origin}/bytes/101?row={name}")
        rows.append(Row(name, session, starts=[proxied, exempt],
                        traces=[loaded(100), loaded(101)],
                        origin={f"/bytes/100?row={name}": True,
                                f"/bytes/101?row={name}": False},
                        squid={"A": [f"GET {proxied}"]}, **settings))

    for session_name, session in GNOME_FAMILY_SESSIONS.items():
        row(f"Gnome{session_name}Manual", session,
            gsettings=gnome_manual(places, ["localhost"]))
    squid = places.squids["A"]
    row("PlasmaManual", PLASMA_SESSION, kioslaverc="\n".join([
        "[Proxy Settings]", "ProxyType=1",
        f"httpProxy=http://127.0.0.1 {squid['port']}", "NoProxyFor=localhost", ""]))
    row("EnvironmentOnly", {"http_proxy": places.squid_url("A"), "no_proxy": "localhost"})
    return rows


def pac_rows(places):
    """GNOME set to a PAC file the test server serves; the webkit plugin runs
    it."""
    squid = places.squid_address("A")
    dead, other_dead = (f"127.0.0.1:{port}" for port in places.dead_ports)
    session = GNOME_FAMILY_SESSIONS["DebianGnome"]
    rows = []

    def url(name, size=100):
        return f"{places.origin}/bytes/{size}?row={name}"

    def row(name, answer, through, starts=1):
        target = url(name)
        origin = {f"/bytes/100?row={name}": through == "squid"}
        rows.append(Row(
            name, session, gsettings=gnome_auto(places.pac_url(answer)),
            starts=[target] * starts, traces=[loaded(100)] * starts, origin=origin,
            squid={"A": [f"GET {target}"] * starts} if through == "squid" else {},
            socks=[f"127.0.0.1:{places.origin.rsplit(':', 1)[1]}"] * starts
            if through == "socks" else []))

    # Later Starts in the same window take the script's kept answer and the
    # connection to squid that the first Start left: five of them, each
    # through squid again, check that path Start after Start.
    row("PacProxyThenFiveMoreStarts", f"PROXY {squid}", "squid", starts=6)
    row("PacDeadProxyThenSquid", f"PROXY {dead}; PROXY {squid}", "squid")
    row("PacDeadProxyThenDirect", f"PROXY {dead}; DIRECT", "direct")
    row("PacDirect", "DIRECT", "direct")
    row("PacSocks5", f"SOCKS5 127.0.0.1:{places.socks_port}", "socks")
    # squid refuses another address than 127.0.0.1 with a page of its own:
    # an answer, so DIRECT is not tried.
    refused = (f"http://{OTHER_ORIGIN_NAME}:{places.origin.rsplit(':', 1)[1]}"
               "/bytes/100?row=PacAnswerStops")
    rows.append(Row("PacProxyThatAnswersIsTheAnswer", session,
                    gsettings=gnome_auto(places.pac_url(f"PROXY {squid}; DIRECT")),
                    starts=[refused], traces=[loaded(ANY_LOADED[len("Loaded: "):])],
                    squid={"A": [f"GET {refused}"]}))
    rows.append(Row("PacEveryProxyDead", session,
                    gsettings=gnome_auto(places.pac_url(f"PROXY {dead}; PROXY {other_dead}")),
                    starts=[url("PacEveryProxyDead")], traces=[failed(12029)]))
    # The set-up after the first frame asks nothing before the user does: the
    # PAC file is fetched at the first Start, not before.
    for starts in (0, 1):
        name = f"WarmUpThen{starts}Starts"
        rows.append(Row(name, session, gsettings=gnome_auto(places.pac_url(f"PROXY {squid}")),
                        warm_up=True, starts=[url(name)] * starts,
                        traces=[loaded(100)] * starts, pac_fetches=starts,
                        origin={f"/bytes/100?row={name}": True} if starts else {},
                        squid={"A": [f"GET {url(name)}"]} if starts else {}))
    # No PAC URL means WPAD, which finds nothing where no name resolves.
    rows.append(Row("AutoWithoutPacUrlGoesDirect", session, gsettings=gnome_auto(""),
                    starts=[url("AutoWithoutPacUrlGoesDirect")], traces=[loaded(100)],
                    origin={"/bytes/100?row=AutoWithoutPacUrlGoesDirect": False},
                    given_up="the proxy script could not be fetched"))
    thousand = url("PacThousandStarts")
    rows.append(Row("PacThousandStarts", session, gsettings=gnome_auto(
        places.pac_url(f"PROXY {squid}")), thousand=(thousand, 100),
        squid={"A": [f"GET {thousand}"] * 1000}))
    return rows


def bounded_rows(places):
    """Scripts and their servers broken in the ways a real network breaks
    them, in a GNOME session set to automatic: two Starts in one window each
    end within the lookup's bounds (30 seconds for a silent server, 60 for
    the whole lookup, and for the whole Start, redirects and all) with the
    route Windows' client takes, direct when the script gives none, and the
    program runs on."""
    squid = places.squid_address("A")
    session = GNOME_FAMILY_SESSIONS["DebianGnome"]
    rows = []

    def row(name, script_url, through="direct", seconds=(0, 10), given_up=None, **options):
        target = f"{places.origin}/bytes/100?row={name}"
        rows.append(Row(
            name, session, gsettings=gnome_auto(script_url), starts=[target] * 2,
            traces=[loaded(100)] * 2, origin={f"/bytes/100?row={name}": through == "squid"},
            squid={"A": [f"GET {target}"] * 2} if through == "squid" else {},
            seconds=seconds, given_up=given_up, **options))

    silent = places.pac_origin.replace("http://", f"http://tavrel:{SCRIPT_PASSWORD}@") + "/silent"
    row("PacServerSilent", silent, seconds=(29, 40), given_up=SERVER_SILENT, slow=True)
    row("WpadServerSilent", "", seconds=(29, 40), given_up=SERVER_SILENT,
        wpad=SILENT_WPAD_ADDRESS, slow=True)
    row("PacServerTrickles", places.pac_origin + "/trickle", seconds=(59, 70),
        given_up=LOOKUP_TOO_LONG, slow=True)
    row("PacScriptLoopsForever", places.pac_origin + "/loop.pac", seconds=(59, 70),
        given_up=LOOKUP_TOO_LONG, slow=True)
    # The host's packets vanish: the connection waits for the kernel's own
    # retries, two minutes, which the lookup's bound cuts short, or the
    # script fetch's connect limit, which is 60 seconds too: either may end
    # it first.
    row("PacHostDropsPackets", f"http://{DROPPED_ADDRESS}:8080/proxy.pac", seconds=(59, 70),
        given_up=(LOOKUP_TOO_LONG, SCRIPT_UNREACHABLE), dropped=DROPPED_ADDRESS, slow=True)
    # One bound for the whole Start: the first hop's lookup is given up, and
    # the redirects' hops go direct without asking again.
    first = "/redirect/2?row=PacLoopsAcrossRedirects"
    rows.append(Row(
        "PacLoopsAcrossRedirects", session, gsettings=gnome_auto(places.pac_origin + "/loop.pac"),
        starts=[places.origin + first], traces=[loaded(100)],
        origin={first: False, "/redirect/1": False, "/bytes/100": False}, seconds=(59, 75),
        given_up=LOOKUP_TOO_LONG, slow=True))
    row("PacAnswersAMegabyte", places.pac_origin + "/huge.pac?" +
        urllib.parse.urlencode({"proxy": squid}), through="squid")
    row("PacListEndsInSeparatorAndBlank", places.pac_url(f"PROXY {squid}; "), through="squid")
    row("WpadFindsItsScript", "", through="squid", wpad=SQUID_WPAD_ADDRESS)
    return rows


# The names the IPv6-aware helpers' row gives itself in the program's own
# /etc/hosts, and the addresses the machine has then besides loopback: all
# documentation addresses, with no route to them, but for a name of both
# loopback addresses, by which the row reaches the origin.
HELPER_HOSTS = ["203.0.113.7 dual.tavrel.test", "2001:db8::7 dual.tavrel.test",
                "2001:db8::8 v6.tavrel.test", "127.0.0.1 both.tavrel.test",
                "::1 both.tavrel.test"]
OWN_ADDRESSES = ("203.0.113.5/32", "2001:db8:5::1/128", "fe80::5/128")
# The clock rows' zone, two hours east of Greenwich (POSIX counts west).
CLOCK_ZONE = "TAV-2"

# A script with characters past ASCII in a comment and in a string, which
# must read as those characters (U+00FC, U+20AC) whatever the encoding it
# was saved in; the URL it is asked about is the same string as ever.
SAVED_SCRIPT = """// Proxy f\u00fcr alle, 5 \u20ac im Monat
function FindProxyForURL(url, host) {
  var label = "f\u00fcr: \u20ac";
  return label === "f\\u00fcr: \\u20ac" && shExpMatch(url, "*%(row)s&start=1") ?
      "PROXY %(squid)s" : "DIRECT";
}
"""
# Both entry points, which disagree: the IPv6-aware one decides.
BOTH_ENTRIES = """function FindProxyForURL(url, host) {
  return shExpMatch(url, "*&start=1") ? "DIRECT" : "PROXY %(squid)s";
}
function FindProxyForURLEx(url, host) {
  return shExpMatch(url, "*&start=1") ? "PROXY %(squid)s" : "DIRECT";
}
"""
ONLY_EX_ENTRY = """function FindProxyForURLEx(url, host) { return "PROXY %(squid)s"; }
"""
# Each of the six IPv6-aware helpers, and the legacy ones beside them, asked
# what the row's names and addresses make their answers; then the route
# comes from isInNetEx on the URL's host: a name of loopback's IPv4 address
# through squid, one that has ::1 too direct (loopback itself never reaches
# a script). The machine's addresses come
# IPv6 first, a link-local one with its zone.
ALL_HELPERS = """function FindProxyForURLEx(url, host) {
  var answers = [
    getClientVersion() === "1.0",
    myIpAddressEx().split(";").slice(0, 2).sort().join(";") === "2001:db8:5::1;fe80::5%lo" &&
        myIpAddressEx().split(";")[2] === "203.0.113.5",
    myIpAddress() === "203.0.113.5",
    dnsResolveEx("dual.tavrel.test") === "2001:db8::7;203.0.113.7",
    dnsResolve("dual.tavrel.test") === "203.0.113.7",
    isResolvableEx("v6.tavrel.test") && !isResolvable("v6.tavrel.test"),
    !isResolvableEx("none.tavrel.test"),
    isInNetEx("v6.tavrel.test", "2001:db8::/32") && !isInNetEx("v6.tavrel.test", "2001:db9::/32"),
    isInNetEx(myIpAddressEx(), "203.0.113.0/24") && !isInNetEx(myIpAddressEx(), "10.0.0.0/8"),
    sortIpAddressList("203.0.113.7; fe80::1; 2001:db8::7") === "fe80::1;2001:db8::7;203.0.113.7"
  ];
  for (var i = 0; i < answers.length; i++) {
    if (!answers[i]) return "DIRECT";
  }
  return isInNetEx(host, "::1/128") ? "DIRECT" : "PROXY %(squid)s";
}
"""
CLOCK_SCRIPT = """function FindProxyForURL(url, host) {
  return (%(expression)s) ? "PROXY %(squid)s" : "DIRECT";
}
"""
# The clock helpers at their ends, at fixed times of the zone above
# (2009-03-03 was a Tuesday): (name, the time, what is true then).
CLOCK_CASES = [
    ("ClockHourRangeToItsLastHour", "2009-03-03T17:59:59+02:00",
     "timeRange(9, 17) && !timeRange(9, 16)"),
    ("ClockMinuteRangeToItsLastMinute", "2009-03-03T03:34:01+02:00",
     "timeRange(1, 0, 3, 34) && !timeRange(1, 0, 3, 33)"),
    ("ClockSecondRangeToItsLastSecond", "2009-03-03T00:00:30+02:00",
     "timeRange(0, 0, 0, 0, 0, 30) && !timeRange(0, 0, 0, 0, 0, 29)"),
    ("ClockPastTheEnds", "2009-03-04T18:00:00+02:00",
     "!timeRange(9, 17) && !dateRange(3, 'MAR', 2009) && !weekdayRange('SUN', 'TUE')"),
    ("ClockDayMonthAndYear", "2009-03-03T23:59:59+02:00",
     "dateRange(3, 'MAR', 2009) && dateRange(3, 'MAR') && dateRange('MAR', 2009) && "
     "!dateRange(3, 'MAR', 2010)"),
    ("ClockDateRangesToTheLastDay", "2009-03-03T12:00:00+02:00",
     "dateRange(1, 'FEB', 3, 'MAR') && dateRange(1, 'JAN', 2009, 3, 'MAR', 2009) && "
     "dateRange('OCT', 2008, 'MAR', 2009) && dateRange(2008, 2009) && dateRange(25, 3)"),
    ("ClockWeekdaysToTheLastDay", "2009-03-03T23:59:59+02:00",
     "weekdayRange('SUN', 'TUE') && weekdayRange('FRI', 'TUE') && !weekdayRange('WED', 'MON')"),
    ("ClockInGreenwich", "2009-03-04T01:30:00+02:00",
     "timeRange(23, 'GMT') && weekdayRange('TUE', 'GMT') && dateRange(3, 'GMT') && "
     "!timeRange(23) && !weekdayRange('TUE')"),
]


def script_rows(places):
    """Scripts as admins save them for Windows' client, through the real
    window in GNOME and in KDE set to each script: its text in the encodings
    Notepad saves, the IPv6-aware entry point alone and beside the legacy
    one, the six IPv6-aware helpers, and the clock helpers at their ends.
    Each Start's route is told from what squid and the origin saw."""
    squid = places.squid_address("A")
    rows = []

    def saved(text, encoding):
        return places.pac_origin + "/script?" + urllib.parse.urlencode(
            {"bytes": base64.urlsafe_b64encode(text.encode(encoding)).decode("ascii")})

    def row(name, text, encoding, throughs, start_hosts=None, environment=None, **options):
        """throughs: for each Start, whether it goes through squid;
        start_hosts: the host each Start names (a name of the origin's
        address: loopback itself never goes through a proxy);
        environment: the resolver's variables besides the session's."""
        start_hosts = start_hosts or [ORIGIN_NAME] * len(throughs)
        script_url = saved(text.replace("%(row)s", name).replace("%(squid)s", squid), encoding)
        for session_name, settings in (
                ("Gnome", {"session": GNOME_FAMILY_SESSIONS["DebianGnome"],
                           "gsettings": gnome_auto(script_url)}),
                ("Plasma", {"session": PLASMA_SESSION, "kioslaverc":
                            f"[Proxy Settings]\nProxyType=2\nProxy Config Script={script_url}\n"})):
            full = f"{session_name}{name}"
            paths = [f"/bytes/100?row={full}&start={n}" for n in range(1, len(throughs) + 1)]
            starts = [places.origin.replace(ORIGIN_NAME, host, 1) + path
                      for host, path in zip(start_hosts, paths)]
            session = dict(settings.pop("session"), **(environment or {}))
            rows.append(Row(
                full, session, starts=starts, traces=[loaded(100)] * len(starts),
                origin=dict(zip(paths, throughs)),
                squid={"A": [f"GET {s}" for s, t in zip(starts, throughs) if t]},
                **settings, **options))

    for name, text, encoding in (("Windows1252", SAVED_SCRIPT, "cp1252"),
                                 ("Utf8", SAVED_SCRIPT, "utf-8"),
                                 ("Utf16LittleEndianWithMark", "\ufeff" + SAVED_SCRIPT,
                                  "utf-16-le"),
                                 ("Utf16BigEndianWithMark", "\ufeff" + SAVED_SCRIPT,
                                  "utf-16-be"),
                                 ("Utf8WithMark", SAVED_SCRIPT, "utf-8-sig")):
        row(f"PacSaved{name}", text, encoding, [True])
    row("PacOnlyTheIpv6AwareEntry", ONLY_EX_ENTRY, "ascii", [True])
    row("PacBothEntriesTheIpv6AwareDecides", BOTH_ENTRIES, "ascii", [True, False])
    row("PacIpv6AwareHelpers", ALL_HELPERS, "ascii", [True, False],
        start_hosts=[ORIGIN_NAME, "both.tavrel.test"], hosts=HELPER_HOSTS,
        addresses=OWN_ADDRESSES)
    for name, clock, expression in CLOCK_CASES:
        row(f"Pac{name}", CLOCK_SCRIPT.replace("%(expression)s", expression), "ascii", [True],
            environment={"TAVREL_PROXY_SCRIPT_CLOCK": clock, "TZ": CLOCK_ZONE})
    return rows


def desktop_choice_rows(places):
    """The desktop's own choice decides where a desktop has settings of its
    own, whatever the environment says; where it has none, the environment
    counts."""
    squid = places.squid_address("A")
    dead = f"127.0.0.1:{places.dead_ports[0]}"
    environment = {"http_proxy": places.squid_url("A")}
    rows = []

    def row(name, session, through, **settings):
        target = f"{places.origin}/bytes/100?row={name}"
        rows.append(Row(name, session, starts=[target], traces=[loaded(100)],
                        origin={f"/bytes/100?row={name}": through == "squid"},
                        squid={"A": [f"GET {target}"]} if through == "squid" else {},
                        **settings))

    failover = places.pac_url(f"PROXY {dead}; PROXY {squid}")
    for session_name, session in GNOME_FAMILY_SESSIONS.items():
        row(f"Gnome{session_name}NoneLeavesEnvironmentOut", dict(session, **environment),
            "direct", gsettings=[("org.gnome.system.proxy", "mode", "'none'")])
        row(f"Gnome{session_name}PacWithFailover", session, "squid",
            gsettings=gnome_auto(failover))
    row("PlasmaNoneLeavesEnvironmentOut", dict(PLASMA_SESSION, **environment), "direct",
        kioslaverc="[Proxy Settings]\nProxyType=0\n")
    row("PlasmaPacWithFailover", PLASMA_SESSION, "squid",
        kioslaverc=f"[Proxy Settings]\nProxyType=2\nProxy Config Script={failover}\n")
    row("PlasmaUsesEnvironmentWhenSetTo", dict(PLASMA_SESSION, **environment), "squid",
        kioslaverc="[Proxy Settings]\nProxyType=4\nhttpProxy=http_proxy\n")
    # Without GNOME's settings schema the desktop has no settings of its own.
    row("GnomeWithoutItsSettingsTakesEnvironment",
        dict(GNOME_FAMILY_SESSIONS["DebianGnome"], XDG_DATA_DIRS=places.work, **environment),
        "squid")
    return rows


def redirect_rows(places):
    """Each hop of a redirect takes the proxy the settings give for its URL."""
    rows = []
    exempt = places.local(f"{places.origin}/bytes/100?row=RedirectToExemptHostGoesDirect")
    first = f"{places.origin}/moved/302/0?" + urllib.parse.urlencode({"to": exempt})
    rows.append(Row("RedirectToExemptHostGoesDirect",
                    {"http_proxy": places.squid_url("A"), "no_proxy": "localhost"},
                    starts=[first], traces=[loaded(100)],
                    origin={first[len(places.origin):]: True,
                            "/bytes/100?row=RedirectToExemptHostGoesDirect": False},
                    squid={"A": [f"GET {first}"]}))
    secure = f"{places.tls_origin}/bytes/100?row=RedirectToHttpsTakesHttpsProxy"
    first = f"{places.origin}/moved/302/0?" + urllib.parse.urlencode({"to": secure})
    rows.append(Row("RedirectToHttpsTakesHttpsProxy",
                    {"http_proxy": places.squid_url("A"), "https_proxy": places.squid_url("B")},
                    starts=[first], traces=[loaded(100)],
                    origin={first[len(places.origin):]: True},
                    squid={"A": [f"GET {first}"],
                           "B": [f"CONNECT {ORIGIN_NAME}:{places.tls_port}"]}))
    return rows


def loopback_rows(places):
    """Loopback is never sent to a proxy, whatever a script, a manual proxy
    or the environment says, as in Windows' client: localhost, 127.0.0.1
    and [::1] reach the origin straight, in KDE and in GNOME with nothing
    exempt."""
    catch_all = places.pac_url(f"PROXY {places.squid_address('A')}")
    port = places.origin.rsplit(":", 1)[1]
    rows = []

    def row(name, session, **settings):
        paths = [f"/bytes/{size}?row={name}" for size in (100, 101, 102)]
        starts = [f"http://localhost:{port}{paths[0]}", f"http://127.0.0.1:{port}{paths[1]}",
                  f"http://[::1]:{places.ipv6_port}{paths[2]}"]
        rows.append(Row(name, session, starts=starts,
                        traces=[loaded(100), loaded(101), loaded(102)],
                        origin={path: False for path in paths}, **settings))

    gnome = GNOME_FAMILY_SESSIONS["DebianGnome"]
    row("LoopbackDirectPastGnomeScript", gnome, gsettings=gnome_auto(catch_all))
    row("LoopbackDirectPastPlasmaScript", PLASMA_SESSION,
        kioslaverc=f"[Proxy Settings]\nProxyType=2\nProxy Config Script={catch_all}\n")
    row("LoopbackDirectPastGnomeManual", gnome, gsettings=gnome_manual(places, []))
    row("LoopbackDirectPastEnvironment", {"http_proxy": places.squid_url("A"), "no_proxy": ""})
    return rows


# Gives an interface of the namespace's own an address, or takes it away.
NEW_ADDRESS = os.path.join(TESTS, "support", "new_address.sh")


def refresh_rows(places):
    """A proxy script is kept while nothing changes, even when it changes on
    its server or WPAD would now find another; once the machine's addresses
    change, as a laptop's do on another network, the next Start fetches it
    again (WPAD looks for it again), as Windows' client does. The new
    address goes to an interface of the namespace's own, which the row
    takes away at its end, so that the machine's addresses are as before."""
    gnome = GNOME_FAMILY_SESSIONS["DebianGnome"]
    rows = []

    def row(name, session, address, settings, change):
        urls = [f"{places.origin}/bytes/100?row={name}&start={number}" for number in (1, 2, 3)]
        rows.append(Row(
            name, session, **settings,
            starts=[urls[0], change, urls[1], Then(NEW_ADDRESS, address), urls[2],
                    Then(NEW_ADDRESS, "none")],
            traces=[loaded(100)] * 3, origin={url[len(places.origin):]: True for url in urls},
            squid={"A": [f"GET {urls[0]}", f"GET {urls[1]}"], "B": [f"GET {urls[2]}"]}))

    def saved_script(name):
        """The script's URL, and the step that changes it on its server."""
        script = os.path.join(places.saved_scripts, f"{name}.pac")
        changed = script + ".changed"
        for path, squid in ((script, "A"), (changed, "B")):
            with open(path, "w", encoding="ascii") as f:
                f.write("function FindProxyForURL(url, host) "
                        f"{{ return 'PROXY {places.squid_address(squid)}'; }}\n")
        return f"{places.pac_origin}/file.pac?name={name}.pac", Then("cp", changed, script)

    url, change = saved_script("GnomeScriptFetchedAgainOnNewAddress")
    row("GnomeScriptFetchedAgainOnNewAddress", gnome, "192.0.2.1/32",
        {"gsettings": gnome_auto(url)}, change)
    url, change = saved_script("PlasmaScriptFetchedAgainOnNewAddress")
    row("PlasmaScriptFetchedAgainOnNewAddress", PLASMA_SESSION, "192.0.2.2/32",
        {"kioslaverc": f"[Proxy Settings]\nProxyType=2\nProxy Config Script={url}\n"}, change)
    # The row's own hosts file (own_hosts) written in place, as it is bound
    # over /etc/hosts: wpad leads to the other server from then on.
    moved = os.path.join(places.work, "hosts-wpad-moved")
    with open("/etc/hosts", encoding="ascii") as system, open(moved, "w", encoding="ascii") as f:
        f.write(system.read() + f"{MOVED_WPAD_ADDRESS} wpad\n")
    row("WpadFoundAgainOnNewAddress", gnome, "192.0.2.3/32",
        {"gsettings": gnome_auto(""), "wpad": SQUID_WPAD_ADDRESS},
        Then("sh", "-c", 'cat "$0" > "$HOME/hosts"', moved))
    return rows


def settings_change_rows(places):
    """A change of the desktop's settings takes effect at the next Start,
    without a restart: the answers the client kept for the old settings are
    dropped once the resolver tells of the change. A manual proxy, another
    one, then none, in GNOME (GSettings) and KDE (kioslaverc)."""
    ports = {name: str(squid["port"]) for name, squid in places.squids.items()}
    rows = []

    def row(name, session, settings, to_b, to_none):
        urls = [f"{places.origin}/bytes/100?row={name}&start={number}" for number in (1, 2, 3)]
        rows.append(Row(
            name, session, **settings,
            starts=[urls[0], Then(*to_b, changes=True), urls[1], Then(*to_none, changes=True),
                    urls[2]],
            traces=[loaded(100)] * 3,
            origin={url[len(places.origin):]: number < 2 for number, url in enumerate(urls)},
            squid={"A": [f"GET {urls[0]}"], "B": [f"GET {urls[1]}"]}))

    row("GnomeSettingsChangedBetweenStarts", GNOME_FAMILY_SESSIONS["DebianGnome"],
        {"gsettings": gnome_manual(places, [])},
        ["gsettings", "set", "org.gnome.system.proxy.http", "port", ports["B"]],
        ["gsettings", "set", "org.gnome.system.proxy", "mode", "'none'"])
    kioslaverc = os.path.join(places.work, "kioslaverc-{}")
    for squid in ("A", "B"):
        with open(kioslaverc.format(squid), "w", encoding="ascii") as f:
            f.write(f"[Proxy Settings]\nProxyType=1\nhttpProxy=http://127.0.0.1 {ports[squid]}\n")
    with open(kioslaverc.format("none"), "w", encoding="ascii") as f:
        f.write("[Proxy Settings]\nProxyType=0\n")
    # Into the session's own kioslaverc, which the shell names, written
    # seconds apart: libproxy 0.4.18's reader compares whole seconds.
    into_session = ('cp "$0" "$XDG_CONFIG_HOME/kioslaverc" && '
                    'touch -d "$1 seconds" "$XDG_CONFIG_HOME/kioslaverc"')
    with open(kioslaverc.format("A"), encoding="ascii") as f:
        first = f.read()
    row("PlasmaSettingsChangedBetweenStarts", PLASMA_SESSION, {"kioslaverc": first},
        ["sh", "-c", into_session, kioslaverc.format("B"), "2"],
        ["sh", "-c", into_session, kioslaverc.format("none"), "4"])
    return rows


def session_environment(row, home):
    env = {k: v for k, v in os.environ.items() if k not in LEFT_OUT}
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
                "XDG_RUNTIME_DIR": runtime, "GSETTINGS_BACKEND": "dconf",
                "QT_QPA_PLATFORM": "offscreen"})
    env.update(row.session)
    return env


def run_row(places, starts_program, row, under):
    home = tempfile.mkdtemp(prefix=f"home-{row.name}-", dir=places.work)
    env = session_environment(row, home)
    if row.kioslaverc is not None:
        os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(env["XDG_CONFIG_HOME"], "kioslaverc"), "w",
                  encoding="utf-8") as f:
            f.write(row.kioslaverc)
    program = own_hosts(row, home) + under + [starts_program, "--trust", places.authority]
    program += ["--warm-up"] if row.warm_up else []
    program += (["--thousand", row.thousand[0], str(row.thousand[1])] if row.thousand
                else [a for start in row.starts
                      for a in (start.arguments() if isinstance(start, Then) else [start])])
    settings = [shlex.join(["gsettings", "set", schema, key, value])
                for schema, key, value in row.gsettings]
    script = " && ".join(settings + ['exec "$@"'])
    logs = Logs(places)
    with firewall_dropping(row.dropped), loopback_having(row.addresses):
        finished = subprocess.run(["dbus-run-session", "--", "sh", "-c", script, "sh"] + program,
                                  env=env, capture_output=True, text=True, timeout=600)
    if finished.returncode != 0:
        raise Failure(f"exit {finished.returncode}\n{finished.stdout[-3000:]}"
                      f"{finished.stderr[-3000:]}")
    if not row.thousand:
        lines = finished.stdout.splitlines()
        check_traces(row, [json.loads(line) for line in lines if line.startswith("[")])
        check_seconds(row, [float(line.split()[1]) for line in lines
                            if line.startswith("seconds ")])
    check_said(row, finished.stdout + finished.stderr)
    check_places(row, logs)


def own_hosts(row, home):
    """The command that gives the program an /etc/hosts of its own, where
    wpad has the row's address and the row's own names theirs (none: the
    system's)."""
    if not row.wpad and not row.hosts:
        return []
    hosts = os.path.join(home, "hosts")
    # The namespace's own names (tools/loopback-hosts), the row's, and wpad.
    with open("/etc/hosts", encoding="ascii") as system:
        lines = system.read().splitlines() + row.hosts
    lines += [f"{row.wpad} wpad"] if row.wpad else []
    with open(hosts, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")
    return ["unshare", "--mount", "sh", "-c", 'mount --bind "$0" /etc/hosts && exec "$@"', hosts]


@contextlib.contextmanager
def firewall_dropping(address):
    """While it lasts, the firewall of this network namespace drops every
    packet sent to address (None: nothing)."""
    if not address:
        yield
        return
    rules = ("table ip tavrel_dropped {\n  chain output {\n"
             "    type filter hook output priority 0;\n"
             f"    ip daddr {address} drop\n  }}\n}}\n")
    made = subprocess.run(["nft", "-f", "-"], input=rules, text=True, capture_output=True)
    if made.returncode != 0:
        raise Failure(f"the firewall rule was refused: {made.stderr}")
    try:
        yield
    finally:
        subprocess.run(["nft", "delete", "table", "ip", "tavrel_dropped"], check=True)


@contextlib.contextmanager
def loopback_having(addresses):
    """While it lasts, the loopback interface of this network namespace has
    addresses too, which the machine then counts as its own; with no other
    interface there is no route to anywhere else, so nothing is sent to
    them."""
    routes_out = [subprocess.run(["ip", family, "route", "show", "default"], check=True,
                                 capture_output=True, text=True).stdout.strip()
                  for family in ("-4", "-6")] if addresses else []
    if any(routes_out):
        raise Failure("a network with a way out is not changed: run where only loopback "
                      "exists (tools/loopback-only.sh)")
    added = []
    try:
        for address in addresses:
            subprocess.run(["ip", "address", "add", address, "dev", "lo"], check=True,
                           capture_output=True)
            added.append(address)
        yield
    finally:
        for address in added:
            subprocess.run(["ip", "address", "del", address, "dev", "lo"], check=True,
                           capture_output=True)


def check_seconds(row, seconds):
    if len(seconds) != len(row.urls):
        raise Failure(f"{len(seconds)} times for {len(row.urls)} Starts")
    if row.seconds is None:
        return
    least, most = row.seconds
    for number, took in enumerate(seconds, 1):
        if not least <= took <= most:
            raise Failure(f"Start {number} took {took:.1f} s, expected {least} to {most} s")


def check_said(row, output):
    if SCRIPT_PASSWORD in output:
        raise Failure("the script's password was printed")
    # The proxy resolver ends after the program, and its reports with it.
    for report in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"):
        if report in output:
            raise Failure(f"a sanitizer reported:\n{output[output.index(report) - 200:][:4000]}")
    said = [line for line in output.splitlines() if "proxy lookup given up" in line]
    # given_up: the reason each Start gives, or a tuple of those it may give.
    reasons = row.given_up if isinstance(row.given_up, tuple) else (row.given_up,)
    expected = [reasons] * len(row.urls) if row.given_up else []
    if len(said) != len(expected) or not all(
            any(reason in line for reason in either) for line, either in zip(said, expected)):
        raise Failure(f"standard error said {said}, expected {expected}")


def check_traces(row, traces):
    if len(traces) != len(row.traces):
        raise Failure(f"{len(traces)} logs for {len(row.traces)} Starts: {traces}")
    for number, (got, expected) in enumerate(zip(traces, row.traces), 1):
        matches = len(got) == len(expected) and all(
            e is SYSTEM_TEXT or g == e or (e == ANY_LOADED and g.startswith("Loaded: "))
            for g, e in zip(got, expected))
        if not matches:
            raise Failure(f"Start {number} logged {got}, expected {expected}")


def summary(lines):
    """lines, with each run of one line told once with its count."""
    runs = []
    for line in lines:
        if runs and runs[-1][0] == line:
            runs[-1][1] += 1
        else:
            runs.append([line, 1])
    return [line if count == 1 else f"{count} x {line}" for line, count in runs]


def check_places(row, logs):
    # squid logs a transaction a moment after the client has its reply.
    deadline = time.monotonic() + 5
    while True:
        try:
            check_logged(row, logs)
            return
        except Failure:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def check_logged(row, logs):
    seen = {}
    pac_fetches = 0
    for place in ("origin", "tls"):
        for request_line, headers in logs.since(place):
            target = request_line.split(" ")[1]
            if target.startswith("/pac?"):
                pac_fetches += 1  # libproxy fetching the PAC file, straight
                continue
            seen[target] = any(h.lower().startswith("via:") for h in headers)
    if row.pac_fetches is not None and pac_fetches != row.pac_fetches:
        raise Failure(f"the PAC file was fetched {pac_fetches} times, "
                      f"expected {row.pac_fetches}")
    for target, through_squid in row.origin.items():
        if target not in seen:
            raise Failure(f"the origin never saw {target}; it saw {sorted(seen)}")
        if seen[target] != through_squid:
            raise Failure(f"{target} reached the origin " +
                          ("without" if through_squid else "with") + " squid's Via header")
    if not row.origin and not row.squid and seen:
        raise Failure(f"requests reached the origin: {sorted(seen)}")
    for name in logs.places.squids:
        logged = [" ".join(line.split(" ")[:2]) for line in logs.since(name)]
        expected = row.squid.get(name, [])
        if logged != expected:
            raise Failure(f"squid {name} logged {summary(logged)}, expected {summary(expected)}")
    socks = [line.split(" ", 1)[1] for line in logs.since("socks")]
    if socks != row.socks:
        raise Failure(f"the SOCKS5 proxy connected to {socks}, expected {row.socks}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--starts", required=True)
    parser.add_argument("--only", help="run only the rows whose name contains this")
    parser.add_argument("--with-slow", action="store_true",
                        help="run the rows that wait for a bound of a minute or so too")
    parser.add_argument("--under", nargs=argparse.REMAINDER, default=[],
                        help="the command to run the program under, with its options")
    args = parser.parse_args()
    failures = 0
    with contextlib.ExitStack() as stack:
        work = tempfile.mkdtemp(prefix="tavrel-desktop-proxy-")
        stack.callback(shutil.rmtree, work, ignore_errors=True)
        places = Places(stack, work)
        rows = (manual_rows(places) + pac_rows(places) + bounded_rows(places) +
                script_rows(places) + desktop_choice_rows(places) + redirect_rows(places) +
                loopback_rows(places) + refresh_rows(places) + settings_change_rows(places))
        for row in rows:
            if args.only and args.only not in row.name:
                continue
            if row.slow and not (args.with_slow or args.only == row.name):
                continue
            began = time.monotonic()
            try:
                run_row(places, args.starts, row, args.under)
                print(f"PASS {row.name} ({time.monotonic() - began:.1f} s)", flush=True)
            except (Failure, subprocess.TimeoutExpired) as failure:
                failures += 1
                print(f"FAIL {row.name}: {failure}", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
