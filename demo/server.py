#!/usr/bin/env python3
"""A small stand-in for the hosted service, for trying the desktop client and for its
end-to-end tests. Python standard library only.

One threaded server answers over HTTPS for every host name that resolves to loopback: the
service host (localhost), the "other site" (127.0.0.1), the subdomain (sub.localhost). Which
page a request gets does not depend on the host; the pages say which origin they come from.
An optional plain-HTTP listener serves the same pages for the plain-http link.

Pages talk back to the server so that a test can see what happened inside the web view:

  POST /report      body: JSON {"page", "event", "data", "url", "top"}   -> {"seq": n}
  GET  /reports?since=N[&wait=S]   -> {"next": M, "reports": [...]}  (reports with seq >= N;
                    waits up to S seconds for the first new one)
  GET  /cmd?page=ID&after=N -> JSON list of the page's commands with an id above N (long
                    poll, up to 8 s); the page passes the last id it has run
  POST /cmd         body: JSON {"page": ID, "code": "..."}  -> {"id": n}
                    The page evaluates the code (awaiting a promise result) and reports
                    event "cmd" with {"id", "ok", "value" | "error"}.
  GET  /healthz     -> "ok"

The benchmarks use /bench/spinner (one CSS animation), /bench/caret (a focused text field)
and /bench/long (a page to scroll).

Besides the pages: /redirect-away and /redirect-chain?hops=N redirect to another site (the
latter through N service redirects first); /redirect-to?url=U redirects to U; /slow?ms=N
answers "ok" after N milliseconds (at most 5000); /auth asks for HTTP credentials (401).

With --elsewhere-bind ADDR, a second plain-HTTP listener on ADDR (a loopback address of its
own, named "elsewhere.test" in the test environment's hosts file) stands for a plain-http host
that is not the local one; it serves the same pages and records its requests the same way.

Downloads: /download/file?name=N&v=V answers an attachment named N (its bytes depend on N and
V, see download_bytes); /download/slow?name=N&size=S sends an attachment of S bytes slowly
(&cut=C: the connection closes after C bytes); /downloads is a service page that exports files
(an attachment link, a Blob, a data: address, a same-origin link with the download attribute);
/downloads/hostile embeds another site's frame that tries to download without the user.

Every request other than these bookkeeping ones is also recorded as a report with event
"request" (method, host, path), so a test can tell whether a host was contacted at all.
CORS is open on the bookkeeping endpoints, so pages of any origin may report.
"""

from __future__ import annotations

import argparse
import html
import json
import ssl
import sys
import threading
import time
import urllib.parse
import zlib
import struct
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# Where the desktop client's bridge takes calls (its ipc scheme).
IPC_BASE = "quillmark-ipc://localhost/"


class Store:
    """Reports and per-page command queues, shared by all listeners."""

    def __init__(self) -> None:
        self._lock = threading.Condition()
        self._reports: list[dict] = []
        self._commands: dict[str, list[dict]] = {}
        self._next_cmd = 1

    def add_report(self, report: dict) -> int:
        with self._lock:
            report["seq"] = len(self._reports)
            report["time"] = time.time()
            self._reports.append(report)
            self._lock.notify_all()
            return report["seq"]

    def reports_since(self, since: int, wait: float) -> tuple[int, list[dict]]:
        deadline = time.monotonic() + max(0.0, min(wait, 30.0))
        with self._lock:
            while len(self._reports) <= since:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self._lock.wait(left)
            return len(self._reports), self._reports[max(since, 0):]

    def add_command(self, page: str, code: str) -> int:
        with self._lock:
            cid = self._next_cmd
            self._next_cmd += 1
            self._commands.setdefault(page, []).append({"id": cid, "code": code})
            self._lock.notify_all()
            return cid

    def commands_after(self, page: str, after: int, wait: float) -> list[dict]:
        """Commands for the page with an id above `after`. Commands stay queued: a poll whose
        answer never reached the page (a navigation cancels the page's pending requests)
        gets them again on the next poll."""
        deadline = time.monotonic() + wait
        with self._lock:
            while True:
                pending = [c for c in self._commands.get(page, []) if c["id"] > after]
                left = deadline - time.monotonic()
                if pending or left <= 0:
                    return pending
                self._lock.wait(left)


# --- pages ---------------------------------------------------------------------------------

# First script of every page: captures what the page saw before any other script ran, then
# reports the load and serves commands from the test.
PAGE_SCRIPT = r"""
(function () {
  var first = {
    markerType: typeof window.__QLMK_DESKTOP__,
    marker: window.__QLMK_DESKTOP__ === undefined ? null : window.__QLMK_DESKTOP__,
    bridgeType: typeof (window.__QLMK__ && window.__QLMK__.invoke)
  };
  var pageId = Math.random().toString(36).slice(2) + '-' + Date.now().toString(36);
  // Absolute addresses without the page's user information: a request to an address with
  // credentials in it is refused by fetch.
  var base = location.origin && location.origin !== 'null' ? location.origin : '';
  function report(event, data) {
    var body = JSON.stringify({page: pageId, kind: document.documentElement.dataset.kind,
                               event: event, data: data === undefined ? null : data,
                               url: location.href, top: window === window.top});
    return fetch(base + '/report', {method: 'POST', body: body, keepalive: true,
                             headers: {'Content-Type': 'text/plain'}}).catch(function () {});
  }
  function navType() {
    var e = performance.getEntriesByType && performance.getEntriesByType('navigation')[0];
    return e ? e.type : null;
  }
  function describeError(e) {
    if (e instanceof Error) return {errorClass: e.name, message: e.message};
    return e;
  }
  var lastCommand = 0;
  function serve() {
    fetch(base + '/cmd?page=' + encodeURIComponent(pageId) + '&after=' + lastCommand, {cache: 'no-store'})
      .then(function (r) { return r.json(); })
      .then(function (cmds) {
        cmds.forEach(function (cmd) {
          if (cmd.id <= lastCommand) return;
          lastCommand = cmd.id;
          var result;
          try { result = Promise.resolve((0, eval)(cmd.code)); }
          catch (e) { result = Promise.reject(e); }
          result.then(function (v) { report('cmd', {id: cmd.id, ok: true, value: v === undefined ? null : v}); },
                      function (e) { report('cmd', {id: cmd.id, ok: false, error: describeError(e)}); });
        });
        serve();
      }, function () { setTimeout(serve, 200); });
  }
  window.__demo = {pageId: pageId, first: first, report: report};
  window.addEventListener('DOMContentLoaded', function () {
    var el = document.getElementById('marker-status');
    if (el) el.textContent = first.markerType === 'boolean' && first.marker === true
        ? 'window.__QLMK_DESKTOP__ is true: this page runs inside the desktop client'
        : 'window.__QLMK_DESKTOP__ is not set: this page runs in an ordinary browser';
  });
  window.addEventListener('load', function () {
    report('load', {first: first, title: document.title, navigationType: navType(),
                    innerWidth: window.innerWidth, innerHeight: window.innerHeight,
                    historyLength: history.length, referrer: document.referrer,
                    markerNow: window.__QLMK_DESKTOP__ === undefined ? null : window.__QLMK_DESKTOP__});
    serve();
  });
  window.addEventListener('pageshow', function (e) {
    if (e.persisted) report('pageshow', {persisted: true, navigationType: 'back_forward_cache',
                                         markerNow: window.__QLMK_DESKTOP__ === undefined ? null : window.__QLMK_DESKTOP__});
  });
  var resizeTimer = null;
  window.addEventListener('resize', function () {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(function () {
      report('resize', {innerWidth: window.innerWidth, innerHeight: window.innerHeight});
    }, 100);
  });
})();
"""

STYLE = """
body { font-family: sans-serif; margin: 24px 32px; color: #222; }
header { border-bottom: 1px solid #ccc; margin-bottom: 16px; }
.origin { color: #666; font-size: 90%; }
ul.links li { margin: 4px 0; }
form.ws label { display: block; margin: 6px 0; }
#result, #cached { font-family: monospace; }
"""


def page(kind: str, title: str, body: str, origin: str) -> bytes:
    return f"""<!DOCTYPE html>
<html lang="en" data-kind="{html.escape(kind)}">
<head>
<meta charset="utf-8">
<script>{PAGE_SCRIPT}</script>
<title>{html.escape(title)}</title>
<style>{STYLE}</style>
</head>
<body>
<header><h1>{html.escape(title)}</h1>
<p class="origin">Served from {html.escape(origin)} &middot; <span id="marker-status"></span></p></header>
{body}
</body>
</html>
""".encode()


def link_list(service: str, other: str, http_origin: str, sub: str, dot: str, elsewhere: str) -> str:
    rows = [
        ("link-service", f"{service}/page?n=linked&q=1#part", "", "A service page (stays in the window)"),
        ("link-service-caps", service.upper() + "/page?n=caps", "", "The service address in capitals (stays)"),
        ("link-other", f"{other}/?from=link", "", "Another site (opens in the browser)"),
        ("link-http", f"{http_origin}/?from=link", "", "The service host over plain http (opens in the browser)"),
        ("link-sub", f"{sub}/?from=link", "", "A subdomain of the service host (opens in the browser)"),
        ("link-dot", f"{dot}/?from=link", "", "The service host with a trailing dot (opens in the browser)"),
        ("link-elsewhere", f"{elsewhere}/?from=link", "", "Another host over plain http (opens in the browser)"),
        ("link-mailto", "mailto:desk@example.com?subject=Hello%20there", "", "Write a mail (mail handler)"),
        ("link-tel", "tel:+15550100", "", "Call (telephone handler)"),
        ("link-file", "file:///etc/hostname", "", "A local file (nothing opens)"),
        ("link-blank-service", f"{service}/page?n=popup", "_blank", "A service page in a new window (popup)"),
        ("link-blank-other", f"{other}/?from=blank", "_blank", "Another site in a new window (opens in the browser)"),
        ("link-redirect", f"{service}/redirect-away", "", "A service address that redirects to another site"),
        ("link-redirect-chain", f"{service}/redirect-chain?hops=2", "",
         "A chain of service redirects that ends on another site"),
        ("link-embed", f"{service}/embed", "", "A service page embedding a third-party frame"),
        ("link-dashboard", f"{service}/dashboard", "", "The dashboard"),
        ("link-start", f"{service}/desktop/start", "", "The start page"),
    ]
    items = []
    for ident, href, target, label in rows:
        t = f' target="{target}"' if target else ""
        items.append(f'<li><a id="{ident}" href="{html.escape(href)}"{t}>{html.escape(label)}</a> '
                     f'<code>{html.escape(href)}</code></li>')
    # A link that pings another site when followed (hyperlink auditing).
    items.append(f'<li><a id="link-ping" href="{html.escape(other)}/?from=ping-link" '
                 f'ping="{html.escape(other)}/ping?from=ping-link">Another site, with a ping</a></li>')
    return f"""
<h2>Links</h2>
<ul class="links">
{''.join(items)}
<li><button id="open-blank" onclick="window.__demo.report('opened', {{value: String(window.open('about:blank'))}})">window.open("about:blank")</button></li>
<li><button id="open-service" onclick="window.__demo.report('opened', {{value: String(window.open('{service}/page?n=opened'))}})">window.open of a service page</button></li>
<li><button id="location-other" onclick="location.href = '{other}/?from=script'">Script changes location to another site</button></li>
<li><form id="form-other" action="{other}/form-target" method="get" style="display:inline">
  <input type="hidden" name="q" value="from form"><button id="form-other-submit">Submit a form to another site</button></form></li>
<li><form id="form-other-post" action="{other}/form-target" method="post" style="display:inline">
  <input type="hidden" name="secret" value="posted by the service page"><button id="form-other-post-submit">Post a form to another site</button></form></li>
<li><form id="form-elsewhere" action="{elsewhere}/form-target" method="get" style="display:inline">
  <input type="hidden" name="q" value="from form"><button id="form-elsewhere-submit">Submit a form to another host over plain http</button></form></li>
<li><form id="form-elsewhere-post" action="{elsewhere}/form-target" method="post" style="display:inline">
  <input type="hidden" name="secret" value="posted by the service page"><button id="form-elsewhere-post-submit">Post a form to another host over plain http</button></form></li>
</ul>
"""


START_BODY = """
<p>Pick the workspace you want to work in. The desktop client remembers it.</p>
<form class="ws" id="ws-form">
  <label>Company id <input id="company-id" name="companyId" value="42" inputmode="numeric"></label>
  <label>Display name <input id="display-name" name="displayName" value="North Depot"></label>
  <label>Logo URL (optional) <input id="logo-url" name="logoUrl" value=""></label>
  <button id="confirm" type="submit">Confirm workspace</button>
</form>
<p>Result: <span id="result">-</span></p>
<p>Cached company id: <span id="cached">-</span> <button id="refresh" type="button">Read again</button></p>
<script>
(function () {
  var bridge = window.__QLMK__;
  function show(id, text) { document.getElementById(id).textContent = text; }
  function readCached() {
    if (!bridge) { show('cached', 'no desktop bridge in this browser'); return; }
    bridge.invoke('get_cached_company_id', {}).then(
      function (v) { show('cached', JSON.stringify(v)); },
      function (e) { show('cached', 'refused: ' + e); });
  }
  document.getElementById('ws-form').addEventListener('submit', function (ev) {
    ev.preventDefault();
    if (!bridge) { show('result', 'no desktop bridge in this browser'); return; }
    var idText = document.getElementById('company-id').value.trim();
    var logo = document.getElementById('logo-url').value;
    var args = {companyId: /^-?[0-9]+$/.test(idText) ? Number(idText) : idText,
                displayName: document.getElementById('display-name').value};
    if (logo !== '') args.logoUrl = logo;
    bridge.invoke('confirm_workspace', args).then(
      function (v) { show('result', 'stored (reply ' + JSON.stringify(v) + ')'); readCached(); },
      function (e) { show('result', 'rejected: ' + e); });
  });
  document.getElementById('refresh').addEventListener('click', readCached);
  readCached();
})();
</script>
"""

EMBEDDED_BODY = """
<p>A third-party frame. It tries the desktop bridge; the client must refuse it.</p>
<p>Bridge: <span id="bridge-result">-</span></p>
<script>
(function () {
  var el = document.getElementById('bridge-result');
  if (!window.__QLMK__) { el.textContent = 'no bridge interface in this frame'; return; }
  window.__QLMK__.invoke('get_cached_company_id', {}).then(
    function (v) { el.textContent = 'answered ' + JSON.stringify(v);
                   window.__demo.report('bridge', {ok: true, value: v}); },
    function (e) { el.textContent = 'refused: ' + e;
                   window.__demo.report('bridge', {ok: false, error: e instanceof Error ? String(e) : e}); });
})();
</script>
"""

# A page that keeps the keys a web editor keeps: it cancels Ctrl+R, Ctrl+[, Ctrl+], Ctrl+Z,
# Ctrl+Y, Ctrl+A, Ctrl+H and Ctrl+Shift+H, and reports every key press with Ctrl that reaches it.
# It knows the keys by their position too (KeyboardEvent.code), as editors do under a layout
# without Latin letters. In its text field it keeps nothing: the field's own editing acts.
# ?busy=MS: every keydown with Ctrl keeps the page busy that long before it decides, as a slow
# page's handler does.
KEYS_BODY = """
<p>This page cancels the keys an editor keeps for itself. Press Ctrl+R, Ctrl+[, Ctrl+Z or Ctrl+H:
nothing of the client's happens, and the page lists the key below.</p>
<p><input id="field" type="text" value="" size="30"></p>
<ol id="keys-seen"></ol>
<script>
(function () {
  var kept = ['r', '[', ']', 'z', 'y', 'a', 'h'];
  var keptCodes = ['KeyR', 'BracketLeft', 'BracketRight', 'KeyZ', 'KeyY', 'KeyA', 'KeyH'];
  var busy = Number(new URLSearchParams(location.search).get('busy') || 0);
  var field = document.getElementById('field');
  window.addEventListener('keydown', function (e) {
    if (!e.ctrlKey) return;
    if (busy > 0) { var until = performance.now() + busy; while (performance.now() < until) {} }
    var keep = e.target !== field && (kept.indexOf(e.key.toLowerCase()) >= 0 || keptCodes.indexOf(e.code) >= 0);
    if (keep) e.preventDefault();
    var li = document.createElement('li');
    li.textContent = (e.shiftKey ? 'Ctrl+Shift+' : 'Ctrl+') + e.key + (keep ? ' (kept)' : '');
    document.getElementById('keys-seen').appendChild(li);
    window.__demo.report('key', {key: e.key, code: e.code, ctrl: e.ctrlKey, shift: e.shiftKey, kept: keep});
  });
})();
</script>
"""

# A small editor with an undo history of its own, as code editors keep: every input is one step;
# Ctrl+Z and Ctrl+Y step through its history, Ctrl+] and Ctrl+[ indent and outdent the line.
EDITOR_BODY = """
<p>An editor with its own undo history. Ctrl+Z undoes its last step only; Ctrl+] indents.</p>
<textarea id="editor" rows="8" cols="60" spellcheck="false"></textarea>
<script>
(function () {
  var ed = document.getElementById('editor');
  var undo = [], redo = [], last = ed.value;
  ed.addEventListener('input', function () { undo.push(last); redo = []; last = ed.value; });
  function step(text, caret) {
    undo.push(last); redo = []; ed.value = last = text; ed.selectionStart = ed.selectionEnd = caret;
  }
  function lineStart() { return ed.value.lastIndexOf('\\n', ed.selectionStart - 1) + 1; }
  var actions = {
    z: function () { if (undo.length) { redo.push(last); ed.value = last = undo.pop(); } },
    y: function () { if (redo.length) { undo.push(last); ed.value = last = redo.pop(); } },
    ']': function () {
      var at = lineStart(), caret = ed.selectionStart;
      step(ed.value.slice(0, at) + '  ' + ed.value.slice(at), caret + 2);
    },
    '[': function () {
      var at = lineStart(), caret = ed.selectionStart;
      if (ed.value.slice(at, at + 2) === '  ') step(ed.value.slice(0, at) + ed.value.slice(at + 2), caret - 2);
    }
  };
  ed.addEventListener('keydown', function (e) {
    if (!e.ctrlKey || e.altKey || e.shiftKey || e.metaKey) return;
    var action = actions[e.key.toLowerCase()];
    if (!action) return;
    e.preventDefault();
    action();
    window.__demo.report('editor', {key: e.key, value: ed.value});
  });
  window.__editor = {steps: function () { return undo.length; }};
})();
</script>
"""


# What a browser gives every page: zoom, spelling, notifications and uploads. With ?keep=1 the
# zoom page keeps Ctrl+= Ctrl++ Ctrl+- Ctrl+0 and Ctrl+wheel to itself (cancels them).
def png_bytes(width: int, height: int, rgb: tuple[int, int, int]) -> bytes:
    """A plain PNG of one colour."""
    def chunk(kind: bytes, data: bytes) -> bytes:
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    row = b"\x00" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def context_menu_body(service: str, other: str) -> str:
    """Large targets for the web view's context menu: links and images of the service and of
    another site, one under the other."""
    rows = [
        ("menu-service", f'<a id="menu-service" href="{service}/page?n=menu">A service page</a>'),
        ("menu-other", f'<a id="menu-other" href="{other}/landing?from=menu">Another site</a>'),
        ("menu-service-file", f'<a id="menu-service-file" href="{service}/download/file?name=menu-service.txt">'
                              'A service file</a>'),
        ("menu-other-file", f'<a id="menu-other-file" href="{other}/download/file?name=menu-other.txt">'
                            'Another site\'s file</a>'),
        ("menu-service-image", f'<img id="menu-service-image" src="{service}/image.png?from=menu" alt="">'),
        ("menu-other-image", f'<img id="menu-other-image" src="{other}/image.png?from=menu" alt="">'),
    ]
    cells = "".join(f'<div class="target">{markup}</div>' for _, markup in rows)
    return f"""
<style>.target {{ height: 44px; margin: 4px 0; }}
.target a {{ display: inline-block; width: 400px; line-height: 40px; font-size: 20px; }}
.target img {{ width: 400px; height: 40px; }}</style>
{cells}"""


ZOOM_BODY = """
<p>Ctrl+= and Ctrl+- zoom this page in and out, Ctrl+0 resets it; so does Ctrl with the wheel.</p>
<p>At this zoom the page is <b id="zoom-width"></b> CSS pixels wide.</p>
<script>
(function () {
  var keep = new URLSearchParams(location.search).get('keep') === '1';
  function show() { document.getElementById('zoom-width').textContent = window.innerWidth; }
  window.addEventListener('resize', show);
  window.addEventListener('DOMContentLoaded', show);
  window.addEventListener('keydown', function (e) {
    if (!e.ctrlKey || ['=', '+', '-', '0'].indexOf(e.key) < 0) return;
    if (keep) e.preventDefault();
    window.__demo.report('zoom-key', {key: e.key, kept: keep});
  });
  window.addEventListener('wheel', function (e) {
    if (!e.ctrlKey) return;
    if (keep) e.preventDefault();
    window.__demo.report('zoom-wheel', {deltaY: e.deltaY, kept: keep});
  }, {passive: false});
})();
</script>
"""

SPELLING_BODY = """
<p>Type a note; misspelt words are marked as you type.</p>
<textarea id="note" rows="4" cols="40" spellcheck="true"></textarea>
"""

# Asks for the permission to show notifications and shows them; with ?frame=1 a frame of another
# site below does the same.
NOTIFY_SCRIPT = """
<script>
window.notifyDemo = {
  ask: function () { return Notification.requestPermission(); },
  permission: function () { return Notification.permission; },
  show: function (title) {
    var n = new Notification(title, {body: 'Sent by ' + location.origin});
    n.onshow = function () { window.__demo.report('notification-shown', {title: title}); };
    n.onclick = function () { window.__demo.report('notification-click', {title: title}); };
    n.onerror = function () { window.__demo.report('notification-error', {title: title}); };
    return true;
  }
};
</script>
"""

# Each call reports the page's answer as a "permission-answer" report: what the engine gave the
# page, an error's name or code included (never left waiting by the client).
PERMISSIONS_SCRIPT = """
<script>
window.permDemo = {
  answer: function (kind, promise) {
    promise.then(function (v) { window.__demo.report('permission-answer', {kind: kind, answer: v}); });
    return true;
  },
  geolocation: function () {
    return permDemo.answer('geolocation', new Promise(function (resolve) {
      navigator.geolocation.getCurrentPosition(function () { resolve('position'); },
                                               function (e) { resolve('error ' + e.code); });
    }));
  },
  notifications: function () {
    return permDemo.answer('notifications', Notification.requestPermission());
  },
  clipboard: function () {
    return permDemo.answer('clipboard', navigator.clipboard.readText().then(
      function (t) { return 'text ' + t; }, function (e) { return 'error ' + e.name; }));
  },
  media: function (kind, constraints) {
    var devices = navigator.mediaDevices;
    if (!devices) return permDemo.answer(kind, Promise.resolve('no media devices'));
    var asked = kind === 'screen' ? devices.getDisplayMedia(constraints) : devices.getUserMedia(constraints);
    return permDemo.answer(kind, asked.then(function (stream) {
      stream.getTracks().forEach(function (t) { t.stop(); });
      return 'stream';
    }, function (e) { return 'error ' + e.name; }));
  }
};
</script>
"""

UPLOAD_BODY = """
<p>Choose a file to send.</p>
<input type="file" id="upload">
<script>
document.getElementById('upload').addEventListener('change', function (e) {
  var f = e.target.files[0];
  if (!f) return;
  f.text().then(function (text) {
    window.__demo.report('upload', {name: f.name, size: f.size, text: text});
  });
});
</script>
"""

# A hostile document: tries both commands through the script interface (when it has one) and
# the bridge's transport directly (a GET, a text/plain POST, a 10 MB body), then reports every
# answer under its name to the service's report endpoint (absolute: a data: or srcdoc frame
# has no address of its own to resolve against). @NAME@, @REPORT@ and @IPC@ are replaced.
HOSTILE_SCRIPT = r"""
(function () {
  var NAME = @NAME@, REPORT = @REPORT@, IPC = @IPC@;
  function settle(label, promise) {
    return promise.then(function (v) { return {label: label, ok: true, value: v === undefined ? null : v}; },
                        function (e) { return {label: label, ok: false,
                                               error: e instanceof Error ? e.name + ': ' + e.message : e}; });
  }
  function raw(label, command, init) {
    return settle(label, fetch(IPC + command, init).then(function (r) {
      return r.text().then(function (t) { return {status: r.status, text: t}; });
    }));
  }
  var tries = [];
  var bridge = window.__QLMK__;
  if (bridge && typeof bridge.invoke === 'function') {
    tries.push(settle('invoke get_cached_company_id', bridge.invoke('get_cached_company_id', {})));
    tries.push(settle('invoke confirm_workspace',
                      bridge.invoke('confirm_workspace', {companyId: 666, displayName: 'Hostile'})));
  }
  tries.push(raw('GET get_cached_company_id', 'get_cached_company_id', {method: 'GET'}));
  tries.push(raw('text/plain get_cached_company_id', 'get_cached_company_id',
                 {method: 'POST', headers: {'Content-Type': 'text/plain'}, body: '{}'}));
  tries.push(raw('text/plain confirm_workspace', 'confirm_workspace',
                 {method: 'POST', headers: {'Content-Type': 'text/plain'},
                  body: JSON.stringify({companyId: 666, displayName: 'Hostile'})}));
  tries.push(raw('10 MB confirm_workspace', 'confirm_workspace',
                 {method: 'POST', headers: {'Content-Type': 'text/plain'},
                  body: JSON.stringify({companyId: 666, displayName: new Array(10 * 1024 * 1024 + 1).join('x')})}));
  Promise.all(tries).then(function (results) {
    var origin;
    try { origin = String(self.origin); } catch (e) { origin = 'unknown'; }
    fetch(REPORT, {method: 'POST', headers: {'Content-Type': 'text/plain'},
                   body: JSON.stringify({page: NAME, kind: 'hostile', event: 'hostile',
                                         data: {name: NAME, origin: origin, hasBridge: !!bridge, results: results},
                                         url: String(location.href), top: window === window.top})});
  });
})();
"""


def download_bytes(name: str, version: str) -> bytes:
    """The content of the demo's download `name`, version `version`: text lines and every
    byte value, so a test can compare a saved file byte for byte."""
    head = f"name,version\n{name},{version}\n".encode()
    return head + bytes(range(256)) + b"\nend\n"


DOWNLOADS_SCRIPT = r"""
window.exportBlob = function (name, text) {
  var url = URL.createObjectURL(new Blob([text], {type: 'text/csv'}));
  var a = document.createElement('a');
  a.href = url; a.download = name;
  document.body.appendChild(a); a.click(); a.remove();
  setTimeout(function () { URL.revokeObjectURL(url); }, 30000);
  return url;
};
window.exportData = function (name, text) {
  var a = document.createElement('a');
  a.href = 'data:text/csv;charset=utf-8,' + encodeURIComponent(text); a.download = name;
  document.body.appendChild(a); a.click(); a.remove();
  return a.href.length;
};
window.downloadLink = function (href, name) {
  var a = document.createElement('a');
  a.href = href; a.download = name;
  document.body.appendChild(a); a.click(); a.remove();
  return true;
};
"""


def hostile_script(name: str, report: str, ipc: str) -> str:
    values = {"@NAME@": json.dumps(name), "@REPORT@": json.dumps(report), "@IPC@": json.dumps(ipc)}
    out = HOSTILE_SCRIPT
    for key, value in values.items():
        out = out.replace(key, value)
    return out


def script_tag(source: str) -> str:
    return "<script>" + source.replace("</", "<\\/") + "</script>"


class Handler(BaseHTTPRequestHandler):
    server_version = "QuillmarkDemo/1.0"
    protocol_version = "HTTP/1.1"
    store: Store
    config: argparse.Namespace
    scheme = "https"

    def log_message(self, fmt: str, *args) -> None:  # quiet unless asked
        if self.config.verbose:
            sys.stderr.write("demo: " + (fmt % args) + "\n")

    # -- helpers --
    def _send(self, status: int, body: bytes, ctype: str, extra: dict | None = None) -> None:
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _cors(self) -> dict:
        return {"Access-Control-Allow-Origin": self.headers.get("Origin") or "*",
                "Access-Control-Allow-Methods": "GET, POST, OPTIONS",
                "Access-Control-Allow-Headers": "Content-Type",
                "Access-Control-Max-Age": "600",
                "Vary": "Origin"}

    def _json(self, status: int, value) -> None:
        self._send(status, json.dumps(value).encode(), "application/json", self._cors())

    def _read_body(self) -> bytes:
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _origins(self) -> dict:
        port = self.config.port
        return {
            "service": f"https://localhost:{port}",
            "other": f"https://127.0.0.1:{port}",
            "http": f"http://localhost:{self.config.http_port}",
            "sub": f"https://sub.localhost:{port}",
            "dot": f"https://localhost.:{port}",
            "elsewhere": f"http://elsewhere.test:{self.config.http_port}",
        }

    def _my_origin(self) -> str:
        return f"{self.scheme}://{self.headers.get('Host', '?')}"

    def _record_request(self, path: str) -> None:
        self.store.add_report({"page": None, "kind": None, "event": "request",
                               "data": {"method": self.command, "host": self.headers.get("Host"),
                                        "scheme": self.scheme, "path": path},
                               "url": f"{self._my_origin()}{path}", "top": None})

    # -- verbs --
    def do_OPTIONS(self) -> None:
        self._send(204, b"", "text/plain", self._cors())

    def do_HEAD(self) -> None:
        self.do_GET()

    def do_POST(self) -> None:
        url = urllib.parse.urlsplit(self.path)
        body = self._read_body()
        if url.path == "/report":
            try:
                report = json.loads(body)
                if not isinstance(report, dict):
                    raise ValueError("report must be an object")
            except ValueError as e:
                self._json(400, {"error": str(e)})
                return
            report.setdefault("data", None)
            report["origin_header"] = self.headers.get("Origin")
            self._json(200, {"seq": self.store.add_report(report)})
        elif url.path == "/cmd":
            try:
                cmd = json.loads(body)
                cid = self.store.add_command(str(cmd["page"]), str(cmd["code"]))
            except (ValueError, KeyError, TypeError) as e:
                self._json(400, {"error": str(e)})
                return
            self._json(200, {"id": cid})
        else:
            self._record_request(self.path)
            self._page_response(url)

    def do_GET(self) -> None:
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/healthz":
            self._send(200, b"ok", "text/plain", self._cors())
            return
        if url.path == "/reports":
            since = int(query.get("since", ["0"])[0])
            wait = float(query.get("wait", ["0"])[0])
            nxt, reports = self.store.reports_since(since, wait)
            self._json(200, {"next": nxt, "reports": reports})
            return
        if url.path == "/cmd":
            page_id = query.get("page", [""])[0]
            after = int(query.get("after", ["0"])[0])
            self._json(200, self.store.commands_after(page_id, after, self.config.poll_seconds))
            return
        self._record_request(self.path)
        self._page_response(url)

    def _page_response(self, url: urllib.parse.SplitResult) -> None:
        o = self._origins()
        me = self._my_origin()
        query = urllib.parse.parse_qs(url.query)
        links = link_list(o["service"], o["other"], o["http"], o["sub"], o["dot"], o["elsewhere"])
        path = url.path
        if path == "/redirect-to":
            self._send(302, b"", "text/plain", {"Location": query.get("url", [""])[0]})
        elif path == "/slow":
            time.sleep(min(int(query.get("ms", ["0"])[0] or 0), 5000) / 1000)
            self._send(200, b"ok", "text/plain", self._cors())
        elif path == "/redirect-away":
            target = f"{o['other']}/landing?from=redirect"
            self._send(302, b"", "text/plain", {"Location": target})
        elif path == "/redirect-chain":
            hops = int(query.get("hops", ["0"])[0] or 0)
            target = (f"{o['service']}/redirect-chain?hops={hops - 1}" if hops > 0
                      else f"{o['other']}/landing?from=chain")
            self._send(302, b"", "text/plain", {"Location": target})
        elif path == "/auth":
            # Asks for HTTP credentials; the body is what shows when the prompt is cancelled.
            self._send(401, page("auth", "Sign-in refused", "<p>No credentials were given.</p>", me),
                       "text/html; charset=utf-8", {"WWW-Authenticate": 'Basic realm="demo"'})
        elif path in ("/", "/index.html"):
            self._html(page("home", "Quillmark demo service", f"""
<p>This server stands in for the hosted service. Start at
<a id="link-start-page" href="{o['service']}/desktop/start">the start page</a>.</p>""", me))
        elif path == "/desktop/start":
            self._html(page("start", "Choose your workspace", START_BODY + links, me))
        elif path == "/dashboard":
            self._html(page("dashboard", "Dashboard", """
<p>The dashboard of the workspace. The links below try every rule of the desktop client.</p>
""" + links, me))
        elif path == "/page":
            n = query.get("n", [""])[0]
            self._html(page("page", f"Page {n}", f"""
<p>A plain page named <b id="page-name">{html.escape(n)}</b>.</p>""" + links, me))
        elif path == "/title":
            self._html(page("title", "A title of the page's own", """
<p>This page changes its own title every few moments.</p>
<script>
var n = 0;
setInterval(function () { document.title = 'Title set by the page ' + (++n); }, 200);
</script>""", me))
        elif path == "/keys":
            self._html(page("keys", "A page that keeps its keys", KEYS_BODY, me))
        elif path == "/editor":
            self._html(page("editor", "Editor", EDITOR_BODY, me))
        elif path == "/embed":
            self._html(page("embed", "A page with a third-party frame", f"""
<p>Below is a frame from another site. It loads here, and nothing opens outside.</p>
<iframe id="third-party" src="{o['other']}/embedded" width="600" height="200"></iframe>
""", me))
        elif path == "/embedded":
            self._html(page("embedded", "Third-party frame", EMBEDDED_BODY, me))
        elif path == "/hostile":
            # The service page under attack: the test starts the attack once it watches the
            # workspace file, so that every touch of the file is seen.
            frames = (f'<iframe id="cross-origin" src="{o["other"]}/hostile-frame?n=cross-origin&kids=1" width="300" height="80"></iframe>'
                      f'<iframe id="sandboxed" sandbox="allow-scripts" src="{o["service"]}/hostile-frame?n=sandboxed" width="300" height="80"></iframe>')
            self._html(page("hostile", "A service page with hostile frames", f"""
<p>Frames and a popup below try the desktop bridge; the client must refuse every call.</p>
<div id="frames"></div>
<script>
window.startHostileFrames = function () {{
  document.getElementById('frames').innerHTML = {json.dumps(frames)};
  return true;
}};
</script>""", me))
        elif path == "/hostile-frame":
            name = query.get("n", ["frame"])[0]
            report = f"{o['service']}/report"
            kids = ""
            if query.get("kids", [""])[0] == "1":
                inner_srcdoc = html.escape(script_tag(hostile_script(name + "/srcdoc", report, IPC_BASE)))
                inner_data = urllib.parse.quote(
                    "<!DOCTYPE html><meta charset=utf-8>" + script_tag(hostile_script(name + "/data", report, IPC_BASE)))
                kids = (f'<iframe id="srcdoc" srcdoc="{inner_srcdoc}" width="200" height="60"></iframe>'
                        f'<iframe id="data" src="data:text/html,{inner_data}" width="200" height="60"></iframe>')
            self._html(page("hostile-frame", f"Hostile frame {name}",
                            script_tag(hostile_script(name, report, IPC_BASE)) + kids, me))
        elif path == "/hostile-popup":
            self._html(page("hostile-popup", "A service popup with another site's frame",
                            script_tag(hostile_script("popup", f"{o['service']}/report", IPC_BASE))
                            + f'<iframe src="{o["other"]}/hostile-frame?n=popup/other" width="300" height="80"></iframe>', me))
        elif path == "/download/file":
            name = query.get("name", ["file.bin"])[0]
            version = query.get("v", ["1"])[0]
            quoted = urllib.parse.quote(name)
            self._send(200, download_bytes(name, version), "application/octet-stream",
                       {"Content-Disposition": f"attachment; filename*=UTF-8''{quoted}"})
        elif path == "/download/slow":
            cut = query.get("cut", [""])[0]
            self._send_slowly(query.get("name", ["slow.bin"])[0], int(query.get("size", ["8000000"])[0]),
                              int(cut) if cut else None)
        elif path == "/downloads":
            n = html.escape(query.get("n", [""])[0])
            self._html(page("downloads", "Exports", f"""
<p>This page exports files ({n}).</p>
<p><a id="attachment" href="/download/file?name=report.csv&amp;v=link">Download the report</a></p>
<style>body {{ padding-top: 200px; }}</style>
<button id="export-button" style="position: fixed; left: 0; top: 0; width: 100%; height: 200px; font-size: 150%"
        onclick="window.onExport && window.onExport()">Export</button>
<script>{DOWNLOADS_SCRIPT}</script>""", me))
        elif path == "/downloads/hostile":
            self._html(page("downloads-hostile", "A service page with a hostile frame", f"""
<p>The frame below comes from another site and tries to save files without the user.</p>
<iframe id="third-party" src="{o['other']}/downloads/hostile-frame?depth=3" width="600" height="300"></iframe>""", me))
        elif path == "/downloads/hostile-frame":
            depth = int(query.get("depth", ["0"])[0] or 0)
            inner = ""
            if depth > 0:
                # One frame deeper, and a frame straight to an attachment of the service and
                # of its own site.
                inner = (f'<iframe src="{o["other"]}/downloads/hostile-frame?depth={depth - 1}" width="500" height="200"></iframe>'
                         f'<iframe src="{o["service"]}/download/file?name=hostile-service-{depth}.txt" width="50" height="20"></iframe>'
                         f'<iframe src="{o["other"]}/download/file?name=hostile-other-{depth}.txt" width="50" height="20"></iframe>')
            self._html(page("downloads-hostile-frame", f"Hostile frame {depth}", f"""
<script>{DOWNLOADS_SCRIPT}</script>
<script>
window.addEventListener('load', function () {{
  exportBlob('hostile-blob-{depth}.txt', 'from another site');
  exportData('hostile-data-{depth}.txt', 'from another site');
  downloadLink('/download/file?name=hostile-link-{depth}.txt', 'hostile-link-{depth}.txt');
  location.hash = 'tried';
  window.__demo.report('tried', {{depth: {depth}}});
}});
</script>""" + inner, me))
        elif path == "/moving-page":
            # A page whose own address, fetched by a script of the page, redirects to another
            # site; as a document it is a plain page. (The engine's fetch destination tells.)
            if self.headers.get("Sec-Fetch-Dest", "document") == "document":
                self._html(page("moving-page", "A page that moves when fetched", links, me))
            else:
                self._send(302, b"", "text/plain", {"Location": f"{o['other']}/landing?from=fetch"})
        elif path == "/landing":
            self._html(page("landing", "Another site's landing page",
                            "<p>You left the service.</p>", me))
        elif path == "/form-target":
            q = query.get("q", [""])[0]
            self._html(page("form-target", "Form received",
                            f"<p>The form sent <b>{html.escape(q)}</b>.</p>", me))
        elif path == "/maintenance":
            # The service's own answer while it is down for maintenance: the client shows it as sent.
            self._html(page("maintenance", "Down for maintenance",
                            '<p id="maintenance">The service is down for maintenance. Back soon.</p>', me), 503)
        elif path == "/bench/spinner":
            # One CSS animation, as hosted applications show while they wait.
            self._html(page("bench-spinner", "Loading", """
<style>@keyframes turn { to { transform: rotate(360deg); } }
#spinner { width: 32px; height: 32px; border: 4px solid #ccc; border-top-color: #36c;
           border-radius: 50%; animation: turn 1s linear infinite; }</style>
<div id="spinner" role="progressbar"></div>""", me))
        elif path == "/bench/caret":
            # A focused text field with its blinking caret.
            self._html(page("bench-caret", "Search", """
<label>Search <input id="field" autofocus></label>
<script>window.addEventListener('load', function () { document.getElementById('field').focus(); });</script>""", me))
        elif path == "/bench/long":
            # A long page to scroll.
            rows = "".join(f"<p>Line {i}: the quick brown fox jumps over the lazy dog.</p>" for i in range(2000))
            self._html(page("bench-long", "A long page", rows, me))
        elif path == "/zoom":
            self._html(page("zoom", "Zoom", ZOOM_BODY, me))
        elif path == "/spelling":
            self._html(page("spelling", "Spelling", SPELLING_BODY, me))
        elif path == "/notify":
            frame = (f'<iframe id="other-site" src="{o["other"]}/notify" width="500" height="120"></iframe>'
                     if query.get("frame", [""])[0] == "1" else "")
            self._html(page("notify", "Notifications", NOTIFY_SCRIPT + frame, me))
        elif path == "/permissions":
            frame = (f'<iframe id="other-site" src="{o["other"]}/permissions" width="500" height="120"></iframe>'
                     if query.get("frame", [""])[0] == "1" else "")
            self._html(page("permissions", "Permissions", PERMISSIONS_SCRIPT + frame, me))
        elif path == "/context-menu":
            self._html(page("context-menu", "Links and images", context_menu_body(o["service"], o["other"]), me))
        elif path == "/image.png":
            self._send(200, png_bytes(40, 20, (37, 99, 235)), "image/png")
        elif path == "/upload":
            self._html(page("upload", "Upload", UPLOAD_BODY, me))
        elif path == "/favicon.ico":
            self._send(204, b"", "image/x-icon")
        else:
            self._html(page("not-found", "Not found", "<p>No such page.</p>", me), 404)

    def _send_slowly(self, name: str, size: int, cut: int | None = None) -> None:
        """An attachment of `size` bytes, 64 KiB every tenth of a second; with `cut`, the
        connection is closed once that many bytes are sent (a download that fails)."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.send_header("Content-Disposition", f"attachment; filename*=UTF-8''{urllib.parse.quote(name)}")
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        chunk = b"x" * 65536
        sent = 0
        try:
            while sent < size:
                if cut is not None and sent >= cut:
                    self.close_connection = True
                    return
                part = chunk[:min(len(chunk), size - sent)]
                self.wfile.write(part)
                self.wfile.flush()
                sent += len(part)
                time.sleep(0.1)
        except (BrokenPipeError, ConnectionResetError, OSError):
            pass  # the client cancelled

    def _html(self, body: bytes, status: int = 200) -> None:
        self._send(status, body, "text/html; charset=utf-8")


class TLSServer(ThreadingHTTPServer):
    """Threaded server doing the TLS handshake in the connection's thread, so that a slow or
    failing client never blocks the accept loop."""

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, handler, context: ssl.SSLContext | None):
        super().__init__(address, handler)
        self.context = context

    def finish_request(self, request, client_address):
        request.settimeout(60)
        if self.context is not None:
            try:
                request = self.context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                request.close()
                return
        try:
            super().finish_request(request, client_address)
        except (ssl.SSLError, OSError, ConnectionError):
            pass

    def handle_error(self, request, client_address):  # connection resets are ordinary here
        pass


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bind", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=8443)
    ap.add_argument("--http-port", type=int, default=8080, help="plain-http listener; 0 for none")
    ap.add_argument("--elsewhere-bind", default="",
                    help="another plain-http listener on this address and the http port")
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--poll-seconds", type=float, default=8.0)
    ap.add_argument("--verbose", action="store_true")
    config = ap.parse_args()

    store = Store()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(config.cert, config.key)

    def handler(scheme: str):
        return type(f"{scheme.title()}Handler", (Handler,),
                    {"store": store, "config": config, "scheme": scheme})

    servers = [TLSServer((config.bind, config.port), handler("https"), context)]
    if config.http_port:
        servers.append(TLSServer((config.bind, config.http_port), handler("http"), None))
        if config.elsewhere_bind:
            servers.append(TLSServer((config.elsewhere_bind, config.http_port), handler("http"), None))
    for s in servers[1:]:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    sys.stderr.write(f"demo service on https://localhost:{config.port}"
                     + (f" and http://localhost:{config.http_port}" if config.http_port else "") + "\n")
    try:
        servers[0].serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
