"""Start-up time and memory of the real client against the demo service.

Prints figures; asserts nothing about them. Run it through the demo environment with a build of
the "demo" or "ci" preset:

    bash scripts/with-demo-env.sh python3 bench/startup.py build/ci/src/quillmark [runs]

For each run, from a fresh profile: time until the window is mapped, time until the start page
reports its load, the resident memory of the client process and of all its processes (the web
view's own processes included) once the page has loaded, and the CPU the whole group used while
idle for a few seconds afterwards.
"""

from __future__ import annotations

import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
import harness  # noqa: E402

IDLE_SECONDS = 3.0
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")
TICKS = os.sysconf("SC_CLK_TCK")


def group_pids(pgid: int) -> list[int]:
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                fields = Path(f"/proc/{entry}/stat").read_text().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[2]) == pgid:  # field 5 of stat: process group
                pids.append(int(entry))
    return pids


def rss_kib(pid: int) -> int:
    try:
        return int(Path(f"/proc/{pid}/statm").read_text().split()[1]) * PAGE_SIZE // 1024
    except OSError:
        return 0


def cpu_ticks(pid: int) -> int:
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime
    except OSError:
        return 0


def one_run(exe: str, demo: harness.Demo) -> dict[str, float]:
    workdir = Path(tempfile.mkdtemp(prefix="qm-bench-"))
    dirs = harness.UserDirs(workdir / "home")
    xvfb = harness.Xvfb(workdir)
    x = harness.X(xvfb.display)
    client = None
    try:
        since = demo.mark()
        t0 = time.monotonic()
        client = harness.Client(exe, xvfb.display, dirs, workdir)
        x.wait_window("^Quillmark$")
        t_window = time.monotonic() - t0
        demo.wait_load(since, url=demo.origin + "/desktop/start")
        t_load = time.monotonic() - t0
        pids = group_pids(client.proc.pid)
        before = sum(cpu_ticks(p) for p in pids)
        time.sleep(IDLE_SECONDS)
        pids = group_pids(client.proc.pid)
        idle_cpu = (sum(cpu_ticks(p) for p in pids) - before) / TICKS / IDLE_SECONDS * 100
        return {
            "window_ms": t_window * 1000,
            "page_loaded_ms": t_load * 1000,
            "client_rss_mib": rss_kib(client.proc.pid) / 1024,
            "all_rss_mib": sum(rss_kib(p) for p in pids) / 1024,
            "processes": len(pids),
            "idle_cpu_pct": idle_cpu,
        }
    finally:
        if client is not None:
            client.stop()
        xvfb.stop()
        shutil.rmtree(workdir, ignore_errors=True)


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    exe = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    demo = harness.Demo()
    results = [one_run(exe, demo) for _ in range(runs)]
    print(f"{runs} cold starts of {exe} (fresh profile each):")
    for key in results[0]:
        values = [r[key] for r in results]
        print(f"  {key:16} median {statistics.median(values):9.1f}   "
              f"min {min(values):9.1f}   max {max(values):9.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
