"""Drives the real Windows client under Wine against the stand-in web view runtime.

Per test class: one Xvfb and one Wine prefix (made once per test run by scripts/wine-env.sh);
per test: a fresh folder holding a copy of the stand-in runtime registered where the client
looks for an installed runtime, the stand-in's call log and control folder, and a recorder
that Wine's default-browser hand-off runs, which writes down every address handed to it. The
client's roaming and local application-data folders are emptied before each test.

The stand-in (tests/win32/standin) writes one line per call of the client into the log,
"Interface::Method" and its arguments as JSON values, and lines of its own starting with
"standin:". The test plays engine events by dropping numbered JSON files into the control
folder; the stand-in notes "standin:done" with the file's name once it has played one, so the
lines between the file's drop and that note are what the client did in answer.

Paths of the binaries come from CMake through the environment.
"""

from __future__ import annotations

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "e2e"))
from harness import DEFAULT_TIMEOUT, QUIET_PERIOD, X, Xvfb, require_env  # noqa: E402

WINE = os.environ.get("QUILLMARK_WINE", "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("QUILLMARK_WINESERVER", "/usr/lib/wine/wineserver64")
APP_ID = "com.orrinworks.quillmark"
START_TIMEOUT = 90.0  # a cold Wine process on a loaded 2-core machine
RUNTIME_CLIENT_KEY = r"Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_PLACES = {
    "per-user": r"HKEY_CURRENT_USER\Software" + "\\" + RUNTIME_CLIENT_KEY,
    "per-machine": r"HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node" + "\\" + RUNTIME_CLIENT_KEY,
}
RUNTIME_VERSION = "120.0.2210.91"


def wine_path(path: Path) -> str:
    """The Windows path of a Linux path, through Wine's Z: drive."""
    return "Z:" + str(path).replace("/", "\\")


def reg_text(value: str) -> str:
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


# --- the stand-in's log and control folder --------------------------------------------------

@dataclass
class Line:
    name: str         # "Interface::Method", or "standin:<what>"
    args: list        # the arguments, as JSON values
    index: int        # position in the log

    def __str__(self) -> str:
        return " ".join([self.name, *(json.dumps(a) for a in self.args)])


def parse_line(text: str, index: int) -> Line:
    name, _, rest = text.partition(" ")
    decoder = json.JSONDecoder()
    args = []
    pos = 0
    while pos < len(rest):
        value, end = decoder.raw_decode(rest, pos)
        args.append(value)
        pos = end
        while pos < len(rest) and rest[pos] == " ":
            pos += 1
    return Line(name, args, index)


class Standin:
    """The stand-in runtime of one test: its files, its log and its control folder."""

    def __init__(self, root: Path, dll: Path) -> None:
        self.root = root
        self.location = root / "runtime"
        folder = self.location / RUNTIME_VERSION / "EBWebView" / "x64"
        folder.mkdir(parents=True)
        shutil.copy2(dll, folder / "EmbeddedBrowserWebView.dll")
        self.log_path = root / "standin.log"
        self.control = root / "control"
        self.control.mkdir()
        self._count = 0

    def env(self) -> dict[str, str]:
        return {"QLMK_STANDIN_LOG": wine_path(self.log_path),
                "QLMK_STANDIN_CONTROL": wine_path(self.control)}

    def lines(self) -> list[Line]:
        try:
            text = self.log_path.read_text(encoding="utf-8")
        except FileNotFoundError:
            return []
        whole = text.split("\n")[:-1]  # the last piece is empty or still being written
        return [parse_line(t, i) for i, t in enumerate(whole)]

    def calls(self, name: str, since: int = 0) -> list[Line]:
        return [l for l in self.lines()[since:] if l.name == name]

    def wait(self, predicate, since: int = 0, timeout: float = DEFAULT_TIMEOUT,
             what: str = "log line") -> Line:
        deadline = time.monotonic() + timeout
        while True:
            lines = self.lines()
            for line in lines[since:]:
                if predicate(line):
                    return line
            if time.monotonic() > deadline:
                tail = "\n".join(str(l)[:200] for l in lines[-25:])
                raise AssertionError(f"timed out after {timeout:.0f}s waiting for {what}; "
                                     f"last lines of the stand-in's log:\n{tail}")
            time.sleep(0.05)

    def wait_call(self, name: str, since: int = 0, timeout: float = DEFAULT_TIMEOUT) -> Line:
        return self.wait(lambda l: l.name == name, since, timeout, what=name)

    def mark(self) -> int:
        return len(self.lines())

    def play(self, event: str, timeout: float = DEFAULT_TIMEOUT, **fields) -> list[Line]:
        """Plays one event and returns the log lines from its drop until the stand-in has
        played it (the client's calls in answer, the stand-in's notes)."""
        self._count += 1
        name = f"{self._count:04d}"
        since = self.mark()
        tmp = self.control / f"{name}.json.tmp"
        tmp.write_text(json.dumps({"event": event, **fields}), encoding="utf-8")
        tmp.rename(self.control / f"{name}.json")
        done = self.wait(lambda l: l.name == "standin:done" and l.args == [name], since, timeout,
                         what=f"the stand-in to play {event} ({name})")
        lines = self.lines()[since:done.index + 1]
        refused = [l for l in lines if l.name in ("standin:refused-control", "standin:bad-control")]
        if refused:
            raise AssertionError(f"the stand-in did not play {event}: {refused[0]}")
        return lines


def names(lines: list[Line]) -> list[str]:
    return [l.name for l in lines]


def first(lines: list[Line], name: str) -> Line | None:
    return next((l for l in lines if l.name == name), None)


# --- Wine ------------------------------------------------------------------------------------

class Wine:
    def __init__(self, display: str) -> None:
        prefix = os.environ.get("WINEPREFIX") or require_env("QUILLMARK_WINEPREFIX")
        self.prefix = Path(prefix)
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", WINEARCH="win64",
                        WINESERVER=WINESERVER, DISPLAY=display)
        self.source_dir = Path(require_env("QUILLMARK_SOURCE_DIR"))

    def ensure(self) -> None:
        subprocess.run(["bash", "-c", 'source "$1"; wine_prefix_ensure', "wine-env",
                        str(self.source_dir / "scripts" / "wine-env.sh")],
                       env=self.env, check=True, timeout=600)

    def stop(self) -> None:
        subprocess.run([WINESERVER, "-k"], env=self.env, capture_output=True, timeout=60)
        subprocess.run([WINESERVER, "-w"], env=self.env, capture_output=True, timeout=60)

    def regedit(self, workdir: Path, text: str) -> None:
        path = workdir / "settings.reg"
        path.write_text("REGEDIT4\n\n" + text, encoding="latin-1")
        # regedit now and then exits non-zero with no word while the server still tears down
        # the previous test's processes; the import itself is idempotent, so it is run again.
        for attempt in range(3):
            res = subprocess.run([WINE, "regedit", "/S", wine_path(path)], env=self.env,
                                 capture_output=True, timeout=120)
            if res.returncode == 0:
                return
            time.sleep(0.5 * (attempt + 1))
        raise AssertionError(f"regedit failed with status {res.returncode}: {res.stdout!r} {res.stderr!r}")

    def user_folder(self) -> Path:
        users = self.prefix / "drive_c" / "users"
        found = [p for p in users.iterdir() if p.is_dir() and p.name != "Public"]
        if len(found) != 1:
            raise AssertionError(f"expected one user folder in {users}, found {found}")
        return found[0]

    @property
    def roaming(self) -> Path:
        return self.user_folder() / "AppData" / "Roaming"

    @property
    def local(self) -> Path:
        return self.user_folder() / "AppData" / "Local"


@dataclass
class Exit:
    status: int
    stderr: str


class Client:
    def __init__(self, exe: str, env: dict[str, str], workdir: Path) -> None:
        self.stderr_path = workdir / "client.stderr"
        self._out = open(workdir / "client.stdout", "wb")
        self._err = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([WINE, exe], env=env, stdout=self._out, stderr=self._err,
                                     stdin=subprocess.DEVNULL, start_new_session=True)

    def alive(self) -> bool:
        return self.proc.poll() is None

    def stderr(self) -> str:
        return self.stderr_path.read_text(errors="replace")

    def wait_exit(self, timeout: float = START_TIMEOUT) -> Exit:
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the client did not exit within {timeout:.0f}s; stderr:\n"
                                 + self.stderr()) from None
        return Exit(status, self.stderr())

    def stop(self) -> None:
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait(30)
        self._out.close()
        self._err.close()


# --- test fixture ----------------------------------------------------------------------------

class WineClientTestCase(unittest.TestCase):
    """One Xvfb and Wine server per class; per test a fresh stand-in runtime, registered per
    user unless the test says otherwise, fresh application-data folders and a hand-off
    recorder."""

    keep_workdir = os.environ.get("QUILLMARK_E2E_KEEP") == "1"

    @classmethod
    def setUpClass(cls) -> None:
        cls.exe = wine_exe = require_env("QUILLMARK_WIN_BINARY")
        if not Path(wine_exe).is_file():
            raise AssertionError(f"QUILLMARK_WIN_BINARY={wine_exe} does not exist: build it first")
        cls.dll = Path(require_env("QUILLMARK_STANDIN_DLL"))
        cls.origin = require_env("QUILLMARK_SERVICE_ORIGIN")
        cls.classdir = Path(tempfile.mkdtemp(prefix="qm-wine-"))
        cls.xvfb = Xvfb(cls.classdir)
        cls.x = X(cls.xvfb.display)
        cls.wine = Wine(cls.xvfb.display)
        cls.wine.stop()  # a server left from elsewhere would hold another display
        cls.wine.ensure()

    @classmethod
    def tearDownClass(cls) -> None:
        cls.wine.stop()
        cls.xvfb.stop()
        if not cls.keep_workdir:
            shutil.rmtree(cls.classdir, ignore_errors=True)

    def setUp(self) -> None:
        self.workdir = Path(tempfile.mkdtemp(prefix="test-", dir=self.classdir))
        self.standin = Standin(self.workdir, self.dll)
        self.handed_off = self.workdir / "handed-off.txt"
        recorder = self.workdir / "recorder.sh"
        recorder.write_text("#!/bin/sh\n" f"printf '%s\\n' \"$1\" >> '{self.handed_off}'\n")
        recorder.chmod(0o755)
        self.recorder = recorder
        for folder in (self.wine.roaming / APP_ID, self.wine.local / APP_ID):
            shutil.rmtree(folder, ignore_errors=True)
        self.clients: list[Client] = []
        self.addCleanup(self._cleanup)

    def _cleanup(self) -> None:
        for c in self.clients:
            c.stop()
        if self.keep_workdir:
            print(f"\nkept {self.workdir}")

    # set-up of the prefix for one test
    def register(self, places: tuple[str, ...] = ("per-user",)) -> None:
        """Registers the stand-in runtime in the given places ("stale-<place>": a registration
        whose folder has no runtime library) and removes it from the others; points Wine's
        default browser and mailer at the recorder."""
        parts = []
        for place, key in RUNTIME_PLACES.items():
            parts.append(f"[-{key}]\n\n")
            if place in places:
                parts.append(f"[{key}]\n\"pv\"={reg_text(RUNTIME_VERSION)}\n"
                             f"\"location\"={reg_text(wine_path(self.standin.location))}\n\n")
            elif "stale-" + place in places:
                # left behind by a runtime that is gone: its version folder holds no library
                stale = self.workdir / f"stale-{place}"
                (stale / RUNTIME_VERSION).mkdir(parents=True, exist_ok=True)
                parts.append(f"[{key}]\n\"pv\"={reg_text(RUNTIME_VERSION)}\n"
                             f"\"location\"={reg_text(wine_path(stale))}\n\n")
        parts.append("[HKEY_CURRENT_USER\\Software\\Wine\\WineBrowser]\n"
                     f"\"Browsers\"={reg_text(str(self.recorder))}\n"
                     f"\"Mailers\"={reg_text(str(self.recorder))}\n\n")
        self.wine.regedit(self.workdir, "".join(parts))

    def start_client(self, places: tuple[str, ...] = ("per-user",),
                     extra_env: dict[str, str] | None = None) -> Client:
        self.register(places)
        env = dict(self.wine.env)
        env.update(self.standin.env())
        env.update(extra_env or {})
        workdir = self.workdir / f"client{len(self.clients)}"
        workdir.mkdir()
        client = Client(self.exe, env, workdir)
        self.clients.append(client)
        return client

    def open_main(self, places: tuple[str, ...] = ("per-user",),
                  extra_env: dict[str, str] | None = None) -> tuple[Client, str]:
        """Starts the client and waits for its window and for the stand-in's first document
        (the start address loaded)."""
        since = self.standin.mark()
        client = self.start_client(places, extra_env)
        try:
            self.standin.wait(lambda l: l.name == "standin:document", since, timeout=START_TIMEOUT,
                              what="the start address to load")
            win = self.x.wait_window("^Quillmark$", timeout=START_TIMEOUT)
        except AssertionError as e:
            raise AssertionError(f"{e}\nclient alive: {client.alive()}; stderr:\n{client.stderr()}")
        return client, win

    def focus_view(self, win: str) -> None:
        """A click into the page of the client's window `win`: the X server's focus on the
        window, the view's window the keyboard focus inside it (it may have it already)."""
        _, _, w, h = self.x.geometry(win)
        self.x.xdotool("mousemove", "--window", win, str(w // 2), str(h // 2))
        self.x.xdotool("click", "1")

        def focused() -> bool:
            notes = [l.name for l in self.standin.lines() if l.name in ("standin:focus", "standin:blur")]
            return bool(notes) and notes[-1] == "standin:focus"
        self.standin.wait(lambda l: focused(), what="the view to have the focus")

    def handoffs(self) -> list[str]:
        try:
            return self.handed_off.read_text().splitlines()
        except FileNotFoundError:
            return []

    def wait_handoff(self, url: str, timeout: float = DEFAULT_TIMEOUT) -> None:
        deadline = time.monotonic() + timeout
        while url not in self.handoffs():
            if time.monotonic() > deadline:
                raise AssertionError(f"{url} was not handed off within {timeout:.0f}s; "
                                     f"handed off: {self.handoffs()}")
            time.sleep(0.1)

    def wait_stderr(self, client: Client, pattern: str, count: int = 1,
                    timeout: float = DEFAULT_TIMEOUT) -> str:
        """Waits until the client's standard error holds `count` matches of `pattern`."""
        deadline = time.monotonic() + timeout
        while True:
            alive = client.alive()  # asked first: a client that has gone has written all it will
            text = client.stderr()
            if len(re.findall(pattern, text)) >= count:
                return text
            if time.monotonic() > deadline or not alive:
                raise AssertionError(f"{count} x {pattern!r} not on the client's standard error "
                                     f"within {timeout:.0f}s (alive: {alive}):\n{text}")
            time.sleep(0.1)

    def assert_no_handoff(self, before: list[str]) -> None:
        time.sleep(QUIET_PERIOD)
        self.assertEqual(self.handoffs(), before, "unexpected hand-off")

    def expect_handoff(self, before: list[str], url: str, expected: bool) -> None:
        """`url` handed off, and nothing else since `before`; or, when not expected, nothing."""
        if expected:
            self.wait_handoff(url)
            self.assertEqual(self.handoffs(), before + [url])
        else:
            self.assert_no_handoff(before)

    @property
    def workspace_file(self) -> Path:
        return self.wine.roaming / APP_ID / "workspace.json"
