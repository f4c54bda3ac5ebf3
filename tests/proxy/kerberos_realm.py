#!/usr/bin/env python3
"""Runs an MIT Kerberos realm of the tests' own on 127.0.0.1.

    kerberos_realm.py --dir D --ready-file F

Makes D afresh: a KDC configuration and database for two realms,
TAVREL.TEST and OTHER.TEST (which trust each other not at all), a client
configuration that looks nothing up in DNS, the principals HTTP/localhost
(its keys in D/http.keytab, for the proxy) and tavrel-tester in both realms
(made-up password; its keys also in D/tester.keytab and D/other.keytab, so
that a test can get a ticket with kinit -k). Starts krb5kdc on a free port
and, once it answers, writes F: a JSON object with the paths, the realms, the
user and the password (also kept as D/realm.json, the description
squid_proxy.py --realm reads). Stops the KDC on SIGTERM or SIGINT, or when its parent
goes away.
"""

import argparse
import json
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import time

# squid's launcher, beside this one.
from squid_proxy import free_port, write_private

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from processes import stop  # noqa: E402

REALM = "TAVREL.TEST"
OTHER_REALM = "OTHER.TEST"
USER = "tavrel-tester"
# Its tickets run out after a few seconds.
BRIEF_USER = "tavrel-brief"
BRIEF_LIFE_SECONDS = 3
SERVICE = "HTTP/localhost"


def realm_entry(directory, realm):
    name = realm.split(".")[0].lower()
    return "\n".join([
        f"  {realm} = {{",
        f"    database_name = {directory}/{name}.db",
        f"    key_stash_file = {directory}/{name}.stash",
        f"    acl_file = {directory}/kadm5.acl",
        "    max_life = 1h",
        "  }",
    ])


def write_configuration(directory, port):
    kdc_conf = os.path.join(directory, "kdc.conf")
    write_private(kdc_conf, "\n".join([
        "[kdcdefaults]",
        f"  kdc_listen = 127.0.0.1:{port}",
        f"  kdc_tcp_listen = 127.0.0.1:{port}",
        "[realms]",
        realm_entry(directory, REALM),
        realm_entry(directory, OTHER_REALM),
        "[logging]",
        f"  kdc = FILE:{directory}/kdc.log",
        "",
    ]))
    krb5_conf = os.path.join(directory, "krb5.conf")
    # Readable by squid's own user, whose helper reads it.
    with open(krb5_conf, "w", encoding="utf-8") as out:
        out.write("\n".join([
            "[libdefaults]",
            f"  default_realm = {REALM}",
            "  dns_lookup_kdc = false",
            "  dns_lookup_realm = false",
            "  dns_canonicalize_hostname = false",
            "  rdns = false",
            # Never the user's own cache, should a test forget to name one.
            f"  default_ccache_name = FILE:{directory}/no-default-cache",
            "[realms]",
            f"  {REALM} = {{",
            f"    kdc = 127.0.0.1:{port}",
            "  }",
            f"  {OTHER_REALM} = {{",
            f"    kdc = 127.0.0.1:{port}",
            "  }",
            "[domain_realm]",
            f"  localhost = {REALM}",
            "",
        ]))
    return krb5_conf, kdc_conf


def run_quietly(command, environment, commands=None):
    result = subprocess.run(command, env=environment, input=commands,
                            capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed:\n{result.stdout}{result.stderr}")


def make_realms(directory, environment, password):
    write_private(os.path.join(directory, "kadm5.acl"), "")
    for realm in (REALM, OTHER_REALM):
        run_quietly(["kdb5_util", "-r", realm, "create", "-s",
                     "-P", secrets.token_urlsafe(16)], environment)
    # kadmin.local reads its commands from its input, so the password shows
    # in no process list.
    run_quietly(["kadmin.local", "-r", REALM], environment, "\n".join([
        f"addprinc -pw {password} {USER}",
        f'addprinc -pw {password} -maxlife "{BRIEF_LIFE_SECONDS} seconds" {BRIEF_USER}',
        f"addprinc -randkey {SERVICE}",
        f"ktadd -k {directory}/http.keytab {SERVICE}",
        f"ktadd -norandkey -k {directory}/tester.keytab {USER}",
        "",
    ]))
    run_quietly(["kadmin.local", "-r", OTHER_REALM], environment, "\n".join([
        f"addprinc -pw {password} {USER}",
        f"ktadd -norandkey -k {directory}/other.keytab {USER}@{OTHER_REALM}",
        "",
    ]))


def answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def start(directory, password):
    """Makes the realms and starts the KDC; another port if the one picked
    was taken."""
    for _ in range(5):
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        port = free_port()
        krb5_conf, kdc_conf = write_configuration(directory, port)
        # The realm's programs live in sbin, which a user's PATH may lack.
        environment = dict(os.environ, KRB5_CONFIG=krb5_conf, KRB5_KDC_PROFILE=kdc_conf,
                           PATH=os.environ.get("PATH", "/usr/bin") + ":/usr/sbin:/sbin")
        make_realms(directory, environment, password)
        with open(os.path.join(directory, "krb5kdc.err"), "wb") as errors:
            kdc = subprocess.Popen(["krb5kdc", "-n", "-r", REALM, "-r", OTHER_REALM,
                                    "-P", os.path.join(directory, "krb5kdc.pid")],
                                   env=environment, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=errors)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and kdc.poll() is None:
            if answers(port):
                return kdc, krb5_conf
            time.sleep(0.05)
        if kdc.poll() is None:
            kdc.kill()
        kdc.wait()
        with open(os.path.join(directory, "krb5kdc.err"), encoding="utf-8",
                  errors="replace") as f:
            log = f.read()
        if "in use" not in log:
            sys.exit(f"krb5kdc did not start:\n{log}")
    sys.exit("krb5kdc found no free port")


def publish(args, krb5_conf, password):
    ready = {
        "krb5_config": krb5_conf,
        "kdc_profile": os.path.join(args.dir, "kdc.conf"),
        "service_keytab": os.path.join(args.dir, "http.keytab"),
        "service": f"{SERVICE}@{REALM}",
        "realm": REALM,
        "other_realm": OTHER_REALM,
        "user": USER,
        "brief_user": BRIEF_USER,
        "brief_life_seconds": BRIEF_LIFE_SECONDS,
        "password": password,
        "user_keytab": os.path.join(args.dir, "tester.keytab"),
        "other_user_keytab": os.path.join(args.dir, "other.keytab"),
    }
    # Kept for squid_proxy.py --realm for as long as the realm runs.
    ready["description"] = os.path.join(args.dir, "realm.json")
    write_private(ready["description"], json.dumps(ready))
    partial = args.ready_file + ".part"
    write_private(partial, json.dumps(ready))
    os.replace(partial, args.ready_file)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--ready-file", required=True)
    args = parser.parse_args()
    args.dir = os.path.abspath(args.dir)

    told_to_stop = []
    signal.signal(signal.SIGTERM, lambda *_: told_to_stop.append(True))
    signal.signal(signal.SIGINT, lambda *_: told_to_stop.append(True))
    parent = os.getppid()

    password = secrets.token_urlsafe(12)
    kdc, krb5_conf = start(args.dir, password)
    try:
        publish(args, krb5_conf, password)
        while not told_to_stop and kdc.poll() is None and os.getppid() == parent:
            time.sleep(0.2)
    finally:
        stop(kdc, timeout=5)
        shutil.rmtree(args.dir, ignore_errors=True)
    if not told_to_stop and os.getppid() == parent:
        sys.exit("krb5kdc stopped by itself")


if __name__ == "__main__":
    main()
