#!/usr/bin/python3
"""The Debian package as a packager would check it.

    tests/packages/deb_checks.py --package build/packages/tavrel_1.0.0_amd64.deb
                                 --version 1.0.0 --program-id org.tavrel.Tavrel

Its name and control fields (Depends computed, Qt's Wayland plugin
recommended, and libproxy 0.4's plugins where it is built with that
libproxy, section net, both descriptions), its files (the stripped program, its internet client module
and proxy resolver, desktop entry, icons, AppStream metainfo, manual page,
copyright with the licence, changelog), and lintian: no error and no
warning. What else lintian says is printed. Exits 77 (skipped) when there is
no package: tools/packages.sh makes it.
"""

import argparse
import os
import subprocess
import sys
import tempfile

SKIPPED = 77
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
# The internet client, which the program loads once its window is out, and
# its proxy resolver.
MODULE = "/usr/lib/tavrel/tavrel-internet.so"
RESOLVER = "/usr/lib/tavrel/tavrel-proxy-resolver"
# What libproxy 0.4 reads GNOME's and KDE's manual proxy settings with; 0.5
# has it built in.
LIBPROXY_04_PLUGINS = ["libproxy1-plugin-gsettings", "libproxy1-plugin-kconfig"]
# Qt's Wayland platform plugin, on every release.
WAYLAND_PLUGIN = "qt6-wayland"
# Libraries the program, its module and resolver link: dpkg-shlibdeps names
# their packages. Debian 13 renamed many of them for its 64-bit time_t, with
# "t64" at the end (libcurl4t64, libqt6core6t64).
LINKED = ("libc6", "libstdc++6", "libqt6widgets6", "libqt6gui6", "libqt6core6",
          "libcurl4", "libproxy1v5", "libduktape207", "libseccomp2")
# Loaded by libgssapi, not linked: NTLM's messages where libcurl has no NTLM.
LOADED = ("gss-ntlmssp",)


def output(*arguments):
    return subprocess.run(arguments, check=True, capture_output=True, text=True).stdout


def names(relations):
    return [relation.split()[0] for relation in relations.split(",") if relation.strip()]


def expected_recommends():
    """The plugins of libproxy 0.4 where the package is built with it (it is
    built on this machine), and Qt's Wayland plugin."""
    libproxy = output("pkg-config", "--modversion", "libproxy-1.0").strip()
    major_minor = tuple(int(part) for part in libproxy.split(".")[:2])
    return (LIBPROXY_04_PLUGINS if major_minor < (0, 5) else []) + [WAYLAND_PLUGIN]


def check_control(package, version):
    problems = []
    fields = {name: output("dpkg-deb", "-f", package, name).strip() for name in (
        "Package", "Version", "Architecture", "Section", "Priority", "Depends",
        "Recommends", "Description", "Maintainer")}
    expected = {"Package": "tavrel", "Version": version, "Architecture": "amd64",
                "Section": "net", "Priority": "optional"}
    problems += [f"{name}: {fields[name]!r}, expected {value!r}"
                 for name, value in expected.items() if fields[name] != value]
    depends = names(fields["Depends"])
    missing = [name for name in LINKED + LOADED if name not in depends and name + "t64" not in depends]
    if missing:
        problems.append(f"Depends {fields['Depends']!r} lacks {missing}")
    recommends = expected_recommends()
    if names(fields["Recommends"]) != recommends:
        problems.append(f"Recommends {fields['Recommends']!r}, expected {recommends}")
    summary, _, long_description = fields["Description"].partition("\n")
    if not summary or len(long_description.split()) < 30:
        problems.append(f"Description lacks a summary or a long description: "
                        f"{fields['Description']!r}")
    return problems


def check_files(package, program_id):
    problems = []
    listed = {line.split()[-1].removeprefix(".") for line in
              output("dpkg-deb", "-c", package).splitlines()}
    expected = {"/usr/bin/tavrel", MODULE, RESOLVER, "/usr/share/applications/tavrel.desktop",
                f"/usr/share/metainfo/{program_id}.metainfo.xml",
                "/usr/share/man/man1/tavrel.1.gz", "/usr/share/doc/tavrel/copyright",
                "/usr/share/doc/tavrel/changelog.gz",
                "/usr/share/icons/hicolor/scalable/apps/tavrel.svg"}
    expected |= {f"/usr/share/icons/hicolor/{size}x{size}/apps/tavrel.png"
                 for size in ICON_SIZES}
    if expected - listed:
        problems.append(f"missing files: {sorted(expected - listed)}")
    with tempfile.TemporaryDirectory() as unpacked:
        subprocess.run(["dpkg-deb", "-x", package, unpacked], check=True)
        for binary in ("/usr/bin/tavrel", MODULE, RESOLVER):
            if binary not in listed:
                continue
            sections = output("readelf", "-SW", unpacked + binary)
            if ".symtab" in sections or ".debug_" in sections:
                problems.append(f"{binary} is not stripped")
        with open(unpacked + "/usr/share/doc/tavrel/copyright", encoding="utf-8") as f:
            copyright_text = f.read()
    for words in ("Copyright: 2026 The Tavrel authors", "License: Expat",
                  "Permission is hereby granted, free of charge"):
        if words not in copyright_text:
            problems.append(f"the copyright file lacks {words!r}")
    return problems


def check_lintian(package):
    found = subprocess.run(["lintian", "--tag-display-limit", "0", package],
                           capture_output=True, text=True)
    lines = (found.stdout + found.stderr).splitlines()
    for line in lines:
        print(line)
    return [f"lintian: {line}" for line in lines if line.startswith(("E:", "W:"))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--program-id", required=True)
    args = parser.parse_args()
    if not os.path.exists(args.package):
        print(f"skipped: there is no {args.package}: make it with tools/packages.sh")
        sys.exit(SKIPPED)
    expected_name = f"tavrel_{args.version}_amd64.deb"
    problems = [] if os.path.basename(args.package) == expected_name else [
        f"the package is named {os.path.basename(args.package)}, not {expected_name}"]
    problems += check_control(args.package, args.version)
    problems += check_files(args.package, args.program_id)
    problems += check_lintian(args.package)
    for problem in problems:
        print(problem, file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
