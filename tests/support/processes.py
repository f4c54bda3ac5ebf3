"""Child processes for the tests and their helpers: starting one, waiting
for what a server writes once it is ready, stopping it, and a virtual X
display.

    with contextlib.ExitStack() as stack:
        display = stack.enter_context(x_display(1024, 700))
        port = int(start_announcing(stack, [server, "--port-file", path], path, "the server"))
"""

import contextlib
import os
import subprocess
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
