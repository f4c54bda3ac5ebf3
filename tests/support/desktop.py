"""The real program on a virtual X display (or a Wayland one), driven as a
user would: what the tests that start it share.

    with contextlib.ExitStack() as stack:
        desktop = Desktop(desktop_environment(stack))
        window = desktop.window("Form9")

Needs Xvfb, xdotool, xclip and xprop (tools/packages.txt).
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from processes import (Failure, start, start_announcing, stop, wayland_display,  # noqa: F401
                       x_display)

TEST_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server",
                           "testserver.py")

# Where the main window's controls are, in its client area (Main.dfm).
URL_BOX = (300, 43)
START_BUTTON = (773, 44)
LOG = (400, 300)


def wait_for(what, check, timeout=30, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = check()
        if result:
            return result
        time.sleep(step)
    raise Failure(f"timed out waiting for {what}")


def read_when_there(path):
    """The file's text once it is whole (ends with a line or a JSON object)."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        return text if text.endswith(("\n", "}")) else None
    except OSError:
        return None


def check_and_exit(check, *arguments, prefix="tavrel-test-", folder=None):
    """Calls check(*arguments, work) with a throwaway folder work, which it
    removes after, prints the problems check returns or the failure that
    stopped it, and exits 0 when there were none."""
    work = tempfile.mkdtemp(prefix=prefix, dir=folder)
    try:
        problems = check(*arguments, work)
    except (Failure, subprocess.SubprocessError) as error:
        problems = [str(error)]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print(problem, file=sys.stderr)
    sys.exit(1 if problems else 0)


def closed_port(stack):
    """A port on 127.0.0.1 where connections are refused: bound, never
    listening, and held until stack closes, so nothing else takes it."""
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    stack.callback(probe.close)
    return probe.getsockname()[1]


def session_environment():
    """The caller's environment without its proxy settings and display."""
    return {key: value for key, value in os.environ.items()
            if not key.lower().endswith("_proxy")
            and key not in ("XAUTHORITY", "DISPLAY", "WAYLAND_DISPLAY")}


def desktop_environment(stack):
    """Starts Xvfb; the environment of a session on it."""
    return dict(session_environment(), DISPLAY=stack.enter_context(x_display(1024, 700)))


def wayland_environment(stack):
    """Starts a headless weston; the environment of a Wayland session on it,
    which has no X display."""
    # Weston's headless backend has no seat, which every desktop's compositor
    # has; Qt 6.4's Wayland plugin then crashes as soon as a text box draws
    # its cursor, asking the missing seat for its text input. Qt's input
    # methods off (an unknown one: none), it asks no seat.
    return dict(session_environment(), QT_IM_MODULE="none",
                **stack.enter_context(wayland_display(1024, 700)))


def start_test_server(stack, work, env, *options):
    """Starts the test server (tests/server/testserver.py); its port."""
    port_file = os.path.join(work, "server.port")
    return int(start_announcing(
        stack, [sys.executable, TEST_SERVER, "--port-file", port_file, *options], port_file,
        "the test server", env))


class Desktop:
    def __init__(self, env):
        self.env = env

    def run(self, *arguments, timeout=20):
        return subprocess.run(arguments, env=self.env, check=True, timeout=timeout,
                              capture_output=True, text=True).stdout

    def shown(self, title):
        """The windows titled title that are on screen."""
        found = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
            env=self.env, capture_output=True, text=True)
        return found.stdout.split() if found.returncode == 0 else []

    def window(self, title, timeout=30):
        return wait_for(f"the window \"{title}\"",
                        lambda: (self.shown(title) or [None])[0], timeout=timeout)

    def geometry(self, window):
        """WIDTHxHEIGHT+X+Y of window on the screen."""
        shape = dict(line.split("=") for line in self.run(
            "xdotool", "getwindowgeometry", "--shell", window).split())
        return f"{shape['WIDTH']}x{shape['HEIGHT']}+{shape['X']}+{shape['Y']}"

    def icon_sizes(self, window):
        """The sizes of the icons the window offers the title bar and the task
        switcher: _NET_WM_ICON holds, for each, its width, height and pixels."""
        text = self.run("xprop", "-id", window, "-notype", "-len", "10000000",
                        "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON")
        numbers = [int(n) for n in re.findall(r"\d+", text.partition("=")[2])]
        sizes = set()
        while len(numbers) >= 2:
            width, height = numbers[:2]
            sizes.add((width, height))
            numbers = numbers[2 + width * height:]
        return sizes

    def click(self, window, point):
        self.run("xdotool", "mousemove", "--window", window, str(point[0]),
                 str(point[1]), "click", "1")

    def type(self, text):
        self.run("xdotool", "type", "--delay", "20", "--", text)

    def key(self, *names):
        self.run("xdotool", "key", "--delay", "50", *names)

    def selection(self):
        found = subprocess.run(["xclip", "-o", "-selection", "primary"],
                               env=self.env, capture_output=True, text=True,
                               timeout=10)
        return found.stdout if found.returncode == 0 else ""

    def start_fetch(self, window, url):
        """Types url into the main window's box and clicks Start."""
        self.click(window, URL_BOX)
        self.key("ctrl+a")
        self.type(url)
        self.click(window, START_BUTTON)

    def finished_log(self, window, timeout=60):
        """The main window's log, read by selecting it, once the fetch is over."""
        def log():
            self.click(window, LOG)
            self.key("ctrl+a")
            text = self.selection()
            return text if "InternetCloseHandle(Session)" in text else None
        return wait_for("the fetch to finish", log, timeout=timeout, step=0.5)
