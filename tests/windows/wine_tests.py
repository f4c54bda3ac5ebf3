"""End-to-end fetches of the scenario table (tests/scenarios/fetch.json, the
rows for "wine") by build/win64/Tavrel.exe under Wine, against the test
server on 127.0.0.1."""

import contextlib
import json
import os
import re
import socket
import subprocess
import sys
import time

import wine_desktop

# Stands for the system's text of an error in a trace; it may be empty.
SYSTEM_TEXT = "{system text}"


# Where Wine's client answers otherwise than Windows': row name -> {line the
# table expects: line Wine writes}. Wine rejects an empty URL as an invalid
# parameter before reading it; Windows reports an invalid URL.
WINE_DIFFERENCES = {
    "EmptyUrl": {"System Error.  Code: 12005.": "System Error.  Code: 87."},
}


class Skip(Exception):
    """A row this harness cannot run; the message says why."""


def closed_port():
    """A port on 127.0.0.1 where nothing listens (in this namespace nothing
    else runs that could take it)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@contextlib.contextmanager
def test_server(source_dir, work_dir):
    port_file = os.path.join(work_dir, "server.port")
    with contextlib.suppress(FileNotFoundError):
        os.remove(port_file)
    server = subprocess.Popen([sys.executable, f"{source_dir}/tests/server/testserver.py",
                               "--port-file", port_file])
    try:
        deadline = time.monotonic() + 30
        while not os.path.exists(port_file) or not open(port_file).read().strip():
            if server.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the test server did not start")
            time.sleep(0.1)
        yield f"http://127.0.0.1:{open(port_file).read().strip()}"
    finally:
        server.terminate()
        server.wait()


class Session:
    """The display, Wine and the test server, started on first use and
    stopped when the session ends."""

    def __init__(self, build_dir, source_dir):
        self.build_dir = build_dir
        self.source_dir = source_dir
        self.program = os.path.join(build_dir, "Tavrel.exe")
        self.layout = wine_desktop.read_layout(os.path.join(build_dir, "Main", "Main.dfm"))
        self._stack = contextlib.ExitStack()
        self.env = None

    def __enter__(self):
        return self

    def __exit__(self, *error):
        self._stack.close()

    def started(self):
        if self.env is None:
            work_dir = os.path.join(self.build_dir, "wine-tests")
            os.makedirs(work_dir, exist_ok=True)
            display = self._stack.enter_context(wine_desktop.x_display())
            self.server = self._stack.enter_context(test_server(self.source_dir, work_dir))
            self.env = self._stack.enter_context(
                wine_desktop.wine(os.path.join(self.build_dir, "wineprefix"), display))
        return self

    def open_window(self):
        return wine_desktop.TavrelWindow(self.env, self.program, self.layout)


def unsupported(row):
    """Why this harness cannot run row, or None."""
    if "timeoutMs" in row:
        return "the system's client takes no shorter timeouts from outside"
    if "{tls server}" in row["url"]:
        return "Wine's certificate store does not hold the test authority"
    return None


def fill_url(row, session):
    # Wine runs in a namespace with only loopback, so "offline" rows need no
    # more: no name resolves there.
    return (row["url"].replace("{server}", session.server)
            .replace("{closed port}", str(closed_port())))


def check_trace(lines, expected):
    matches = len(lines) == len(expected) and all(
        want == SYSTEM_TEXT or got == want for got, want in zip(lines, expected))
    if not matches:
        raise AssertionError("the log reads\n    " + "\n    ".join(lines) +
                             "\n  expected\n    " + "\n    ".join(expected))


def run_proxy_row(session, row):
    """The place for the rows with a proxy that asks for a sign-in: start the
    proxy (tests/proxy/squid_proxy.py), name it in Wine's internet settings,
    and after Start answer the system's credentials dialog with row["dialog"]
    before the log is read."""
    raise Skip("the proxy sign-in rows are not driven under Wine yet")


def run_row(session, row):
    if "proxy" in row:
        return run_proxy_row(session, row)
    reason = unsupported(row)
    if reason:
        raise Skip(reason)
    session.started()
    window = session.open_window()
    try:
        window.type_url(fill_url(row, session))
        window.start()
        lines = window.log_lines()
    finally:
        exit_code = window.close()
    differences = WINE_DIFFERENCES.get(row["name"], {})
    check_trace(lines, [differences.get(line, line) for line in row["trace"]])
    if exit_code != 0:
        raise AssertionError(f"the program ended with {exit_code} after its window closed")


def tests(session):
    with open(os.path.join(session.source_dir, "tests/scenarios/fetch.json"),
              encoding="utf-8") as file:
        rows = json.load(file)["scenarios"]
    return [(f"wine.{row['name']}", lambda row=row: run_row(session, row))
            for row in rows if "wine" in row["platforms"]]
