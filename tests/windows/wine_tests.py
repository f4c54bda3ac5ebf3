"""build/win64/Tavrel.exe under Wine, used through its window: the fetches
of the scenario table (tests/scenarios/fetch.json, the rows for "wine")
against the test server on 127.0.0.1, and the window on a high-DPI display."""

import contextlib
import json
import os
import socket
import subprocess
import sys
import time

import wine_desktop

# Stands for the system's text of an error in a trace; it may be empty.
SYSTEM_TEXT = "{system text}"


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
    def announced_port():
        with contextlib.suppress(FileNotFoundError), open(port_file) as file:
            return file.read().strip()

    try:
        deadline = time.monotonic() + 30
        while not announced_port():
            if server.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the test server did not start")
            time.sleep(0.1)
        yield f"http://127.0.0.1:{announced_port()}"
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
        layout_file = os.path.join(build_dir, "Main", "Main.dfm")
        self.layout = wine_desktop.read_layout(layout_file)
        self.client_size = wine_desktop.read_client_size(layout_file)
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

    def open_window(self, dpi=96):
        return wine_desktop.TavrelWindow(self.env, self.program, self.layout, dpi)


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


def fetch(window, url):
    """The log after Start with url, and the program's exit code once its
    window is closed."""
    try:
        window.type_url(url)
        window.start()
        return window.log_lines()
    finally:
        exit_code = window.close()
        if exit_code != 0:
            raise AssertionError(f"the program ended with {exit_code} after its window closed")


def run_row(session, row):
    if "proxy" in row:
        return run_proxy_row(session, row)
    reason = unsupported(row)
    if reason:
        raise Skip(reason)
    session.started()
    lines = fetch(session.open_window(), fill_url(row, session))
    check_trace(lines, row["trace"])


def check_high_dpi(session, row, dpi=144):
    """At 144 DPI the window and its controls are half as large again (the
    clicks land on the controls only where they are scaled), and a fetch
    works as at 96."""
    session.started()
    wine_desktop.set_display_dpi(session.env, dpi)
    try:
        window = session.open_window(dpi)
        size = window.client_size()
        expected = tuple((length * dpi + 48) // 96 for length in session.client_size)
        if size != expected:
            window.close()
            raise AssertionError(f"client area {size} at {dpi} DPI, expected {expected}")
        lines = fetch(window, fill_url(row, session))
    finally:
        wine_desktop.set_display_dpi(session.env, 96)
    check_trace(lines, row["trace"])


def check_tab_order(session):
    """Tab and Shift+Tab go round URL box, Start and log, in that order, from
    the URL box, where the focus starts; Space presses Start. What each key
    typed shows where the focus was."""
    session.started()
    window = session.open_window()
    try:
        window.keys("ctrl+a", "u", "Tab", "Tab", "l", "Tab", "v",
                    "shift+Tab", "shift+Tab", "space")
        url, log = window.copy("URLEdit"), window.log_lines()
    finally:
        window.close()
    if url != "v" or log[:2] != ["InternetOpen", "InternetOpenURL"]:
        raise AssertionError(f"the URL box holds {url!r} and the log {log}: expected "
                             "'v', and the log of a fetch started with Space on Start")


def tests(session):
    with open(os.path.join(session.source_dir, "tests/scenarios/fetch.json"),
              encoding="utf-8") as file:
        rows = [row for row in json.load(file)["scenarios"] if "wine" in row["platforms"]]
    plain = next(row for row in rows if row["name"] == "PlainSuccess")
    return [(f"wine.{row['name']}", lambda row=row: run_row(session, row))
            for row in rows] + [
        ("wine.HighDpiWindow", lambda: check_high_dpi(session, plain)),
        ("wine.TabOrder", lambda: check_tab_order(session))]
