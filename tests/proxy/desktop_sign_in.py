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
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from desktop import (ORIGIN_NAME, Desktop, check_and_exit, desktop_environment,  # noqa: E402
                     read_when_there, start, start_test_server, wait_for)

LAUNCHER = os.path.join(HERE, "squid_proxy.py")

# The sizes of the program's icon, each of which every window carries.
ICON_SIZES = {(size, size) for size in (16, 24, 32, 48, 64, 128, 256)}


def expected_log():
    return ["InternetOpen", "InternetOpenURL", "HttpQueryInfo: Status",
            "HTTP_STATUS_PROXY_AUTH_REQ", "InternetCloseHandle(URL)",
            "InternetOpenURL", "HttpQueryInfo: Status",
            "HttpQueryInfo: ContentLength", "InternetReadFile", "Loaded: 100",
            "InternetCloseHandle(URL)", "InternetCloseHandle(Session)"]


def sign_in(program, screenshot, work):
    with contextlib.ExitStack() as stack:
        env = desktop_environment(stack)
        request_log = os.path.join(work, "requests.log")
        server_port = start_test_server(stack, work, env, "--request-log", request_log)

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

        desktop.start_fetch(main, f"http://{ORIGIN_NAME}:{server_port}/bytes/100")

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
        wait_for("the dialog to close",
                 lambda: dialog not in desktop.shown("Proxy sign-in"))
        log = desktop.finished_log(main)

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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    tools = ("Xvfb", "xdotool", "xclip", "xprop", "squid")
    for tool in tools + (("import",) if args.screenshot else ()):
        if not shutil.which(tool, path=os.environ.get("PATH", "") + ":/usr/sbin"):
            sys.exit(f"{tool} is not installed")
    check_and_exit(sign_in, os.path.abspath(args.program), args.screenshot,
                   prefix="tavrel-desktop-")


if __name__ == "__main__":
    main()
