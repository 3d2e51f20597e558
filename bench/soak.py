#!/usr/bin/env python3
"""A working day in minutes: drives the real client against the demo service for a while, in
cycles, and samples its resources as it goes; writes docs/soak.md with charts (SVG, drawn
here, no plotting library needed).

One cycle, from the start page and back to it:
  - navigations: links followed in the page, Back, Forward, Reload and Home sent as the menu's
    keys with xdotool (as the end-to-end tests send them);
  - command calls from the page: get_cached_company_id and confirm_workspace in a loop;
  - a popup opened with the user's gesture (a key press) and closed by its page;
  - a download (a Blob, or the attachment link), its row in the download bar dismissed with
    the keyboard, the file removed again;
  - every few cycles: the service goes away while a link is followed (the error page and its
    retries) and comes back;
  - at most every 40 s (longer than the client's window for repeated losses): the web process
    is killed and the page comes back;
  - Select all and Copy on the page.
After each cycle, on the start page and idle, the client's descriptors (by kind), threads and
the main thread's wake-ups are taken; every few seconds, in a thread of their own, the same
and the memory of the client and its whole process tree.

The run is in a network namespace of its own (like the offline tests), where it starts and
stops the demo service itself. It needs root and runs inside scripts/with-demo-env.sh.
"""

from __future__ import annotations

import argparse
import json
import os
import platform
import re
import shutil
import signal
import statistics
import sys
import tempfile
import threading
import time
import traceback
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "bench"))
sys.path.insert(0, str(REPO / "demo"))
import harness  # noqa: E402
from compare import stat_fields, tree  # noqa: E402  the benchmark's process tree
from server import download_bytes  # noqa: E402  the demo's own content of its attachment
from test_offline import Service, enter_network_of_our_own  # noqa: E402

NOTES = REPO / "bench" / "soak-notes.md"  # what the figures alone do not say, kept beside the run
WAIT = 45.0              # upper bound for one page event on a loaded machine
CRASH_SPACING = 40.0     # seconds between web-process kills (> the client's 30 s repeat window)
OUTAGE_EVERY = 3         # cycles
GET_CALLS = 1500         # per cycle
CONFIRM_CALLS = 60       # per cycle
NAV_ROUNDS = 3           # per cycle, 6 navigations each
SETTLE = 5.0             # seconds of quiet before a cycle-end figure (scrollbar fade-out included)
IDLE_WINDOW = 3.0        # seconds over which the main thread's wake-ups are counted

BRIDGE_LOOP = """(async () => {{
  const b = window.__QLMK__; let get = 0, confirm = 0; const errors = [];
  for (let i = 0; i < {get}; i++) {{
    try {{ await b.invoke('get_cached_company_id', {{}}); get++; }} catch (e) {{ errors.push(String(e)); }}
  }}
  for (let i = 0; i < {confirm}; i++) {{
    try {{ await b.invoke('confirm_workspace', {{companyId: 5000 + i, displayName: 'Soak ' + i}}); confirm++; }}
    catch (e) {{ errors.push(String(e)); }}
  }}
  return {{get, confirm, errors: errors.slice(0, 5), failed: errors.length}};
}})()"""


# --- figures from /proc --------------------------------------------------------------------------

FD_KINDS = (("timerfd", "anon_inode:[timerfd]"), ("eventfd", "anon_inode:[eventfd]"),
            ("socket", "socket:"), ("pipe", "pipe:"), ("memfd", "/memfd:"))


def read_kib(path: str, key: str) -> int:
    try:
        for line in Path(path).read_text().splitlines():
            if line.startswith(key):
                return int(line.split()[1])
    except (OSError, ValueError, IndexError):
        pass
    return 0


def status_value(pid: int, key: str) -> int:
    return read_kib(f"/proc/{pid}/status", key)


def fd_kinds(pid: int) -> dict[str, int]:
    out = {"fds": 0, **{k: 0 for k, _ in FD_KINDS}}
    try:
        names = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return out
    for name in names:
        try:
            target = os.readlink(f"/proc/{pid}/fd/{name}")
        except OSError:
            continue
        out["fds"] += 1
        for kind, prefix in FD_KINDS:
            if target.startswith(prefix):
                out[kind] += 1
                break
    return out


def process_figures(pid: int) -> dict[str, int]:
    """RSS, PSS and the private memory (USS: pages no other process maps, so the figure does not
    move with what else runs on the machine, as PSS does), threads, descriptors."""
    try:
        rollup = Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()
    except OSError:
        rollup = []
    mem = {}
    for line in rollup:
        key, _, rest = line.partition(":")
        if key in ("Pss", "Private_Clean", "Private_Dirty") and rest.split():
            mem[key] = int(rest.split()[0])
    return {"rss_kib": status_value(pid, "VmRSS:"), "pss_kib": mem.get("Pss", 0),
            "uss_kib": mem.get("Private_Clean", 0) + mem.get("Private_Dirty", 0),
            "threads": status_value(pid, "Threads:"), **fd_kinds(pid)}


def live(pid: int) -> bool:
    """A process that runs (not gone, not a zombie waiting to be reaped)."""
    fields = stat_fields(pid)
    return bool(fields) and fields[0] != "Z"


KIND_FIELDS = ("rss_kib", "pss_kib", "uss_kib", "threads", "fds")
KINDS = ("client", "web", "network", "other")  # the program's own process, the engine's, the rest


def kind_of(pid: int, root: int, name: str) -> str:
    if pid == root:
        return "client"
    if name.startswith("WebKitWebProc"):
        return "web"
    if name.startswith("WebKitNetwork"):
        return "network"
    return "other"


def sample(root: int) -> dict:
    pids = [p for p in tree(root) if live(p)]
    client = process_figures(root)
    total = {"rss_kib": 0, "pss_kib": 0, "uss_kib": 0, "threads": 0, "fds": 0}
    kinds: dict[str, int] = {}
    network = {"threads": 0, "fds": 0, "uss_kib": 0}
    by_kind = {k: {**{f: 0 for f in KIND_FIELDS}, "processes": 0} for k in KINDS}
    for pid in pids:
        f = client if pid == root else process_figures(pid)
        for k in total:
            total[k] += f[k]
        name = harness.process_name(pid)
        kinds[name] = kinds.get(name, 0) + 1
        if name.startswith("WebKitNetwork"):
            for k in network:
                network[k] += f[k]
        group = by_kind[kind_of(pid, root, name)]
        for k in KIND_FIELDS:
            group[k] += f[k]
        group["processes"] += 1
    zombies = [p for p in harness.descendants(root) if stat_fields(p) and stat_fields(p)[0] == "Z"]
    return {"client": client, "tree": {**total, "processes": len(pids)}, "kinds": kinds, "network": network,
            "by_kind": by_kind,
            "zombies": len(zombies),
            "web": sorted(p for p in pids if harness.process_name(p).startswith("WebKitWebProc"))}


def main_thread_switches(pid: int) -> int:
    return (read_kib(f"/proc/{pid}/task/{pid}/status", "voluntary_ctxt_switches:")
            + read_kib(f"/proc/{pid}/task/{pid}/status", "nonvoluntary_ctxt_switches:"))


class Sampler(threading.Thread):
    def __init__(self, root: int, interval: float, t0: float) -> None:
        super().__init__(daemon=True)
        self.root, self.interval, self.t0 = root, interval, t0
        self.samples: list[dict] = []
        self.stop_event = threading.Event()

    def run(self) -> None:
        while not self.stop_event.is_set():
            s = sample(self.root)
            s["t"] = time.monotonic() - self.t0
            self.samples.append(s)
            self.stop_event.wait(self.interval)


# --- the drive ---------------------------------------------------------------------------------

class Soak:
    def __init__(self, exe: str, workdir: Path, kills: bool = True) -> None:
        self.exe = exe
        self.kills = kills
        self.workdir = workdir
        self.demo = harness.Demo()
        certs = Path(harness.require_env("QUILLMARK_DEMO_CA")).parent
        self.service = Service(workdir, str(certs / "server.pem"), str(certs / "server.key"))
        self.xvfb = harness.Xvfb(workdir)
        self.x = harness.X(self.xvfb.display)
        self.dirs = harness.UserDirs(workdir / "home")
        self.home = workdir / "user"
        self.home.mkdir()
        self.downloads = self.home / "Downloads"
        self.counts = {k: 0 for k in (
            "nav_link", "nav_back", "nav_forward", "nav_reload", "nav_home", "nav_recovered",
            "get_calls", "confirm_calls", "call_failures", "popups", "downloads", "download_rows_dismissed",
            "outages", "outage_recoveries", "crashes", "crash_recoveries", "copy_keys", "cycles")}
        self.problems: list[str] = []
        self.crash_checks: list[dict] = []
        self.cycle_ends: list[dict] = []
        self.client: harness.Client | None = None
        self.win = ""
        self.page = ""
        self.url = ""
        self.last_crash = -1e9
        self.sampler: Sampler | None = None

    # helpers
    def origin(self, path: str) -> str:
        return self.demo.origin + path

    def note(self, what: str) -> None:
        line = f"{time.strftime('%H:%M:%S')} {what}"
        print(line, flush=True)
        self.problems.append(line)

    def arrived(self, report: dict) -> None:
        self.page, self.url = report["page"], report["url"]

    def press(self, keys: str) -> int:
        since = self.demo.mark()
        self.x.xdotool("windowfocus", self.win, check=False)
        self.x.key(keys)
        return since

    def follow_link(self, path: str, delay_ms: int = 0) -> int:
        """The page follows a link to `path` (a click on an anchor, as a page's own link)."""
        since = self.demo.mark()
        self.demo.run(self.page, f"setTimeout(function () {{ var a = document.createElement('a'); "
                                 f"a.href = {json.dumps(self.origin(path))}; document.body.appendChild(a); "
                                 f"a.click(); }}, {delay_ms}); true", timeout=WAIT)
        return since

    def link(self, path: str) -> None:
        since = self.follow_link(path)
        self.arrived(self.demo.wait_load(since, url=self.origin(path), timeout=WAIT))
        self.counts["nav_link"] += 1

    def key_to(self, keys: str, path: str, counter: str) -> None:
        since = self.press(keys)
        self.arrived(self.demo.wait_load(since, url=self.origin(path), timeout=WAIT,
                                         events=("load", "pageshow")))
        self.counts[counter] += 1

    def resync(self) -> None:
        """Back to a known page after a step went wrong: Home, else Reload, else a restart of
        the service's page by the start address."""
        for keys, path in (("ctrl+shift+h", "/dashboard"), ("ctrl+r", None)):
            try:
                since = self.press(keys)
                self.arrived(self.demo.wait_load(since, url=self.origin(path) if path else None, timeout=WAIT))
                return
            except AssertionError as e:
                self.note(f"resync by {keys} failed: {str(e)[:200]}")
        raise RuntimeError("the client no longer answers Home or Reload")

    def step(self, name: str, fn) -> None:
        if not self.client.alive():
            raise RuntimeError("the client ended:\n" + self.client.stderr()[-3000:])
        try:
            fn()
        except (AssertionError, OSError, KeyError, TypeError) as e:
            self.note(f"cycle {self.counts['cycles'] + 1}, {name}: {type(e).__name__}: {str(e)[:300]}")
            self.resync()

    # the parts of a cycle
    def navigations(self) -> None:
        for _ in range(NAV_ROUNDS):
            for a, b in (("/page?n=a", "/embed"), ("/dashboard", "/page?n=b")):
                self.link(a)
                self.link(b)
                self.key_to("ctrl+bracketleft", a, "nav_back")
                self.key_to("ctrl+bracketright", b, "nav_forward")
                self.key_to("ctrl+r", b, "nav_reload")
                self.key_to("ctrl+shift+h", "/dashboard", "nav_home")

    def calls(self) -> None:
        self.link("/desktop/start")
        answer = self.demo.value(self.page, BRIDGE_LOOP.format(get=GET_CALLS, confirm=CONFIRM_CALLS), timeout=300)
        self.counts["get_calls"] += answer["get"]
        self.counts["confirm_calls"] += answer["confirm"]
        self.counts["call_failures"] += answer["failed"]
        if answer["failed"]:
            self.note(f"{answer['failed']} calls failed: {answer['errors']}")

    def popup(self) -> None:
        n = self.counts["popups"]
        url = self.origin(f"/page?n=popup-{n}")
        armed = self.demo.value(self.page, f"""
          (function () {{
            if (document.activeElement) document.activeElement.blur();
            document.addEventListener('keydown', function once(e) {{
              document.removeEventListener('keydown', once, true);
              e.preventDefault();
              window.__demo.report('opened', {{value: String(!!window.open({json.dumps(url)}, 'soak{n}', 'width=640,height=480'))}});
            }}, true);
            return true;
          }})()""")
        if not armed:
            raise AssertionError("the page did not arm the popup")
        windows = len(self.x.visible_windows())
        since = self.press("Return")
        popup = self.demo.wait_load(since, url=url, timeout=WAIT)
        self.counts["popups"] += 1
        self.demo.run(popup["page"], "setTimeout(function () { window.close(); }, 0); true", timeout=WAIT)
        deadline = time.monotonic() + WAIT
        while len(self.x.visible_windows()) > windows:
            if time.monotonic() > deadline:
                raise AssertionError("the popup's window stayed open")
            time.sleep(0.2)

    def download(self) -> None:
        n = self.counts["downloads"]
        self.link(f"/downloads?n={n}")
        started = self.demo.mark()
        if n % 2 == 0:
            name, content = f"soak-{n}.csv", f"cycle,{n}\n".encode()
            self.demo.run(self.page, f"exportBlob({json.dumps(name)}, {json.dumps(content.decode())}); true")
        else:
            name = "report.csv"
            content = download_bytes("report.csv", "link")
            self.demo.run(self.page, "document.getElementById('attachment').click(); true")
        deadline = time.monotonic() + WAIT
        files: list[Path] = []
        while time.monotonic() < deadline:
            files = [p for p in self.downloads.glob("*") if p.is_file()]
            if any(p.read_bytes() == content for p in files):
                break
            time.sleep(0.2)
        else:
            raise AssertionError(f"no downloaded file {name} (folder: {[p.name for p in files]})")
        self.counts["downloads"] += 1
        # The finished row: F6 reaches its Open, Tab its Show in folder, Tab its dismiss button.
        # The bar takes its room from the page (the page reports its resize), and gives it back.
        shrunk = self.demo.wait_for(lambda r: r.get("event") == "resize" and r.get("page") == self.page,
                                    started, timeout=WAIT, what="the page making room for the bar")
        shrunk = shrunk["data"]["innerHeight"]
        since = self.demo.mark()
        self.x.xdotool("windowfocus", self.win, check=False)
        for key in ("F6", "Tab", "Tab", "Return"):
            self.x.key(key)
        self.demo.wait_for(lambda r: r.get("event") == "resize" and r.get("page") == self.page
                           and r["data"]["innerHeight"] > shrunk, since, timeout=WAIT,
                           what="the page's height back after the row was dismissed")
        self.counts["download_rows_dismissed"] += 1
        for p in files:
            p.unlink(missing_ok=True)
        self.x.focus_page(self.win)

    def outage(self) -> None:
        n = self.counts["outages"]
        target = f"/page?n=outage-{n}"
        self.follow_link(target, delay_ms=1500)
        errors_before = self.client.stderr().count("showing its error page")
        self.service.stop()
        self.counts["outages"] += 1
        self.wait_stderr(lambda text: text.count("showing its error page") > errors_before, "the error page")
        retries = len(re.findall(r"again \(timer\)", self.client.stderr()))
        self.wait_stderr(lambda text: len(re.findall(r"again \(timer\)", text)) > retries, "a retry by the timer")
        self.service.start()
        # A fresh service: its reports count from 0.
        self.arrived(self.demo.wait_load(0, url=self.origin(target), timeout=120))
        self.counts["outage_recoveries"] += 1

    def wait_stderr(self, predicate, what: str) -> None:
        deadline = time.monotonic() + WAIT
        while not predicate(self.client.stderr()):
            if time.monotonic() > deadline:
                raise AssertionError(f"{what} not on the client's standard error")
            time.sleep(0.2)

    def crash(self) -> None:
        before = sample(self.client.proc.pid)
        old = before["web"]
        if not old:
            raise AssertionError("no web process to kill")
        url = self.url
        since = self.demo.mark()
        for pid in old:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.last_crash = time.monotonic()
        self.counts["crashes"] += 1
        self.arrived(self.demo.wait_load(since, url=url, timeout=WAIT))
        self.counts["crash_recoveries"] += 1
        self.counts["nav_recovered"] += 1
        time.sleep(1.0)
        after = sample(self.client.proc.pid)
        self.crash_checks.append({
            "cycle": self.counts["cycles"] + 1, "old": old, "new": after["web"],
            "old_left": [p for p in old if Path(f"/proc/{p}").exists()],
            "zombies": after["zombies"],
            "client_fds": [before["client"]["fds"], after["client"]["fds"]],
            "client_threads": [before["client"]["threads"], after["client"]["threads"]],
            "tree_processes": [before["tree"]["processes"], after["tree"]["processes"]]})

    def copy_keys(self) -> None:
        self.x.focus_page(self.win)
        for keys in ("ctrl+a", "ctrl+c"):
            self.press(keys)
            self.counts["copy_keys"] += 1

    def cycle_end(self, t0: float) -> None:
        self.link("/desktop/start")
        time.sleep(SETTLE)
        pid = self.client.proc.pid
        s0, w0 = main_thread_switches(pid), time.monotonic()
        time.sleep(IDLE_WINDOW)
        wakeups = (main_thread_switches(pid) - s0) / (time.monotonic() - w0)
        s = sample(pid)
        s.update(t=time.monotonic() - t0, cycle=self.counts["cycles"], wakeups_per_s=wakeups)
        self.cycle_ends.append(s)

    # the run
    def run(self, minutes: float, interval: float) -> tuple[list[dict], float]:
        self.service.start()
        since = self.demo.mark()
        self.client = harness.Client(self.exe, self.xvfb.display, self.dirs, self.workdir,
                                     extra_env={"HOME": str(self.home)})
        self.win = self.x.wait_window("^Quillmark$", timeout=WAIT)
        self.arrived(self.demo.wait_load(since, url=self.origin("/desktop/start"), timeout=WAIT))
        self.x.focus_page(self.win)
        t0 = time.monotonic()
        sampler = self.sampler = Sampler(self.client.proc.pid, interval, t0)
        sampler.start()
        deadline = t0 + minutes * 60
        try:
            self.cycle_end(t0)  # the figures before the first cycle
            while time.monotonic() < deadline:
                cycle = self.counts["cycles"] + 1
                self.step("navigations", self.navigations)
                self.step("calls", self.calls)
                self.step("popup", self.popup)
                self.step("download", self.download)
                if cycle % OUTAGE_EVERY == 0:
                    self.step("outage", self.outage)
                if self.kills and time.monotonic() - self.last_crash >= CRASH_SPACING:
                    self.step("crash", self.crash)
                self.step("keys", self.copy_keys)
                self.counts["cycles"] += 1
                self.step("cycle end", lambda: self.cycle_end(t0))
                print(f"{time.strftime('%H:%M:%S')} cycle {cycle}: {json.dumps(self.counts)}", flush=True)
        finally:
            sampler.stop_event.set()
            sampler.join()
        return sampler.samples, time.monotonic() - t0

    def stop(self) -> None:
        if self.client:
            self.client.stop()
        self.service.stop()
        self.xvfb.stop()


# --- the same drive, as far as it applies, beside the bare view -------------------------------

FLOOR_LOOP = """(async () => {{
  const h = window.webkit.messageHandlers.floor; let n = 0;
  for (let i = 0; i < {get}; i++) {{ await h.postMessage(i); n++; }}
  return n;
}})()"""


class EngineDrive(threading.Thread):
    """What of the drive a bare web view can take too, by the page's own scripts only (no menu,
    no bridge, no popups or downloads of its own): links, history.back() and forward(),
    location.reload(), and a loop of calls (the client's get_cached_company_id; the bare view's
    script message handler with reply, the engine's floor). Same figures after each cycle."""

    def __init__(self, label: str, exe: str, args: tuple[str, ...], loop: str, minutes: float) -> None:
        super().__init__(daemon=True)
        self.label, self.exe, self.args, self.loop, self.minutes = label, exe, args, loop, minutes
        self.workdir = Path(tempfile.mkdtemp(prefix=f"qm-soak-{label}-"))
        self.demo = harness.Demo()
        self.ends: list[dict] = []
        self.cycles = self.navigations = self.calls = 0
        self.error = ""

    def go(self, page: str, code: str, url: str) -> str:
        since = self.demo.mark()
        self.demo.run(page, f"setTimeout(function () {{ {code} }}, 0); true", timeout=WAIT)
        self.navigations += 1
        return self.demo.wait_load(since, url=url, timeout=WAIT, events=("load", "pageshow"))["page"]

    def link(self, page: str, path: str) -> str:
        url = self.demo.origin + path
        return self.go(page, f"var a = document.createElement('a'); a.href = {json.dumps(url)}; "
                             "document.body.appendChild(a); a.click();", url)

    def run(self) -> None:
        xvfb = harness.Xvfb(self.workdir)
        dirs = harness.UserDirs(self.workdir / "home")
        client = None
        try:
            since = self.demo.mark()
            client = harness.Client(self.exe, xvfb.display, dirs, self.workdir, args=self.args,
                                    extra_env={"HOME": str(self.workdir / "home")})
            start = self.demo.origin + "/desktop/start"
            # Both views start on the same address: this one's is told by the client's marker.
            marked = self.label == "client"
            page = self.demo.wait_for(
                lambda r: r.get("event") == "load" and r.get("url") == start and r.get("top")
                and (r["data"]["first"]["markerType"] == "boolean") == marked,
                since, timeout=WAIT, what=f"the start page of the {self.label}")["page"]
            tag = f"d={self.label}"
            t0 = time.monotonic()
            deadline = t0 + self.minutes * 60
            while True:
                time.sleep(SETTLE)
                s = sample(client.proc.pid)
                s.update(t=time.monotonic() - t0, cycle=self.cycles)
                self.ends.append(s)
                if time.monotonic() >= deadline:
                    break
                for _ in range(NAV_ROUNDS):
                    # (addresses of this view's own, so that the two drives' reports never mix)
                    for a, b in ((f"/page?n=a&{tag}", f"/embed?{tag}"), (f"/dashboard?{tag}", f"/page?n=b&{tag}")):
                        page = self.link(page, a)
                        page = self.link(page, b)
                        page = self.go(page, "history.back();", self.demo.origin + a)
                        page = self.go(page, "history.forward();", self.demo.origin + b)
                        page = self.go(page, "location.reload();", self.demo.origin + b)
                        page = self.link(page, f"/dashboard?{tag}")
                page = self.link(page, f"/desktop/start?{tag}")
                self.calls += int(self.demo.value(page, self.loop, timeout=300))
                self.cycles += 1
        except Exception as e:  # the figures so far stay
            self.error = f"{type(e).__name__}: {str(e)[:300]}"
        finally:
            if client:
                client.stop()
            xvfb.stop()


def engine_drive(client: str, bare: str, minutes: float) -> dict:
    client_loop = """(async () => { const b = window.__QLMK__; let n = 0;
      for (let i = 0; i < %d; i++) { await b.invoke('get_cached_company_id', {}); n++; } return n; })()""" % GET_CALLS
    drives = [EngineDrive("client", client, (), client_loop, minutes),
              EngineDrive("bare", bare, ("%s/desktop/start" % harness.Demo().origin, "--floor", "--compositing=never"),
                          FLOOR_LOOP.format(get=GET_CALLS), minutes)]
    for d in drives:
        d.start()
    for d in drives:
        d.join()
    return {d.label: {"ends": d.ends, "cycles": d.cycles, "navigations": d.navigations, "calls": d.calls,
                      "error": d.error} for d in drives}


# --- the report ----------------------------------------------------------------------------------

def slope_per_hour(points: list[tuple[float, float]]) -> float | None:
    """Least-squares slope of (seconds, value), per hour."""
    if len(points) < 3:
        return None
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    sxx = sum((x - mx) ** 2 for x in xs)
    if sxx == 0:
        return None
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx * 3600


def svg_chart(path: Path, title: str, unit: str, series: list[tuple[str, str, list[tuple[float, float]], bool]],
              warmup_s: float) -> None:
    """A line chart: series of (label, colour, points in (seconds, value), dots only)."""
    w, h, left, right, top, bottom = 760, 300, 70, 20, 34, 42
    xs = [x for _, _, pts, _ in series for x, _ in pts] or [0, 1]
    ys = [y for _, _, pts, _ in series for _, y in pts] or [0, 1]
    x0, x1 = 0.0, max(max(xs), 1.0)
    y0, y1 = min(ys), max(ys)
    pad = (y1 - y0) * 0.1 or max(abs(y1) * 0.05, 1.0)
    y0, y1 = max(0.0, y0 - pad) if y0 >= 0 else y0 - pad, y1 + pad

    def px(x: float) -> float:
        return left + (x - x0) / (x1 - x0) * (w - left - right)

    def py(y: float) -> float:
        return h - bottom - (y - y0) / (y1 - y0) * (h - top - bottom)

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}" '
           f'font-family="sans-serif" font-size="11">',
           f'<rect width="{w}" height="{h}" fill="white"/>',
           f'<text x="{left}" y="18" font-size="13" font-weight="bold">{title} ({unit})</text>']
    for i in range(5):
        yv = y0 + (y1 - y0) * i / 4
        out.append(f'<line x1="{left}" y1="{py(yv):.1f}" x2="{w - right}" y2="{py(yv):.1f}" stroke="#ddd"/>')
        out.append(f'<text x="{left - 6}" y="{py(yv) + 4:.1f}" text-anchor="end">{yv:.4g}</text>')
    minutes = x1 / 60
    step = max(1, round(minutes / 10))
    m = 0
    while m <= minutes + 1e-9:
        out.append(f'<line x1="{px(m * 60):.1f}" y1="{h - bottom}" x2="{px(m * 60):.1f}" y2="{h - bottom + 4}" stroke="#333"/>')
        out.append(f'<text x="{px(m * 60):.1f}" y="{h - bottom + 16}" text-anchor="middle">{m}</text>')
        m += step
    out.append(f'<text x="{(left + w - right) / 2}" y="{h - 6}" text-anchor="middle">minutes</text>')
    out.append(f'<line x1="{left}" y1="{h - bottom}" x2="{w - right}" y2="{h - bottom}" stroke="#333"/>')
    out.append(f'<line x1="{px(warmup_s):.1f}" y1="{top}" x2="{px(warmup_s):.1f}" y2="{h - bottom}" '
               f'stroke="#999" stroke-dasharray="4 3"/>')
    out.append(f'<text x="{px(warmup_s) + 4:.1f}" y="{top + 10}" fill="#777">warm-up ends</text>')
    lx = w - right - 10
    for i, (label, colour, pts, dots) in enumerate(series):
        if dots:
            out.extend(f'<circle cx="{px(x):.1f}" cy="{py(y):.1f}" r="2.5" fill="{colour}"/>' for x, y in pts)
        elif pts:
            d = " ".join(f"{'M' if j == 0 else 'L'}{px(x):.1f},{py(y):.1f}" for j, (x, y) in enumerate(pts))
            out.append(f'<path d="{d}" fill="none" stroke="{colour}" stroke-width="1.2"/>')
        out.append(f'<text x="{lx}" y="{top + 14 + 14 * i}" text-anchor="end" fill="{colour}">{label}</text>')
    out.append("</svg>")
    path.write_text("\n".join(out) + "\n")


MEASURES = [
    # key, title, unit, scale, (scope, field)
    ("client_rss", "Client RSS", "MiB", 1 / 1024, ("client", "rss_kib")),
    ("client_uss", "Client private memory (USS)", "MiB", 1 / 1024, ("client", "uss_kib")),
    ("client_pss", "Client PSS", "MiB", 1 / 1024, ("client", "pss_kib")),
    ("tree_pss", "Process tree PSS (client + web, network processes)", "MiB", 1 / 1024, ("tree", "pss_kib")),
    ("tree_rss", "Process tree RSS (sum)", "MiB", 1 / 1024, ("tree", "rss_kib")),
    ("client_fds", "Client open descriptors", "count", 1, ("client", "fds")),
    ("tree_fds", "Process tree open descriptors", "count", 1, ("tree", "fds")),
    ("client_threads", "Client threads", "count", 1, ("client", "threads")),
    ("tree_threads", "Process tree threads", "count", 1, ("tree", "threads")),
    ("tree_uss", "Process tree private memory (USS, sum)", "MiB", 1 / 1024, ("tree", "uss_kib")),
    ("network_threads", "Network process threads", "count", 1, ("network", "threads")),
    ("network_fds", "Network process open descriptors", "count", 1, ("network", "fds")),
    ("client_timerfd", "Client timerfd / eventfd descriptors", "count", 1, ("client", "timerfd")),
]


def value(s: dict, scope_field: tuple[str, str]) -> float:
    scope, field = scope_field
    return s[scope][field]


def engine_section(folder: Path, engine: dict) -> list[str]:
    """Side by side: the shared part of the drive on the client and on the bare view."""
    seconds = max([s["t"] for k in ("client", "bare") for s in engine[k]["ends"]] + [1.0])
    warmup = min(300.0, seconds * 0.25)
    colours = {"client": ("#cc3311", "#ee7733"), "bare": ("#0077bb", "#33bbee")}
    names = {"client": "client", "bare": "bare view"}
    for key, title, scope in (("engine_process_rss", "RSS of the program's own process", "client"),
                              ("engine_tree_rss", "RSS of the process tree (sum)", "tree")):
        svg_chart(folder / f"{key}.svg", title + ", after each cycle", "MiB",
                  [(names[k], colours[k][0], [(s["t"], s[scope]["rss_kib"] / 1024) for s in engine[k]["ends"]], False)
                   for k in ("client", "bare")], warmup)

    def growth(k: str, scope: str, field: str = "pss_kib") -> str:
        pts = [(s["t"], s[scope][field]) for s in engine[k]["ends"] if s["t"] >= warmup]
        sl = slope_per_hour(pts)
        if sl is None:
            return "–"
        return (f"{pts[0][1] / 1024:.1f} → {pts[-1][1] / 1024:.1f} MiB, "
                f"{sl / 1024:+.2f} MiB ({sl / pts[0][1] * 100:+.2f} %) per hour")

    def spread(k: str, scope: str, field: str) -> str:
        vals = [s[scope][field] for s in engine[k]["ends"] if s["t"] >= warmup] or [0]
        return f"{min(vals)}–{max(vals)}"

    rows = [("cycles", lambda k: str(engine[k]["cycles"])),
            ("navigations (links, history.back(), forward(), location.reload())", lambda k: str(engine[k]["navigations"])),
            ("calls answered (client: get_cached_company_id; bare view: script message with reply)",
             lambda k: str(engine[k]["calls"])),
            ("RSS of the program's own process after warm-up: first → last, slope", lambda k: growth(k, "client", "rss_kib")),
            ("RSS of the process tree after warm-up: first → last, slope", lambda k: growth(k, "tree", "rss_kib")),
            ("PSS of the program's own process after warm-up: first → last, slope", lambda k: growth(k, "client")),
            ("PSS of the process tree after warm-up: first → last, slope", lambda k: growth(k, "tree")),
            ("descriptors of the program's process after warm-up (min–max)", lambda k: spread(k, "client", "fds")),
            ("threads of the program's process after warm-up (min–max)", lambda k: spread(k, "client", "threads")),
            ("descriptors of the tree after warm-up (min–max)", lambda k: spread(k, "tree", "fds")),
            ("the drive stopped early", lambda k: engine[k]["error"] or "no")]
    return [
        "## Beside the bare view",
        "",
        f"The part of the drive a bare web view can take too, run on the client and on the benchmark's "
        f"bare view (`bare_view URL --floor --compositing=never`: one window, one web view, painting "
        f"without GL compositing as the client does here) side by side for {engine['minutes']:g} minutes "
        f"({engine['started']} UTC), each with its own X server, against one demo service: per cycle "
        f"{NAV_ROUNDS * 12 + 1} navigations by the page's own scripts (no menu keys, which the bare view "
        f"has not; addresses of each view's own) and {GET_CALLS} calls, then {SETTLE:g} s of quiet on the "
        f"start page and the figures. No popups, downloads, outages or kills: the bare view has no handling "
        f"of its own for them. Warm-up: the first {warmup / 60:.1f} minutes.",
        "",
        "| | client | bare view |",
        "|---|---|---|",
        *[f"| {label} | {fn('client')} | {fn('bare')} |" for label, fn in rows],
        "",
        "![RSS of the program's own process](soak/engine_process_rss.svg)",
        "",
        "![RSS of the process tree](soak/engine_tree_rss.svg)",
        "",
    ]


def run_counts(counts: dict, problems: list, kills: bool) -> list[str]:
    """The report's table "What the run did"; `kills` adds the rows of the killed web processes."""
    navs = sum(counts[k] for k in counts if k.startswith("nav_"))
    killed = (f"| web processes killed / pages back after it | {counts['crashes']} / {counts['crash_recoveries']} |"
              if kills else f"| web processes killed | {counts['crashes']} |")
    return [
        "## What the run did",
        "",
        "| | count |",
        "|---|---|",
        f"| cycles | {counts['cycles']} |",
        f"| navigations in all | {navs} |",
        f"| … links followed in the page | {counts['nav_link']} |",
        f"| … Back / Forward (Ctrl+[ / Ctrl+]) | {counts['nav_back']} / {counts['nav_forward']} |",
        f"| … Reload (Ctrl+R) / Home (Ctrl+Shift+H) | {counts['nav_reload']} / {counts['nav_home']} |",
        *([f"| … pages back after a killed web process | {counts['nav_recovered']} |"] if kills else []),
        f"| command calls answered | {counts['get_calls'] + counts['confirm_calls']} |",
        f"| … get_cached_company_id / confirm_workspace | {counts['get_calls']} / {counts['confirm_calls']} |",
        f"| … calls that failed | {counts['call_failures']} |",
        f"| popups opened (with a key press) and closed by their page | {counts['popups']} |",
        f"| downloads saved / their rows dismissed from the bar | {counts['downloads']} / {counts['download_rows_dismissed']} |",
        f"| service outages (error page, retries) / pages back after them | {counts['outages']} / {counts['outage_recoveries']} |",
        killed,
        f"| Ctrl+A, Ctrl+C on the page | {counts['copy_keys']} |",
        f"| steps that went wrong (and were recovered from by Home or Reload) | {len(problems)} |",
    ]


def write_report(out: Path, data: dict) -> None:
    samples, ends, counts, problems = data["samples"], data["cycle_ends"], data["counts"], data["problems"]
    crash_checks, seconds, warmup_s = data["crash_checks"], data["seconds"], data["warmup_s"]
    started, interval, loads, minutes = data["started"], data["interval"], data["loads"], data["minutes"]
    folder = out.parent / "soak"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "samples.json").write_text(json.dumps(data) + "\n")
    charts = []
    for key, title, unit, scale, sf in MEASURES:
        series = [("every sample", "#4477aa", [(s["t"], value(s, sf) * scale) for s in samples], False),
                  ("after each cycle, idle on the start page", "#cc3311",
                   [(s["t"], value(s, sf) * scale) for s in ends], True)]
        if key == "client_timerfd":
            series = [("timerfd, every sample", "#4477aa", [(s["t"], s["client"]["timerfd"]) for s in samples], False),
                      ("eventfd, every sample", "#228833", [(s["t"], s["client"]["eventfd"]) for s in samples], False),
                      ("timerfd after each cycle", "#cc3311", [(s["t"], s["client"]["timerfd"]) for s in ends], True),
                      ("eventfd after each cycle", "#aa3377", [(s["t"], s["client"]["eventfd"]) for s in ends], True)]
        svg_chart(folder / f"{key}.svg", title, unit, series, warmup_s)
        charts.append((title, f"soak/{key}.svg"))
    svg_chart(folder / "wakeups.svg", "Client main thread wake-ups, idle on the start page after each cycle",
              "per second", [("after each cycle", "#cc3311", [(s["t"], s["wakeups_per_s"]) for s in ends], True)],
              warmup_s)
    charts.append(("Main thread wake-ups", "soak/wakeups.svg"))

    after = [s for s in ends if s["t"] >= warmup_s]
    rows = []
    growth: dict[str, float | None] = {}
    for key, title, unit, scale, sf in MEASURES:
        pts = [(s["t"], value(s, sf)) for s in after]
        sl = slope_per_hour(pts)
        base = pts[0][1] if pts else 0
        pct = None if sl is None or not base else sl / base * 100
        growth[key] = pct
        first, last = (pts[0][1] * scale, pts[-1][1] * scale) if pts else (None, None)
        rng = (min(p[1] for p in pts) * scale, max(p[1] for p in pts) * scale) if pts else (None, None)
        fmtv = (lambda v: "–" if v is None else f"{v:.1f}" if unit == "MiB" else f"{v:.0f}")
        rows.append(f"| {title} ({unit}) | {fmtv(value(ends[0], sf) * scale if ends else None)} | {fmtv(first)} | "
                    f"{fmtv(last)} | {fmtv(rng[0])}–{fmtv(rng[1])} | "
                    f"{'–' if sl is None else f'{sl * scale:+.2f}'} | {'–' if pct is None else f'{pct:+.2f} %'} |")
    all_pts = [(s["t"], s["client"]["pss_kib"]) for s in samples if s["t"] >= warmup_s]
    all_sl = slope_per_hour(all_pts)
    all_pct = None if all_sl is None or not all_pts else all_sl / statistics.fmean(p[1] for p in all_pts) * 100

    def spread(field: str, scope: str = "client") -> tuple[int, int]:
        vals = [s[scope][field] for s in after] or [0]
        return min(vals), max(vals)

    wake = [s["wakeups_per_s"] for s in after]
    gone = sum(1 for c in crash_checks if not c["old_left"])
    zombie_max = max([c["zombies"] for c in crash_checks] + [s["zombies"] for s in samples] + [0])

    # What a kill leaves in the engine's network process: the change of its threads and
    # descriptors over cycles with a kill, and over cycles without one.
    killed = {c["cycle"] for c in crash_checks}
    steps: dict[bool, list[tuple[int, int]]] = {True: [], False: []}
    for prev, cur in zip(ends, ends[1:]):
        if "network" in cur and "network" in prev:
            steps[cur["cycle"] in killed].append((cur["network"]["threads"] - prev["network"]["threads"],
                                                  cur["network"]["fds"] - prev["network"]["fds"]))

    def mean_step(kill: bool) -> str:
        v = steps[kill]
        if not v:
            return "–"
        return (f"{statistics.fmean(x[0] for x in v):+.2f} threads, {statistics.fmean(x[1] for x in v):+.2f} "
                f"descriptors ({len(v)} cycles)")

    network_kept = (statistics.fmean(x[0] for x in steps[True]) - (statistics.fmean(x[0] for x in steps[False])
                    if steps[False] else 0)) if steps[True] else None

    network_flat = None if network_kept is None else network_kept < 0.5

    def met(ok: bool | None) -> str:
        return "not measured" if ok is None else ("met" if ok else "missed")

    pss_pct = growth["client_rss"]
    lines = [
        "# Soak: a working day in minutes",
        "",
        f"Written by `bash scripts/soak.sh {minutes:g}` ({started} UTC, {seconds / 60:.1f} minutes of "
        f"driving). The client of the `ci` build against the demo service, driven in cycles as below; "
        f"samples every {interval:g} s. Warm-up: the first {warmup_s / 60:.0f} minutes, left out of the growth "
        "figures.",
        "",
        f"**The machine was not quiet**: other developers' builds and tests ran on its 2 cores meanwhile "
        f"(load average at the start {loads[0]}, at the end {loads[1]}). Memory, descriptor and thread counts "
        "do not depend on that; how many cycles fit in the time does.",
        "",
        *no_kills_pointer(out.parent),
        *run_counts(counts, problems, kills=True),
        "",
        "## Goals",
        "",
        "| goal | this run | |",
        "|---|---|---|",
        f"| client memory (RSS, idle after each cycle) grows < 2 % per hour after warm-up | "
        f"{'–' if pss_pct is None else f'{pss_pct:+.2f} % per hour'} | {met(None if pss_pct is None else pss_pct < 2)} |",
        f"| client descriptors the same after each cycle (after warm-up, min–max) | {'–'.join(map(str, spread('fds')))} | "
        f"{met(len(set(spread('fds'))) == 1 if after else None)} |",
        f"| client threads the same after each cycle (after warm-up, min–max) | {'–'.join(map(str, spread('threads')))} | "
        f"{met(len(set(spread('threads'))) == 1 if after else None)} |",
        f"| client timerfd descriptors the same after each cycle (min–max) | {'–'.join(map(str, spread('timerfd')))} | "
        f"{met(len(set(spread('timerfd'))) == 1 if after else None)} |",
        f"| client eventfd descriptors the same after each cycle (min–max) | {'–'.join(map(str, spread('eventfd')))} | "
        f"{met(len(set(spread('eventfd'))) == 1 if after else None)} |",
        f"| a killed web process is replaced and leaves nothing behind (old process gone, no zombie) | "
        f"{gone} of {len(crash_checks)} gone, at most {zombie_max} zombie(s) seen | "
        f"{met(gone == len(crash_checks) and zombie_max == 0 if crash_checks else None)} |",
        f"| … nor in the engine's network process (its change per cycle with a kill / without one) | "
        f"{mean_step(True)} / {mean_step(False)} | "
        f"{met(network_flat)}{': the engine keeps them in a bare view too (below)' if network_flat is False else ''} |",
        "",
        "GLib has no public call that counts the sources attached to a main context, so the main "
        "loop's pending sources and timers are not counted here. What stands for them: the "
        "timerfd and eventfd descriptors among the client's descriptors (GLib's own timeouts use "
        "none, WebKit's and GLib's wake-up channels do), and the main thread's wake-ups per second "
        f"while idle on the start page after each cycle (after warm-up: "
        f"{'–' if not wake else f'{min(wake):.1f}–{max(wake):.1f}, median {statistics.median(wake):.1f}'}); "
        "a source left behind that fires would show as more wake-ups, one that never fires does not show.",
        "",
        "## Growth after warm-up",
        "",
        "Idle on the start page after each cycle (the same state every time). Slope: least squares "
        "over the cycle-end figures after warm-up; per cent of the first figure after warm-up.",
        "",
        "| measure | before the first cycle | first after warm-up | last | min–max after warm-up | slope per hour | per cent per hour |",
        "|---|---|---|---|---|---|---|",
        *rows,
        "",
        f"Over every sample after warm-up (taken while the drive runs, so with whatever page is "
        f"loading): client PSS slope {'–' if all_sl is None else f'{all_sl / 1024:+.2f} MiB'} per hour, "
        f"{'–' if all_pct is None else f'{all_pct:+.2f} %'} per hour of its mean.",
        "",
        "## Charts",
        "",
        "Blue: every sample (the drive running); red dots: idle on the start page after each cycle. "
        "The dashed line marks the end of the warm-up.",
        "",
        *[f"![{t}]({p})\n" for t, p in charts],
        *(engine_section(folder, json.loads((folder / "engine.json").read_text()))
          if (folder / "engine.json").exists() else
          ["Not done: the same drive against the benchmark's bare view, side by side.", ""]),
        "## Web-process kills",
        "",
        "| cycle | killed | new | old left | zombies | client fds before → after | client threads before → after | processes before → after |",
        "|---|---|---|---|---|---|---|---|",
        *[f"| {c['cycle']} | {c['old']} | {c['new']} | {c['old_left'] or '–'} | {c['zombies']} | "
          f"{c['client_fds'][0]} → {c['client_fds'][1]} | {c['client_threads'][0]} → {c['client_threads'][1]} | "
          f"{c['tree_processes'][0]} → {c['tree_processes'][1]} |" for c in crash_checks],
        "",
        "## Steps that went wrong",
        "",
        *([f"- `{p}`" for p in problems] or ["None."]),
        "",
        *(["## Notes", "", NOTES.read_text().strip(), ""] if NOTES.exists() else []),
        "## How it runs",
        "",
        "`bench/soak.py`, started by `scripts/soak.sh` inside `scripts/with-demo-env.sh`, in a network "
        "namespace of its own where it starts and stops the demo service itself (as the offline tests "
        "do), with the end-to-end harness's X server, user folders and key sending (xdotool). One cycle:",
        "",
        f"1. {NAV_ROUNDS * 2} rounds of: a link to a page, a link to another, Back, Forward, Reload, Home "
        "(the menu's keys); the pages are service pages, the dashboard and a page embedding another "
        "site's frame that tries the bridge;",
        f"2. on the start page, a loop in the page: {GET_CALLS} × get_cached_company_id and "
        f"{CONFIRM_CALLS} × confirm_workspace, each awaited;",
        "3. a popup of a service page opened by the page in its handler of a real key press, closed by "
        "its own script;",
        "4. a download from the exports page (a Blob, or the attachment link, in turn), its row in the "
        "download bar dismissed with F6, Tab, Tab, Return; the file then removed;",
        f"5. every {OUTAGE_EVERY}rd cycle: a link followed while the service is stopped; once the client "
        "shows its error page and has tried again by its timer, the service starts again and the page comes;",
        f"6. at most every {CRASH_SPACING:.0f} s (the client gives up on a third loss within 30 s): SIGKILL to "
        "the web process; the page it showed comes back;",
        f"7. Ctrl+A and Ctrl+C on the page; then back to the start page, {SETTLE:g} s of quiet, and the cycle-end "
        f"figures (main-thread wake-ups over {IDLE_WINDOW:g} s).",
        "",
        "Figures from /proc: PSS from `smaps_rollup`, RSS and threads from `status`, descriptors from "
        "`fd/` (their kinds from the links' targets). The tree is the client and every process of its "
        "session (the benchmark's `tree()`): the web and network processes. Every sample: "
        "[`soak/samples.json`](soak/samples.json).",
        "",
    ]
    out.write_text("\n".join(lines))

# --- the drive without killed web processes: the whole process tree ---------------------------

NO_KILLS_SAMPLES = "samples-no-kills.json"
NO_KILLS_ENGINE = "engine-no-kills.json"
NO_KILLS_REPORT = "soak-no-kills.md"
NO_KILLS_CHARTS = "no-kills"     # folder of its charts, in soak/
GOAL_PCT = 2.0                   # the whole tree grows less than this per hour after warm-up

TREE_MEASURES = [
    # field, title, unit, scale
    ("rss_kib", "RSS", "MiB", 1 / 1024),
    ("uss_kib", "private memory (Private_Clean + Private_Dirty)", "MiB", 1 / 1024),
    ("threads", "threads", "count", 1),
    ("fds", "open descriptors", "count", 1),
]
PARTS = [
    # key, title: the whole tree, each kind of process, and the engine's processes together
    ("tree", "whole tree"),
    ("client", "… the program's own process"),
    ("web", "… web processes"),
    ("network", "… network process"),
    ("other", "… other processes"),
    ("engine", "… web and network processes together"),
]


def part_value(s: dict, part: str, field: str) -> float:
    if part == "tree":
        return s["tree"][field]
    if part == "engine":
        return s["by_kind"]["web"][field] + s["by_kind"]["network"][field]
    return s["by_kind"][part][field]


def fit(ends: list[dict], warmup_s: float, part: str, field: str) -> dict | None:
    """The line through the cycle-end figures after warm-up: slope per hour, and that slope in
    per cent of the first figure after warm-up."""
    pts = [(s["t"], part_value(s, part, field)) for s in ends if s["t"] >= warmup_s]
    sl = slope_per_hour(pts)
    if sl is None:
        return None
    vals = [v for _, v in pts]
    return {"slope": sl, "pct": sl / pts[0][1] * 100 if pts[0][1] else None, "first": pts[0][1],
            "last": pts[-1][1], "min": min(vals), "max": max(vals), "n": len(pts)}


def fmt_value(v: float, unit: str, scale: float) -> str:
    return f"{v * scale:.1f}" if unit == "MiB" else f"{v * scale:.0f}"


def fmt_pct(f: dict | None) -> str:
    return "–" if f is None or f["pct"] is None else f"{f['pct']:+.2f} %"


def tree_goals(data: dict) -> dict[str, dict | None]:
    return {field: fit(data["cycle_ends"], data["warmup_s"], "tree", field) for field, *_ in TREE_MEASURES}


def goal_met(f: dict | None) -> bool | None:
    return None if f is None or f["pct"] is None else f["pct"] < GOAL_PCT


def no_kills_pointer(docs: Path) -> list[str]:
    """The full drive's report names the kill-free one and its whole-tree growth, once there is one."""
    path = docs / "soak" / NO_KILLS_SAMPLES
    if not path.exists():
        return []
    data = json.loads(path.read_text())
    goals = tree_goals(data)
    figures = ", ".join(f"{title} {fmt_pct(goals[field])}" for field, title, *_ in TREE_MEASURES)
    return [f"The same drive without killed web processes, "
            f"{data['seconds'] / 60:.0f} minutes: [{NO_KILLS_REPORT}]({NO_KILLS_REPORT}). Its whole process "
            f"tree per hour after warm-up: {figures} (goal: under {GOAL_PCT:g} % each).", ""]


def write_no_kills_report(out: Path, data: dict) -> None:
    samples, ends, counts, problems = data["samples"], data["cycle_ends"], data["counts"], data["problems"]
    seconds, warmup_s, started = data["seconds"], data["warmup_s"], data["started"]
    interval, loads, minutes = data["interval"], data["loads"], data["minutes"]
    folder = out.parent / "soak"
    charts_dir = folder / NO_KILLS_CHARTS
    charts_dir.mkdir(parents=True, exist_ok=True)
    (folder / NO_KILLS_SAMPLES).write_text(json.dumps(data) + "\n")
    engine_path = folder / NO_KILLS_ENGINE
    engine = json.loads(engine_path.read_text()) if engine_path.exists() else None
    others = any(s["by_kind"]["other"]["processes"] for s in samples + ends)
    parts = [(k, t) for k, t in PARTS if k != "other" or others]

    charts = []
    colours = {"client": "#228833", "web": "#aa3377", "network": "#ee7733", "other": "#666666"}
    for field, title, unit, scale in TREE_MEASURES:
        series = [("whole tree, every sample", "#4477aa", [(s["t"], s["tree"][field] * scale) for s in samples], False),
                  ("whole tree, after each cycle", "#cc3311", [(s["t"], s["tree"][field] * scale) for s in ends], True)]
        series += [(f"{k if k != 'client' else 'program'}, after each cycle", colours[k],
                    [(s["t"], s["by_kind"][k][field] * scale) for s in ends], True)
                   for k in ("client", "web", "network", "other") if k != "other" or others]
        name = f"{NO_KILLS_CHARTS}/tree_{field.removesuffix('_kib')}.svg"
        svg_chart(folder / name, f"Process tree {title}", unit, series, warmup_s)
        charts.append((f"Process tree {title}", f"soak/{name}"))

    rows = []
    goals: dict[str, dict | None] = {}
    for field, title, unit, scale in TREE_MEASURES:
        for part, part_title in parts:
            f = fit(ends, warmup_s, part, field)
            if part == "tree":
                goals[field] = f
            label = f"{title[0].upper()}{title[1:]}, {part_title}" if part == "tree" else part_title
            before = fmt_value(part_value(ends[0], part, field), unit, scale) if ends else "–"
            if f is None:
                rows.append(f"| {label} ({unit}) | {before} | – | – | – | – | – |")
                continue
            rows.append(f"| {label} ({unit}) | {before} | {fmt_value(f['first'], unit, scale)} | "
                        f"{fmt_value(f['last'], unit, scale)} | {fmt_value(f['min'], unit, scale)}–"
                        f"{fmt_value(f['max'], unit, scale)} | {f['slope'] * scale:+.2f} | {fmt_pct(f)} |")

    def met(ok: bool | None) -> str:
        return "not measured" if ok is None else ("met" if ok else "missed")

    after = [s for s in ends if s["t"] >= warmup_s]
    lines = [
        "# Soak without killed web processes: the whole process tree",
        "",
        f"Written by `bash scripts/soak.sh --no-kills {minutes:g}` ({started} UTC, {seconds / 60:.1f} minutes of "
        f"driving). The drive of [soak.md](soak.md) with one step left out: no web process is killed; "
        f"navigations with links and the menu's keys, command calls, "
        f"popups, downloads and service outages as there. Samples every {interval:g} s. Warm-up: the first "
        f"{warmup_s / 60:.1f} minutes (a quarter of the run, at most 5 minutes), left out of the growth figures; {len(after)} cycle ends after it. Load average at the "
        f"start {loads[0]}, at the end {loads[1]} (2 cores).",
        "",
        "The whole tree is the client's process and every process of its session: the engine's web "
        "processes and its network process (the benchmark's `tree()`). Each figure is the sum over the "
        "processes of its kind; RSS sums count a library page once per process that maps it."
        + ((" Processes after each cycle, after warm-up (min–max): "
            + ", ".join(f"{k} {min(s['by_kind'][k]['processes'] for s in after)}–"
                        f"{max(s['by_kind'][k]['processes'] for s in after)}"
                        for k in ("web", "network", "other") if k != "other" or others) + ".") if after else ""),
        "",
        "## Goal",
        "",
        f"Judged on the figures idle on the start page after each cycle: a line fitted (least squares) "
        f"through those after warm-up, its slope per hour in per cent of the first figure after warm-up.",
        "",
        "| goal | this run | |",
        "|---|---|---|",
        *[f"| whole tree {title}: grows < {GOAL_PCT:g} % per hour after warm-up | {fmt_pct(goals[field])} per hour "
          f"| {met(goal_met(goals[field]))} |" for field, title, *_ in TREE_MEASURES],
        "",
        *missed_lines(data, engine, goals),
        *run_counts(counts, problems, kills=False),
        "",
        "## Growth after warm-up, process by process",
        "",
        "Idle on the start page after each cycle (the same state every time). The slopes of the kinds add "
        "up to the whole tree's (one line fit over the same instants).",
        "",
        "| measure | before the first cycle | first after warm-up | last | min–max after warm-up | slope per hour | per cent per hour |",
        "|---|---|---|---|---|---|---|",
        *rows,
        "",
        "## Charts",
        "",
        "Blue: the whole tree at every sample (the drive running); dots: idle on the start page after each "
        "cycle, the whole tree and each kind of process. The dashed line marks the end of the warm-up.",
        "",
        *[f"![{t}]({p})\n" for t, p in charts],
        *(no_kills_engine_section(folder, engine) if engine else
          ["## Beside the bare view", "", "Not run: the shared part of the drive on the bare view, side by side "
           "(`bash scripts/soak.sh --no-kills MINUTES SIDE-BY-SIDE-MINUTES`).", ""]),
        "## Steps that went wrong",
        "",
        *([f"- `{p}`" for p in problems] or ["None."]),
        "",
        "## How it runs",
        "",
        "`bench/soak.py --no-kills`, started by `scripts/soak.sh --no-kills`: the cycle of "
        "[soak.md](soak.md#how-it-runs) without its step 6 (no SIGKILL to the web process). Figures from "
        "/proc as there: RSS and threads from `status`, private memory (`Private_Clean` + `Private_Dirty`) "
        "from `smaps_rollup`, descriptors from `fd/`; each process's kind from its name (`comm`). Every "
        f"sample: [`soak/{NO_KILLS_SAMPLES}`](soak/{NO_KILLS_SAMPLES})"
        + (f", the side-by-side part's: [`soak/{NO_KILLS_ENGINE}`](soak/{NO_KILLS_ENGINE})." if engine else "."),
        "",
    ]
    out.write_text("\n".join(lines))


def engine_warmup(engine: dict) -> float:
    seconds = max([s["t"] for k in ("client", "bare") for s in engine[k]["ends"]] + [1.0])
    return min(300.0, seconds * 0.25)


def missed_lines(data: dict, engine: dict | None, goals: dict[str, dict | None]) -> list[str]:
    """For each whole-tree figure over the goal: where in the tree it grows, and whether the
    engine's processes grow in the bare view too, over the shared part of the drive."""
    missed = [(field, title, unit, scale) for field, title, unit, scale in TREE_MEASURES
              if goal_met(goals[field]) is False]
    if not missed:
        return []
    out = ["Where the goal is missed:", ""]
    for field, title, unit, scale in missed:
        word = unit if unit == "MiB" else title.split(" (")[0]
        parts = []
        for part, name in (("client", "the program's own process"), ("web", "the web processes"),
                           ("network", "the network process"), ("other", "other processes")):
            f = fit(data["cycle_ends"], data["warmup_s"], part, field)
            if f is not None and (part != "other" or f["first"] or f["last"]):
                parts.append(f"{name} {f['slope'] * scale:+.2f} {word} ({fmt_pct(f)})")
        line = (f"- **Whole tree {title}** {goals[field]['slope'] * scale:+.2f} {word} ({fmt_pct(goals[field])}) "
                f"per hour; of it {', '.join(parts)}.")
        if engine is None:
            line += " Not run beside the bare view."
        else:
            w = engine_warmup(engine)
            bare = fit(engine["bare"]["ends"], w, "engine", field)
            mine = fit(engine["client"]["ends"], w, "engine", field)

            def said(f: dict | None) -> str:
                return "–" if f is None else f"{f['slope'] * scale:+.2f} {word} ({fmt_pct(f)})"

            line += (f" Over the shared part of the drive (section \"Beside the bare view\"), the web and network "
                     f"processes changed by {said(mine)} per hour under the client and {said(bare)} per hour under the "
                     f"bare view")
            bare_ok, mine_ok = goal_met(bare), goal_met(mine)
            if bare_ok is False and mine_ok is False:
                line += f": {GOAL_PCT:g} % or more under both, so the engine grows without the client's code too."
            elif bare_ok is False:
                line += (f": {GOAL_PCT:g} % or more under the bare view, less under the client; over that part "
                         f"the engine grows without the client's code.")
            elif bare_ok:
                line += (f": under {GOAL_PCT:g} % in the bare view, so this run does not show the engine "
                         f"growing without the client.")
            else:
                line += "."
        out.append(line)
    return out + [""]


def no_kills_engine_section(folder: Path, engine: dict) -> list[str]:
    """The shared part of the drive on the client and on the bare view, the whole tree and its parts."""
    warmup = engine_warmup(engine)
    colours = {"client": "#cc3311", "bare": "#0077bb"}
    names = {"client": "client", "bare": "bare view"}
    charts = []
    for field, title, unit, scale in TREE_MEASURES:
        name = f"{NO_KILLS_CHARTS}/beside_tree_{field.removesuffix('_kib')}.svg"
        series = [(f"{names[k]}, whole tree", colours[k], [(s["t"], s["tree"][field] * scale) for s in engine[k]["ends"]],
                   False) for k in ("client", "bare")]
        series += [(f"{names[k]}, web and network", colours[k],
                    [(s["t"], part_value(s, "engine", field) * scale) for s in engine[k]["ends"]], True)
                   for k in ("client", "bare")]
        svg_chart(folder / name, f"Process tree {title}, after each cycle", unit, series, warmup)
        charts.append((f"Side by side: process tree {title}", f"soak/{name}"))

    def cell(k: str, part: str, field: str, unit: str, scale: float) -> str:
        f = fit(engine[k]["ends"], warmup, part, field)
        if f is None:
            return "–"
        return (f"{fmt_value(f['first'], unit, scale)} → {fmt_value(f['last'], unit, scale)}, "
                f"{f['slope'] * scale:+.2f} ({fmt_pct(f)}) per hour")

    rows = [f"| cycles | {engine['client']['cycles']} | {engine['bare']['cycles']} |",
            f"| navigations (links, history.back(), forward(), location.reload()) | "
            f"{engine['client']['navigations']} | {engine['bare']['navigations']} |",
            f"| calls answered (client: get_cached_company_id; bare view: script message with reply) | "
            f"{engine['client']['calls']} | {engine['bare']['calls']} |"]
    for field, title, unit, scale in TREE_MEASURES:
        for part, part_title in (("tree", "whole tree"), ("client", "the program's own process"),
                                 ("engine", "web and network processes")):
            rows.append(f"| {title} ({unit}), {part_title}: first → last after warm-up, slope | "
                        f"{cell('client', part, field, unit, scale)} | {cell('bare', part, field, unit, scale)} |")
    rows.append(f"| the drive stopped early | {engine['client']['error'] or 'no'} | {engine['bare']['error'] or 'no'} |")
    return [
        "## Beside the bare view",
        "",
        f"The part of the drive a bare web view can take too (as in [soak.md](soak.md#beside-the-bare-view)), run "
        f"on the client and on the benchmark's bare view (`bare_view URL --floor --compositing=never`) side by "
        f"side for {engine['minutes']:g} minutes ({engine['started']} UTC), each with its own X server, against "
        f"one demo service: per cycle {NAV_ROUNDS * 12 + 1} navigations by the page's own scripts and "
        f"{GET_CALLS} calls, then {SETTLE:g} s of quiet on the start page and the figures. No popups, downloads "
        f"or outages (the bare view has no handling of its own for them), no kills. Warm-up: the first "
        f"{warmup / 60:.1f} minutes; slopes in per cent of the first figure after it.",
        "",
        "| | client | bare view |",
        "|---|---|---|",
        *rows,
        "",
        "Lines: the whole tree; dots: its web and network processes together.",
        "",
        *[f"![{t}]({p})\n" for t, p in charts],
    ]



def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--client")
    ap.add_argument("--minutes", type=float, default=30)
    ap.add_argument("--interval", type=float, default=3.0)
    ap.add_argument("--out", required=True)
    ap.add_argument("--bare", help="the bare view: run only the shared part of the drive, on the "
                    "client and on the bare view side by side, into soak/engine.json")
    ap.add_argument("--report-only", action="store_true",
                    help="the report again from the last run's figures (soak/samples.json beside --out, "
                    "with --no-kills soak/samples-no-kills.json)")
    ap.add_argument("--no-kills", action="store_true",
                    help="the drive without killed web processes (everything else as in the full one); its "
                    "figures go to soak/samples-no-kills.json and soak/engine-no-kills.json, its report to "
                    "--out (the whole process tree's growth)")
    args = ap.parse_args()
    out = Path(args.out)
    folder = out.parent / "soak"
    samples_file = folder / (NO_KILLS_SAMPLES if args.no_kills else "samples.json")
    engine_file = folder / (NO_KILLS_ENGINE if args.no_kills else "engine.json")

    def report(data: dict) -> None:
        if args.no_kills:
            write_no_kills_report(out, data)
            # the full drive's report points at this one
            if (folder / "samples.json").exists():
                write_report(out.parent / "soak.md", json.loads((folder / "samples.json").read_text()))
        else:
            write_report(out, data)

    if args.report_only:
        report(json.loads(samples_file.read_text()))
        return 0
    if not args.client:
        ap.error("--client is needed")
    enter_network_of_our_own()
    if not args.bare:
        # a side-by-side run belongs to the run before it
        engine_file.unlink(missing_ok=True)
    if args.bare:
        certs = Path(harness.require_env("QUILLMARK_DEMO_CA")).parent
        service = Service(Path(tempfile.mkdtemp(prefix="qm-soak-service-")), str(certs / "server.pem"),
                          str(certs / "server.key"))
        service.start()
        try:
            started = time.strftime("%Y-%m-%d %H:%M", time.gmtime())
            engine = engine_drive(args.client, args.bare, args.minutes)
        finally:
            service.stop()
        engine.update(started=started, minutes=args.minutes)
        folder.mkdir(parents=True, exist_ok=True)
        engine_file.write_text(json.dumps(engine) + "\n")
        if samples_file.exists():
            report(json.loads(samples_file.read_text()))
        return 0 if not any(engine[k]["error"] for k in ("client", "bare")) else 1
    workdir = Path(tempfile.mkdtemp(prefix="qm-soak-"))
    started = time.strftime("%Y-%m-%d %H:%M", time.gmtime())
    load_start = " ".join(Path("/proc/loadavg").read_text().split()[:3])
    soak = Soak(args.client, workdir, kills=not args.no_kills)
    status = 0
    try:
        soak.run(args.minutes, args.interval)
    except Exception as e:  # the report is written with what there is
        soak.note(f"the run stopped: {type(e).__name__}: {e}")
        traceback.print_exc()
        status = 1
    finally:
        if soak.sampler:
            soak.sampler.stop_event.set()
            soak.sampler.join()
        stderr_tail = soak.client.stderr()[-4000:] if soak.client else ""
        soak.stop()
    samples = soak.sampler.samples if soak.sampler else []
    if not samples:
        print("no samples", file=sys.stderr)
        return 1
    seconds = samples[-1]["t"]
    report({
        "counts": soak.counts, "samples": samples, "cycle_ends": soak.cycle_ends,
        "crash_checks": soak.crash_checks, "problems": soak.problems, "seconds": seconds,
        "warmup_s": min(300.0, seconds * 0.25), "started": started, "interval": args.interval,
        "loads": [load_start, " ".join(Path("/proc/loadavg").read_text().split()[:3])],
        "minutes": args.minutes, "kills": not args.no_kills})
    (workdir / "client-stderr-tail.txt").write_text(stderr_tail)
    print(f"wrote {args.out}; work folder {workdir}")
    return status


if __name__ == "__main__":
    sys.exit(main())
