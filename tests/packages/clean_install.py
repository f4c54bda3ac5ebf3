#!/usr/bin/python3
"""Installs the Debian package into a brand-new Debian of the release it was
built on, as a user would, uses it, and takes it out again.

    tests/packages/clean_install.py --package build/packages/tavrel_1.0.0_amd64.deb
                                    [--cache build/clean-debian]

Unpacks the Debian that tests/packages/prepare-clean-debian.sh made for this
machine's release (a debootstrap, nothing added) into a throwaway folder, and points its apt at the
local repository of what the package pulls in, downloaded there ahead of the
tests: this runs where only loopback exists. Then, in a chroot:
`apt-get install ./tavrel_1.0.0_amd64.deb`; starts tavrel on an Xvfb
outside, sees its window Form9, fetches from the test server outside through
the window and reads "Loaded:" in its log; `apt-get purge tavrel`, after
which no file of the package is left, nor any file naming it, and nothing
new. Exits 0 when all went as it should, 77 (skipped) saying why when not
root, without debootstrap, where a chroot is refused or nothing was prepared.
"""

import argparse
import contextlib
import hashlib
import os
import platform
import shutil
import subprocess
import sys
import tarfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from desktop import (Desktop, Failure, check_and_exit, desktop_environment,  # noqa: E402
                     start, start_test_server)

SKIPPED = 77
REPOSITORY = "/var/local/tavrel-test-repository"
# Where apt, dpkg and the program's user keep what changes as they work: not
# the package's files.
STATE = ("/proc", "/dev", "/tmp", "/root", "/run", "/var/lib/apt", "/var/lib/dpkg",
         "/var/cache", "/var/log", REPOSITORY)


def why_not(cache, package):
    if os.geteuid() != 0:
        return "not root (debootstrap and chroot need root)"
    if not shutil.which("debootstrap", path=os.environ.get("PATH", "") + ":/usr/sbin"):
        return "debootstrap is not installed"
    if subprocess.run(["chroot", "/", "true"], capture_output=True).returncode != 0:
        return "this machine refuses a chroot"
    if not os.path.exists(package):
        return f"there is no {package}: make it with tools/packages.sh"
    if not os.path.exists(repository(cache, package)):
        return (f"no clean Debian ({release()}) prepared in {cache}: "
                f"run tests/packages/prepare-clean-debian.sh {package}")
    return None


def release():
    """This machine's release, which the package is built on: its codename."""
    return platform.freedesktop_os_release()["VERSION_CODENAME"]


def repository(cache, package):
    """The repository prepare-clean-debian.sh made for the package's relations."""
    fields = subprocess.run(["dpkg-deb", "-f", package, "Depends", "Pre-Depends",
                             "Recommends"], check=True, capture_output=True).stdout
    return os.path.join(cache, "repo-" + hashlib.sha256(fields).hexdigest()[:16])


class Chroot:
    def __init__(self, root):
        self.root = root

    def command(self, *arguments, cwd="/"):
        """The command run in the chroot, with a /proc of its own that goes
        when it ends."""
        script = ('mount -t proc proc "$0/proc" && cd "$0" && exec chroot "$0" '
                  f'sh -c \'cd {cwd} && exec "$@"\' sh "$@"')
        return ["unshare", "--mount", "--propagation", "private",
                "sh", "-c", script, self.root, *arguments]

    def run(self, *arguments, cwd="/"):
        done = subprocess.run(self.command(*arguments, cwd=cwd), capture_output=True,
                              text=True, timeout=600, env=chroot_env())
        if done.returncode != 0:
            raise Failure(f"{' '.join(arguments)} failed ({done.returncode}):\n"
                          f"{done.stdout[-3000:]}{done.stderr[-3000:]}")
        return done.stdout

    def files(self):
        """Every path in the chroot outside the places that hold state."""
        found = set()
        for folder, folders, names in os.walk(self.root):
            inside = "/" + os.path.relpath(folder, self.root).lstrip(".")
            inside = inside.rstrip("/") or "/"
            folders[:] = [name for name in folders
                          if os.path.join(inside, name) not in STATE]
            found.update(os.path.join(inside, name) for name in folders + names)
        return found


def chroot_env():
    return {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/root", "LANG": "C.UTF-8",
            "DEBIAN_FRONTEND": "noninteractive"}


def unpack(cache, package, root):
    with tarfile.open(os.path.join(cache, f"{release()}.tar")) as tar:
        # A whole Debian, made here (tools/minimal-debian.sh): its links to
        # absolute paths and its set-user-ID programs are what it is made of,
        # which Python's default filter (from 3.14) refuses or strips. Debian
        # 12's Python (3.11.2) has no filters, and takes it all as it is.
        trusted = {"filter": "fully_trusted"} if hasattr(tarfile, "fully_trusted_filter") else {}
        tar.extractall(root, numeric_owner=True, **trusted)
    shutil.copytree(repository(cache, package), root + REPOSITORY)
    for name in os.listdir(root + "/etc/apt/sources.list.d"):
        os.remove(os.path.join(root + "/etc/apt/sources.list.d", name))
    with open(root + "/etc/apt/sources.list", "w", encoding="utf-8") as f:
        f.write(f"deb [trusted=yes] file:{REPOSITORY} ./\n")
    shutil.copy(package, root + "/tmp/")


def use_program(chroot, work):
    """Starts tavrel in the chroot and fetches 1024 bytes through its window;
    returns the log."""
    with contextlib.ExitStack() as stack:
        env = desktop_environment(stack)
        display = env["DISPLAY"]
        port = start_test_server(stack, work, env)
        # The X server's socket is an abstract one, which the chroot shares
        # with the machine: both are in the same network namespace.
        start(stack, chroot.command("env", f"DISPLAY={display}", "tavrel"),
              dict(chroot_env(), DISPLAY=display))
        desktop = Desktop(env)
        window = desktop.window("Form9", timeout=60)
        desktop.start_fetch(window, f"http://127.0.0.1:{port}/bytes/1024")
        return desktop.finished_log(window)


def install_use_purge(package, cache, work):
    root = os.path.join(work, "root")
    unpack(cache, package, root)
    chroot = Chroot(root)
    problems = []
    chroot.run("apt-get", "update", "-q")
    name = os.path.basename(package)
    said = chroot.run("apt-get", "install", "-y", "-q", f"./{name}", cwd="/tmp")
    print(next((line for line in said.splitlines() if "newly installed" in line), said))
    owned = [path for path in chroot.run("dpkg", "-L", "tavrel").splitlines()
             if path.startswith("/")]
    installed = chroot.files()

    log = use_program(chroot, work)
    if not any(line.startswith("Loaded: 1024") for line in log.splitlines()):
        problems.append("the installed program's log has no \"Loaded: 1024\":\n  "
                        + "\n  ".join(log.splitlines()))

    chroot.run("apt-get", "purge", "-y", "-q", "tavrel")
    remaining = chroot.files()
    shared = set(chroot.run("sh", "-c", "cat /var/lib/dpkg/info/*.list").splitlines())
    left = sorted(path for path in owned if path in remaining and path not in shared)
    if left:
        problems.append("the package's files left after purge: " + ", ".join(left))
    naming = sorted(path for path in remaining if "tavrel" in path.lower())
    if naming:
        problems.append("files naming tavrel left after purge: " + ", ".join(naming))
    new = sorted(remaining - installed)
    print(f"after the purge: {len(owned) - len(left)} of the package's {len(owned)} "
          f"paths gone or shared with other packages")
    if new:
        problems.append("files the purge made: " + ", ".join(new))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", required=True)
    parser.add_argument("--cache", default=os.path.join(SOURCE_DIR, "build", "clean-debian"))
    args = parser.parse_args()
    package, cache = os.path.abspath(args.package), os.path.abspath(args.cache)
    reason = why_not(cache, package)
    if reason:
        print(f"skipped: {reason}")
        sys.exit(SKIPPED)
    check_and_exit(install_use_purge, package, cache, prefix="test-", folder=cache)


if __name__ == "__main__":
    main()
