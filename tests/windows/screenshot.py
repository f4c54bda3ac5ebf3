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
import wine_fetches  # noqa: E402

DESKTOP = "1024x720"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-root", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--output", default=os.path.join(SOURCE_DIR, "docs", "window-wine.png"))
    arguments = parser.parse_args()
    wine_desktop.isolate([os.path.abspath(__file__)] + sys.argv[1:])

    build_dir = os.path.join(arguments.build_root, "win64")
    work_dir = os.path.join(build_dir, "wine-tests")
    os.makedirs(work_dir, exist_ok=True)
    with wine_desktop.x_display() as display, \
            wine_fetches.test_server(SOURCE_DIR, work_dir) as server, \
            wine_desktop.wine(os.path.join(build_dir, "wineprefix"), display) as env:
        program = subprocess.Popen(
            [wine_desktop.WINE, "explorer", f"/desktop=Tavrel,{DESKTOP}",
             os.path.join(build_dir, "Tavrel.exe")], env=env)
        desktop = wine_desktop.xdotool(env, "search", "--sync", "--name", "Wine desktop")
        time.sleep(3)  # until the window is shown and has the focus
        # The focus starts in the URL box; Tab goes on to Start, Space presses it.
        wine_desktop.xdotool(env, "windowfocus", "--sync", desktop)
        wine_desktop.xdotool(env, "key", "ctrl+a", "BackSpace")
        wine_desktop.xdotool(env, "type", "--delay", "5", f"{server}/bytes/100")
        wine_desktop.xdotool(env, "key", "Tab", "space")
        time.sleep(3)
        shot = os.path.join(work_dir, "desktop.png")
        subprocess.run(["import", "-window", desktop, shot], env=env, check=True)
        program.terminate()
    # Only the window: the plain desktop around it goes.
    os.makedirs(os.path.dirname(arguments.output), exist_ok=True)
    subprocess.run(["convert", shot, "-trim", "+repage", "-strip", arguments.output], check=True)
    print(arguments.output)


if __name__ == "__main__":
    main()
