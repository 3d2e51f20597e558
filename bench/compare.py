"""The client side by side with the bare web view and Chromium's app mode, against the demo
service's start page. Prints figures and writes them to a Markdown report with charts; asserts
nothing about them. Run through scripts/bench.sh, which builds what it needs and runs this
inside the demo environment:

    python3 bench/compare.py --client EXE --bare EXE --frames EXE [--chromium EXE] [--runs N]
                             [--traced-client EXE] [--out docs/performance.md] [--start-only]

--traced-client runs the client's benchmark build (the same program with the start-up trace)
in place of --client, whose size the report still shows. --start-only measures the start, the
start-up steps and the memory once idle, prints them and writes no report: the quick check.

Each round starts every contestant once, in the same order (interleaved, so that a change in
the machine's load shifts all alike), each from fresh user folders, a fresh profile and an X
server of its own. What one run measures, in this order:

- start: from the spawn to the demo service's receipt of the start page's request, and to its
  receipt of the report the page sends on its load event (the page's first script is inline in
  its head; this report is its first request);
- the start-up steps of the client and of the bare view, from the spawn: each writes the
  monotonic time of its steps to the file named by QUILLMARK_STARTUP_TRACE (the client's
  benchmark build, `quillmark-traced`, and the bare view have this start-up trace; the shipped
  client does not);
- idle CPU of the whole process tree in each of the 10 seconds that follow the load report;
- memory once idle: the sum of PSS over the process tree (smaps_rollup), and its process count;
- bridge round trips, timed in the page with performance.now(): the client's
  get_cached_company_id (1,000 calls) and confirm_workspace (200), the bare view's script
  message handler with reply and fetch to a custom scheme (1,000 each);
- CPU with one CSS spinner (and the frames painted meanwhile), with a focused text field
  (caret);
- a long page and the mouse wheel, the pointer over the page: first one click alone, and the
  time from it to its first painted frame; then, a second later, 3 seconds of 20 clicks a
  second (as a user flicks the wheel): the frames painted on the screen, CPU of the tree and of
  the X server, CPU per thread, and the longest time without a new frame;
- the same page scrolled by script for 3 seconds (40 pixels on every animation frame): the
  frames painted on the screen and the animation-frame callbacks the page got.

Frames painted are counted on the screen, not in the page: bench/frame_counter watches the X
server's Damage reports for the root window of the contestant's own X server and counts bursts
of drawing (a new burst where the screen stayed untouched for more than 4 ms). An
animation-frame callback is a frame the engine offered the page; whether it reached the screen
is what the count of painted frames tells.
"""

from __future__ import annotations

import argparse
import base64
import json
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import harness  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
IDLE_SECONDS = 10
SETTLE_SECONDS = 1.0
PAGE_SECONDS = 4.0
SCROLL_SECONDS = 3.0
WHEEL_CLICKS_PER_SECOND = 20
FIRST_CLICK_SECONDS = 3.0
LOAD_TIMEOUT = 60.0
PAGE_TIMEOUT = 60.0

GET_CALLS = 1000
CONFIRM_CALLS = 200
FLOOR_CALLS = 1000

CLIENT_BRIDGE = f"""(async () => {{
  const b = window.__QLMK__, get = [], confirm = [];
  for (let i = 0; i < {GET_CALLS}; i++) {{
    const s = performance.now(); await b.invoke('get_cached_company_id', {{}}); get.push(performance.now() - s);
  }}
  for (let i = 0; i < {CONFIRM_CALLS}; i++) {{
    const s = performance.now();
    await b.invoke('confirm_workspace', {{companyId: 1000 + i, displayName: 'Bench ' + i}});
    confirm.push(performance.now() - s);
  }}
  return {{get, confirm}};
}})()"""

FLOOR_BRIDGE = f"""(async () => {{
  const h = window.webkit.messageHandlers.floor, message = [], fetched = [];
  for (let i = 0; i < {FLOOR_CALLS}; i++) {{
    const s = performance.now(); await h.postMessage(i); message.push(performance.now() - s);
  }}
  for (let i = 0; i < {FLOOR_CALLS}; i++) {{
    const s = performance.now();
    const r = await fetch('floor://echo', {{method: 'POST', body: '{{"i":' + i + '}}'}});
    await r.text();
    fetched.push(performance.now() - s);
  }}
  return {{message, fetched}};
}})()"""

# Scrolls by script on every animation frame until told to stop; counts the callbacks between
# the marks the benchmark sets (the painted frames are counted meanwhile on the screen).
SCROLL_START = """(() => {
  const s = window.__scroll = {frames: 0, counting: false, stop: false, t0: 0, t1: 0};
  let down = true;
  function step(now) {
    if (s.counting) s.frames++;
    const max = document.documentElement.scrollHeight - innerHeight;
    if (scrollY >= max) down = false; else if (scrollY <= 0) down = true;
    scrollBy(0, down ? 40 : -40);
    if (!s.stop) requestAnimationFrame(step);
  }
  requestAnimationFrame(step);
  return true;
})()"""
SCROLL_COUNT = "(() => { const s = window.__scroll; s.frames = 0; s.counting = true; s.t0 = performance.now(); return true; })()"
SCROLL_STOP = """(() => { const s = window.__scroll; s.stop = true; s.counting = false;
  return {frames: s.frames, ms: performance.now() - s.t0}; })()"""
# Back to the top, so that the wheel starts where a reader would.
SCROLL_TOP = "(() => { scrollTo(0, 0); return scrollY; })()"


@dataclass
class Contestant:
    key: str
    label: str
    argv: list[str]
    env: dict[str, str] = field(default_factory=dict)
    bridge: str | None = None  # the in-page benchmark, if any
    # Which engine configuration this is, for the goals' "best bare view" (the better of the
    # bare view's configurations on each figure).
    bare: bool = False


# --- processes ---------------------------------------------------------------------------------

def stat_fields(pid: int) -> list[str] | None:
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None


def tree(root: int) -> list[int]:
    """The root, its descendants, and whatever else runs in its session (helpers that were
    re-parented on their way)."""
    pids = set(harness.descendants(root)) | {root}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            fields = stat_fields(int(entry))
            if fields and int(fields[3]) == root:  # session id: the root started a session
                pids.add(int(entry))
    return sorted(p for p in pids if stat_fields(p) is not None)


def cpu_seconds(pids: list[int]) -> float:
    total = 0
    for pid in pids:
        fields = stat_fields(pid)
        if fields:
            total += int(fields[11]) + int(fields[12])  # utime + stime
    return total / TICKS


def thread_ticks(pids: list[int]) -> dict[tuple[int, int], tuple[str, str, int]]:
    """utime + stime of every thread of `pids`: (pid, tid) -> (process name, thread name, ticks)."""
    out = {}
    for pid in pids:
        try:
            process = Path(f"/proc/{pid}/comm").read_text().strip()
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                text = Path(f"/proc/{pid}/task/{tid}/stat").read_text()
            except OSError:
                continue
            name = text[text.index("(") + 1:text.rindex(")")]
            fields = text.rsplit(")", 1)[1].split()
            out[(pid, int(tid))] = (process, name, int(fields[11]) + int(fields[12]))
    return out


def thread_shares(before: dict, after: dict, seconds: float) -> dict[str, float]:
    """% of one core per "process: thread" name (threads of one name summed, e.g. a pool)."""
    shares: dict[str, float] = {}
    for key, (process, name, ticks) in after.items():
        used = ticks - before.get(key, (process, name, 0))[2]
        if used > 0:
            label = f"{process}: {name}"
            shares[label] = shares.get(label, 0.0) + used / TICKS / seconds * 100
    return shares


def pss_mib(pids: list[int]) -> float:
    total = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
                    break
        except OSError:
            pass
    return total / 1024


def cpu_percent_over(root: int, seconds: float, extra: list[int] = ()) -> tuple[float, float]:
    """% of one core used by the tree of `root`, and by the processes `extra` (the X server),
    over the next `seconds`."""
    pids = tree(root)
    before, before_x, t0 = cpu_seconds(pids), cpu_seconds(list(extra)), time.monotonic()
    time.sleep(seconds)
    pids = sorted(set(pids) | set(tree(root)))
    elapsed = time.monotonic() - t0
    return ((cpu_seconds(pids) - before) / elapsed * 100,
            (cpu_seconds(list(extra)) - before_x) / elapsed * 100)


def percentile(values: list[float], q: float) -> float:
    ordered = sorted(values)
    index = min(len(ordered) - 1, max(0, round(q / 100 * (len(ordered) - 1))))
    return ordered[index]


# --- one run -----------------------------------------------------------------------------------

def navigate(demo: harness.Demo, page: str, path: str) -> str:
    """Has the page go to `path` of the service; returns the new page's id once it has loaded."""
    since = demo.mark()
    demo.run(page, f"setTimeout(() => {{ location.href = {json.dumps(path)}; }}, 0); true")
    return demo.wait_load(since, url=demo.origin + path, timeout=PAGE_TIMEOUT)["page"]


def count_frames(frames_exe: str, display: str, seconds: float, wheel: float = 0, times: bool = False) -> dict:
    """Runs the frame counter on `display` for `seconds` (turning the wheel at `wheel` clicks a
    second if given) and returns its figures."""
    argv = [frames_exe, f"{seconds}"] + (["--wheel", f"{wheel}"] if wheel else []) + (["--times"] if times else [])
    res = subprocess.run(argv, env=dict(os.environ, DISPLAY=display), capture_output=True, text=True,
                         timeout=seconds + 30)
    if res.returncode != 0:
        raise AssertionError(f"frame counter failed: {res.stderr.strip()}")
    return json.loads(res.stdout)


def read_trace(path: Path, t0_monotonic: float) -> dict[str, float]:
    """The start-up steps written to `path` (one "<monotonic ns> <step>" a line), in ms from the
    spawn; a step written twice keeps its first time."""
    steps: dict[str, float] = {}
    try:
        lines = path.read_text().splitlines()
    except OSError:
        return steps
    for line in lines:
        ns, _, step = line.partition(" ")
        if step and ns.isdigit():
            steps.setdefault(step, int(ns) / 1e6 - t0_monotonic * 1000)
    return steps


def one_run(c: Contestant, demo: harness.Demo, frames_exe: str, start_only: bool = False) -> dict[str, float]:
    workdir = Path(tempfile.mkdtemp(prefix="qm-compare-"))
    dirs = harness.UserDirs(workdir / "home")
    (workdir / "home" / "profile").mkdir()
    xvfb = harness.Xvfb(workdir)
    x = harness.X(xvfb.display)
    trace = workdir / "startup-trace"
    env = dict(os.environ, **dirs.env(), DISPLAY=xvfb.display, HOME=str(workdir / "home"),
               QUILLMARK_STARTUP_TRACE=str(trace), **c.env)
    argv = [a.replace("{profile}", str(workdir / "home" / "profile")) for a in c.argv]
    out: dict[str, float] = {}
    proc = None
    try:
        start_url = demo.origin + "/desktop/start"
        since = demo.mark()
        t0, t0_monotonic = time.time(), time.monotonic()
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=open(workdir / "stderr", "wb"), start_new_session=True)
        load = demo.wait_load(since, url=start_url, timeout=LOAD_TIMEOUT)
        _, reports = demo.reports(since)
        requested = next(r for r in reports if r.get("event") == "request"
                         and (r.get("data") or {}).get("path") == "/desktop/start")
        out["start_request_ms"] = (requested["time"] - t0) * 1000
        out["start_load_ms"] = (load["time"] - t0) * 1000
        page = load["page"]

        # Idle, second by second, from the load report on.
        seconds = [cpu_percent_over(proc.pid, 1.0, [xvfb.proc.pid]) for _ in range(IDLE_SECONDS)]
        out["idle_cpu_pct"] = statistics.fmean(s[0] for s in seconds)
        out["idle_cpu_after3_pct"] = statistics.fmean(s[0] for s in seconds[3:])
        out["idle_timeline"] = [s[0] for s in seconds]
        out["idle_xserver_pct"] = statistics.fmean(s[1] for s in seconds)
        out["idle_peak_pct"] = max(s[0] for s in seconds)
        # The first second after which every second stays under 2 % of a core.
        out["quiet_after_s"] = next((i for i in range(IDLE_SECONDS) if all(s[0] < 2.0 for s in seconds[i:])),
                                    IDLE_SECONDS)
        pids = tree(proc.pid)
        out["pss_mib"] = pss_mib(pids)
        out["processes"] = len(pids)
        steps = read_trace(trace, t0_monotonic)
        if steps:
            out["steps"] = steps
        if start_only:
            return out

        if c.bridge:
            samples = demo.value(page, c.bridge, timeout=300)
            for name, values in samples.items():
                out[f"{name}_p50_ms"] = percentile(values, 50)
                out[f"{name}_p99_ms"] = percentile(values, 99)
                out[f"{name}_mean_ms"] = statistics.fmean(values)

        page = navigate(demo, page, "/bench/spinner")
        time.sleep(SETTLE_SECONDS)
        watched = tree(proc.pid) + [xvfb.proc.pid]
        threads, t1 = thread_ticks(watched), time.monotonic()
        with subprocess.Popen([frames_exe, f"{PAGE_SECONDS}"], env=dict(os.environ, DISPLAY=xvfb.display),
                              stdout=subprocess.PIPE, text=True) as counter:
            out["spinner_cpu_pct"], out["spinner_xserver_pct"] = cpu_percent_over(proc.pid, PAGE_SECONDS, [xvfb.proc.pid])
            counted = json.loads(counter.communicate(timeout=30)[0])
        out["spinner_threads"] = thread_shares(threads, thread_ticks(watched), time.monotonic() - t1)
        out["spinner_fps"] = counted["frames"] / counted["seconds"]

        page = navigate(demo, page, "/bench/caret")
        windows = [w for w in x.visible_windows() if x.geometry(w)[2] > 400]
        if windows:
            x.xdotool("windowfocus", windows[0], check=False)
        time.sleep(SETTLE_SECONDS)
        out["caret_focused"] = 1.0 if demo.value(
            page, "document.hasFocus() && document.activeElement.id === 'field'") else 0.0
        out["caret_cpu_pct"], out["caret_xserver_pct"] = cpu_percent_over(proc.pid, PAGE_SECONDS, [xvfb.proc.pid])

        page = navigate(demo, page, "/bench/long")
        # The wheel: the pointer over the middle of the page, 20 clicks a second.
        windows = [w for w in x.visible_windows() if x.geometry(w)[2] > 400]
        if windows:
            wx, wy, ww, wh = x.geometry(windows[0])
            x.xdotool("mousemove", str(wx + ww // 2), str(wy + wh // 2))
        time.sleep(SETTLE_SECONDS)
        # The first click of the wheel on the page, alone: the time to its first frame (the
        # engine sets up things on the first input), counted apart from the scrolling itself.
        first = count_frames(frames_exe, xvfb.display, FIRST_CLICK_SECONDS, 1 / (FIRST_CLICK_SECONDS + 1), times=True)
        out["wheel_first_frame_ms"] = first["times_ms"][0] if first["times_ms"] else FIRST_CLICK_SECONDS * 1000
        time.sleep(SETTLE_SECONDS)
        pids = tree(proc.pid)
        watched = pids + [xvfb.proc.pid]
        before, before_x, threads, t1 = (cpu_seconds(pids), cpu_seconds([xvfb.proc.pid]),
                                         thread_ticks(watched), time.monotonic())
        counted = count_frames(frames_exe, xvfb.display, SCROLL_SECONDS, WHEEL_CLICKS_PER_SECOND)
        elapsed = time.monotonic() - t1
        pids = sorted(set(pids) | set(tree(proc.pid)))
        out["wheel_fps"] = counted["frames"] / counted["seconds"]
        out["wheel_longest_gap_ms"] = counted["longest_gap_ms"]
        out["wheel_cpu_pct"] = (cpu_seconds(pids) - before) / elapsed * 100
        out["wheel_xserver_pct"] = (cpu_seconds([xvfb.proc.pid]) - before_x) / elapsed * 100
        out["wheel_threads"] = thread_shares(threads, thread_ticks(pids + [xvfb.proc.pid]), elapsed)
        out["wheel_scrolled"] = 1.0 if demo.value(page, "scrollY > 0") else 0.0
        if counted["frames"]:
            # ms of CPU (tree and X server) each painted frame cost.
            out["wheel_cpu_ms_per_frame"] = ((out["wheel_cpu_pct"] + out["wheel_xserver_pct"]) / 100 * elapsed
                                             / counted["frames"] * 1000)

        # By script, on every animation frame.
        demo.value(page, SCROLL_TOP)
        time.sleep(SETTLE_SECONDS)
        demo.value(page, SCROLL_START)
        demo.value(page, SCROLL_COUNT)
        before, t1 = cpu_seconds(pids), time.monotonic()
        counted = count_frames(frames_exe, xvfb.display, SCROLL_SECONDS)
        elapsed = time.monotonic() - t1
        callbacks = demo.value(page, SCROLL_STOP)
        out["scroll_fps"] = counted["frames"] / counted["seconds"]
        out["scroll_raf_per_s"] = callbacks["frames"] / (callbacks["ms"] / 1000)
        out["scroll_cpu_pct"] = (cpu_seconds(sorted(set(pids) | set(tree(proc.pid)))) - before) / elapsed * 100
        return out
    finally:
        if proc is not None:
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(proc.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    proc.wait(5)
                    break
                except subprocess.TimeoutExpired:
                    continue
            for pid in tree(proc.pid) if proc.poll() is None else []:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        xvfb.stop()
        shutil.rmtree(workdir, ignore_errors=True)


# --- the report --------------------------------------------------------------------------------

FIGURES = [
    # key, label, unit
    ("start_request_ms", "start → start page requested", "ms"),
    ("start_load_ms", "start → page's load report", "ms"),
    ("pss_mib", "memory, PSS of the tree", "MiB"),
    ("processes", "processes", ""),
    ("idle_cpu_pct", "idle CPU, 10 s after load", "% core"),
    ("idle_cpu_after3_pct", "idle CPU, seconds 3-10 after load", "% core"),
    ("idle_peak_pct", "idle CPU, busiest second", "% core"),
    ("quiet_after_s", "seconds after load until CPU stays under 2 % (10 = not within 10 s)", "s"),
    ("idle_xserver_pct", "X server CPU while idle", "% core"),
    ("spinner_cpu_pct", "CPU, page with one CSS spinner", "% core"),
    ("spinner_xserver_pct", "X server CPU, spinner", "% core"),
    ("spinner_fps", "frames painted, spinner", "/s"),
    ("caret_cpu_pct", "CPU, focused caret", "% core"),
    ("caret_focused", "caret page had the focus (1 = yes)", ""),
    ("wheel_first_frame_ms", "first click of the wheel to its first frame (3000 = none within 3 s)", "ms"),
    ("wheel_fps", "frames painted, wheel-scrolling a long page", "/s"),
    ("wheel_longest_gap_ms", "longest time without a new frame, wheel-scrolling", "ms"),
    ("wheel_cpu_pct", "CPU, wheel-scrolling a long page", "% core"),
    ("wheel_xserver_pct", "X server CPU, wheel-scrolling", "% core"),
    ("wheel_cpu_ms_per_frame", "CPU per frame painted, wheel-scrolling (tree and X server)", "ms"),
    ("wheel_scrolled", "the wheel moved the page (1 = yes)", ""),
    ("scroll_fps", "frames painted, scrolling by script", "/s"),
    ("scroll_raf_per_s", "animation-frame callbacks, scrolling by script", "/s"),
    ("scroll_cpu_pct", "CPU, scrolling by script", "% core"),
    ("load_1min", "machine's load average (1 min) as the run ended", ""),
    ("get_p50_ms", "get_cached_company_id p50", "ms"),
    ("get_p99_ms", "get_cached_company_id p99", "ms"),
    ("get_mean_ms", "get_cached_company_id mean", "ms"),
    ("confirm_p50_ms", "confirm_workspace p50", "ms"),
    ("confirm_p99_ms", "confirm_workspace p99", "ms"),
    ("message_p50_ms", "floor: script message with reply p50", "ms"),
    ("message_p99_ms", "floor: script message with reply p99", "ms"),
    ("message_mean_ms", "floor: script message with reply mean", "ms"),
    ("fetched_p50_ms", "floor: fetch to a custom scheme p50", "ms"),
    ("fetched_p99_ms", "floor: fetch to a custom scheme p99", "ms"),
    ("fetched_mean_ms", "floor: fetch to a custom scheme mean", "ms"),
]


def fmt(value: float) -> str:
    if float(round(value, 2)).is_integer():
        return f"{value:.0f}"
    if value >= 100:
        return f"{value:.0f}"
    if value >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


def summary(values: list[float]) -> str:
    if not values:
        return "–"
    return f"{fmt(statistics.median(values))} ({fmt(min(values))}–{fmt(max(values))})"


def ratio(a: list[float], b: list[float]) -> str:
    if not a or not b or statistics.median(b) == 0:
        return "–"
    return f"{statistics.median(a) / statistics.median(b):.2f}"


def stripped_size_kib(exe: Path, strip: str) -> float | None:
    if not exe.exists() or not shutil.which(strip):
        return None
    with tempfile.TemporaryDirectory() as tmp:
        out = Path(tmp) / exe.name
        subprocess.run([strip, "-o", str(out), str(exe)], check=True)
        return out.stat().st_size / 1024


def versions(chromium: str | None) -> list[str]:
    def pkg(name: str) -> str:
        res = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True, text=True)
        return res.stdout.strip() or "not installed"
    lines = [f"WebKitGTK (libwebkit2gtk-4.1-0) {pkg('libwebkit2gtk-4.1-0')}",
             f"GTK 3 (libgtk-3-0) {pkg('libgtk-3-0')}",
             f"Mesa (libgl1-mesa-dri) {pkg('libgl1-mesa-dri')}",
             f"Xvfb (xvfb) {pkg('xvfb')}"]
    if chromium:
        lines.append(f"Chromium (chromium) {pkg('chromium')}")
    return lines


def machine() -> list[str]:
    info: dict[str, str] = {}
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        key, sep, value = line.partition(":")
        if not sep:
            if info:
                break  # the first processor's block is enough
            continue
        info.setdefault(key.strip(), value.strip())
    flags = set(info.get("flags", "").split())
    cpu = (f"{info.get('model name', '?')}, vendor {info.get('vendor_id', '?')}, family "
           f"{info.get('cpu family', '?')} model {info.get('model', '?')} stepping "
           f"{info.get('stepping', '?')}, {info.get('cpu MHz', '?')} MHz, cache {info.get('cache size', '?')}, "
           f"AVX2 {'yes' if 'avx2' in flags else 'no'}, AVX-512 {'yes' if 'avx512f' in flags else 'no'}"
           f"{', under a hypervisor' if 'hypervisor' in flags else ''}")
    mem = Path("/proc/meminfo").read_text().splitlines()[0].split()[1]
    return [f"{platform.system()} {platform.release()}, {os.cpu_count()} CPUs, "
            f"{int(mem) // 1024} MiB memory",
            f"CPU: {cpu}",
            Path("/etc/debian_version").read_text().strip() and
            f"Debian {Path('/etc/debian_version').read_text().strip()}"]


def charts(results: dict[str, list[dict]], contestants: list[Contestant], folder: Path) -> list[tuple[str, str]]:
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return []
    folder.mkdir(parents=True, exist_ok=True)
    groups = [
        ("start", "Start (ms)", ["start_request_ms", "start_load_ms"]),
        ("memory", "PSS of the process tree (MiB)", ["pss_mib"]),
        ("cpu", "CPU (% of one core)", ["idle_cpu_pct", "idle_cpu_after3_pct", "spinner_cpu_pct",
                                         "caret_cpu_pct", "wheel_cpu_pct", "scroll_cpu_pct"]),
        ("frames", "Frames painted a second", ["wheel_fps", "scroll_fps", "spinner_fps"]),
        ("bridge", "Round trip (ms)", ["get_p50_ms", "get_p99_ms", "confirm_p50_ms", "confirm_p99_ms",
                                       "message_p50_ms", "message_p99_ms", "fetched_p50_ms", "fetched_p99_ms"]),
    ]
    labels = {k: l for k, l, _ in FIGURES}
    made = []
    # Idle CPU second by second after the load report: median over the runs.
    fig, ax = plt.subplots(figsize=(10, 4))
    for c in contestants:
        timelines = [r["idle_timeline"] for r in results[c.key] if "idle_timeline" in r]
        if timelines:
            ax.plot(range(1, IDLE_SECONDS + 1), [statistics.median(t[i] for t in timelines) for i in range(IDLE_SECONDS)],
                    marker="o", label=c.label)
    ax.set_xlabel("second after the start page's load report")
    ax.set_ylabel("CPU, % of one core (median of runs)")
    ax.grid(alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(folder / "idle-timeline.png", dpi=90)
    plt.close(fig)
    made.append(("Idle CPU, second by second", "idle-timeline.png"))
    for name, title, keys in groups:
        rows = [(k, c) for k in keys for c in contestants if any(k in r for r in results[c.key])]
        if not rows:
            continue
        fig, ax = plt.subplots(figsize=(10, 0.45 * len(rows) + 1.2))
        data = [[r[k] for r in results[c.key] if k in r] for k, c in rows]
        ax.boxplot(data, vert=False, labels=[f"{labels[k]} · {c.label}" for k, c in rows])
        ax.set_xlabel(title)
        ax.invert_yaxis()
        ax.grid(axis="x", alpha=0.3)
        fig.tight_layout()
        path = folder / f"{name}.png"
        fig.savefig(path, dpi=90)
        plt.close(fig)
        made.append((title, path.name))
    return made


def steps_table(results: dict[str, list[dict]], contestants: list) -> str:
    """The start-up steps, median ms from the spawn per contestant with a trace, in the order
    of the first contestant's medians (steps only another has go by their own time); the demo
    service's receipt of the start page's request and of the load report beside them."""
    traced = [c for c in contestants if any("steps" in r for r in results[c.key])]
    if not traced:
        return "No contestant wrote a start-up trace."
    medians: dict[str, dict[str, float]] = {}
    for c in traced:
        runs = [r["steps"] for r in results[c.key] if "steps" in r]
        names = {n for r in runs for n in r}
        medians[c.key] = {n: statistics.median(r[n] for r in runs if n in r) for n in names}
        for key, name in (("start_request_ms", "(service) start page's request received"),
                          ("start_load_ms", "(service) load report received")):
            values = [r[key] for r in results[c.key] if key in r]
            if values:
                medians[c.key][name] = statistics.median(values)
    order: dict[str, float] = {}
    for c in traced:
        for n, v in medians[c.key].items():
            order.setdefault(n, v)
    lines = ["| step (ms from the spawn, median) | " + " | ".join(c.label for c in traced) + " |",
             "|" + "---|" * (len(traced) + 1)]
    for n in sorted(order, key=order.get):
        lines.append(f"| {n} | " + " | ".join(fmt(medians[c.key][n]) if n in medians[c.key] else "–"
                                              for c in traced) + " |")
    return "\n".join(lines)


def median_of(results: dict[str, list[dict]], contestant: str, key: str) -> float | None:
    values = [r[key] for r in results.get(contestant, []) if key in r]
    return statistics.median(values) if values else None


# Figures where more is better; for all the others less is.
HIGHER_IS_BETTER = {"wheel_fps", "scroll_fps", "scroll_raf_per_s", "spinner_fps", "caret_focused", "wheel_scrolled"}


def best_bare(results: dict[str, list[dict]], contestants: list, key: str) -> tuple[str, float] | None:
    """The bare view's better configuration on `key` (by median): its key and median."""
    found = [(c.key, median_of(results, c.key, key)) for c in contestants if c.bare]
    found = [(k, v) for k, v in found if v is not None]
    if not found:
        return None
    pick = max if key in HIGHER_IS_BETTER else min
    return pick(found, key=lambda kv: kv[1])


def goals(results: dict[str, list[dict]], contestants: list, sizes: list) -> str:
    """The goals set for the client, each against this run's medians: against the better of the
    bare view's configurations on that figure, and against Chromium's app mode."""
    m = lambda c, k: median_of(results, c, k)  # noqa: E731
    bare = lambda k: (best_bare(results, contestants, k) or (None, None))[1]  # noqa: E731
    def over(a, b):
        return None if a is None or b in (None, 0) else a / b
    def minus(a, b):
        return None if a is None or b is None else a - b
    linux_kib = next((size for name, size in sizes if name.startswith("Linux")), None)
    rows = [
        ("start to the load report at most 0.9 × the best bare view (never above 1.0 ×)",
         over(m("client", "start_load_ms"), bare("start_load_ms")), lambda v: v <= 0.9, "{:.2f} ×"),
        ("memory without a GPU at most 0.75 × the best bare view",
         over(m("client", "pss_mib"), bare("pss_mib")), lambda v: v <= 0.75, "{:.2f} ×"),
        # The client's own cost over the engine it embeds, configured as the client configures
        # it without a GPU (compositing "never").
        ("start to the start page's request at most 1.02 × the bare view set to \"never\"",
         over(m("client", "start_request_ms"), m("bare-never", "start_request_ms")), lambda v: v <= 1.02, "{:.2f} ×"),
        ("memory (PSS of the tree) at most 1.02 × the bare view set to \"never\"",
         over(m("client", "pss_mib"), m("bare-never", "pss_mib")), lambda v: v <= 1.02, "{:.2f} ×"),
        ("CPU per frame painted while wheel-scrolling at most 1.05 × the bare view set to \"never\"",
         over(m("client", "wheel_cpu_ms_per_frame"), m("bare-never", "wheel_cpu_ms_per_frame")),
         lambda v: v <= 1.05, "{:.2f} ×"),
        ("idle CPU under 2 % of a core within 3 s after load (seconds until it stays under)",
         m("client", "quiet_after_s"), lambda v: v <= 3, "{:.0f} s"),
        ("idle CPU, seconds 3-10, no more than the best bare view (client − bare)",
         minus(m("client", "idle_cpu_after3_pct"), bare("idle_cpu_after3_pct")), lambda v: v <= 0, "{:+.2f} % core"),
        ("focused caret no more CPU than Chromium's app mode (client − Chromium)",
         minus(m("client", "caret_cpu_pct"), m("chromium", "caret_cpu_pct")), lambda v: v <= 0, "{:+.2f} % core"),
        ("focused caret no more CPU than the best bare view (client − bare)",
         minus(m("client", "caret_cpu_pct"), bare("caret_cpu_pct")), lambda v: v <= 0, "{:+.2f} % core"),
        ("one CSS spinner under 10 % of a core", m("client", "spinner_cpu_pct"), lambda v: v < 10, "{:.1f} % core"),
        ("one CSS spinner at or below Chromium's CPU (client / Chromium)",
         over(m("client", "spinner_cpu_pct"), m("chromium", "spinner_cpu_pct")), lambda v: v <= 1, "{:.2f} ×"),
        ("one CSS spinner at or below the best bare view's CPU (client / bare)",
         over(m("client", "spinner_cpu_pct"), bare("spinner_cpu_pct")), lambda v: v <= 1, "{:.2f} ×"),
        ("wheel-scrolling a long page: at least 58 frames painted a second ...",
         m("client", "wheel_fps"), lambda v: v >= 58, "{:.1f} /s"),
        ("... at no more than 1.2 × Chromium's CPU (client / Chromium; both parts must be met)",
         over(m("client", "wheel_cpu_pct"), m("chromium", "wheel_cpu_pct")),
         lambda v: v <= 1.2 and (m("client", "wheel_fps") or 0) >= 58, "{:.2f} ×"),
        ("wheel-scrolling: frames painted at least the best bare view's (client / bare)",
         over(m("client", "wheel_fps"), bare("wheel_fps")), lambda v: v >= 1, "{:.2f} ×"),
        ("wheel-scrolling: CPU per frame painted at most the best bare view's (client / bare)",
         over(m("client", "wheel_cpu_ms_per_frame"), bare("wheel_cpu_ms_per_frame")), lambda v: v <= 1, "{:.2f} ×"),
        ("get_cached_company_id p50 under 1 ms (WebKit's clock counts whole ms)",
         m("client", "get_p50_ms"), lambda v: v < 1, "{:.0f} ms"),
        ("get_cached_company_id mean under 1 ms", m("client", "get_mean_ms"), lambda v: v < 1, "{:.2f} ms"),
        ("get_cached_company_id p99 under 5 ms", m("client", "get_p99_ms"), lambda v: v < 5, "{:.0f} ms"),
        ("bridge within 2 × the engine's floor (means: get_cached_company_id / fetch to a custom scheme)",
         over(m("client", "get_mean_ms"), m("bare", "fetched_mean_ms")), lambda v: v <= 2, "{:.2f} ×"),
        ("confirm_workspace p50 under 5 ms, durable replace included",
         m("client", "confirm_p50_ms"), lambda v: v < 5, "{:.1f} ms"),
        ("stripped Linux executable at most 1 MiB", linux_kib, lambda v: v <= 1024, "{:.0f} KiB"),
    ]
    lines = ["| goal | this run | |", "|---|---|---|"]
    for text, value, met, form in rows:
        if value is None:
            lines.append(f"| {text} | not measured | |")
        else:
            lines.append(f"| {text} | {form.format(value)} | {'met' if met(value) else 'missed'} |")
    return "\n".join(lines)


def thread_table(results: dict[str, list[dict]], contestants: list, key: str, top: int = 8) -> str:
    """The busiest threads of the figure `key` (per-thread shares of one run): median % of a
    core per "process: thread" over the runs (a thread missing from a run counts 0 there)."""
    parts = []
    for c in contestants:
        runs = [r[key] for r in results[c.key] if key in r]
        if not runs:
            continue
        names = {n for r in runs for n in r}
        medians = sorted(((statistics.median(r.get(n, 0.0) for r in runs), n) for n in names), reverse=True)
        total = statistics.median(sum(r.values()) for r in runs)
        rows = "\n".join(f"| {n} | {fmt(v)} |" for v, n in medians[:top] if v >= 0.5)
        parts.append(f"**{c.label}** (all threads, X server included: {fmt(total)} % of a core)\n\n"
                     f"| process: thread | % of a core |\n|---|---|\n{rows}")
    return "\n\n".join(parts)


def shown(arg: str) -> str:
    """An argument as the report shows it: programs by name, per-run values by what they are."""
    if arg.startswith("--ignore-certificate-errors-spki-list="):
        return "--ignore-certificate-errors-spki-list=<SHA-256 of the demo certificate's key>"
    if arg.startswith("/"):
        return Path(arg).name
    return arg.replace("{profile}", "<a fresh folder>")


def write_report(path: Path, results: dict[str, list[dict]], contestants: list[Contestant],
                 meta: dict) -> str:
    chromium = next((c for c in contestants if c.key == "chromium"), None)
    head = "| figure | " + " | ".join(c.label for c in contestants) + " | client / best bare view |"
    if chromium:
        head += " client / Chromium |"
    lines = [head, "|" + "---|" * (len(contestants) + (3 if chromium else 2))]
    short = {c.key: ("default" if c.key == "bare" else "never") for c in contestants if c.bare}
    for key, label, unit in FIGURES:
        columns = [[r[key] for r in results[c.key] if key in r] for c in contestants]
        if not any(columns):
            continue
        row = f"| {label}{' (' + unit + ')' if unit else ''} | " + " | ".join(summary(v) for v in columns)
        best = best_bare(results, contestants, key)
        if best:
            bare_values = [r[key] for r in results[best[0]] if key in r]
            shown_ratio = ratio(columns[0], bare_values)
            row += f" | {shown_ratio}{'' if shown_ratio == '–' else f' ({short[best[0]]})'} |"
        else:
            row += " | – |"
        if chromium:
            row += f" {ratio(columns[0], columns[contestants.index(chromium)])} |"
        lines.append(row)
    table = "\n".join(lines)
    sizes = "\n".join(f"| {name} | {size:.0f} KiB |" for name, size in meta["sizes"] if size is not None)
    made = charts(results, contestants, path.parent / "performance")

    pictures = "\n\n".join(f"![{title}](performance/{file})" for title, file in made)
    text = f"""# Performance, side by side

Written by `bash scripts/bench.sh` ({meta['runs']} runs of each contestant, interleaved
{' '.join(c.key for c in contestants)} in every round; {meta['date']}). Each cell: median
(min–max). Ratios are of the medians; "best bare view" is, figure by figure, the better of
the bare view's two configurations (engine default or compositing "never", named in brackets).

## Contestants

""" + "\n".join(f"- **{c.label}**: `{' '.join(shown(a) for a in c.argv)}`"
                + (f" with `{' '.join(f'{k}={v}' for k, v in c.env.items())}`" if c.env else "")
                for c in contestants) + f"""

## Machine

{chr(10).join('- ' + m for m in meta['machine'])}
- X server: Xvfb, one per run; its GL is Mesa's llvmpipe (software): the no-GPU case.
- Load average (1, 5, 15 min) at the start of the runs: {meta['load_before']}; at the end:
  {meta['load_after']}; at the end of each run: the row "machine's load average" below. The
  machine is shared with other developers' builds and tests while this runs, so absolute
  figures move with their load; the interleaving spreads it over all contestants alike.

Versions:

{chr(10).join('- ' + v for v in meta['versions'])}

## Figures

{table}

Every run's figures: [`performance/runs.json`](performance/runs.json).

Stripped executables:

| executable | size |
|---|---|
{sizes}

{pictures}

## Start-up steps

Each step's time from the spawn (median of the runs), as the client's benchmark build and the
bare view write them (their start-up trace, QUILLMARK_STARTUP_TRACE): "loaded" is the
executable with its libraries loaded, before `main`; "toolkit set-up" is GTK's; "load
started/committed/finished" are the engine's reports of the start page's load. The rows
marked "(service)" are the demo service's receipt of the start page's request and of the
page's load report (the figures above).

{steps_table(results, contestants)}

## Where the CPU goes while wheel-scrolling

The busiest threads over the 3 seconds of wheel-scrolling (median of the runs; thread names as
the processes set them, threads of one name summed; "Xvfb" is the X server).

{thread_table(results, contestants, "wheel_threads")}

## Where the CPU goes with one CSS spinner

The same, over the 4 seconds of the spinner page.

{thread_table(results, contestants, "spinner_threads")}

## Goals

Each goal against the better of the bare view's two configurations on that figure (not only
its default), against the bare view set to "never" as the client sets itself without a GPU
(the client's own cost over the engine), or against Chromium's app mode.

{goals(results, contestants, meta['sizes'])}

## How each figure is taken

{__doc__.split('What one run measures, in this order:', 1)[1].strip()}

- CPU is utime + stime from /proc of every process in the tree (the contestant, its
  descendants, and whatever runs in the session it started), over wall time, in % of one core.
  The X server's own CPU is shown apart: without GL compositing the window's pixels reach the
  X server as images, so part of the cost moves there.
- Chromium runs with a fresh `--user-data-dir`, `--no-sandbox` (the benchmark runs as root,
  where Chromium's sandbox refuses to start), the flags that keep it off the network, and the
  demo certificate's key pinned with `--ignore-certificate-errors-spki-list` (nothing else is
  accepted). The whole run is in a network namespace with loopback only.
- The bare view is `build/<preset>/bench/bare_view URL --floor`: one GTK window, one web view
  with the default web context, plus the two floor handlers (a script message handler with
  reply, a custom scheme), which cost nothing until a page uses them. It runs twice in every
  round: with the engine's defaults, and with `--compositing=never` (the hardware
  acceleration policy "never", painting without GL compositing, as the client does on a
  machine without a GPU).
- performance.now() in these engines is coarsened (WebKit to whole milliseconds in pages that
  are not cross-origin isolated), so p50 and p99 of calls far shorter than a millisecond read as
  0 or 1 ms; the mean over the whole series is exact and is shown beside them.
"""
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text + meta.get("notes", ""))
    return table


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--client", required=True)
    ap.add_argument("--traced-client", help="the client's benchmark build (start-up trace), run in place of --client")
    ap.add_argument("--start-only", action="store_true",
                    help="only the start, its steps and the memory once idle; printed, no report written")
    ap.add_argument("--bare", required=True)
    ap.add_argument("--frames", required=True, help="the frame counter (bench/frame_counter)")
    ap.add_argument("--chromium")
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--out", default=str(REPO / "docs" / "performance.md"))
    ap.add_argument("--windows-exe", default=str(REPO / "build" / "windows" / "src" / "quillmark.exe"))
    ap.add_argument("--notes", help="Markdown file appended to the report")
    ap.add_argument("--report-only", action="store_true",
                    help="write the report again from the figures kept by the last run")
    args = ap.parse_args()
    raw = Path(args.out).parent / "performance" / "runs.json"

    demo = None if args.report_only else harness.Demo()
    start = (demo.origin if demo else "https://localhost:8443") + "/desktop/start"
    client = os.path.abspath(args.client)
    contestants = [
        Contestant("client", "client", [os.path.abspath(args.traced_client) if args.traced_client else client],
                   bridge=CLIENT_BRIDGE),
        # The engine in both of its configurations without a GPU: its default (GL compositing
        # through the software rasteriser) and compositing "never" (what the client chooses
        # there). The client's goals are set against the better of the two on each figure.
        Contestant("bare", "bare view, engine default", [os.path.abspath(args.bare), start, "--floor"],
                   bridge=FLOOR_BRIDGE, bare=True),
        Contestant("bare-never", "bare view, compositing never",
                   [os.path.abspath(args.bare), start, "--floor", "--compositing=never"], bare=True),
    ]
    if args.chromium:
        pin = ""
        if not args.report_only:
            cert = REPO / "demo" / "certs" / "server.pem"
            pubkey = subprocess.run(["openssl", "x509", "-in", str(cert), "-pubkey", "-noout"],
                                    check=True, capture_output=True).stdout
            der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=pubkey,
                                 check=True, capture_output=True).stdout
            spki = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der,
                                  check=True, capture_output=True).stdout
            pin = base64.b64encode(spki).decode()
        contestants.append(Contestant("chromium", "Chromium app mode", [
            args.chromium, f"--app={start}", "--user-data-dir={profile}", "--no-sandbox",
            "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--disable-default-apps",
            "--disable-extensions", "--disable-domain-reliability", "--no-pings",
            "--disable-client-side-phishing-detection", "--metrics-recording-only",
            "--password-store=basic", "--disable-features=Translate,MediaRouter,OptimizationHints",
            "--window-size=1360,860", f"--ignore-certificate-errors-spki-list={pin}"]))

    if args.report_only:
        kept = json.loads(raw.read_text())
        meta = dict(kept["meta"], notes=Path(args.notes).read_text() if args.notes else "")
        contestants = [c for c in contestants if c.key in kept["results"]]
        print(write_report(Path(args.out), kept["results"], contestants, meta))
        return 0

    results: dict[str, list[dict]] = {c.key: [] for c in contestants}
    load_before = " ".join(f"{v:.2f}" for v in os.getloadavg())
    for n in range(args.runs):
        for c in contestants:
            try:
                r = one_run(c, demo, os.path.abspath(args.frames), args.start_only)
            except AssertionError as e:
                print(f"round {n + 1}, {c.key}: failed: {str(e)[:300]}", flush=True)
                continue
            r["load_1min"] = os.getloadavg()[0]
            results[c.key].append(r)
            if args.start_only:
                print(f"round {n + 1}, {c.key}: requested {r['start_request_ms']:.0f} ms, load {r['start_load_ms']:.0f} ms, "
                      f"PSS {r['pss_mib']:.1f} MiB, load {r['load_1min']:.2f}", flush=True)
                continue
            print(f"round {n + 1}, {c.key}: start {r['start_load_ms']:.0f} ms, idle {r['idle_cpu_pct']:.1f}%, "
                  f"PSS {r['pss_mib']:.0f} MiB, spinner {r['spinner_cpu_pct']:.1f}%, "
                  f"caret {r['caret_cpu_pct']:.1f}%, wheel {r['wheel_fps']:.1f}/s at {r['wheel_cpu_pct']:.0f}%, "
                  f"script scroll {r['scroll_fps']:.1f}/s, load {r['load_1min']:.2f}", flush=True)
    load_after = " ".join(f"{v:.2f}" for v in os.getloadavg())
    if args.start_only:
        for key in ("start_request_ms", "start_load_ms", "pss_mib"):
            print(f"{key}: " + ", ".join(f"{c.key} {summary([r[key] for r in results[c.key] if key in r])}"
                                         for c in contestants if results[c.key]))
        print(steps_table(results, contestants))
        return 0
    meta = {
        "runs": args.runs,
        "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
        "machine": [m for m in machine() if m],
        "versions": versions(args.chromium),
        "load_before": load_before,
        "load_after": load_after,
        "sizes": [("Linux client (stripped)", stripped_size_kib(Path(client), "strip")),
                  ("Windows client (stripped)", stripped_size_kib(Path(args.windows_exe), "x86_64-w64-mingw32-strip")),
                  ("bare view (stripped)", stripped_size_kib(Path(args.bare), "strip"))],
    }
    # The figures first, so that nothing measured is lost to a fault in the report below.
    raw.parent.mkdir(parents=True, exist_ok=True)
    raw.write_text(json.dumps({"meta": meta, "results": results}, indent=1) + "\n")
    meta["notes"] = Path(args.notes).read_text() if args.notes else ""
    table = write_report(Path(args.out), results, contestants, meta)
    print(table)
    for name, size in meta["sizes"]:
        if size is not None:
            print(f"{name}: {size:.0f} KiB")
    print(f"written: {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
