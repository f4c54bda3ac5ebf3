#!/usr/bin/python3
"""Makes docs/window-wine.png: the window under Wine after a fetch from the
test server, in a Wine desktop so that it has its frame and caption.

    tests/windows/screenshot.py [--build-root build] [--output docs/window-wine.png]
"""

import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import wine_desktop  # noqa: E402
import wine_tests  # noqa: E402

DESKTOP = "1024x720"


def fetch_with_keys(env, window, url, timeout=60):
    """Fetches url with the keyboard alone: the focus starts in the URL box,
    Tab goes on to Start and Space presses it; Tab, Ctrl+A, Ctrl+C copy the
    log and Shift+Tab leaves it. Tries again until the log shows the fetch,
    as the first keys may come before the window takes them."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        wine_desktop.clipboard(env, "")
        wine_desktop.xdotool(env, "windowfocus", "--sync", window)
        wine_desktop.xdotool(env, "key", "ctrl+a", "BackSpace")
        wine_desktop.xdotool(env, "type", "--delay", "5", url)
        wine_desktop.xdotool(env, "key", "Tab", "space", "Tab", "ctrl+a", "ctrl+c",
                             "shift+Tab")
        time.sleep(2)
        if "Loaded:" in wine_desktop.clipboard(env):
            return
    raise RuntimeError("the fetch did not show in the log")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-root", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--output", default=os.path.join(SOURCE_DIR, "docs", "window-wine.png"))
    arguments = parser.parse_args()
    wine_desktop.isolate(SOURCE_DIR, [os.path.abspath(__file__)] + sys.argv[1:])

    build_dir = os.path.join(arguments.build_root, "win64")
    work_dir = os.path.join(build_dir, "wine-tests")
    os.makedirs(work_dir, exist_ok=True)
    with wine_desktop.x_display() as display, \
            wine_tests.test_server(SOURCE_DIR, work_dir) as server, \
            wine_desktop.wine(os.path.join(build_dir, "wineprefix"), display) as env:
        program = subprocess.Popen(
            [wine_desktop.WINE, "explorer", f"/desktop=Tavrel,{DESKTOP}",
             os.path.join(build_dir, "Tavrel.exe")], env=env)
        # In a Wine desktop the window, frame included, is an X window too.
        window = wine_desktop.xdotool(env, "search", "--sync", "--onlyvisible", "--name",
                                      f"^{wine_desktop.WINDOW_TITLE}$")
        fetch_with_keys(env, window, f"{server}/bytes/100")
        os.makedirs(os.path.dirname(arguments.output), exist_ok=True)
        subprocess.run(["import", "-window", window, "-strip", arguments.output],
                       env=env, check=True)
        program.terminate()
    print(arguments.output)


if __name__ == "__main__":
    main()
