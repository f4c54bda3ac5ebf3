#!/usr/bin/python3
"""The window as a screen reader meets it: through AT-SPI.

    dbus-run-session -- tests/forms/screen_reader.py --program build/linux/tavrel

Starts Xvfb, the test server, a proxy that asks for a sign-in and the program
with Qt's AT-SPI bridge on, and reads the accessible tree as Orca would
(python3-pyatspi): the window is a frame of the size its layout gives, the
URL box, the Start button and the log each have their name and role, the log
its description. Then fetches through the same interfaces: the URL set
through EditableText and Start pressed through its action; the sign-in
dialog, its fields and buttons read by name and role, filled in and OK
pressed the same way; and the log's lines read through the Text interface.
Exits 0 when everything matched. Debian's python3, which has pyatspi; run
inside dbus-run-session, which starts the accessibility bus on demand.
wayland_session.py does the same in a Wayland session.
"""

import argparse
import contextlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import pyatspi  # noqa: E402

from desktop import (Failure, check_and_exit, desktop_environment, start,  # noqa: E402
                     start_test_server, wait_for)


PROXY = os.path.join(HERE, "..", "internet", "testproxy.py")
USER, PASSWORD = "reader", "spoken-never"

# title: (role, client size at scale 1); None where any will do. The main
# window's size is its layout's client area.
WINDOWS = {
    "Form9": (pyatspi.ROLE_FRAME, (938, 629)),
    "Proxy sign-in": (pyatspi.ROLE_DIALOG, None),
}
# name: (role, a state it has, description); None where any will do. Both
# boxes are text; the log holds many lines. The label before the URL box
# carries its name too, as a label.
MAIN_WINDOW = {
    "URL": (pyatspi.ROLE_TEXT, pyatspi.STATE_EDITABLE, None),
    "Start": (pyatspi.ROLE_PUSH_BUTTON, None, None),
    "Log": (pyatspi.ROLE_TEXT, pyatspi.STATE_MULTI_LINE,
            "The steps of the last fetch, one a line"),
}
SIGN_IN_DIALOG = {
    "User name:": (pyatspi.ROLE_TEXT, pyatspi.STATE_EDITABLE, None),
    "Password:": (pyatspi.ROLE_PASSWORD_TEXT, pyatspi.STATE_EDITABLE, None),
    "OK": (pyatspi.ROLE_PUSH_BUTTON, None, None),
    "Cancel": (pyatspi.ROLE_PUSH_BUTTON, None, None),
}


def descendants(accessible):
    for child in accessible:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def program_window(pid, title):
    def find():
        for application in pyatspi.Registry.getDesktop(0):
            if application is not None and application.get_process_id() == pid:
                for window in application:
                    if window is not None and window.name == title:
                        return window
        return None
    return wait_for(f"the window {title!r} on the accessibility bus", find)


def check_role(window):
    role = WINDOWS[window.name][0]
    if window.getRole() == role:
        return []
    return [f"{window.name}: the role {window.getRoleName()!r}, expected {str(role)!r}"]


def check_size(window):
    size = WINDOWS[window.name][1]
    extents = window.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    if size is None or (extents.width, extents.height) == size:
        return []
    return [f"{window.name}: {extents.width}x{extents.height}, expected {size[0]}x{size[1]}"]


def check_controls(window, expected):
    """Problems with the window and its controls named in expected, and
    {name: the control} of those that are right."""
    found = {}
    for control in descendants(window):
        if control.name in expected:
            found.setdefault(control.name, []).append(control)
    problems, controls = check_role(window), {}
    for name, (role, state, description) in expected.items():
        named = found.get(name, [])
        of_role = [control for control in named if control.getRole() == role]
        if len(of_role) != 1:
            roles = [control.getRoleName() for control in named]
            problems.append(f"{window.name}: {len(of_role)} controls named {name!r} "
                            f"with the role {str(role)!r}, expected 1 (roles: {roles})")
            continue
        control = controls[name] = of_role[0]
        if state is not None and not control.getState().contains(state):
            states = [pyatspi.stateToString(s) for s in control.getState().getStates()]
            problems.append(f"{name!r} is not {pyatspi.stateToString(state)} "
                            f"(its states: {states})")
        if description is not None and control.description != description:
            problems.append(f"{name!r} is described as {control.description!r}")
    return problems, controls


def press(control):
    action = control.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    if "press" not in names:
        raise Failure(f"{control.name!r} offers the actions {names}, not press")
    action.doAction(names.index("press"))


def text_of(control):
    text = control.queryText()
    return text.getText(0, text.characterCount)


def finished_text(log):
    text = text_of(log)
    return text if "InternetCloseHandle(Session)" in text else None


def start_proxy(stack, work, env):
    """The small test proxy, asking for USER and PASSWORD; its port."""
    port_file = os.path.join(work, "proxy.port")
    start(stack, [sys.executable, PROXY, "--port-file", port_file, "--user", USER,
                  "--password", PASSWORD], env)
    wait_for("the test proxy", lambda: os.path.exists(port_file))
    with open(port_file, encoding="utf-8") as f:
        return int(f.read())


def x11_session(stack):
    """An X display; its environment and the platform plugin Qt is told to
    use there."""
    env = desktop_environment(stack)
    os.environ["DISPLAY"] = env["DISPLAY"]
    return env, "xcb"


def read_as_screen_reader(program, work, session=x11_session):
    """Reads the window and the proxy's sign-in dialog, and signs in and
    fetches through them, as a screen reader's user would, in the session
    that session(stack) makes."""
    with contextlib.ExitStack() as stack:
        env, platform = session(stack)
        port = start_test_server(stack, work, env)
        proxy = f"http://127.0.0.1:{start_proxy(stack, work, env)}"

        process = start(stack, [program], dict(
            env, QT_QPA_PLATFORM=platform, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
            http_proxy=proxy, no_proxy=""))
        window = program_window(process.pid, "Form9")
        problems, main = check_controls(window, MAIN_WINDOW)
        if problems:
            return problems
        main["URL"].queryEditableText().setTextContents(
            f"http://127.0.0.1:{port}/bytes/1024")
        press(main["Start"])

        problems, dialog = check_controls(
            program_window(process.pid, "Proxy sign-in"), SIGN_IN_DIALOG)
        if problems:
            return problems
        dialog["User name:"].queryEditableText().setTextContents(USER)
        dialog["Password:"].queryEditableText().setTextContents(PASSWORD)
        press(dialog["OK"])

        log = wait_for("the fetch's last line through AT-SPI",
                       lambda: finished_text(main["Log"]), timeout=60, step=0.5)
        if "Loaded: 1024" not in log.splitlines():
            problems.append("the log read through AT-SPI has no \"Loaded: 1024\":\n  "
                            + "\n  ".join(log.splitlines()))
        # By now the window has long been on screen, at the size the
        # display gave it.
        return problems + check_size(window)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        sys.exit("no session bus: run this inside dbus-run-session")
    check_and_exit(read_as_screen_reader, os.path.abspath(args.program),
                   prefix="tavrel-a11y-")


if __name__ == "__main__":
    main()
