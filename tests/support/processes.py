"""Child processes for the tests and their helpers: starting one, waiting
for what a server writes once it is ready, stopping it, a virtual X display
and a headless Wayland compositor.

    with contextlib.ExitStack() as stack:
        display = stack.enter_context(x_display(1024, 700))
        port = int(start_announcing(stack, [server, "--port-file", path], path, "the server"))
"""

import contextlib
import os
import shutil
import subprocess
import tempfile
import time


class Failure(Exception):
    pass


def stop(process, timeout=10):
    """Asks process to end, then makes it, and waits for it."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def start(stack, arguments, env=None, **options):
    """A child process that stack stops on the way out."""
    process = subprocess.Popen(arguments, env=env, stdin=subprocess.DEVNULL, **options)
    stack.callback(stop, process, 15)
    return process


def announcement(path, process, what, timeout=30):
    """The text process writes to path once it is ready (written whole and
    renamed into place)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with contextlib.suppress(OSError), open(path, encoding="utf-8") as f:
            text = f.read()
            if text.strip():
                return text
        if process.poll() is not None:
            raise Failure(f"{what} did not start")
        time.sleep(0.05)
    raise Failure(f"{what} did not start in time")


def start_announcing(stack, command, path, what, env=None, timeout=30):
    """Starts command, which writes path once it is ready, and stack stops
    it on the way out (and removes path, which may hold a password); what
    it wrote."""
    with contextlib.suppress(FileNotFoundError):
        os.remove(path)
    stack.callback(lambda: os.path.exists(path) and os.remove(path))
    process = start(stack, command, env)
    return announcement(path, process, what, timeout)


@contextlib.contextmanager
def x_display(width=1920, height=1200):
    """A fresh Xvfb on the first free display, which it names itself
    (-displayfd); yields its DISPLAY value."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
         "-nolisten", "tcp", "-noreset"],
        pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as announced:
        number = announced.readline().strip()
    try:
        if not number:
            raise Failure("Xvfb did not start")
        yield f":{number}"
    finally:
        stop(server)


def tail(path, lines=20):
    with contextlib.suppress(OSError), open(path, encoding="utf-8", errors="replace") as f:
        return "".join(f.readlines()[-lines:])
    return ""


@contextlib.contextmanager
def wayland_display(width=1920, height=1200):
    """A fresh weston on its headless backend, drawing with its CPU renderer,
    with the usual desktop shell and no X server. Its socket is in a runtime
    folder of its own and has a name of its own, so that any number run side
    by side; yields what a client needs to reach it: XDG_RUNTIME_DIR and
    WAYLAND_DISPLAY."""
    runtime = tempfile.mkdtemp(prefix="tavrel-wayland-")  # private, as the folder must be
    socket_name = os.path.basename(runtime)
    log = os.path.join(runtime, "weston.log")
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET")}
    env["XDG_RUNTIME_DIR"] = runtime
    # Never idle: its shell would lock the screen and hide the windows.
    compositor = subprocess.Popen(
        ["weston", "--backend=headless-backend.so", "--use-pixman", f"--width={width}",
         f"--height={height}", f"--socket={socket_name}", "--no-config", "--idle-time=0",
         f"--log={log}"],
        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 30
        while not os.path.exists(os.path.join(runtime, socket_name)):
            if compositor.poll() is not None or time.monotonic() > deadline:
                raise Failure(f"weston did not start:\n{tail(log)}")
            time.sleep(0.05)
        yield {"XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": socket_name}
    finally:
        stop(compositor)
        shutil.rmtree(runtime, ignore_errors=True)
