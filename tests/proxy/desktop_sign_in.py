#!/usr/bin/env python3
"""Signs in to a proxy with the real program on an X server, as a user would.

    desktop_sign_in.py --program build/linux/tavrel [--screenshot PNG]

Starts Xvfb, the test server, a squid asking for Basic credentials and the
program with the system's proxy set to that squid. Then, with xdotool: types
a URL, clicks Start, types the user name and password into the sign-in dialog
and presses Enter; reads the log back by selecting it (xclip) and checks its
lines, and that the password is neither in the log nor sent to the server;
checks too that the window and the dialog carry the icon in every size.
With --screenshot, saves the window with the filled-in dialog over it first.
Exits 0 when everything matched.
"""

import argparse
import contextlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from squid_proxy import stop

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "server", "testserver.py")
LAUNCHER = os.path.join(HERE, "squid_proxy.py")

# Where the window's controls are, in its client area (Main.dfm).
URL_BOX = (300, 43)
START_BUTTON = (773, 44)
LOG = (400, 300)

# The sizes of the program's icon, each of which every window carries.
ICON_SIZES = {(size, size) for size in (16, 24, 32, 48, 64, 128, 256)}


class Failure(Exception):
    pass


def wait_for(what, check, timeout=30, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = check()
        if result:
            return result
        time.sleep(step)
    raise Failure(f"timed out waiting for {what}")


def read_when_there(path):
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        return text if text.endswith(("\n", "}")) else None
    except OSError:
        return None


def start(stack, arguments, env=None):
    process = subprocess.Popen(arguments, env=env, stdin=subprocess.DEVNULL)
    stack.callback(stop, process, 15)
    return process


def start_x_server(stack):
    """Xvfb on the first free display from :90 on."""
    for number in range(90, 100):
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        display = f":{number}"
        xvfb = start(stack, ["Xvfb", display, "-screen", "0", "1024x700x24",
                             "-nolisten", "tcp", "-noreset"])
        socket = f"/tmp/.X11-unix/X{number}"
        try:
            wait_for("Xvfb", lambda: xvfb.poll() is not None or os.path.exists(socket),
                     timeout=10)
        except Failure:
            continue
        if xvfb.poll() is None:
            return display
    raise Failure("no free X display from :90 to :99")


class Desktop:
    def __init__(self, env):
        self.env = env

    def run(self, *arguments, timeout=20):
        return subprocess.run(arguments, env=self.env, check=True, timeout=timeout,
                              capture_output=True, text=True).stdout

    def window(self, title):
        def find():
            found = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                env=self.env, capture_output=True, text=True)
            return found.stdout.split()[0] if found.returncode == 0 else None
        return wait_for(f"the window \"{title}\"", find)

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


def expected_log():
    return ["InternetOpen", "InternetOpenURL", "HttpQueryInfo: Status",
            "HTTP_STATUS_PROXY_AUTH_REQ", "InternetCloseHandle(URL)",
            "InternetOpenURL", "HttpQueryInfo: Status",
            "HttpQueryInfo: ContentLength", "InternetReadFile", "Loaded: 100",
            "InternetCloseHandle(URL)", "InternetCloseHandle(Session)"]


def sign_in(program, screenshot, work):
    with contextlib.ExitStack() as stack:
        display = start_x_server(stack)
        env = {key: value for key, value in os.environ.items()
               if not key.lower().endswith("_proxy") and key != "XAUTHORITY"}
        env["DISPLAY"] = display

        port_file = os.path.join(work, "server.port")
        request_log = os.path.join(work, "requests.log")
        start(stack, [sys.executable, SERVER, "--port-file", port_file,
                      "--request-log", request_log], env)
        server_port = int(wait_for("the test server", lambda: read_when_there(port_file)))

        ready_file = os.path.join(work, "squid.json")
        start(stack, [sys.executable, LAUNCHER, "--scheme", "basic",
                      "--dir", os.path.join(work, "squid"),
                      "--ready-file", ready_file], env)
        proxy = json.loads(wait_for("squid", lambda: read_when_there(ready_file)))

        program_env = dict(env, QT_QPA_PLATFORM="xcb",
                           http_proxy=f"http://127.0.0.1:{proxy['port']}",
                           https_proxy=f"http://127.0.0.1:{proxy['port']}",
                           no_proxy="")
        start(stack, [program], program_env)
        desktop = Desktop(env)
        main = desktop.window("Form9")
        # The icon comes a moment after the window's first frame.
        main_icons = wait_for("the window's icon", lambda: desktop.icon_sizes(main))

        url = f"http://127.0.0.1:{server_port}/bytes/100"
        desktop.click(main, URL_BOX)
        desktop.key("ctrl+a")
        desktop.type(url)
        desktop.click(main, START_BUTTON)

        dialog = desktop.window("Proxy sign-in")
        dialog_icons = desktop.icon_sizes(dialog)
        desktop.type(proxy["user"])
        desktop.key("Tab")
        desktop.type(proxy["password"])
        if screenshot:
            time.sleep(0.5)  # let the last key press paint
            desktop.run("import", "-window", "root", "-crop",
                        desktop.geometry(main), "+repage", screenshot)
        desktop.key("Return")
        wait_for("the dialog to close", lambda: not window_shown(desktop, dialog))

        def finished_log():
            desktop.click(main, LOG)
            desktop.key("ctrl+a")
            text = desktop.selection()
            return text if "InternetCloseHandle(Session)" in text else None
        log = wait_for("the fetch to finish", finished_log, timeout=60, step=0.5)

    lines = log.splitlines()
    problems = [f"the {which} carries icons of {sorted(sizes)}, not {sorted(ICON_SIZES)}"
                for which, sizes in (("window", main_icons), ("dialog", dialog_icons))
                if sizes != ICON_SIZES]
    if lines != expected_log():
        problems.append("log lines differ:\n  " + "\n  ".join(lines))
    if proxy["password"] in log:
        problems.append("the password is in the log")
    with open(request_log, encoding="utf-8", errors="replace") as f:
        if proxy["password"] in f.read():
            problems.append("the password reached the server")
    return problems


def window_shown(desktop, window):
    shown = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                            "^Proxy sign-in$"], env=desktop.env,
                           capture_output=True, text=True)
    return window in shown.stdout.split()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    tools = ("Xvfb", "xdotool", "xclip", "xprop", "squid")
    for tool in tools + (("import",) if args.screenshot else ()):
        if not shutil.which(tool, path=os.environ.get("PATH", "") + ":/usr/sbin"):
            sys.exit(f"{tool} is not installed")
    work = tempfile.mkdtemp(prefix="tavrel-desktop-")
    try:
        problems = sign_in(os.path.abspath(args.program), args.screenshot, work)
    except (Failure, subprocess.SubprocessError) as error:
        problems = [str(error)]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print(problem, file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
