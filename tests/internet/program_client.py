#!/usr/bin/env python3
"""The real program and its internet client, which it loads as the module
tavrel-internet.so once its window is out, on an X server as a user meets it.

    program_client.py --program build/linux/tavrel --module build/linux/tavrel-internet.so
                      --resolver build/linux/tavrel-proxy-resolver

The program links none of the client's libraries itself, so that they do not
hold its first frame back, and the client does not link libproxy, which only
its proxy resolver runs. Then, for each way a copy of the program and the
module can be laid out in a throwaway folder (installed, the module missing,
another library in its place), starts the program, clicks Start with xdotool
and reads the log back: the client's errors reach the log with their codes
and texts, and a missing or foreign module is an error in the log, every
time Start is clicked, rather than a crash. Exits 0 when everything matched.
"""

import argparse
import contextlib
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from desktop import (Desktop, check_and_exit, closed_port,  # noqa: E402
                     desktop_environment, start, start_test_server, wait_for)

# Loaded by the module, never by the program: each takes time to map and
# relocate before a window could appear.
CLIENT_LIBRARIES = ("libcurl", "libproxy", "libkrb5", "libgssapi_krb5", "libssl",
                    "libcrypto", "libboost_context")
# Any shared library that is not the client: it has no table of operations.
FOREIGN_LIBRARY = "/lib/x86_64-linux-gnu/libz.so.1"


LOADED = ["InternetOpen", "InternetOpenURL", "HttpQueryInfo: Status",
          "HttpQueryInfo: ContentLength", "InternetReadFile", "Loaded: 100",
          "InternetCloseHandle(URL)", "InternetCloseHandle(Session)"]
REFUSED = ["InternetOpen", "InternetOpenURL", "InternetCloseHandle(Session)",
           "System Error.  Code: 12029.",
           "A connection with the server could not be established"]


def unloadable(code, text):
    return ["InternetOpen", "InternetCloseHandle(Session)",
            f"System Error.  Code: {code}.", text]


MISSING = unloadable(126, "The specified module could not be found")
FOREIGN = unloadable(127, "The specified procedure could not be found")

# How the copy is laid out: what goes into lib/tavrel beside its bin folder,
# whether the window loads the module without a click, and each Start's
# expected log, by what it fetches.
LAYOUTS = [
    ("installed", "module", True, [("refused", REFUSED), ("served", LOADED)]),
    ("without its module", None, False, [("served", MISSING), ("served", MISSING)]),
    ("beside another library", FOREIGN_LIBRARY, False, [("served", FOREIGN),
                                                        ("served", FOREIGN)]),
]


def linked_client_libraries(program):
    needed = subprocess.run(["readelf", "-d", program], check=True,
                            capture_output=True, text=True).stdout
    return [name for name in CLIENT_LIBRARIES if f"[{name}." in needed]


def lay_out(program, module, resolver, placed, folder):
    """A copy of the program in folder/bin, with placed (if any) as the
    module in folder/lib/tavrel, and the proxy resolver beside it; the
    copy's path."""
    os.makedirs(os.path.join(folder, "bin"))
    copy = shutil.copy2(program, os.path.join(folder, "bin", "tavrel"))
    if placed:
        os.makedirs(os.path.join(folder, "lib", "tavrel"))
        shutil.copy2(module if placed == "module" else placed,
                     os.path.join(folder, "lib", "tavrel", "tavrel-internet.so"))
        shutil.copy2(resolver, os.path.join(folder, "lib", "tavrel", "tavrel-proxy-resolver"))
    return copy


def module_mapped(process):
    with open(f"/proc/{process.pid}/maps", encoding="utf-8") as maps:
        return "tavrel-internet.so" in maps.read()


def run_layout(program, module, resolver, layout, work):
    name, placed, loads, starts = layout
    copy = lay_out(program, module, resolver, placed,
                   os.path.join(work, name.replace(" ", "-")))
    problems = []
    with contextlib.ExitStack() as stack:
        env = desktop_environment(stack)
        port = start_test_server(stack, work, env)
        urls = {"served": f"http://127.0.0.1:{port}/bytes/100",
                "refused": f"http://127.0.0.1:{closed_port(stack)}/"}
        # The client makes the program not dumpable: only root may read its
        # /proc/PID/maps then, which module_mapped does.
        keep = {} if os.geteuid() == 0 else {"TAVREL_KEEP_DUMPABLE": "1"}
        process = start(stack, [copy], dict(env, QT_QPA_PLATFORM="xcb", **keep))
        desktop = Desktop(env)
        main = desktop.window("Form9")
        if loads:
            # Loaded after the first frame, before anyone clicks.
            wait_for("the module to be loaded", lambda: module_mapped(process))
        for target, expected in starts:
            desktop.start_fetch(main, urls[target])
            lines = desktop.finished_log(main).splitlines()
            if lines != expected:
                problems.append(f"{name}, {target}: the log reads\n  " + "\n  ".join(lines))
        if process.poll() is not None:
            problems.append(f"{name}: the program ended with {process.returncode}")
    return problems


def check(program, module, resolver, work):
    problems = [f"the program links {name} itself"
                for name in linked_client_libraries(program)]
    problems += [f"the client links {name}" for name in linked_client_libraries(module)
                 if name == "libproxy"]
    for layout in LAYOUTS:
        problems += run_layout(program, module, resolver, layout, work)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--resolver", required=True)
    args = parser.parse_args()
    check_and_exit(check, os.path.abspath(args.program), os.path.abspath(args.module),
                   os.path.abspath(args.resolver), prefix="tavrel-client-")


if __name__ == "__main__":
    main()
