#!/usr/bin/python3
"""The window as a screen reader meets it: through AT-SPI.

    dbus-run-session -- tests/forms/screen_reader.py --program build/linux/tavrel

Starts Xvfb, the test server and the program with Qt's AT-SPI bridge on, and
reads the accessible tree as Orca would (python3-pyatspi): the URL box, the
Start button and the log each have their name and role, the log its
description. Then fetches through the same interfaces, the URL set through
EditableText and Start pressed through its action, and reads the log's lines
through the Text interface. Exits 0 when everything matched. Debian's
python3, which has pyatspi; run inside dbus-run-session, which starts the
accessibility bus on demand.
"""

import argparse
import contextlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import pyatspi  # noqa: E402

from desktop import (Desktop, Failure, check_and_exit, desktop_environment,  # noqa: E402
                     start, start_test_server, wait_for)


# name: (role, a state it has, description); None where any will do. Both
# boxes are text; the log holds many lines.
EXPECTED = {
    "URL": (pyatspi.ROLE_TEXT, pyatspi.STATE_EDITABLE, None),
    "Start": (pyatspi.ROLE_PUSH_BUTTON, None, None),
    "Log": (pyatspi.ROLE_TEXT, pyatspi.STATE_MULTI_LINE,
            "The steps of the last fetch, one a line"),
}


def descendants(accessible):
    for child in accessible:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def program_window(pid):
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for application in desktop:
            if application is not None and application.get_process_id() == pid:
                for window in application:
                    if window is not None and window.name == "Form9":
                        return window
        return None
    return wait_for("the program on the accessibility bus", find)


def controls_by_name(window):
    """{name: [(role, control)]} of the window's controls named in EXPECTED."""
    found = {}
    for control in descendants(window):
        if control.name in EXPECTED:
            found.setdefault(control.name, []).append((control.getRole(), control))
    return found


def check_tree(found):
    """Problems with found, and {name: the control} of those that are right.
    The label before the URL box carries its name too, as a label."""
    problems, controls = [], {}
    for name, (role, state, description) in EXPECTED.items():
        named = found.get(name, [])
        of_role = [control for control_role, control in named if control_role == role]
        if len(of_role) != 1:
            roles = [control.getRoleName() for _, control in named]
            problems.append(f"{len(of_role)} controls named {name!r} with the role "
                            f"{str(role)!r}, expected 1 (roles: {roles})")
            continue
        control = controls[name] = of_role[0]
        if state is not None and not control.getState().contains(state):
            problems.append(f"{name!r} is not {pyatspi.stateToString(state)} (its states: {[pyatspi.stateToString(s) for s in control.getState().getStates()]})")
        if description is not None and control.description != description:
            problems.append(f"{name!r} is described as {control.description!r}")
    return problems, controls


def text_of(control):
    text = control.queryText()
    return text.getText(0, text.characterCount)


def fetch_and_read(controls, url):
    controls["URL"].queryEditableText().setTextContents(url)
    action = controls["Start"].queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    if "press" not in names:
        raise Failure(f"Start offers the actions {names}, not press")
    action.doAction(names.index("press"))
    log = controls["Log"]
    return wait_for("the fetch's last line through AT-SPI",
                    lambda: (lambda t: t if "InternetCloseHandle(Session)" in t else None)(
                        text_of(log)), timeout=60, step=0.5)


def read_as_screen_reader(program, work):
    with contextlib.ExitStack() as stack:
        env = desktop_environment(stack)
        os.environ["DISPLAY"] = env["DISPLAY"]
        port = start_test_server(stack, work, env)

        process = start(stack, [program], dict(env, QT_QPA_PLATFORM="xcb",
                                               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"))
        Desktop(env).window("Form9")
        problems, controls = check_tree(controls_by_name(program_window(process.pid)))
        if problems:
            return problems
        lines = fetch_and_read(controls, f"http://127.0.0.1:{port}/bytes/1024").splitlines()
        if "Loaded: 1024" not in lines:
            problems.append("the log read through AT-SPI has no \"Loaded: 1024\":\n  "
                            + "\n  ".join(lines))
        return problems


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
