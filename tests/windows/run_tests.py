#!/usr/bin/python3
"""The Windows builds' tests: both programs checked as files, then the
64-bit one used through its window under Wine.

    tests/windows/run_tests.py [--build-root build] [--only PATTERN]

Needs build/win32 and build/win64 built, and the zip made from the first
(tests/windows/test.sh does both), Debian's python3, which has python3-pefile, and the packages of
tools/packages.txt for Wine, the virtual display and squid. Without Wine
(Debian testing has none), the tests under it are skipped, with one line
saying so, and the others run. Runs itself again where the only network is
loopback (tools/loopback-only.sh). Ends with the line "N passed, N failed,
N skipped".
"""

import argparse
import fnmatch
import os
import sys
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import pe_checks  # noqa: E402
import wine_desktop  # noqa: E402
import wine_tests  # noqa: E402
import zip_checks  # noqa: E402


def run(tests):
    counts = {"passed": 0, "failed": 0, "skipped": 0}
    for name, test in tests:
        try:
            test()
        except wine_tests.Skip as reason:
            counts["skipped"] += 1
            print(f"skipped {name}: {reason}", flush=True)
        except AssertionError as error:
            counts["failed"] += 1
            print(f"FAILED {name}: {error}", flush=True)
        except Exception:  # a fault of the harness or the system: report it all
            counts["failed"] += 1
            print(f"FAILED {name}:\n{traceback.format_exc()}", flush=True)
        else:
            counts["passed"] += 1
            print(f"ok {name}", flush=True)
    print(f"{counts['passed']} passed, {counts['failed']} failed, "
          f"{counts['skipped']} skipped")
    return counts["failed"] == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-root", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--only", default="*", help="run the tests whose names match")
    arguments = parser.parse_args()
    wine_desktop.isolate(SOURCE_DIR, [os.path.abspath(__file__)] + sys.argv[1:])

    builds = {name: os.path.join(arguments.build_root, name) for name in ("win32", "win64")}
    for name, build_dir in builds.items():
        if not os.path.exists(os.path.join(build_dir, "Tavrel.exe")):
            sys.exit(f"{build_dir}/Tavrel.exe is missing: "
                     f"cmake --preset {name} && cmake --build --preset {name}")

    with wine_tests.Session(builds["win64"], SOURCE_DIR) as session:
        tests = (pe_checks.tests(builds, SOURCE_DIR)
                 + zip_checks.tests(os.path.join(arguments.build_root, "packages"),
                                    builds["win32"], SOURCE_DIR))
        if os.path.exists(wine_desktop.WINE):
            tests += wine_tests.tests(session)
        else:
            print(f"skipped the tests under Wine: Wine is not installed ({wine_desktop.WINE}"
                  " is missing; tools/packages.txt has wine64 for the releases that have it)",
                  flush=True)
        passed = run([test for test in tests if fnmatch.fnmatch(test[0], arguments.only)])
    sys.exit(0 if passed else 1)


if __name__ == "__main__":
    main()
