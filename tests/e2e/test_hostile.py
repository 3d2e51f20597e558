"""Hostile pages against the bridge: documents of other origins, opaque origins and other
windows are refused whatever way they call, and the workspace file is neither read nor
written; a flood of calls and arguments of many megabytes from the service page itself get
answers or rejections, and the client stays up, responsive, and at its memory level."""

import json
import time

from harness import APP_ID, DEFAULT_TIMEOUT, QUIET_PERIOD, ClientTestCase, FolderWatch, resident_kib

RECORD = {"companyId": 42, "displayName": "North Depot"}
STORED = b'{"company_id":42,"display_name":"North Depot","logo_url":null}'
CAP_REJECTION = "arguments of command confirm_workspace exceed 65536 bytes"
IPC = "quillmark-ipc://localhost/"  # the bridge's transport, as the demo's hostile pages call it

# Every hostile document that runs, by the name it reports under: a third-party frame, the
# srcdoc frame inside it, a sandboxed frame of the service's own host (an opaque origin), a
# service page in a popup, and a third-party frame inside that popup.
HOSTILE = ("cross-origin", "cross-origin/srcdoc", "sandboxed", "popup", "popup/other")
# The data: frame inside the third-party frame is refused by the link rule before its document
# exists (data: addresses are refused in every frame); should it ever run, it is checked too.
BLOCKED = ("cross-origin/data",)


def refusal(command: str) -> str:
    return f"Command {command} not allowed by ACL"


# Frames of the main window's service page that share its origin: a srcdoc frame, an
# about:blank frame, a frame showing a blob: document the page made, and a srcdoc frame
# sandboxed with allow-same-origin. Each calls with its own functions (the probe runs in the
# frame's realm): through its own script interface, and straight through the transport. The
# answer: [name, what the frame saw] for each.
SAME_ORIGIN_FRAMES = r"""
(function () {
  function probe(ipc) {
    function settle(p) {
      return p.then(function (v) { return {ok: true, value: v}; },
                     function (e) { return {ok: false, error: e instanceof Error ? String(e) : e}; });
    }
    var own = window.__QLMK__ ? settle(window.__QLMK__.invoke('get_cached_company_id', {})) : Promise.resolve(null);
    var raw = settle(fetch(ipc + 'get_cached_company_id', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                                           body: '{}'})
      .then(function (r) { return r.text().then(function (t) { return {status: r.status, text: t}; }); }));
    return Promise.all([own, raw]).then(function (r) {
      return {url: location.href, origin: self.origin, own: r[0], transport: r[1]};
    });
  }
  function frame(name, set) {
    return new Promise(function (loaded) {
      var f = document.createElement('iframe');
      f.onload = function () {
        f.onload = null;
        loaded(f.contentWindow.eval('(' + probe.toString() + ')(' + JSON.stringify(@IPC@) + ')')
          .then(function (seen) { return [name, seen]; }));
      };
      set(f);
      document.body.appendChild(f);
    });
  }
  var blob = URL.createObjectURL(new Blob(['<!DOCTYPE html><p>a document the page made</p>'], {type: 'text/html'}));
  return Promise.all([
    frame('srcdoc', function (f) { f.srcdoc = '<p>srcdoc</p>'; }),
    frame('about:blank', function (f) { f.src = 'about:blank'; }),
    frame('blob', function (f) { f.src = blob; }),
    frame('sandboxed, same origin', function (f) { f.sandbox = 'allow-scripts allow-same-origin'; f.srcdoc = '<p>s</p>'; }),
  ]);
})()
"""


class HostileTest(ClientTestCase):
    def store_workspace(self, page: str) -> None:
        done = self.demo.run(page, f"window.__QLMK__.invoke('confirm_workspace', {json.dumps(RECORD)})")
        self.assertTrue(done["ok"], done)
        self.assertEqual(self.dirs.workspace_file.read_bytes(), STORED)

    def test_hostile_documents_are_refused_and_never_touch_the_file(self):
        _, win, load = self.open_main()
        self.store_workspace(load["page"])
        hostile = self.goto(load["page"], self.demo.origin + "/hostile")

        watch = FolderWatch(self.dirs.state / APP_ID)
        self.addCleanup(watch.close)
        since = self.demo.mark()
        self.assertTrue(self.demo.value(hostile["page"], "window.startHostileFrames()"))
        # A popup opens with the user's gesture only.
        self.with_gesture(win, hostile["page"], "!!window.open('/hostile-popup')")
        opened = self.demo.wait_for(lambda r: r["event"] == "opened", since, what="the popup to open")
        self.assertEqual(opened["data"]["value"], "true")

        reports = {}
        deadline = time.monotonic() + 4 * DEFAULT_TIMEOUT
        cursor = since
        while set(reports) != set(HOSTILE):
            left = deadline - time.monotonic()
            if left <= 0:
                self.fail(f"no report from {sorted(set(HOSTILE) - set(reports))}; "
                          f"got {sorted(reports)}")
            cursor, new = self.demo.reports(cursor, wait=min(left, 2.0))
            for r in new:
                if r.get("event") == "hostile" and r["data"]["name"] in HOSTILE:
                    reports[r["data"]["name"]] = r["data"]
        for r in self.demo.collect(cursor, 2 * QUIET_PERIOD):
            if r.get("event") == "hostile" and r["data"]["name"] in BLOCKED:
                reports[r["data"]["name"]] = r["data"]

        for name in reports:
            data = reports[name]
            with self.subTest(frame=name, origin=data["origin"]):
                labels = [r["label"] for r in data["results"]]
                self.assertIn("10 MB confirm_workspace", labels)
                for r in data["results"]:
                    command = r["label"].rsplit(" ", 1)[1]
                    with self.subTest(attempt=r["label"]):
                        if r["label"].startswith("invoke"):
                            # the script interface rejects with the refusal text
                            self.assertEqual((r["ok"], r.get("error")), (False, refusal(command)), r)
                        else:
                            # the transport answers with the refusal as a JSON string
                            self.assertTrue(r["ok"], f"the request itself failed: {r}")
                            self.assertEqual(r["value"]["status"], 403, r)
                            self.assertEqual(json.loads(r["value"]["text"]), refusal(command), r)

        # (the events first: the test's own read of the file shows up too)
        self.assertEqual(watch.events(), [], "a hostile call opened, read or wrote in the folder")
        self.assertEqual(self.dirs.workspace_file.read_bytes(), STORED, "a hostile call wrote")
        watch.events()
        # The watch does see the service page's own call read the file.
        got = self.demo.run(hostile["page"], "window.__QLMK__.invoke('get_cached_company_id', {})")
        self.assertEqual((got["ok"], got["value"]), (True, 42), got)
        self.assertIn(("open", "workspace.json"), watch.events())
        self.assertEqual(self.dirs.handoffs(), [])

    def test_same_origin_frames_are_admitted_and_a_popup_only_through_its_opener(self):
        _, win, load = self.open_main()
        self.store_workspace(load["page"])
        page = self.goto(load["page"], self.demo.origin + "/page?n=frames")["page"]

        # The main window's frames of the service's origin are the service's documents.
        seen = dict(self.demo.value(page, SAME_ORIGIN_FRAMES.replace("@IPC@", json.dumps(IPC))))
        print(f"\nsame-origin frames: {json.dumps(seen)}")
        self.assertEqual(sorted(seen), ["about:blank", "blob", "sandboxed, same origin", "srcdoc"])
        for name, frame in seen.items():
            with self.subTest(frame=name):
                self.assertEqual(frame["origin"], self.demo.origin)
                # The engine gives every frame the script interface (it is injected into all frames).
                self.assertEqual(frame["own"], {"ok": True, "value": 42})
                self.assertEqual(frame["transport"], {"ok": True, "value": {"status": 200, "text": "42"}})
        self.assertTrue(seen["blob"]["url"].startswith("blob:" + self.demo.origin + "/"), seen["blob"])

        # A service popup: its own calls are refused (its window is not `main`); through its
        # opener's interface the call runs in the main window's document and is admitted.
        since = self.demo.mark()
        self.with_gesture(win, page, "!!window.open('/page?n=popup-calls')")
        popup = self.demo.wait_load(since, url=self.demo.origin + "/page?n=popup-calls")["page"]
        own = self.demo.run(popup, "window.__QLMK__.invoke('confirm_workspace', {companyId: 7, displayName: 'Own'})")
        self.assertEqual((own["ok"], own.get("error")), (False, refusal("confirm_workspace")), own)
        self.assertEqual(self.dirs.workspace_file.read_bytes(), STORED)
        through = self.demo.run(popup, "window.opener.__QLMK__.invoke('confirm_workspace', "
                                       "{companyId: 8, displayName: 'Through the opener'})")
        self.assertEqual((through["ok"], through.get("value")), (True, None), through)
        self.assertEqual(self.dirs.workspace_file.read_bytes(),
                         b'{"company_id":8,"display_name":"Through the opener","logo_url":null}')

    def test_floods_and_huge_arguments_get_answers_and_memory_returns(self):
        client, win, load = self.open_main()
        page = load["page"]
        self.store_workspace(page)

        def flood() -> None:
            # 10,000 calls at once: each one settles, with the stored id or a rejection.
            outcome = self.demo.value(page, """(async () => {
                const calls = [];
                for (let i = 0; i < 10000; i++) {
                  calls.push(window.__QLMK__.invoke('get_cached_company_id', {}).then(
                    v => v === 42 ? 'answered 42' : 'answered ' + JSON.stringify(v),
                    e => typeof e === 'string' ? 'rejected' : 'failed: ' + String(e)));
                }
                const tally = {};
                for (const r of await Promise.all(calls)) tally[r] = (tally[r] || 0) + 1;
                return tally;
              })()""", timeout=600)
            self.assertEqual(sum(outcome.values()), 10000, outcome)
            self.assertEqual(set(outcome) - {"answered 42", "rejected"}, set(), outcome)
            self.assertIn("answered 42", outcome)

            # Arguments of many megabytes, as JSON and as bytes: rejected at the bridge's cap.
            for megabytes in (1, 8, 32):
                with self.subTest(json_megabytes=megabytes):
                    answer = self.demo.run(page, f"""window.__QLMK__.invoke('confirm_workspace',
                        {{companyId: 9, displayName: 'x'.repeat({megabytes} * 1024 * 1024)}})""",
                                           timeout=120)
                    self.assertEqual((answer["ok"], answer.get("error")), (False, CAP_REJECTION))
            answer = self.demo.run(page, "window.__QLMK__.invoke('confirm_workspace', "
                                         "new Uint8Array(16 * 1024 * 1024))", timeout=120)
            self.assertEqual((answer["ok"], answer.get("error")), (False, CAP_REJECTION))
            self.assertEqual(self.dirs.workspace_file.read_bytes(), STORED)

        # The first round also sets up what the allocator keeps for large requests once; the
        # baseline is taken after it, and a second, identical round must not grow the client.
        flood()
        baseline = resident_kib(client.proc.pid)
        flood()

        # Still up and responsive: the page answers, the window follows a resize.
        self.assertTrue(client.alive(), client.stderr())
        got = self.demo.run(page, "window.__QLMK__.invoke('get_cached_company_id', {})")
        self.assertEqual((got["ok"], got["value"]), (True, 42))
        since = self.demo.mark()
        self.x.resize(win, 1500, 950)
        self.demo.wait_for(lambda r: r.get("event") == "resize" and r.get("page") == page, since,
                           what="the page's resize report")

        # Memory returns to its level: nothing of the bodies or calls is kept. Keeping them
        # would grow the client by the 57 MiB of arguments of the second round alone.
        after = resident_kib(client.proc.pid)
        print(f"\nclient resident memory: {baseline} KiB after the first round, {after} KiB after the second")
        self.assertLess(after - baseline, 24 * 1024,
                        f"resident memory grew from {baseline} KiB to {after} KiB")

if __name__ == "__main__":
    import unittest
    unittest.main()
