"""build/win64/Tavrel.exe under Wine, used through its window: the fetches
of the scenario table (tests/scenarios/fetch.json, the rows for "wine")
against the test server on 127.0.0.1, some through a squid there that asks
for a sign-in, and the window on a high-DPI display."""

import contextlib
import json
import os
import socket
import sys
import time

import wine_desktop
import processes  # noqa: E402  (tests/support, which wine_desktop puts on the path)

# Stands for the system's text of an error in a trace; it may be empty.
SYSTEM_TEXT = "{system text}"
PROXY_PAGE_SIZE = "{proxy page size}"
# 127.0.0.1 by name (tools/loopback-hosts, and squid's hosts file).
ORIGIN_NAME = "origin.test"

# The sign-in schemes a proxy row runs with. Wine's internet client answers
# a proxy's Basic challenge only: after its dialog, its retry carries no
# credentials for Digest or NTLM, so the proxy asks again, and so does the
# dialog, until Cancel.
SIGN_IN_SCHEMES = ("basic",)


class Skip(Exception):
    """A row this harness cannot run; the message says why."""


def closed_port():
    """A port on 127.0.0.1 where nothing listens (in this namespace nothing
    else runs that could take it)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@contextlib.contextmanager
def announcing_process(command, announce_file, what):
    """Runs command, which writes announce_file once it is ready; yields
    what it wrote, and stops it (and removes the file) at the end."""
    with contextlib.ExitStack() as stack:
        yield processes.start_announcing(stack, command, announce_file, what)


@contextlib.contextmanager
def test_server(source_dir, work_dir):
    port_file = os.path.join(work_dir, "server.port")
    with announcing_process([sys.executable, f"{source_dir}/tests/server/testserver.py",
                             "--port-file", port_file], port_file, "the test server") as port:
        yield f"http://127.0.0.1:{port}"


@contextlib.contextmanager
def squid_proxy(source_dir, work_dir, scheme):
    """A squid on 127.0.0.1 that asks for a sign-in with scheme; yields what
    its launcher tells: port, user, password, access_log."""
    ready_file = os.path.join(work_dir, f"squid-{scheme}.json")
    with announcing_process([sys.executable, f"{source_dir}/tests/proxy/squid_proxy.py",
                             "--scheme", scheme, "--dir",
                             os.path.join(work_dir, f"squid-{scheme}"),
                             "--ready-file", ready_file],
                            ready_file, f"squid with {scheme} sign-in") as ready:
        yield json.loads(ready)


class Session:
    """The display, Wine, the test server and the proxies, each started on
    first use and stopped when the session ends."""

    def __init__(self, build_dir, source_dir):
        self.build_dir = build_dir
        self.source_dir = source_dir
        self.program = os.path.join(build_dir, "Tavrel.exe")
        layout_file = os.path.join(build_dir, "Main", "Main.dfm")
        self.layout = wine_desktop.read_layout(layout_file)
        self.client_size = wine_desktop.read_client_size(layout_file)
        self.work_dir = os.path.join(build_dir, "wine-tests")
        self._stack = contextlib.ExitStack()
        self._proxies = {}
        self.env = None

    def __enter__(self):
        return self

    def __exit__(self, *error):
        self._stack.close()

    def started(self):
        if self.env is None:
            os.makedirs(self.work_dir, exist_ok=True)
            display = self._stack.enter_context(wine_desktop.x_display())
            self.server = self._stack.enter_context(test_server(self.source_dir, self.work_dir))
            self.env = self._stack.enter_context(
                wine_desktop.wine(os.path.join(self.build_dir, "wineprefix"), display))
            # A run cut short may have left a proxy named in the prefix.
            wine_desktop.set_internet_proxy(self.env, None)
        return self

    def proxy(self, scheme):
        """The squid asking for a sign-in with scheme, started on first use."""
        self.started()
        if scheme not in self._proxies:
            self._proxies[scheme] = self._stack.enter_context(
                squid_proxy(self.source_dir, self.work_dir, scheme))
        return self._proxies[scheme]

    @contextlib.contextmanager
    def internet_proxy(self, server):
        """The system's internet settings name server as the proxy for the
        programs started meanwhile."""
        wine_desktop.set_internet_proxy(self.env, server)
        try:
            yield
        finally:
            wine_desktop.set_internet_proxy(self.env, None)

    def open_window(self, dpi=96):
        return wine_desktop.TavrelWindow(self.env, self.program, self.layout, dpi)


def unsupported(row):
    """Why this harness cannot run row, or None."""
    if "timeoutMs" in row:
        return "the system's client takes no shorter timeouts from outside"
    if "{tls server}" in row["url"]:
        return "Wine's certificate store does not hold the test authority"
    if "proxy" in row and not signs_in(row):
        return "the only proxy offered here is the squid that asks for a sign-in"
    return None


def signs_in(row):
    """Whether row fetches through a proxy that asks for a sign-in."""
    return "{proxy}" in row.get("proxy", "")


def fill_url(row, session):
    # Wine runs in a namespace with only loopback, so "offline" rows need no
    # more: no name resolves there but those of tools/loopback-hosts. Through
    # a proxy, the server is reached by such a name, as Windows' client
    # never sends loopback to a proxy.
    server = session.server
    if "proxy" in row:
        server = server.replace("://127.0.0.1:", f"://{ORIGIN_NAME}:", 1)
    return (row["url"].replace("{server}", server)
            .replace("{loopback server}", session.server)
            .replace("{port}", session.server.rsplit(":", 1)[1])
            .replace("{closed port}", str(closed_port())))


def check_trace(lines, expected):
    matches = len(lines) == len(expected) and all(
        want == SYSTEM_TEXT or got == want for got, want in zip(lines, expected))
    if not matches:
        raise AssertionError("the log reads\n    " + "\n    ".join(lines) +
                             "\n  expected\n    " + "\n    ".join(expected))


def fetch(window, url, read_log=wine_desktop.TavrelWindow.log_lines):
    """The log after Start with url, as read_log(window) reads it, and the
    program's exit code once its window is closed."""
    try:
        window.type_url(url)
        window.start()
        return read_log(window)
    finally:
        exit_code = window.close()
        if exit_code != 0:
            raise AssertionError(f"the program ended with {exit_code} after its window closed")


def answer_credentials_dialog(window, answer, proxy):
    """Gives the dialog that asks for the proxy's sign-in answer, as the
    table words it, and waits for it to close."""
    title = wine_desktop.CREDENTIALS_DIALOG_TITLE
    dialog = window.wait_for_dialog(title)
    if dialog is None:
        raise AssertionError(f'no "{title}" dialog came for the answer "{answer}"; '
                             "the log reads\n    " + "\n    ".join(window.log_lines()))
    window.focus(dialog)
    if answer == "cancel":
        window.keys("Escape")
    elif answer in ("sign in", "wrong password"):
        # The dialog opens with the focus on the user name, above the password.
        window.type_text(proxy["user"])
        window.keys("Tab")
        window.type_text(proxy["password"] + ("x" if answer == "wrong password" else ""))
        window.keys("Return")
    else:
        raise ValueError(f'unknown dialog answer "{answer}"')
    window.wait_until_closed(dialog, title)


def check_no_dialog_left(window, answers):
    """Fails, and cancels it so that the window can close, if the program
    asks for a sign-in again once the row's answers are used up."""
    title = wine_desktop.CREDENTIALS_DIALOG_TITLE
    left = window.owned_windows(title)
    if left:
        window.focus(left[0])
        window.keys("Escape")
        raise AssertionError(f'the "{title}" dialog came again after the answers {answers}')


def challenge_page_sizes(proxy):
    """The body size of each sign-in page (status 407) the proxy has logged,
    oldest first. Lines: method URL status reply-size header-size user."""
    sizes = []
    with contextlib.suppress(FileNotFoundError), open(proxy["access_log"]) as log:
        for fields in (line.split() for line in log):
            if len(fields) >= 5 and fields[2] == "407":
                sizes.append(int(fields[3]) - int(fields[4]))
    return sizes


def newest_challenge_page_size(proxy, pages_before, timeout=10):
    """The size of the newest sign-in page since pages_before were logged.
    squid logs a reply once it is over, which may be a moment after the
    program has it all."""
    deadline = time.monotonic() + timeout
    while True:
        sizes = challenge_page_sizes(proxy)
        if len(sizes) > pages_before:
            return sizes[-1]
        if time.monotonic() > deadline:
            raise AssertionError("the proxy logged no sign-in page for the row")
        time.sleep(0.2)


def settings_proxy(row, proxy):
    """The proxy row names, as the system's internet settings hold it."""
    url = row["proxy"].replace("{proxy}", f"http://127.0.0.1:{proxy['port']}")
    return url.removeprefix("http://")


def run_proxy_row(session, row, scheme):
    """Runs row with the system's internet settings naming a squid that asks
    for a sign-in with scheme, and answers the credentials dialog as the row
    says."""
    reason = unsupported(row)
    if reason:
        raise Skip(reason)
    proxy = session.proxy(scheme)
    pages_before = len(challenge_page_sizes(proxy))

    def answer_then_read_log(window):
        for answer in row["dialog"]:
            answer_credentials_dialog(window, answer, proxy)
        # A dialog that comes again takes the keys that copy the log.
        try:
            lines = window.log_lines()
        except AssertionError:
            check_no_dialog_left(window, row["dialog"])
            raise
        check_no_dialog_left(window, row["dialog"])
        return lines

    with session.internet_proxy(settings_proxy(row, proxy)):
        lines = fetch(session.open_window(), fill_url(row, session), answer_then_read_log)
    expected = [line.replace(PROXY_PAGE_SIZE,
                             str(newest_challenge_page_size(proxy, pages_before)))
                if PROXY_PAGE_SIZE in line else line for line in row["trace"]]
    check_trace(lines, expected)


def run_row(session, row):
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


def row_tests(session, row):
    """The tests of one row: one for each sign-in scheme if it signs in to a
    proxy, named as the Linux tests name them."""
    if signs_in(row):
        return [(f"wine.{scheme.capitalize()}_{row['name']}",
                 lambda scheme=scheme: run_proxy_row(session, row, scheme))
                for scheme in SIGN_IN_SCHEMES]
    return [(f"wine.{row['name']}", lambda: run_row(session, row))]


def with_trace(row, traces):
    """row with its trace written out: a row that ends the common way names
    one of the table's traces with its number for the trace's "{name}"."""
    if "trace" in row:
        return row
    name = next(name for name in traces if name in row)
    placeholder = "{" + name + "}"
    return dict(row, trace=[line.replace(placeholder, str(row[name])) for line in traces[name]])


def tests(session):
    with open(os.path.join(session.source_dir, "tests/scenarios/fetch.json"),
              encoding="utf-8") as file:
        table = json.load(file)
    rows = [with_trace(row, table["traces"]) for row in table["scenarios"]
            if "wine" in row["platforms"]]
    plain = next(row for row in rows if row["name"] == "PlainSuccess")
    return [test for row in rows for test in row_tests(session, row)] + [
        ("wine.HighDpiWindow", lambda: check_high_dpi(session, plain)),
        ("wine.TabOrder", lambda: check_tab_order(session))]
