#!/usr/bin/env python3
"""Runs one squid on 127.0.0.1 that asks for a sign-in with one scheme, or
for none.

    squid_proxy.py --scheme basic|digest|ntlm|negotiate|negotiate-basic|none
                   --dir D --ready-file F [--tls-port P] [--realm R] [--port Q]

Makes D afresh (configuration, password file, logs), makes up a user and a
password, starts squid on a free port and, once it accepts connections,
writes F: a JSON object with port, user, password, realm and the access log's
path. Run as root, squid works as its own user; when that user cannot reach
D (a checkout under /root, say), the files go in a private folder in the
system's temporary folder instead, removed when squid stops. Each squid has
a service name of its own, and so shared-memory segments of its own, so
that any number run at once. Stops squid on SIGTERM or SIGINT, or when its
parent goes away.
CONNECT is allowed to port P only. Negotiate takes the service keys, the user
and the password of the Kerberos realm that kerberos_realm.py describes in R;
negotiate-basic offers Basic beside it, for the same user and password.
With --port, squid listens on Q (where another stopped, say) and on no
other.
"""

import argparse
import glob
import hashlib
import json
import os
import pwd
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
HELPERS = "/usr/lib/squid"
# Samba's (package winbind)
NTLM_AUTH = shutil.which("ntlm_auth") or "/usr/bin/ntlm_auth"
# The system's, which squid's user may run, unlike one under a user's home.
HELPER_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
REALM = "Tavrel test proxy"
USER = "tavrel-tester"
# Squid drops root to this user; its helpers then read the password files.
SQUID_USER = "proxy"


def service_name():
    """A name of this squid's own. squid names its shared-memory segments
    after it (/dev/shm/NAME-cf__metadata.shm, ...), so that squids under the
    same name, started at once by tests in parallel, would collide."""
    return "tavrel" + secrets.token_hex(8)


def end_squid(squid, name):
    """Kills squid and its helpers, and removes the shared memory it leaves
    behind when killed. It keeps nothing worth a clean shutdown, which would
    take it seconds even when told to wait for nobody."""
    try:
        os.killpg(squid.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    squid.wait()
    for segment in glob.glob(f"/dev/shm/{name}-*"):
        try:
            os.unlink(segment)
        except FileNotFoundError:
            pass


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def write_private(path, text):
    with open(path, "w", encoding="utf-8") as out:
        os.fchmod(out.fileno(), 0o600)
        out.write(text)


def basic_auth(run_dir, user, password, _realm=None):
    users = os.path.join(run_dir, "passwd")
    # htpasswd reads the password from standard input, so it shows in no
    # process list.
    subprocess.run(["htpasswd", "-c", "-i", "-m", users, user],
                   input=password.encode(), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.chmod(users, 0o600)
    return "\n".join([
        f"auth_param basic program {HELPERS}/basic_ncsa_auth {users}",
        "auth_param basic children 2",
        f"auth_param basic realm {REALM}",
        "auth_param basic credentialsttl 1 second",
    ])


def digest_auth(run_dir, user, password, _realm=None):
    users = os.path.join(run_dir, "digest_passwd")
    ha1 = hashlib.md5(f"{user}:{REALM}:{password}".encode()).hexdigest()
    write_private(users, f"{user}:{REALM}:{ha1}\n")
    return "\n".join([
        f"auth_param digest program {HELPERS}/digest_file_auth -c {users}",
        "auth_param digest children 2",
        f"auth_param digest realm {REALM}",
    ])


def ntlm_auth(run_dir, _user, password, _realm=None):
    # Samba's helper checks the answer against the one password, for any
    # user and domain the client names, without a domain controller, with
    # every folder Samba keeps things in under run_dir; ntlmv2_only.py in
    # front of it refuses NTLMv1 answers, which it would take.
    samba = os.path.join(run_dir, "samba")
    os.makedirs(samba)
    # Where squid's user can read it.
    only_v2 = shutil.copy(os.path.join(HERE, "ntlmv2_only.py"), run_dir)
    config = os.path.join(run_dir, "smb.conf")
    write_private(config, "\n".join([
        "[global]",
        "workgroup = TAVREL",
        f"lock directory = {samba}",
        f"state directory = {samba}",
        f"cache directory = {samba}",
        f"private dir = {samba}",
        f"pid directory = {samba}",
        f"ncalrpc dir = {samba}",
        f"log file = {samba}/log",
        "",
    ]))
    return "\n".join([
        f"auth_param ntlm program {HELPER_PYTHON} {only_v2}"
        f" {NTLM_AUTH} --helper-protocol=squid-2.5-ntlmssp"
        f" --configfile={config} --password={password}",
        "auth_param ntlm children 2",
        "auth_param ntlm keep_alive on",
    ])


def negotiate_auth(run_dir, _user, _password, realm):
    # The helper runs as squid's user, which may not reach the realm's
    # folder: it gets copies of its keys and of the realm's configuration.
    keytab = os.path.join(run_dir, "http.keytab")
    shutil.copyfile(realm["service_keytab"], keytab)
    os.chmod(keytab, 0o600)
    shutil.copyfile(realm["krb5_config"], os.path.join(run_dir, "krb5.conf"))
    return "\n".join([
        f"auth_param negotiate program {HELPERS}/negotiate_kerberos_auth"
        f" -k {keytab} -s {realm['service']} -t none",
        "auth_param negotiate children 2",
        "auth_param negotiate keep_alive on",
    ])


def negotiate_basic_auth(run_dir, user, password, realm):
    # squid offers the schemes in the order they are configured.
    return negotiate_auth(run_dir, user, password, realm) + "\n" + basic_auth(
        run_dir, user, password)


def no_auth(_run_dir, _user, _password, _realm=None):
    return ""


SCHEMES = {"basic": basic_auth, "digest": digest_auth, "ntlm": ntlm_auth,
           "negotiate": negotiate_auth, "negotiate-basic": negotiate_basic_auth,
           "none": no_auth}


def negotiates(scheme):
    return scheme.startswith("negotiate")


def reachable(path, account):
    """Whether account may pass through every folder down to path."""
    path = os.path.abspath(path)
    while True:
        status = os.stat(path)
        if status.st_uid == account.pw_uid:
            allowed = status.st_mode & 0o100
        elif status.st_gid == account.pw_gid:
            allowed = status.st_mode & 0o010
        else:
            allowed = status.st_mode & 0o001
        if not allowed:
            return False
        parent = os.path.dirname(path)
        if parent == path:
            return True
        path = parent


def squid_directory(requested):
    """The folder for squid's files, and whether it is a temporary one: the
    one asked for, unless squid's own user could not reach it."""
    if os.geteuid() != 0:
        return requested, False
    account = pwd.getpwnam(SQUID_USER)
    parent = os.path.dirname(requested)
    os.makedirs(parent, exist_ok=True)
    if reachable(parent, account):
        return requested, False
    temporary = tempfile.mkdtemp(prefix="tavrel-squid-")
    if not reachable(os.path.dirname(temporary), account):
        sys.exit(f"squid's user {SQUID_USER} can reach neither {parent} nor {temporary}")
    return temporary, True


def configure(args, port, user, password):
    shutil.rmtree(args.dir, ignore_errors=True)
    os.makedirs(args.dir)
    with open(os.path.join(args.dir, "hosts"), "w", encoding="ascii") as out:
        out.write("127.0.0.1 localhost\n")
    auth = SCHEMES[args.scheme](args.dir, user, password, args.realm)
    as_root = os.geteuid() == 0
    values = {
        "PORT": str(port),
        "DIR": args.dir,
        "TLS_PORT": str(args.tls_port),
        "AUTH": auth,
        "ACCESS": ("http_access allow all" if args.scheme == "none" else
                   "acl signed_in proxy_auth REQUIRED\nhttp_access allow signed_in"),
        "EFFECTIVE_USER": f"cache_effective_user {SQUID_USER}" if as_root else "",
    }
    with open(os.path.join(HERE, "squid.conf.in"), encoding="utf-8") as f:
        text = f.read()
    for name, value in values.items():
        text = text.replace(f"@{name}@", value)
    conf = os.path.join(args.dir, "squid.conf")
    with open(conf, "w", encoding="utf-8") as out:
        out.write(text)
    if as_root:
        account = pwd.getpwnam(SQUID_USER)
        for folder, names, files in os.walk(args.dir):
            for name in [folder] + [os.path.join(folder, n) for n in names + files]:
                os.chown(name, account.pw_uid, account.pw_gid)
    return conf


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def tail(path, lines=30):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError as error:
        return str(error)


def start(args, user, password):
    """Starts squid; retries with another port if the one picked was taken."""
    for _ in range(5):
        port = args.port or free_port()
        conf = configure(args, port, user, password)
        # squid's helpers take their Kerberos configuration from squid.
        environment = dict(os.environ, KRB5_CONFIG=os.path.join(args.dir, "krb5.conf"),
                           KRB5RCACHETYPE="none")
        name = service_name()
        with open(os.path.join(args.dir, "squid.err"), "wb") as errors:
            # A group of its own, with its helpers, so that it can be ended
            # at once (end_squid).
            squid = subprocess.Popen(["squid", "-N", "-n", name, "-f", conf], env=environment,
                                     stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=errors,
                                     start_new_session=True)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and squid.poll() is None:
            if accepts(port):
                return squid, name, port
            time.sleep(0.1)
        end_squid(squid, name)
        log = tail(os.path.join(args.dir, "squid.err")) + tail(
            os.path.join(args.dir, "cache.log"))
        if "Address already in use" not in log:
            sys.exit(f"squid did not start:\n{log}")
    sys.exit("squid found no free port")


def publish(args, port, user, password):
    ready = {
        "port": port,
        "user": user,
        "password": password,
        # NTLM and Negotiate name no realm.
        "realm": REALM if args.scheme in ("basic", "digest", "negotiate-basic") else "",
        "access_log": os.path.join(args.dir, "access.log"),
        "basic_sign_in_log": os.path.join(args.dir, "basic-sign-ins.log"),
        "cache_log": os.path.join(args.dir, "cache.log"),
    }
    partial = args.ready_file + ".part"
    write_private(partial, json.dumps(ready))
    os.replace(partial, args.ready_file)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scheme", choices=sorted(SCHEMES), required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--ready-file", required=True)
    parser.add_argument("--tls-port", type=int, default=443)
    parser.add_argument("--realm")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    if negotiates(args.scheme) != bool(args.realm):
        parser.error("--realm goes with the negotiate schemes, and only with them")
    if args.realm:
        with open(args.realm, encoding="utf-8") as f:
            args.realm = json.load(f)
    args.dir, temporary = squid_directory(os.path.abspath(args.dir))

    told_to_stop = []
    signal.signal(signal.SIGTERM, lambda *_: told_to_stop.append(True))
    signal.signal(signal.SIGINT, lambda *_: told_to_stop.append(True))
    parent = os.getppid()

    try:
        if args.realm:
            user, password = args.realm["user"], args.realm["password"]
        else:
            user, password = USER, secrets.token_urlsafe(12)
        squid, name, port = start(args, user, password)
        try:
            publish(args, port, user, password)
            while not told_to_stop and squid.poll() is None and os.getppid() == parent:
                time.sleep(0.2)
        finally:
            end_squid(squid, name)
        if not told_to_stop and os.getppid() == parent:
            sys.exit("squid stopped by itself:\n"
                     + tail(os.path.join(args.dir, "cache.log")))
    finally:
        if temporary:
            shutil.rmtree(args.dir, ignore_errors=True)


if __name__ == "__main__":
    main()
