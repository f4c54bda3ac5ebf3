"""Runs Tavrel.exe under Wine on a private X display and uses its window as
a person would: xdotool types and clicks, the clipboard reads the log.

Everything runs in a network namespace of its own (see isolate()), so
neither Wine nor the program can reach anything but this machine's loopback,
and no name resolves.
"""

import contextlib
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from processes import x_display  # noqa: E402,F401  (1920x1200, for wine_tests and screenshot)

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
WINDOW_TITLE = "Form9"
# Wine's caption of the dialog in which its internet client asks for a
# proxy's user name and password.
CREDENTIALS_DIALOG_TITLE = "Enter Network Password"
INTERNET_SETTINGS = (r"HKEY_CURRENT_USER\Software\Microsoft\Windows"
                     r"\CurrentVersion\Internet Settings")


def isolate(source_dir, argv):
    """Runs argv again where the only network is loopback
    (tools/loopback-only.sh), unless this process already runs there;
    returns once it does."""
    if os.environ.get("TAVREL_LOOPBACK_ONLY") == "1":
        return
    os.execv(f"{source_dir}/tools/loopback-only.sh",
             [f"{source_dir}/tools/loopback-only.sh", "env", "TAVREL_LOOPBACK_ONLY=1",
              sys.executable] + argv)


def run_quietly(command, env, timeout):
    subprocess.run(command, env=env, check=True, timeout=timeout,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


@contextlib.contextmanager
def wine(prefix, display):
    """Wine with its own prefix (made on first use) on display; yields the
    environment to run Windows programs with."""
    # Wine's internet client takes a proxy from http_proxy when the settings
    # name none: here the settings alone decide (set_internet_proxy).
    host_env = {name: value for name, value in os.environ.items()
                if not name.lower().endswith("_proxy")}
    env = dict(host_env, WINEPREFIX=prefix, WINEARCH="win64", WINEDEBUG="-all",
               DISPLAY=display,
               # No Mono or Gecko download offers, no menu entries on the host.
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        run_quietly([WINE, "wineboot", "--init"], env, timeout=300)
        run_quietly([WINESERVER, "--wait"], env, timeout=120)
    # One server for all the runs, so that each program starts quickly.
    run_quietly([WINESERVER, "--persistent"], env, timeout=60)
    try:
        yield env
    finally:
        subprocess.run([WINESERVER, "--kill"], env=env, check=False)


def set_display_dpi(env, dpi):
    """The DPI Wine gives its displays, from the next program started on.
    Wine's server is started again for it, as a Windows user signs out and
    in for a new scale: Wine 10 reads the setting for a new program's system
    DPI, but for its displays, which a per-monitor-aware window takes its
    own from, only when its server starts (Wine 8 read it for both)."""
    run_quietly([WINE, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                 "/t", "REG_DWORD", "/d", str(dpi), "/f"], env, timeout=60)
    run_quietly([WINESERVER, "--kill"], env, timeout=60)
    run_quietly([WINESERVER, "--persistent"], env, timeout=60)


def set_internet_proxy(env, server=None):
    """Names server ("host:port") as the proxy in the system's internet
    settings, or with None, names none; from the next program started on."""
    if server:
        values = ['"ProxyEnable"=dword:00000001', f'"ProxyServer"="{server}"']
    else:
        values = ['"ProxyEnable"=dword:00000000', '"ProxyServer"=-']
    # One import sets both values, at the cost of one Windows program.
    with tempfile.NamedTemporaryFile("w", suffix=".reg", encoding="ascii") as settings:
        settings.write("\n".join(["REGEDIT4", "", f"[{INTERNET_SETTINGS}]", *values, ""]))
        settings.flush()
        # Wine's drive Z: is the host's root.
        run_quietly([WINE, "reg", "import", "Z:" + settings.name.replace("/", "\\")],
                    env, timeout=60)


def xdotool(env, *arguments):
    result = subprocess.run(["xdotool", *arguments], env=env, check=True,
                            capture_output=True, text=True, timeout=30)
    return result.stdout.strip()


def clipboard(env, text=None):
    """Reads the clipboard, or with text, takes it over with that text."""
    if text is not None:
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text,
                       env=env, check=True, text=True, timeout=10)
        return text
    result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=env,
                            capture_output=True, timeout=10)
    return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else ""


def read_layout(path):
    """{control name: (left, top, width, height)} from a stored layout."""
    bounds, name = {}, None
    with open(path, encoding="utf-8") as file:
        for line in file:
            started = re.match(r"\s*object (\w+):", line)
            value = re.match(r"\s*(Left|Top|Width|Height) = (-?\d+)", line)
            if started:
                name = started.group(1)
                bounds[name] = {}
            elif value and name:
                bounds[name][value.group(1)] = int(value.group(2))
    return {name: (b["Left"], b["Top"], b["Width"], b["Height"])
            for name, b in bounds.items() if len(b) == 4}


def read_client_size(path):
    """The form's (ClientWidth, ClientHeight) from a stored layout."""
    with open(path, encoding="utf-8") as file:
        text = file.read()
    return tuple(int(re.search(rf"^\s*{name} = (\d+)", text, re.M).group(1))
                 for name in ("ClientWidth", "ClientHeight"))


class TavrelWindow:
    """One run of the program and its window. With no window manager the X
    window is the client area, so a control is where the layout puts it,
    scaled from 96 DPI to the display's."""

    def __init__(self, env, program, layout, dpi=96):
        self.env = env
        self.layout = {name: tuple(value * dpi // 96 for value in bounds)
                       for name, bounds in layout.items()}
        self.process = subprocess.Popen([WINE, program], env=env,
                                        stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.window = self._wait_for_window()

    def _wait_for_window(self, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", f"^{WINDOW_TITLE}$"],
                env=self.env, capture_output=True, text=True)
            if found.stdout.split():
                window = found.stdout.split()[0]
                xdotool(self.env, "windowfocus", "--sync", window)
                return window
            if self.process.poll() is not None:
                raise AssertionError(f"the program ended with {self.process.returncode} "
                                     "before showing its window")
            time.sleep(0.2)
        raise AssertionError("the window did not appear")

    def click(self, control):
        left, top, width, height = self.layout[control]
        xdotool(self.env, "mousemove", "--window", self.window,
                str(left + width // 2), str(top + height // 2), "click", "1")

    def type_url(self, url):
        self.click("URLEdit")
        self.type_text(url)

    def type_text(self, text):
        """Replaces the text of the focused box with text."""
        xdotool(self.env, "key", "ctrl+a", "BackSpace")
        if text:
            xdotool(self.env, "type", "--delay", "5", "--", text)

    def start(self):
        self.click("Button1")

    def copy(self, control, timeout=60):
        """The text of control, copied as a user would: click, Ctrl+A,
        Ctrl+C. The window handles keys in order and not while Start runs,
        so the first copy that arrives shows all that came before."""
        clipboard(self.env, "")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.click(control)
            xdotool(self.env, "key", "ctrl+a", "ctrl+c")
            time.sleep(0.3)
            text = clipboard(self.env)
            if text:
                return text
        raise AssertionError(f"nothing could be copied from {control}")

    def log_lines(self):
        text = self.copy("Log")
        return text.replace("\r\n", "\n").removesuffix("\n").split("\n")

    def keys(self, *keys):
        """Presses keys (xdotool's names; a single character types itself)."""
        xdotool(self.env, "key", "--delay", "20", *keys)

    def owned_windows(self, title):
        """The shown windows named title that this window owns: its dialogs."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                               env=self.env, capture_output=True, text=True, timeout=30)
        return [window for window in found.stdout.split() if self._owner(window) == self.window]

    def _owner(self, window):
        """The window that window is a dialog of (WM_TRANSIENT_FOR), or None."""
        found = subprocess.run(["xprop", "-id", window, "WM_TRANSIENT_FOR"], env=self.env,
                               capture_output=True, text=True, timeout=30)
        owner = re.search(r"window id # (0x[0-9a-f]+)", found.stdout)
        return str(int(owner.group(1), 16)) if owner else None

    def wait_for_dialog(self, title, timeout=30):
        """The dialog named title once this window shows one, or None if it
        shows none in time."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.process.poll() is None:
            dialogs = self.owned_windows(title)
            if dialogs:
                return dialogs[0]
            time.sleep(0.2)
        return None

    def wait_until_closed(self, dialog, title, timeout=30):
        deadline = time.monotonic() + timeout
        while dialog in self.owned_windows(title):
            if time.monotonic() > deadline:
                raise AssertionError(f'the dialog "{title}" stayed open')
            time.sleep(0.2)

    def focus(self, window):
        xdotool(self.env, "windowfocus", "--sync", window)

    def client_size(self):
        geometry = xdotool(self.env, "getwindowgeometry", "--shell", self.window)
        values = dict(line.split("=", 1) for line in geometry.splitlines())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def close(self, timeout=20):
        """Closes the window with Alt+F4; returns the program's exit code."""
        xdotool(self.env, "windowfocus", "--sync", self.window)
        xdotool(self.env, "key", "alt+F4")
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()
            raise AssertionError("the program did not end when its window closed")
