#!/usr/bin/env python3
"""The everyday rows tried as a user would, the client beside Chromium's app mode on the demo
service's pages: each on an Xvfb of its own, keys and the mouse from xdotool, screenshots of
the whole screen after each step. Prints what each one did, row by row, as JSON lines, and
keeps the screenshots.

    bash scripts/with-demo-env.sh python3 bench/side_by_side.py --client build/ci/src/quillmark \
        --chromium /usr/bin/chromium --probe build/ci/bench/paste_drop_probe --out /tmp/side-by-side

The probe (bench/paste_drop_probe.cpp) owns the clipboard and is the drag source for the
pasted image and the dropped file.
"""
from __future__ import annotations

import argparse
import base64
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import harness  # noqa: E402

GUARD = """(function () {
  window.addEventListener('beforeunload', function (e) { e.preventDefault(); e.returnValue = ''; });
  return true;
})()"""

# What a paste or a drop gave the page, reported to the demo service as "trial".
LISTEN = """(function () {
  function describe(kind, data) {
    var out = {event: kind, types: Array.from(data ? data.types : []), items: [], files: []};
    Array.from(data ? data.items : []).forEach(function (i) { out.items.push(i.kind + ':' + i.type); });
    Array.from(data ? data.files : []).forEach(function (f) { out.files.push(f.name + ' ' + f.type + ' ' + f.size); });
    return out;
  }
  document.body.insertAdjacentHTML('afterbegin',
    '<div id=trial-area contenteditable style="height:200px;border:3px solid #36c">paste or drop here</div>');
  var area = document.getElementById('trial-area');
  area.addEventListener('paste', function (e) { window.__demo.report('trial', describe('paste', e.clipboardData)); });
  document.addEventListener('dragover', function (e) { e.preventDefault(); });
  document.addEventListener('drop', function (e) { e.preventDefault(); window.__demo.report('trial', describe('drop', e.dataTransfer)); });
  return true;
})()"""

CODECS = ['video/mp4; codecs="avc1.42E01E, mp4a.40.2"', 'video/webm; codecs="vp8, vorbis"',
          'video/webm; codecs="vp9, opus"', 'video/webm; codecs="av01.0.05M.08"', 'video/ogg; codecs="theora"',
          'audio/mpeg', 'audio/ogg; codecs="opus"', 'audio/flac', 'audio/wav', 'audio/mp4; codecs="mp4a.40.2"']


class Side:
    """One contestant on its own X server."""

    def __init__(self, name: str, work: Path, demo: harness.Demo, command: list[str], env: dict) -> None:
        self.name, self.work, self.demo = name, work, demo
        self.xvfb = harness.Xvfb(work)
        self.x = harness.X(self.xvfb.display)
        self.command, self.env = command, env
        self.proc = None
        self.win = ""
        self.page = ""
        self.shots = 0

    def start(self) -> None:
        since = self.demo.mark()
        env = dict(os.environ, **self.env, DISPLAY=self.xvfb.display)
        self.log = open(self.work / f"{self.name}.log", "ab")
        self.proc = subprocess.Popen(self.command, env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, start_new_session=True)
        self.page = self.demo.wait_load(since, url=self.demo.origin + "/desktop/start", timeout=60)["page"]
        self.win = self.main_window()

    def main_window(self) -> str:
        def biggest():
            wins = [(w, self.x.geometry(w)) for w in self.x.visible_windows()]
            wins = [(w, g) for w, g in wins if g[2] > 300 and g[3] > 200]
            return max(wins, key=lambda wg: wg[1][2] * wg[1][3])[0] if wins else None
        return harness.wait_until(biggest, f"{self.name}'s window", 60)

    def stop(self) -> None:
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, 15)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, 9)
        self.xvfb.stop()

    def goto(self, path: str) -> None:
        url = self.demo.origin + path
        since = self.demo.mark()
        self.demo.run(self.page, f"location.href = {json.dumps(url)}; true")
        self.page = self.demo.wait_load(since, url=url)["page"]

    def value(self, code: str):
        return self.demo.value(self.page, code)

    def shot(self, label: str) -> str:
        self.shots += 1
        path = self.work / f"{self.name}-{self.shots:02d}-{label}.png"
        subprocess.run(["import", "-window", "root", str(path)], env=self.x.env, capture_output=True)
        return path.name

    def gesture(self, expression: str) -> None:
        """Evaluates the expression in the page's handler of a real key press."""
        self.value(f"""(function () {{
          if (document.activeElement) document.activeElement.blur();
          document.addEventListener('keydown', function once(e) {{
            document.removeEventListener('keydown', once, true);
            e.preventDefault();
            var v; try {{ v = String({expression}); }} catch (err) {{ v = 'threw ' + err; }}
            window.__demo.report('trial', {{value: v}});
          }}, true);
          return true;
        }})()""")
        self.x.xdotool("windowfocus", self.win, check=False)
        self.x.key("Return")

    def screen_point(self, selector: str) -> tuple[int, int]:
        """Where the element's centre is on the screen: the page measures the pointer's offset."""
        self.value("""(function () { window.__offset = null;
          document.addEventListener('mousemove', function m(e) {
            window.__offset = [e.screenX - e.clientX, e.screenY - e.clientY];
          }); return true; })()""")
        x, y, w, h = self.x.geometry(self.win)
        for dx in (0, 7):
            self.x.xdotool("mousemove", str(x + w // 2 + dx), str(y + h // 2))
            time.sleep(0.3)
        off = harness.wait_until(lambda: self.value("window.__offset"), "pointer offset", 10)
        cx, cy = self.value(f"""(function () {{ var r = document.querySelector({json.dumps(selector)})
          .getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; }})()""")
        # the offset is in CSS pixels, as the page sees the screen; the page's zoom is 1
        return int(off[0] + cx), int(off[1] + cy)

    def reports(self, since: int, seconds: float) -> list:
        return [r.get("data") for r in self.demo.collect(since, seconds)
                if r.get("event") == "trial" and r.get("page") == self.page]


def row_find(s: Side) -> dict:
    s.goto("/page?n=find")
    s.value("document.body.insertAdjacentHTML('beforeend', '<p>fox and Fox, FOX, foX.</p>'); true")
    s.x.focus_page(s.win)
    s.x.key("ctrl+f")
    time.sleep(1)
    s.x.xdotool("type", "fox")
    time.sleep(1)
    s.x.key("Return")
    time.sleep(0.7)
    shot = s.shot("find")
    sel = s.value("String(getSelection())")
    s.x.key("Escape")
    time.sleep(0.5)
    return {"selection after Return": sel, "shot": shot,
            "focus after Escape": s.value("document.hasFocus()")}


def row_context_menu(s: Side) -> dict:
    s.goto("/context-menu")
    px, py = s.screen_point("#menu-other")
    s.x.xdotool("mousemove", str(px), str(py))
    time.sleep(0.3)
    s.x.xdotool("click", "3")
    time.sleep(1.5)
    shot = s.shot("context-menu-other-link")
    s.x.key("Escape")
    time.sleep(0.5)
    return {"shot": shot}


def row_permissions(s: Side) -> dict:
    s.goto("/permissions")
    since = s.demo.mark()
    s.gesture("""(navigator.geolocation.getCurrentPosition(
        function (p) { window.__demo.report('trial', {geo: 'position'}); },
        function (e) { window.__demo.report('trial', {geo: 'error ' + e.code + ' ' + e.message}); }), 'asked')""")
    time.sleep(2)
    shot = s.shot("geolocation")
    seen = s.reports(since, 1)
    s.x.key("Escape")
    return {"shot": shot, "page": seen}


def row_fullscreen(s: Side) -> dict:
    s.goto("/page?n=fullscreen")
    before = s.x.geometry(s.win)
    s.gesture("document.documentElement.requestFullscreen().then(() => 'in', (e) => 'refused ' + e)")
    time.sleep(2)
    inside = s.x.geometry(s.win)
    page = s.value("[innerWidth, innerHeight, !!document.fullscreenElement]")
    shot = s.shot("fullscreen")
    s.x.key("Escape")
    time.sleep(1.5)
    return {"window before": before, "window in fullscreen": inside, "page in fullscreen": page, "shot": shot,
            "window after Escape": s.x.geometry(s.win), "fullscreen after Escape": s.value("!!document.fullscreenElement")}


def row_link_preview(s: Side) -> dict:
    s.goto("/dashboard")
    px, py = s.screen_point("#link-other")
    s.x.xdotool("mousemove", str(px), str(py))
    time.sleep(1.5)
    return {"shot": s.shot("hover-other-link")}


def drag_file_towards(s: Side, probe: str, image: str, px: int, py: int,
                      raise_source: bool) -> tuple[subprocess.Popen, float]:
    """The probe offers `image` as a dragged file (text/uri-list) from a window of its own; the
    button goes down on it and the pointer moves to (px, py) in steps, the button still down.
    Returns the drag source, to end, and the demo service's mark from before the drag."""
    source = subprocess.Popen([probe, "drag", image, "text/uri-list"], env=s.x.env, stderr=subprocess.PIPE)
    source.stderr.readline()
    src = harness.wait_until(lambda: s.x.visible_windows("^Drag source$"), "drag source", 20)[0]
    if raise_source:
        s.x.xdotool("windowraise", src, check=False)
    time.sleep(0.5)
    sx, sy, sw, sh = s.x.geometry(src)
    since = s.demo.mark()
    s.x.xdotool("mousemove", str(sx + sw // 2), str(sy + sh // 2), "mousedown", "1")
    for i in range(1, 9):
        s.x.xdotool("mousemove", str(sx + sw // 2 + (px - sx - sw // 2) * i // 8),
                    str(sy + sh // 2 + (py - sy - sh // 2) * i // 8))
        time.sleep(0.1)
    time.sleep(0.4)
    return source, since


def row_paste_drop(s: Side, probe: str, image: str) -> dict:
    s.goto("/page?n=paste")
    s.value(LISTEN)
    out = {}
    owner = subprocess.Popen([probe, "clipboard", image, "image/png"], env=s.x.env, stderr=subprocess.PIPE)
    owner.stderr.readline()
    px, py = s.screen_point("#trial-area")
    s.x.xdotool("mousemove", str(px), str(py), "click", "1")
    s.x.xdotool("windowfocus", s.win, check=False)
    since = s.demo.mark()
    s.x.key("ctrl+v")
    out["paste of image/png"] = s.reports(since, 2.5)
    owner.terminate()
    owner.wait()
    for targets in (["text/uri-list"], ["x-special/gnome-copied-files", "text/uri-list"]):
        owner = subprocess.Popen([probe, "clipboard", image, *targets], env=s.x.env, stderr=subprocess.PIPE)
        owner.stderr.readline()
        s.x.xdotool("mousemove", str(px), str(py), "click", "1")
        since = s.demo.mark()
        s.x.key("ctrl+v")
        out["paste of " + ", ".join(targets)] = s.reports(since, 2.5)
        owner.terminate()
        owner.wait()
    source, since = drag_file_towards(s, probe, image, px, py, raise_source=True)
    s.x.xdotool("mousemove", str(px + 3), str(py + 3))
    time.sleep(0.4)
    s.x.xdotool("mouseup", "1")
    out["drop of text/uri-list (a file)"] = s.reports(since, 2.5)
    source.terminate()
    source.wait()
    return out


def row_drop_unhandled(s: Side, probe: str, image: str) -> dict:
    """A file dropped on a page that does not handle drops: what the window does."""
    s.goto("/page?n=drop")
    before = set(s.x.visible_windows())
    x, y, w, h = s.x.geometry(s.win)
    px, py = x + w // 2, y + h // 2
    source, since = drag_file_towards(s, probe, image, px, py, raise_source=False)
    s.x.xdotool("mouseup", "1")
    time.sleep(3)
    source.terminate()
    source.wait()
    loads = [r.get("url") for r in s.demo.collect(since, 1) if r.get("event") == "load"]
    return {"loads": loads, "page still answers": s.demo.run(s.page, "location.href", timeout=5).get("value"),
            "new windows": [s.x.window_name(w) for w in s.x.visible_windows() if w not in before],
            "shot": s.shot("drop-unhandled")}


def row_video(s: Side) -> dict:
    return {"canPlayType": s.value("(function () { var v = document.createElement('video'); return "
                                   + json.dumps(CODECS) + ".map(function (t) { return t + ' -> ' + "
                                   "JSON.stringify(v.canPlayType(t)); }); })()")}


def row_keys_mouse(s: Side) -> dict:
    out = {}
    s.goto("/page?n=one")
    s.goto("/page?n=two")
    s.x.focus_page(s.win)
    s.x.key("alt+e")
    time.sleep(1)
    out["Alt+E shot"] = s.shot("alt-e")
    s.x.key("Escape")
    time.sleep(0.5)
    x, y, w, h = s.x.geometry(s.win)
    s.x.xdotool("mousemove", str(x + w // 2), str(y + h - 40))
    since = s.demo.mark()
    s.x.xdotool("click", "8")
    try:
        load = s.demo.wait_load(since, timeout=8)
        s.page = load["page"]
        out["button 8"] = load["url"]
    except AssertionError:
        out["button 8"] = "no load"
    since = s.demo.mark()
    s.x.xdotool("click", "9")
    try:
        load = s.demo.wait_load(since, timeout=8)
        s.page = load["page"]
        out["button 9"] = load["url"]
    except AssertionError:
        out["button 9"] = "no load"
    return out


def row_popup(s: Side) -> dict:
    s.goto("/page?n=opener")
    before = set(s.x.visible_windows())
    s.gesture(f"!!window.open({json.dumps(s.demo.origin + '/page?n=popup')}, 'p', 'width=500,height=400')")
    popup = harness.wait_until(lambda: [w for w in s.x.visible_windows() if w not in before
                                        and s.x.geometry(w)[2] > 100], "popup", 20)[0]
    time.sleep(2)
    out = {"title": s.x.window_name(popup), "geometry": s.x.geometry(popup), "shot": s.shot("popup")}
    s.x.request_close(popup)
    time.sleep(1)
    return out


def row_close(s: Side) -> dict:
    s.goto("/page?n=guarded")
    s.value(GUARD)
    s.x.focus_page(s.win)
    s.x.key("space")
    s.x.request_close(s.win)
    time.sleep(2)
    out = {"alive after close": s.proc.poll() is None, "shot": s.shot("close-asks")}
    s.x.key("Escape")
    time.sleep(1)
    out["alive after Escape"] = s.proc.poll() is None
    if out["alive after Escape"]:
        out["page after Escape"] = s.value("document.getElementById('page-name').textContent")
        s.x.request_close(s.win)
        time.sleep(2)
        s.x.key("Return")
        try:
            out["status after Return"] = s.proc.wait(10)
        except subprocess.TimeoutExpired:
            out["status after Return"] = "still running"
    return out


def chromium_command(exe: str, start: str, profile: str) -> list[str]:
    cert = REPO / "demo" / "certs" / "server.pem"
    pub = subprocess.run(["openssl", "x509", "-in", str(cert), "-pubkey", "-noout"], check=True,
                         capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=pub, check=True,
                         capture_output=True).stdout
    spki = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der, check=True,
                          capture_output=True).stdout
    return [exe, f"--app={start}", f"--user-data-dir={profile}", "--no-sandbox", "--no-first-run",
            "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--disable-default-apps", "--disable-extensions", "--password-store=basic",
            "--disable-features=Translate,MediaRouter,OptimizationHints",
            f"--ignore-certificate-errors-spki-list={base64.b64encode(spki).decode()}"]


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--client", required=True)
    ap.add_argument("--chromium", required=True)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--out", default=tempfile.mkdtemp(prefix="side-by-side-"))
    ap.add_argument("--rows", default="find,context_menu,permissions,fullscreen,link_preview,paste_drop,drop_unhandled,"
                                      "video,keys_mouse,popup,close")
    args = ap.parse_args()
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    demo = harness.Demo()
    start = demo.origin + "/desktop/start"
    image = out / "red.png"
    subprocess.run(["convert", "-size", "40x30", "xc:red", str(image)], check=True)
    client_dirs = harness.UserDirs(out / "client-home")
    sides = [Side("client", out, demo, [os.path.abspath(args.client)], client_dirs.env()),
             Side("chromium", out, demo, chromium_command(args.chromium, start, str(out / "chromium-profile")), {})]
    rows = {"find": row_find, "context_menu": row_context_menu, "permissions": row_permissions,
            "fullscreen": row_fullscreen, "link_preview": row_link_preview,
            "paste_drop": lambda s: row_paste_drop(s, os.path.abspath(args.probe), str(image)),
            "drop_unhandled": lambda s: row_drop_unhandled(s, os.path.abspath(args.probe), str(image)),
            "video": row_video, "keys_mouse": row_keys_mouse, "popup": row_popup, "close": row_close}
    try:
        for s in sides:
            s.start()
        for name in args.rows.split(","):
            for s in sides:
                try:
                    result = rows[name](s)
                except Exception as e:  # a row that fails is written down, the trial goes on
                    result = {"failed": f"{type(e).__name__}: {e}"}
                print(json.dumps({"row": name, "side": s.name, **result}), flush=True)
    finally:
        for s in sides:
            s.stop()
    print(f"screenshots in {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
