"""The link rule in the real web view: which addresses stay in the window, which are handed
to the default handler (a recorder here) with their exact serialised text, and which open
nothing, for links, scripts, forms, new windows, a server redirect and an embedded frame.
A refused web address is never requested: the host it names receives nothing."""

import json
import time
import urllib.parse
from dataclasses import dataclass, field

from harness import DEFAULT_TIMEOUT, QUIET_PERIOD, ClientTestCase


@dataclass
class Row:
    name: str
    # ("key", element id): the element is focused and Return pressed, a user's activation;
    # ("gesture", expression): evaluated in the page's handler of a real key press, so that
    # the web view lets it open windows; ("script", code): evaluated without user gesture.
    action: tuple[str, str]
    handed_off: list[str] = field(default_factory=list)
    unsent: list[str] = field(default_factory=list)  # refused, not handed off: never requested
    loads: str | None = None           # path of a service page the main window goes to
    popup: str | None = None           # path of a service page that opens in a new window
    opened: str | None = None          # what window.open returned, for the buttons


def rows(service: str, other: str, http: str, elsewhere: str) -> list[Row]:
    return [
        Row("service link with port, query and fragment", ("key", "link-service"),
            loads="/page?n=linked&q=1#part"),
        Row("service link in capitals", ("key", "link-service-caps"), loads="/page?n=caps"),
        Row("another site", ("key", "link-other"), handed_off=[f"{other}/?from=link"]),
        Row("service host over plain http", ("key", "link-http"),
            handed_off=[f"{http}/?from=link"]),
        Row("subdomain of the service host", ("key", "link-sub"),
            handed_off=["https://sub.localhost:8443/?from=link"]),
        Row("service host with a trailing dot", ("key", "link-dot"),
            handed_off=["https://localhost.:8443/?from=link"]),
        Row("mailto", ("key", "link-mailto"),
            handed_off=["mailto:desk@example.com?subject=Hello%20there"]),
        Row("tel", ("key", "link-tel"), handed_off=["tel:+15550100"]),
        Row("file", ("key", "link-file")),
        Row("script sets location to a file", ("script", "location.href = 'file:///etc/hostname'")),
        Row("script sets location to ftp", ("script", "location.href = 'ftp://example.com/file'")),
        Row("script sets location to a data address",
            ("script", "location.href = 'data:text/html,<p>hi</p>'")),
        Row("script sets location to another site", ("key", "location-other"),
            handed_off=[f"{other}/?from=script"]),
        # A script of the service page without the user's gesture: the top document's
        # navigation all the same, refused and handed off once.
        Row("script without a gesture sets location to another site",
            ("script", f"location.href = '{other}/?from=script-no-gesture'"),
            handed_off=[f"{other}/?from=script-no-gesture"]),
        Row("script sets location to another site after a timeout",
            ("script", f"setTimeout(function () {{ location.href = '{other}/?from=timeout'; }}, 50)"),
            handed_off=[f"{other}/?from=timeout"]),
        # A click, a request the service answers 1.5 s later, then the location change: the
        # engine reports no gesture by then.
        Row("script sets location to another site after an awaited request",
            ("gesture", f"fetch('/slow?ms=1500').then(function (r) {{ return r.text(); }}).then("
                        f"function () {{ location.href = '{other}/?from=awaited'; }})"),
            handed_off=[f"{other}/?from=awaited"]),
        # WebKitGTK does not say which frame a mail navigation is for: a frame's would need the
        # user's gesture, so the top document's does too.
        Row("script without a gesture sets location to mailto",
            ("script", "location.href = 'mailto:nogesture@example.com'")),
        Row("script without a gesture submits a form to another site",
            ("script", "document.getElementById('form-other').submit()"),
            handed_off=[f"{other}/form-target?q=from+form"]),
        # Plain http to a host that is not the local one (no fetch metadata is sent there):
        # stopped in the page process all the same, handed off once.
        Row("another host over plain http", ("key", "link-elsewhere"),
            handed_off=[f"{elsewhere}/?from=link"]),
        Row("script sets location to another host over plain http",
            ("script", f"location.href = '{elsewhere}/?from=script'"),
            handed_off=[f"{elsewhere}/?from=script"]),
        Row("script submits a form to another host over plain http",
            ("script", "document.getElementById('form-elsewhere').submit()"),
            handed_off=[f"{elsewhere}/form-target?q=from+form"]),
        Row("script posts a form to another host over plain http",
            ("script", "document.getElementById('form-elsewhere-post').submit()"),
            handed_off=[f"{elsewhere}/form-target"]),
        Row("service redirect to another host over plain http",
            ("script", f"location.href = '{service}/redirect-to?url=' + "
                       f"encodeURIComponent('{elsewhere}/landing?from=redirect')"),
            handed_off=[f"{elsewhere}/landing?from=redirect"]),
        # A passive resource of another host over plain http (mixed content the engine would
        # show): not requested either.
        Row("image from another host over plain http",
            ("script", f"var i = new Image(); i.src = '{elsewhere}/logo.png'; document.body.appendChild(i)"),
            unsent=[f"{elsewhere}/logo.png"]),
        Row("link with a ping to another site", ("key", "link-ping"),
            handed_off=[f"{other}/?from=ping-link"]),
        Row("host in capitals arrives in lower case, with path, query and fragment",
            ("gesture", "location.href = 'https://SUB.LOCALHOST:8443/A/b?Q=1#Frag'"),
            handed_off=["https://sub.localhost:8443/A/b?Q=1#Frag"]),
        Row("form submitted to another site", ("key", "form-other-submit"),
            handed_off=[f"{other}/form-target?q=from+form"]),
        Row("form posted to another site", ("key", "form-other-post-submit"),
            handed_off=[f"{other}/form-target"]),
        Row("server redirect to another site", ("key", "link-redirect"),
            handed_off=[f"{other}/landing?from=redirect"]),
        Row("chain of service redirects ending on another site", ("key", "link-redirect-chain"),
            handed_off=[f"{other}/landing?from=chain"]),
        # Tricks with the address's text.
        Row("javascript: address", ("script", "location.href = 'javascript:void(0)'")),
        Row("custom scheme", ("script", "location.href = 'quillmark-test:open?x=1'")),
        Row("service host as a subdomain of another host",
            ("gesture", "location.href = 'https://localhost.evil.example:8443/?from=trick'"),
            handed_off=["https://localhost.evil.example:8443/?from=trick"]),
        Row("another host in the user information of the service address",
            ("script", "location.href = 'https://127.0.0.1:8443@localhost:8443/page?n=userinfo'"),
            loads="/page?n=userinfo"),
        Row("the service host in the user information of another address",
            ("gesture", "location.href = 'https://localhost:8443@127.0.0.1:8443/?from=userinfo'"),
            handed_off=["https://localhost:8443@127.0.0.1:8443/?from=userinfo"]),
        Row("service address in mixed case",
            ("script", "location.href = 'HtTpS://LocalHost:8443/page?n=MiXeD'"), loads="/page?n=MiXeD"),
        Row("new window: another site", ("key", "link-blank-other"),
            handed_off=[f"{other}/?from=blank"]),
        Row("new window: about:blank", ("key", "open-blank"), opened="null"),
        Row("new window: mailto by script", ("gesture", "window.open('mailto:a@example.com')"),
            handed_off=["mailto:a@example.com"], opened="null"),
        Row("new window: service page by link", ("key", "link-blank-service"),
            popup="/page?n=popup"),
        Row("new window: service page by script", ("key", "open-service"),
            popup="/page?n=opened", opened="[object Window]"),
    ]


def requests_to(reports: list[dict], addresses: list[str]) -> list[str]:
    """The requests the demo service received for the scheme and host of any of the web
    addresses (the host header names the host a request was meant for)."""
    sites = set()
    for address in addresses:
        parts = urllib.parse.urlsplit(address)
        if parts.scheme in ("http", "https"):
            sites.add((parts.scheme, parts.netloc.rpartition("@")[2]))
    return [r["url"] for r in reports if r["event"] == "request"
            and (r["data"]["scheme"], r["data"]["host"]) in sites]


class LinksTest(ClientTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.client, self.win, load = self.open_main()
        self.dashboard = self.demo.origin + "/dashboard"
        self.page = self.goto(load["page"], self.dashboard)["page"]
        self.x.focus_page(self.win)

    def ensure_dashboard(self) -> None:
        try:
            here = self.demo.value(self.page, "location.href", timeout=5)
        except AssertionError:
            here = None
        if here == self.dashboard:
            return
        if here is None:  # the page is gone: the home shortcut brings the dashboard back
            since = self.demo.mark()
            self.x.focus_page(self.win)
            self.x.key("ctrl+shift+h")
            self.page = self.demo.wait_load(since, url=self.dashboard)["page"]
        else:
            self.page = self.goto(self.page, self.dashboard)["page"]

    def act(self, action: tuple[str, str]) -> dict | None:
        kind, what = action
        if kind == "key":
            focused = self.demo.value(self.page, f"""
              (function () {{ var e = document.getElementById({json.dumps(what)});
                              e.focus(); return document.activeElement === e; }})()""")
            self.assertTrue(focused, f"could not focus #{what}")
            self.x.xdotool("windowfocus", self.win, check=False)
            self.x.key("Return")
            return None
        if kind == "gesture":
            self.with_gesture(self.win, self.page, what)
            return None
        return self.demo.run(self.page, code=what)

    def wait_handoffs(self, before: list[str], count: int) -> list[str]:
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while time.monotonic() < deadline and len(self.dirs.handoffs()) < len(before) + count:
            time.sleep(0.1)
        time.sleep(QUIET_PERIOD if count == 0 else 0.5)  # nothing more follows
        return self.dirs.handoffs()[len(before):]

    def test_link_outcomes(self):
        service, other = self.demo.origin, self.demo.other_origin
        for row in rows(service, other, self.demo.http_origin, self.demo.elsewhere_origin):
            with self.subTest(row.name):
                self.ensure_dashboard()
                windows_before = set(self.x.visible_windows())
                handoffs_before = self.dirs.handoffs()
                since = self.demo.mark()
                self.act(row.action)

                if row.loads:
                    load = self.demo.wait_load(since, url=service + row.loads)
                    self.assertIs(load["data"]["first"]["marker"], True)
                if row.popup:
                    popup = self.demo.wait_load(since, url=service + row.popup)
                    self.assertNotEqual(popup["page"], self.page)
                    self.x.wait_window(None, exclude=windows_before)

                new_handoffs = self.wait_handoffs(handoffs_before, len(row.handed_off))
                self.assertEqual(new_handoffs, row.handed_off, "addresses handed off")

                reports = self.demo.collect(since, 0.3)
                self.assertEqual(requests_to(reports, row.handed_off + row.unsent), [],
                                 "requests to the hosts of refused addresses")
                if row.opened is not None:
                    opened = [r for r in reports if r["event"] == "opened"]
                    self.assertEqual([r["data"]["value"] for r in opened], [row.opened])
                top_loads = [r["url"] for r in reports
                             if r["event"] in ("load", "pageshow") and r["top"]]
                expected_loads = [service + p for p in (row.loads, row.popup) if p]
                self.assertEqual(top_loads, expected_loads, "pages loaded at the top level")

                if not row.loads:
                    # the window keeps its page: the same document answers, at the same place
                    self.assertEqual(self.demo.value(self.page, "location.href"), self.dashboard)
                if not row.popup:
                    new_windows = set(self.x.visible_windows()) - windows_before
                    self.assertEqual(new_windows, set(), "a window opened")
                else:
                    self.demo.run(popup["page"], "window.close(); true")

    def test_embedded_third_party_frame_loads_without_hand_off(self):
        since = self.demo.mark()
        self.act(("key", "link-embed"))
        top = self.demo.wait_load(since, url=self.demo.origin + "/embed")
        frame = self.demo.wait_load(since, kind="embedded", top=False)
        self.assertEqual(frame["url"], self.demo.other_origin + "/embedded")
        bridge = self.demo.wait_for(lambda r: r["event"] == "bridge" and r["page"] == frame["page"],
                                    since, what="the frame's bridge attempt")
        self.assertEqual(bridge["data"],
                         {"ok": False, "error": "Command get_cached_company_id not allowed by ACL"})
        time.sleep(QUIET_PERIOD)
        self.assertEqual(self.dirs.handoffs(), [])
        self.assertEqual(self.demo.value(top["page"], "location.href"), self.demo.origin + "/embed")

    def test_inert_frames_load_while_the_top_frame_keeps_its_page(self):
        # A srcdoc frame, an about:blank frame, and a frame a script sends to about:blank.
        answer = self.demo.value(self.page, """
          new Promise(function (resolve) {
            function frame(set) {
              return new Promise(function (loaded) {
                var f = document.createElement('iframe');
                f.onload = function () { f.onload = null; loaded(f); };
                set(f);
                document.body.appendChild(f);
              });
            }
            Promise.all([
              frame(function (f) { f.srcdoc = '<p id="inner">from srcdoc</p>'; }),
              frame(function (f) { f.src = 'about:blank'; }),
              frame(function (f) { f.srcdoc = '<p>before</p>'; }),
            ]).then(function (frames) {
              var moved = frames[2];
              moved.onload = function () {
                resolve([frames[0].contentDocument.URL,
                         frames[0].contentDocument.getElementById('inner').textContent,
                         frames[1].contentDocument.URL,
                         moved.contentDocument.URL,
                         moved.contentDocument.body.innerHTML]);
              };
              moved.contentWindow.location.href = 'about:blank';
            });
          })""")
        self.assertEqual(answer, ["about:srcdoc", "from srcdoc", "about:blank", "about:blank", ""])
        time.sleep(QUIET_PERIOD)
        self.assertEqual(self.dirs.handoffs(), [])
        self.assertEqual(self.demo.value(self.page, "location.href"), self.dashboard)


    def test_a_service_popup_follows_the_link_rule(self):
        service, other = self.demo.origin, self.demo.other_origin
        windows_before = set(self.x.visible_windows())
        since = self.demo.mark()
        self.act(("key", "link-blank-service"))
        popup = self.demo.wait_load(since, url=service + "/page?n=popup")["page"]
        self.x.wait_window(None, exclude=windows_before)

        handoffs_before = self.dirs.handoffs()
        since = self.demo.mark()
        # (a script of the popup without the user's gesture: refused and handed off once)
        self.demo.run(popup, f"location.href = '{other}/?from=popup'; true")
        self.assertEqual(self.wait_handoffs(handoffs_before, 1), [f"{other}/?from=popup"])
        reports = self.demo.collect(since, 0.3)
        self.assertEqual(requests_to(reports, [other]), [])
        self.assertEqual(self.demo.value(popup, "location.href"), service + "/page?n=popup")
        # the bridge stays refused there
        answer = self.demo.value(popup, """
          window.__QLMK__.invoke('get_cached_company_id', {}).then(
            function () { return 'answered'; }, function (e) { return String(e); })""")
        self.assertEqual(answer, "Command get_cached_company_id not allowed by ACL")
        self.demo.run(popup, "window.close(); true")

    def test_a_third_party_frame_launches_nothing_without_a_click(self):
        other = self.demo.other_origin
        since = self.demo.mark()
        self.act(("key", "link-embed"))
        self.demo.wait_load(since, url=self.demo.origin + "/embed")
        frame = self.demo.wait_load(since, kind="embedded", top=False)["page"]
        handoffs_before = self.dirs.handoffs()
        windows_before = set(self.x.visible_windows())
        since = self.demo.mark()
        self.demo.run(frame, f"""
          for (var i = 0; i < 5; i++) window.open('{other}/?from=frame-open' + i);
          for (var j = 0; j < 5; j++) window.open('mailto:frame' + j + '@example.com');
          try {{ top.location.href = '{other}/?from=frame-top'; }} catch (e) {{}}
          location.href = 'mailto:frame@example.com';
          true""")
        self.assert_quiet_handoffs(handoffs_before, "a frame of another site launched a program")
        reports = self.demo.collect(since, 0.3)
        self.assertEqual([r["url"] for r in reports if r["event"] == "request"
                          and "from=frame" in r["url"]], [])
        self.assertEqual(set(self.x.visible_windows()) - windows_before, set(), "a window opened")

    def open_embed(self) -> tuple[str, str]:
        """Opens the service page with the third-party frame: (top page, frame page)."""
        since = self.demo.mark()
        self.act(("key", "link-embed"))
        top = self.demo.wait_load(since, url=self.demo.origin + "/embed")["page"]
        frame = self.demo.wait_load(since, kind="embedded", top=False)["page"]
        return top, frame

    def test_a_frame_clicked_once_moves_the_top_window_only_through_the_hand_off(self):
        other = self.demo.other_origin
        top, frame = self.open_embed()
        # One key press inside the third-party frame: the engine's gesture is the frame's.
        self.assertTrue(self.demo.value(frame, """
          (function () { window.addEventListener('keydown', function once() {
                           window.removeEventListener('keydown', once);
                           window.__demo.report('frame-click', {}); });
                         return true; })()"""))
        self.assertTrue(self.demo.value(top, "document.getElementById('third-party').focus(); true"))
        since = self.demo.mark()
        self.x.xdotool("windowfocus", self.win, check=False)
        self.x.key("Return")
        self.demo.wait_for(lambda r: r["event"] == "frame-click", since, what="the click in the frame")
        # Well after the click, with no gesture, the frame sends the top window elsewhere: the
        # engine lets a frame the user interacted with do that (browsers' rule), so it is the
        # top document's navigation: refused in the window, handed off once, never requested.
        time.sleep(3)
        handoffs_before = self.dirs.handoffs()
        since = self.demo.mark()
        self.demo.run(frame, f"top.location = '{other}/?from=frame-top-later'; true")
        self.assertEqual(self.wait_handoffs(handoffs_before, 1), [f"{other}/?from=frame-top-later"])
        reports = self.demo.collect(since, 0.3)
        self.assertEqual([r["url"] for r in reports if r["event"] == "request" and "frame-top-later" in r["url"]], [])
        self.assertEqual(self.demo.value(top, "location.href"), self.demo.origin + "/embed")

    def test_a_frame_without_a_gesture_opens_no_windows(self):
        service = self.demo.origin
        _, frame = self.open_embed()
        windows_before = set(self.x.visible_windows())
        since = self.demo.mark()
        opened = self.demo.value(frame, f"""
          (function () {{ var n = 0;
            for (var i = 0; i < 12; i++) if (window.open('{service}/page?n=frame-popup' + i)) n++;
            return n; }})()""")
        self.assertEqual(opened, 0)
        reports = self.demo.collect(since, QUIET_PERIOD)
        self.assertEqual([r["url"] for r in reports if r["event"] == "request" and "frame-popup" in r["url"]], [])
        self.assertEqual(set(self.x.visible_windows()) - windows_before, set(), "a window opened")

    def test_the_pages_own_fetches_are_never_taken_for_navigations(self):
        service, other = self.demo.origin, self.demo.other_origin
        fetch = """fetch(%s, {mode: 'no-cors'}).then(function (r) { return 'answered ' + r.type; },
                                                  function (e) { return 'failed: ' + e; })"""
        # A refused top-level address, then the page's own fetch of that same address.
        handoffs_before = self.dirs.handoffs()
        self.act(("key", "link-other"))
        self.assertEqual(self.wait_handoffs(handoffs_before, 1), [f"{other}/?from=link"])
        since = self.demo.mark()
        self.assertEqual(self.demo.value(self.page, fetch % json.dumps(f"{other}/?from=link")), "answered opaque")
        self.assertIn(f"{other}/?from=link", requests_to(self.demo.collect(since, 0.3), [other]))
        # The page's own address, which the server redirects to another site for a fetch.
        moving = self.goto(self.page, service + "/moving-page")["page"]
        handoffs_before = self.dirs.handoffs()
        since = self.demo.mark()
        self.assertEqual(self.demo.value(moving, fetch % "location.href"), "answered opaque")
        self.assertIn(f"{other}/landing?from=fetch", requests_to(self.demo.collect(since, 0.3), [other]))
        self.assert_quiet_handoffs(handoffs_before, "a fetch was handed to the browser")
        self.assertEqual(self.demo.value(moving, "location.href"), service + "/moving-page")
        self.page = moving

    def test_hand_offs_are_rate_limited(self):
        handoffs_before = self.dirs.handoffs()
        self.act(("gesture", "(function () { for (var i = 0; i < 10; i++) "
                             "window.open('mailto:n' + i + '@example.com'); return 'done'; })()"))
        got = self.wait_handoffs(handoffs_before, 3)
        # One click: a few hand-offs at most, not ten.
        self.assertGreaterEqual(len(got), 1)
        self.assertLessEqual(len(got), 3)
        self.assertLessEqual(set(got), {f"mailto:n{i}@example.com" for i in range(10)})

    def test_only_the_service_may_ask_for_credentials(self):
        def add_frame(origin: str) -> None:
            self.demo.run(self.page, f"""
              var f = document.createElement('iframe'); f.src = '{origin}/auth';
              document.body.appendChild(f); true""")

        # Another site's prompt is cancelled: its frame shows the page sent with the refusal.
        since = self.demo.mark()
        add_frame(self.demo.other_origin)
        frame = self.demo.wait_load(since, kind="auth", top=False)
        self.assertEqual(frame["url"], self.demo.other_origin + "/auth")
        # The service's own prompt stays open, waiting for the user: its frame does not load.
        since = self.demo.mark()
        add_frame(self.demo.origin)
        reports = self.demo.collect(since, QUIET_PERIOD)
        self.assertTrue(any(r["event"] == "request" and r["url"] == self.demo.origin + "/auth"
                            for r in reports), "the service's frame was not requested")
        self.assertEqual([r for r in reports if r["event"] == "load" and r.get("kind") == "auth"], [])

if __name__ == "__main__":
    import unittest
    unittest.main()
