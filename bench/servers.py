"""What the bench fetches from, and what it runs the clients in: the body
files, nginx, squid and a GNOME session of the bench's own; which cores the
servers and the clients run on; and the error that gives a run up."""

import json
import os
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SQUID_LAUNCHER = os.path.join(ROOT, "tests", "proxy", "squid_proxy.py")
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from processes import stop  # noqa: E402

MIB = 1024 * 1024
BODIES = {"16 KiB": 16 * 1024, "1 MiB": MIB, "64 MiB": 64 * MIB, "1 GiB": 1024 * MIB}
PROXY_BODIES = ["64 MiB", "1 GiB"]
SERVERS = ["http", "https", "h2"]
# 127.0.0.1 by name (tools/loopback-hosts, and squid's hosts file).
SERVER_NAME = "origin.test"


class BenchError(Exception):
    pass


def split_cores():
    """(the servers' cores, the clients' cores). A server on the network would
    take none of the client's CPU; on this machine's few cores the scheduler
    sometimes puts nginx on the core of whichever client it serves, and that
    client's fetch then waits for it. With one core there is nothing to
    split."""
    cores = sorted(os.sched_getaffinity(0))
    if len(cores) < 2:
        return None, None
    return {cores[0]}, set(cores[1:])


SERVER_CORES, CLIENT_CORES = split_cores()


def pinned(command, cores):
    """command, run with everything it starts on cores (all of them: None)."""
    if cores is None:
        return command
    return ["taskset", "--cpu-list", ",".join(str(core) for core in sorted(cores))] + command


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until_accepting(port, process, what, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise BenchError(f"{what} ended at start (exit {process.returncode})")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.05)
    raise BenchError(f"{what} did not accept connections on port {port}")


# --- What is served -------------------------------------------------------

def make_bodies(directory):
    """Body files of random bytes, kept between runs in the build directory
    and made again when missing or of the wrong size."""
    os.makedirs(directory, exist_ok=True)
    names = {}
    for label, size in BODIES.items():
        name = f"body-{size}.bin"
        path = os.path.join(directory, name)
        if not os.path.exists(path) or os.path.getsize(path) != size:
            print(f"Making the {label} body...", flush=True)
            with open("/dev/urandom", "rb") as source, open(path + ".part", "wb") as out:
                # One random MiB repeated: the bytes need not be new, only
                # not compressible or sparse.
                block = source.read(min(size, MIB))
                for _ in range(max(1, size // MIB)):
                    out.write(block)
            os.replace(path + ".part", path)
        names[label] = name
    with open(os.path.join(directory, "sign-in.txt"), "w", encoding="ascii") as out:
        out.write("signed in\n")
    with open(os.path.join(directory, "proxy.pac"), "w", encoding="ascii") as out:
        out.write("function FindProxyForURL(url, host) { return 'DIRECT'; }\n")
    return names


NGINX_CONF = """\
daemon off;
master_process off;
worker_processes 1;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log warn;
events {{ worker_connections 64; }}
http {{
    types {{ }}
    default_type application/octet-stream;
    log_format bench '$server_protocol $status $ssl_protocol $ssl_cipher "$http_user_agent"';
    access_log {prefix}/access.log bench;
    sendfile on;
    tcp_nopush on;
    keepalive_timeout 10;
    client_body_temp_path {prefix}/client_body;
    proxy_temp_path {prefix}/proxy;
    fastcgi_temp_path {prefix}/fastcgi;
    uwsgi_temp_path {prefix}/uwsgi;
    scgi_temp_path {prefix}/scgi;
    ssl_certificate {certs}/server.pem;
    ssl_certificate_key {certs}/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    root {www};
    server {{ listen 127.0.0.1:{http}; }}
    server {{ listen 127.0.0.1:{https} ssl; }}
    server {{ listen 127.0.0.1:{h2} ssl http2; }}
}}
"""


class Nginx:
    """nginx in the foreground, with its own prefix: plain HTTP, HTTPS with
    HTTP/1.1 only, and HTTPS that offers HTTP/2."""

    def __init__(self, prefix, www, certs):
        os.makedirs(prefix)
        self.ports = {"http": free_port(), "https": free_port(), "h2": free_port()}
        self.access_log = os.path.join(prefix, "access.log")
        conf = os.path.join(prefix, "nginx.conf")
        with open(conf, "w", encoding="ascii") as out:
            out.write(NGINX_CONF.format(prefix=prefix, www=www, certs=certs, **self.ports))
        self.process = subprocess.Popen(
            pinned(["nginx", "-p", prefix, "-c", conf, "-e", os.path.join(prefix, "error.log")],
                   SERVER_CORES),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(prefix, "stderr.log"), "wb"))
        for port in self.ports.values():
            wait_until_accepting(port, self.process, "nginx")

    def url(self, server, name):
        scheme = "http" if server == "http" else "https"
        return f"{scheme}://{SERVER_NAME}:{self.ports[server]}/{name}"

    def log_size(self):
        return os.path.getsize(self.access_log)

    def log_since(self, offset):
        with open(self.access_log, encoding="utf-8", errors="replace") as log:
            log.seek(offset)
            return log.read().splitlines()

    def close(self):
        stop(self.process)


class Squid:
    """squid asking for a sign-in (Basic unless told), through the proxy tests'
    launcher."""

    def __init__(self, directory, tls_port, scheme="basic"):
        ready = directory + ".json"
        self.process = subprocess.Popen(
            pinned([sys.executable, SQUID_LAUNCHER, "--scheme", scheme, "--dir", directory,
                    "--ready-file", ready, "--tls-port", str(tls_port)], SERVER_CORES),
            stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while not os.path.exists(ready):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise BenchError("squid did not start")
            time.sleep(0.1)
        with open(ready, encoding="utf-8") as f:
            info = json.load(f)
        self.url = f"http://127.0.0.1:{info['port']}"
        self.user = info["user"]
        self.password = info["password"]

    def close(self):
        stop(self.process)


class GnomeSession:
    """A GNOME session of the bench's own (a private home and D-Bus session
    bus) with its proxy settings set through GSettings before the program
    starts."""

    def __init__(self, home, settings):
        os.makedirs(os.path.join(home, "runtime"), mode=0o700, exist_ok=True)
        self.variables = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                          "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                          "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
                          "GSETTINGS_BACKEND": "dconf", "XDG_CURRENT_DESKTOP": "GNOME",
                          "DESKTOP_SESSION": "gnome"}
        self.settings = settings

    def command(self, program):
        set_all = " && ".join(
            f"gsettings set {schema} {key} \"{value}\"" for schema, key, value in self.settings)
        return ["dbus-run-session", "--", "sh", "-c", set_all + ' && exec "$@"', "sh"] + program


def gnome_proxy_settings(nginx):
    """The settings the settings part times, by name."""
    return {
        "none": [("org.gnome.system.proxy", "mode", "none")],
        "manual, the server exempt": [
            ("org.gnome.system.proxy", "mode", "manual"),
            ("org.gnome.system.proxy.http", "host", "127.0.0.1"),
            ("org.gnome.system.proxy.http", "port", "9"),
            ("org.gnome.system.proxy", "ignore-hosts", f"['{SERVER_NAME}']")],
        "a proxy script answering DIRECT": [
            ("org.gnome.system.proxy", "mode", "auto"),
            ("org.gnome.system.proxy", "autoconfig-url", nginx.url("http", "proxy.pac")),
            ("org.gnome.system.proxy", "ignore-hosts", "@as []")],
    }


class ProxyUse:
    def __init__(self, squid, sign_in_url):
        self.url = squid.url
        self.user = squid.user
        self.password = squid.password
        self.sign_in_url = sign_in_url
