#!/usr/bin/python3
"""The real window in a Wayland session that has no X display, as GNOME and
KDE run them: on a headless weston of its own.

    dbus-run-session -- tests/forms/wayland_session.py --program build/linux/tavrel
                        --qt-platforms /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms

With Qt's Wayland platform plugin (QT_QPA_PLATFORM=wayland), the window is
met and driven through AT-SPI as screen_reader.py does it on X: a frame of
its layout's client size, a fetch through a proxy that asks for a sign-in,
the sign-in dialog answered, the log read back. (xdotool and xclip reach no
other program's window on Wayland; AT-SPI does.) Without the plugin, Qt
left to choose its platform, the program ends with 1 and one line on
standard error naming the package to install, where Qt would abort: the
plugins' folder (--qt-platforms) is replaced, in a mount namespace of the
program's own, by a copy without Wayland's. Exits 0 when everything
matched; run inside dbus-run-session, as screen_reader.py is.
"""

import argparse
import contextlib
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from desktop import check_and_exit, wayland_environment  # noqa: E402
from screen_reader import read_as_screen_reader  # noqa: E402

WITHOUT_PLUGIN = ("Tavrel needs Qt's Wayland platform plugin in this Wayland session, which "
                  "has no X display: install the package qt6-wayland (sudo apt-get install "
                  "qt6-wayland).")


def platforms_without_wayland(platforms, work):
    """A copy of Qt's platform plugins' folder without the Wayland ones."""
    copy = os.path.join(work, "platforms")
    os.makedirs(copy)
    for name in os.listdir(platforms):
        if "wayland" not in name:
            shutil.copy2(os.path.join(platforms, name), copy)
    return copy


def start_without_wayland_plugin(program, platforms, env, work):
    # Mounting needs root: the machine's, or that of a user namespace.
    user_namespace = [] if os.geteuid() == 0 else ["--map-root-user"]
    command = ["unshare", *user_namespace, "--mount", "--propagation", "private", "sh", "-c",
               'mount --bind "$0" "$1" && exec "$2"',
               platforms_without_wayland(platforms, work), platforms, program]
    session = {key: value for key, value in env.items() if key != "QT_QPA_PLATFORM"}
    ended = subprocess.run(command, env=session, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=60)
    if ended.returncode == 1 and ended.stderr.splitlines() == [WITHOUT_PLUGIN]:
        return []
    return [f"without Qt's Wayland plugin the program ended with {ended.returncode}, "
            f"saying:\n{ended.stderr}"]


def check(program, platforms, work):
    with contextlib.ExitStack() as stack:
        env = wayland_environment(stack)
        problems = start_without_wayland_plugin(program, platforms, env, work)
        return problems + read_as_screen_reader(program, work,
                                                session=lambda _: (env, "wayland"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--qt-platforms", required=True,
                        help="the folder of Qt's platform plugins")
    args = parser.parse_args()
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        sys.exit("no session bus: run this inside dbus-run-session")
    check_and_exit(check, os.path.abspath(args.program), args.qt_platforms,
                   prefix="tavrel-wayland-")


if __name__ == "__main__":
    main()
