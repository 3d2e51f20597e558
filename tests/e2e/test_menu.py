"""The application menu's shortcuts acting on the page, hiding, and the ways the client ends."""

import time

from harness import DEFAULT_TIMEOUT, QUIET_PERIOD, ClientTestCase


class ShortcutsTest(ClientTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.client, self.win, self.start = self.open_main()
        self.x.focus_page(self.win)

    def press(self, keys: str) -> int:
        since = self.demo.mark()
        self.x.xdotool("windowfocus", self.win, check=False)
        self.x.key(keys)
        return since

    def new_document(self, since: int, url: str) -> dict:
        """The next top-level document at `url`: a fresh load, or one restored from the
        back-forward cache."""
        return self.demo.wait_load(since, url=url, events=("load", "pageshow"))

    def assert_marked(self, report: dict) -> None:
        data = report["data"]
        if report["event"] == "load":
            self.assertEqual(data["first"]["markerType"], "boolean")
            self.assertIs(data["first"]["marker"], True, "marker before the page's first script")
        self.assertIs(data["markerNow"], True)

    def test_reload_back_forward_and_home(self):
        start_url = self.demo.origin + "/desktop/start"
        a_url = self.demo.origin + "/page?n=a"

        # back on the first page of the history changes nothing
        since = self.press("ctrl+bracketleft")
        time.sleep(QUIET_PERIOD)
        moves = [r for r in self.demo.collect(since, 0.2) if r["event"] in ("load", "pageshow")]
        self.assertEqual(moves, [], "back on the first page went somewhere")
        self.assertEqual(self.demo.value(self.start["page"], "location.href"), start_url)

        since = self.press("ctrl+r")
        reloaded = self.demo.wait_load(since, url=start_url)
        self.assertEqual(reloaded["data"]["navigationType"], "reload")
        self.assertNotEqual(reloaded["page"], self.start["page"])
        self.assert_marked(reloaded)

        self.goto(reloaded["page"], a_url)
        since = self.press("ctrl+bracketleft")
        back = self.new_document(since, start_url)
        self.assert_marked(back)

        since = self.press("ctrl+bracketright")
        forward = self.new_document(since, a_url)
        self.assert_marked(forward)

        # forward on the last page changes nothing
        since = self.press("ctrl+bracketright")
        time.sleep(QUIET_PERIOD)
        moves = [r for r in self.demo.collect(since, 0.2) if r["event"] in ("load", "pageshow")]
        self.assertEqual(moves, [], "forward on the last page went somewhere")

        since = self.press("ctrl+shift+h")
        home = self.demo.wait_load(since, url=self.demo.origin + "/dashboard")
        self.assert_marked(home)
        self.assertTrue(self.x.is_viewable(self.win), "Ctrl+Shift+H must not hide the window")
        self.assertEqual(self.dirs.handoffs(), [])

    def test_copy_and_paste_shortcuts_act_on_the_page(self):
        page = self.start["page"]
        heading = self.demo.value(page, """
            (function () {
              var h = document.querySelector('h1');
              getSelection().selectAllChildren(h);
              return h.textContent;
            })()""")
        self.press("ctrl+c")
        time.sleep(0.5)
        self.assertTrue(self.demo.value(page, """
            (function () { var e = document.getElementById('logo-url');
                           e.value = ''; e.focus(); return document.activeElement === e; })()"""))
        self.press("ctrl+v")
        pasted = None
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while pasted != heading and time.monotonic() < deadline:
            time.sleep(0.2)
            pasted = self.demo.value(page, "document.getElementById('logo-url').value")
        self.assertEqual(pasted, heading, "what Ctrl+C copied from the page, pasted by Ctrl+V")

    def test_hide_keeps_the_process_running(self):
        self.assertTrue(self.x.is_viewable(self.win))
        self.press("ctrl+h")
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while self.x.is_viewable(self.win) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertFalse(self.x.is_viewable(self.win), "Ctrl+H did not hide the window")
        time.sleep(QUIET_PERIOD)
        self.assertTrue(self.client.alive(), "hiding ended the client")
        # the event loop still runs: the page still answers
        self.assertEqual(self.demo.value(self.start["page"], "1 + 1"), 2)
        self.assertEqual(self.x.visible_windows(), [])


class EndingTest(ClientTestCase):
    """Each way of ending the client exits with status 0."""

    def quit_item(self, win: str) -> None:
        # F10 opens the first menu (Quillmark); Up selects its last item, Exit
        self.x.focus_page(win)
        self.x.key("F10")
        time.sleep(0.5)
        self.x.key("Up")
        time.sleep(0.3)
        self.x.key("Return")

    def close_request(self, win: str) -> None:
        self.x.request_close(win)  # what a window manager sends for the close button

    def close_accelerator(self, win: str) -> None:
        self.x.focus_page(win)
        self.x.key("alt+F4")  # the Window menu's Close item

    def test_each_way_of_ending_exits_with_status_0(self):
        for way in (self.quit_item, self.close_request, self.close_accelerator):
            with self.subTest(way.__name__):
                client, win, _ = self.open_main()
                try:
                    way(win)
                    ended = client.wait_exit()
                    self.assertEqual(ended.status, 0, f"stderr:\n{ended.stderr}")
                finally:
                    client.stop()


if __name__ == "__main__":
    import unittest
    unittest.main()
