"""Drives the real client binary under its own Xvfb against the demo service.

Each client runs with fresh XDG folders, with the system's handler folders replaced by empty
ones and a recorder registered as the default handler for http, https, mailto and tel, so a
test sees exactly which addresses the client handed off. Pages of the demo service report
what they see to the service (see demo/server.py); the test reads those reports and can ask a
page to evaluate a script.

The tests run inside scripts/with-demo-env.sh, which starts the demo service and makes the
web view trust it. Paths of the binaries come from CMake through the environment.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import json
import os
import shutil
import signal
import ssl
import struct
import subprocess
import tempfile
import time
import unittest
import urllib.request
from dataclasses import dataclass
from pathlib import Path

DEFAULT_TIMEOUT = 20.0  # generous upper bound for one event on a loaded 2-core machine
QUIET_PERIOD = 1.5      # how long "nothing happens" is watched for
APP_ID = "com.orrinworks.quillmark"


class EnvironmentMissing(AssertionError):
    pass


def wait_until(predicate, what: str = "condition", timeout: float = DEFAULT_TIMEOUT):
    """Polls predicate until it gives a true value, which it returns; fails the test after
    timeout seconds, naming what was awaited."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out after {timeout:.0f}s waiting for {what}")


def require_env(name: str) -> str:
    value = os.environ.get(name, "")
    if not value:
        raise EnvironmentMissing(
            f"{name} is not set: run the end-to-end tests through ctest of a build configured "
            f"against the demo service (presets 'ci' or 'demo'), inside scripts/with-demo-env.sh")
    return value


def binary(name: str = "QUILLMARK_BINARY") -> str:
    path = require_env(name)
    if not os.access(path, os.X_OK):
        raise EnvironmentMissing(f"{name}={path} is not an executable file: build it first")
    return path


# --- demo service ---------------------------------------------------------------------------

class Demo:
    """Client of the demo service's report and command endpoints."""

    def __init__(self) -> None:
        self.origin = require_env("QUILLMARK_DEMO_ORIGIN")
        self.other_origin = require_env("QUILLMARK_DEMO_OTHER_ORIGIN")
        self.http_origin = require_env("QUILLMARK_DEMO_HTTP_ORIGIN")
        # a plain-http host that is not the local one (scripts/with-demo-env.sh)
        self.elsewhere_origin = require_env("QUILLMARK_DEMO_ELSEWHERE_ORIGIN")
        self._ctx = ssl.create_default_context(cafile=require_env("QUILLMARK_DEMO_CA"))

    def _request(self, path: str, body: dict | None = None, timeout: float = 40.0):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.origin + path, data=data,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, context=self._ctx, timeout=timeout) as resp:
            return json.loads(resp.read())

    def mark(self) -> int:
        """The sequence number from which later reports count."""
        return self._request("/reports?since=1000000000")["next"]

    def reports(self, since: int, wait: float = 0.0) -> tuple[int, list[dict]]:
        answer = self._request(f"/reports?since={since}&wait={wait:.2f}")
        return answer["next"], answer["reports"]

    def wait_for(self, predicate, since: int, timeout: float = DEFAULT_TIMEOUT,
                 what: str = "report") -> dict:
        """The first report from `since` on that satisfies the predicate."""
        deadline = time.monotonic() + timeout
        seen: list[dict] = []
        cursor = since
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                tail = [summarise(r) for r in seen[-15:]]
                raise AssertionError(f"timed out after {timeout:.0f}s waiting for {what}; "
                                     f"last reports: {json.dumps(tail, indent=1)}")
            cursor, new = self.reports(cursor, wait=min(left, 2.0))
            for r in new:
                seen.append(r)
                if predicate(r):
                    return r

    def collect(self, since: int, duration: float) -> list[dict]:
        """Every report that arrives from `since` on within `duration` seconds."""
        deadline = time.monotonic() + duration
        out: list[dict] = []
        cursor = since
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return out
            cursor, new = self.reports(cursor, wait=min(left, 1.0))
            out.extend(new)

    def wait_load(self, since: int, url: str | None = None, kind: str | None = None,
                  top: bool | None = True, timeout: float = DEFAULT_TIMEOUT,
                  events: tuple[str, ...] = ("load",)) -> dict:
        def match(r: dict) -> bool:
            return (r.get("event") in events
                    and (url is None or r.get("url") == url)
                    and (kind is None or r.get("kind") == kind)
                    and (top is None or r.get("top") == top))
        return self.wait_for(match, since, timeout,
                             what=f"{'/'.join(events)} of {url or kind or 'any page'} (top={top})")

    def run(self, page: str, code: str, timeout: float = DEFAULT_TIMEOUT) -> dict:
        """Has the page evaluate `code` (a promise result is awaited). Returns the page's answer:
        {"ok": true, "value": ...} or {"ok": false, "error": ...}."""
        since = self.mark()
        cid = self._request("/cmd", {"page": page, "code": code})["id"]
        r = self.wait_for(lambda r: r.get("event") == "cmd" and r.get("page") == page
                          and (r.get("data") or {}).get("id") == cid,
                          since, timeout, what=f"answer of page {page} to {code!r}")
        return r["data"]

    def value(self, page: str, code: str, timeout: float = DEFAULT_TIMEOUT):
        answer = self.run(page, code, timeout)
        if not answer.get("ok"):
            raise AssertionError(f"{code!r} failed in the page: {answer.get('error')!r}")
        return answer.get("value")


def summarise(r: dict) -> dict:
    return {k: r.get(k) for k in ("seq", "event", "kind", "url", "top", "data")}


# --- X server and X helpers ------------------------------------------------------------------

SCREEN_WIDTH, SCREEN_HEIGHT = 1920, 1080


class Xvfb:
    def __init__(self, workdir: Path) -> None:
        read_fd, write_fd = os.pipe()
        self.log = open(workdir / "xvfb.log", "wb")
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=self.log, stderr=subprocess.STDOUT)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.stop()
            raise AssertionError("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def stop(self) -> None:
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


class X:
    """xdotool and Xlib operations on one display."""

    def __init__(self, display: str) -> None:
        self.display = display
        self.env = dict(os.environ, DISPLAY=display)

    def xdotool(self, *args: str, check: bool = True) -> str:
        res = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                             timeout=30)
        if check and res.returncode != 0:
            raise AssertionError(f"xdotool {' '.join(args)} failed: {res.stderr.strip()}")
        return res.stdout

    def visible_windows(self, name: str | None = None) -> list[str]:
        """Viewable windows whose name matches the pattern; every one without a pattern."""
        how = ["--name", name] if name is not None else ["--class", ""]
        out = self.xdotool("search", "--onlyvisible", *how, check=False)
        return [w for w in out.split() if w != self.root_window() and self._on_screen(w)]

    def _on_screen(self, win: str) -> bool:
        """False for a window that has gone or lies wholly outside the screen: the toolkit's
        GL set-up maps a 1 x 1 window at (-100, -100) for a moment, which nobody can see."""
        res = subprocess.run(["xwininfo", "-id", win], env=self.env, capture_output=True,
                             text=True, timeout=30)
        fields = {}
        for line in res.stdout.splitlines():
            key, sep, value = line.strip().partition(":")
            if sep and value.strip().lstrip("-").isdigit():
                fields[key] = int(value)
        try:
            x, y = fields["Absolute upper-left X"], fields["Absolute upper-left Y"]
            w, h = fields["Width"], fields["Height"]
        except KeyError:
            return False
        return x + w > 0 and y + h > 0 and x < SCREEN_WIDTH and y < SCREEN_HEIGHT

    def root_window(self) -> str:
        if not hasattr(self, "_root"):
            res = subprocess.run(["xwininfo", "-root"], env=self.env, capture_output=True,
                                 text=True, timeout=30)
            hex_id = res.stdout.split("Window id:", 1)[1].split()[0]
            self._root = str(int(hex_id, 16))
        return self._root

    def wait_window(self, name: str | None, timeout: float = DEFAULT_TIMEOUT, exclude=()) -> str:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = [w for w in self.visible_windows(name) if w not in exclude]
            if found:
                return found[0]
            time.sleep(0.1)
        raise AssertionError(f"no visible window named {name!r} within {timeout:.0f}s")

    def window_name(self, win: str) -> str:
        return self.xdotool("getwindowname", win).rstrip("\n")

    def geometry(self, win: str) -> tuple[int, int, int, int]:
        out = self.xdotool("getwindowgeometry", "--shell", win)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def is_viewable(self, win: str) -> bool:
        res = subprocess.run(["xwininfo", "-id", win], env=self.env, capture_output=True,
                             text=True, timeout=30)
        return "IsViewable" in res.stdout

    def focus_page(self, win: str) -> None:
        """Gives the web view the keyboard focus: a click on an empty spot near the bottom
        right corner of the page (the demo pages keep that spot free), then X input focus."""
        _, _, w, h = self.geometry(win)
        self.xdotool("mousemove", "--window", win, str(w - 40), str(h - 30))
        self.xdotool("click", "1")
        self.xdotool("windowfocus", win, check=False)
        time.sleep(0.2)

    def key(self, *keys: str) -> None:
        self.xdotool("key", "--clearmodifiers", *keys)

    def resize(self, win: str, width: int, height: int) -> None:
        self.xdotool("windowsize", win, str(width), str(height))

    def request_close(self, win: str) -> None:
        """Sends WM_DELETE_WINDOW, as a window manager does for the close button."""
        lib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        dpy = lib.XOpenDisplay(self.display.encode())
        if not dpy:
            raise AssertionError(f"cannot open display {self.display}")
        try:
            ev = Event()
            ev.xclient.type = 33  # ClientMessage
            ev.xclient.window = int(win)
            ev.xclient.message_type = lib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
            ev.xclient.format = 32
            ev.xclient.data[0] = lib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
            ev.xclient.data[1] = 0  # CurrentTime
            if not lib.XSendEvent(dpy, int(win), 0, 0, ctypes.byref(ev)):
                raise AssertionError("XSendEvent failed")
            lib.XFlush(dpy)
        finally:
            lib.XCloseDisplay(dpy)


# --- per-test user folders with a recording default handler -----------------------------------

class UserDirs:
    SCHEMES = ("http", "https", "mailto", "tel")

    def __init__(self, root: Path) -> None:
        self.root = root
        self.config = root / "config"
        self.data = root / "data"
        self.cache = root / "cache"
        self.state = root / "state"
        self.empty_data_dirs = root / "system-data"
        self.empty_config_dirs = root / "system-config"
        self.handed_off = root / "handed-off.txt"
        for d in (self.config, self.data / "applications", self.cache, self.state,
                  self.empty_data_dirs, self.empty_config_dirs):
            d.mkdir(parents=True, exist_ok=True)
        recorder = root / "recorder.sh"
        recorder.write_text("#!/bin/sh\n"
                            f"printf '%s\\n' \"$1\" >> '{self.handed_off}'\n")
        recorder.chmod(0o755)
        mime = ";".join(f"x-scheme-handler/{s}" for s in self.SCHEMES) + ";"
        (self.data / "applications" / "qm-recorder.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Address recorder\n"
            f"Exec={recorder} %u\nMimeType={mime}\nNoDisplay=true\nTerminal=false\n")
        defaults = "".join(f"x-scheme-handler/{s}=qm-recorder.desktop\n" for s in self.SCHEMES)
        (self.config / "mimeapps.list").write_text(
            "[Default Applications]\n" + defaults + "\n[Added Associations]\n" + defaults)

    def record_files(self, *mime_types: str) -> None:
        """Makes the recorder the default handler of files of these types too (folders are
        "inode/directory"), so a test sees which files and folders the client opened."""
        mime = ";".join([f"x-scheme-handler/{s}" for s in self.SCHEMES] + list(mime_types)) + ";"
        (self.data / "applications" / "qm-recorder.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Address recorder\n"
            f"Exec={self.root / 'recorder.sh'} %u\nMimeType={mime}\nNoDisplay=true\nTerminal=false\n")
        types = [f"x-scheme-handler/{s}" for s in self.SCHEMES] + list(mime_types)
        defaults = "".join(f"{t}=qm-recorder.desktop\n" for t in types)
        (self.config / "mimeapps.list").write_text(
            "[Default Applications]\n" + defaults + "\n[Added Associations]\n" + defaults)

    def env(self) -> dict[str, str]:
        return {
            "XDG_CONFIG_HOME": str(self.config),
            "XDG_DATA_HOME": str(self.data),
            "XDG_CACHE_HOME": str(self.cache),
            "XDG_STATE_HOME": str(self.state),
            "XDG_DATA_DIRS": str(self.empty_data_dirs),
            "XDG_CONFIG_DIRS": str(self.empty_config_dirs),
            # the system folders are hidden, but GSettings schemas are still needed
            "GSETTINGS_SCHEMA_DIR": "/usr/share/glib-2.0/schemas",
        }

    @property
    def workspace_file(self) -> Path:
        return self.state / APP_ID / "workspace.json"

    def handoffs(self) -> list[str]:
        try:
            return self.handed_off.read_text().splitlines()
        except FileNotFoundError:
            return []


# --- the client process --------------------------------------------------------------------

@dataclass
class Exit:
    status: int
    stderr: str


class Client:
    def __init__(self, exe: str, display: str, dirs: UserDirs, workdir: Path,
                 args: tuple[str, ...] = (), extra_env: dict[str, str] | None = None) -> None:
        env = dict(os.environ)
        env.update(dirs.env())
        env["DISPLAY"] = display
        env.update(extra_env or {})
        self.stdout_path = workdir / "client.stdout"
        self.stderr_path = workdir / "client.stderr"
        self._out = open(self.stdout_path, "wb")
        self._err = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([exe, *args], env=env, stdout=self._out, stderr=self._err,
                                     stdin=subprocess.DEVNULL, start_new_session=True)

    def alive(self) -> bool:
        return self.proc.poll() is None

    def stderr(self) -> str:
        self._err.flush()
        return self.stderr_path.read_text(errors="replace")

    def wait_exit(self, timeout: float = DEFAULT_TIMEOUT) -> Exit:
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the client did not exit within {timeout:.0f}s; stderr:\n"
                                 + self.stderr()) from None
        return Exit(status, self.stderr())

    def stop(self) -> None:
        if self.proc.poll() is None:
            for sig, wait in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
                try:
                    os.killpg(self.proc.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    self.proc.wait(wait)
                    break
                except subprocess.TimeoutExpired:
                    continue
        else:
            # web-view helper processes of a client that has exited end with their group
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        self._out.close()
        self._err.close()


# --- test fixture --------------------------------------------------------------------------

class ClientTestCase(unittest.TestCase):
    """Per test: a temporary folder, user folders, an X server. Clients are started with
    start_client() and stopped at the end of the test."""

    keep_workdir = os.environ.get("QUILLMARK_E2E_KEEP") == "1"

    def setUp(self) -> None:
        self.exe = binary()
        self.demo = Demo()
        self.workdir = Path(tempfile.mkdtemp(prefix="qm-e2e-"))
        self.dirs = UserDirs(self.workdir / "home")
        self.xvfb = Xvfb(self.workdir)
        self.x = X(self.xvfb.display)
        self.clients: list[Client] = []
        self.addCleanup(self._cleanup)

    def _cleanup(self) -> None:
        for c in self.clients:
            c.stop()
        self.xvfb.stop()
        if self.keep_workdir:
            print(f"\nkept {self.workdir}")
        else:
            shutil.rmtree(self.workdir, ignore_errors=True)

    def start_client(self, exe: str | None = None, args: tuple[str, ...] = (),
                     extra_env: dict[str, str] | None = None) -> Client:
        n = len(self.clients)
        workdir = self.workdir / f"client{n}"
        workdir.mkdir()
        c = Client(exe or self.exe, self.xvfb.display, self.dirs, workdir, args, extra_env)
        self.clients.append(c)
        return c

    def open_main(self, args: tuple[str, ...] = (), extra_env: dict[str, str] | None = None,
                  start_path: str = "/desktop/start") -> tuple[Client, str, dict]:
        """Starts the client and waits for its window and for the start page's load report."""
        since = self.demo.mark()
        client = self.start_client(args=args, extra_env=extra_env)
        try:
            win = self.x.wait_window("^Quillmark$")
            load = self.demo.wait_load(since, url=self.demo.origin + start_path)
        except AssertionError as e:
            raise AssertionError(f"{e}\nclient alive: {client.alive()}; stderr:\n{client.stderr()}")
        return client, win, load

    # navigation helpers
    def goto(self, page: str, url: str) -> dict:
        """Has the page change its location by script and waits for the new top-level page."""
        since = self.demo.mark()
        self.demo.run(page, f"location.href = {json.dumps(url)}; true")
        return self.demo.wait_load(since, url=url)

    def with_gesture(self, win: str, page: str, expression: str) -> None:
        """Evaluates the expression in the page's handler of a real key press (the user's
        gesture, as the engine reports it); the page reports its value as "opened"."""
        armed = self.demo.value(page, f"""
          (function () {{
            if (document.activeElement) document.activeElement.blur();
            document.addEventListener('keydown', function once(e) {{
              document.removeEventListener('keydown', once, true);
              e.preventDefault();
              window.__demo.report('opened', {{value: String({expression})}});
            }}, true);
            return true;
          }})()""")
        self.assertTrue(armed)
        self.x.xdotool("windowfocus", win, check=False)
        self.x.key("Return")

    def assert_quiet_handoffs(self, before: list[str], msg: str = "") -> None:
        time.sleep(QUIET_PERIOD)
        self.assertEqual(self.dirs.handoffs(), before, msg or "unexpected hand-off")


# --- processes and file watching -------------------------------------------------------------

def descendants(pid: int) -> list[int]:
    """Every process below `pid` in the process tree."""
    children: dict[int, list[int]] = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        # "pid (comm) state ppid ...": the name may hold spaces and parentheses
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    out: list[int] = []
    todo = [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            out.append(child)
            todo.append(child)
    return out


def process_name(pid: int) -> str:
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return ""


def web_processes(client: "Client") -> list[int]:
    """The web-content processes the client's web views run in."""
    return [p for p in descendants(client.proc.pid) if process_name(p).startswith("WebKitWebProc")]


def resident_kib(pid: int) -> int:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise AssertionError(f"no VmRSS for process {pid}")


class FolderWatch:
    """Every open, read, write, creation, rename and removal of a file in one folder, as the
    kernel reports them (inotify), from the moment the watch starts."""

    IN_ACCESS, IN_MODIFY, IN_ATTRIB, IN_CLOSE_WRITE = 0x1, 0x2, 0x4, 0x8
    IN_OPEN, IN_MOVED_FROM, IN_MOVED_TO, IN_CREATE, IN_DELETE = 0x20, 0x40, 0x80, 0x100, 0x200
    NAMES = {0x1: "access", 0x2: "modify", 0x4: "attrib", 0x8: "close-write", 0x20: "open",
             0x40: "moved-from", 0x80: "moved-to", 0x100: "create", 0x200: "delete"}

    def __init__(self, folder: Path) -> None:
        self._libc = ctypes.CDLL(None, use_errno=True)
        self._fd = self._libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self._fd < 0:
            raise AssertionError(f"inotify_init1 failed: {os.strerror(ctypes.get_errno())}")
        mask = 0
        for bit in self.NAMES:
            mask |= bit
        if self._libc.inotify_add_watch(self._fd, str(folder).encode(), mask) < 0:
            os.close(self._fd)
            raise AssertionError(f"cannot watch {folder}: {os.strerror(ctypes.get_errno())}")

    def events(self) -> list[tuple[str, str]]:
        """(event, file name) pairs reported since the last call."""
        out: list[tuple[str, str]] = []
        while True:
            try:
                data = os.read(self._fd, 65536)
            except BlockingIOError:
                return out
            at = 0
            while at + 16 <= len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, at)
                name = data[at + 16:at + 16 + length].split(b"\0", 1)[0].decode(errors="replace")
                at += 16 + length
                for bit, label in self.NAMES.items():
                    if mask & bit:
                        out.append((label, name))

    def close(self) -> None:
        os.close(self._fd)
