"""The main window: start address, page marker, title, viewport size and its minimum."""

import time

from harness import DEFAULT_TIMEOUT, ClientTestCase


def poll(fn, want, timeout=DEFAULT_TIMEOUT, interval=0.3):
    """Calls fn until it returns `want` or the time is up; returns the last value."""
    deadline = time.monotonic() + timeout
    value = fn()
    while value != want and time.monotonic() < deadline:
        time.sleep(interval)
        value = fn()
    return value


class StartTest(ClientTestCase):
    def test_start_page_sees_marker_and_bridge_before_its_first_script(self):
        _, _, load = self.open_main()
        first = load["data"]["first"]
        self.assertEqual(first["markerType"], "boolean")
        self.assertIs(first["marker"], True)
        self.assertEqual(first["bridgeType"], "function")
        self.assertEqual(load["data"]["navigationType"], "navigate")

    def test_arguments_and_environment_do_not_change_the_start_address(self):
        other = self.demo.other_origin + "/?from=argument"
        _, win, load = self.open_main(
            args=(other, "--url", other, "--help"),
            extra_env={"APP_URL": other, "QUILLMARK_APP_URL": other})
        self.assertEqual(load["url"], self.demo.origin + "/desktop/start")
        self.assertEqual(self.dirs.handoffs(), [])

    def test_two_starts_give_two_independent_clients(self):
        first, win1, load1 = self.open_main()
        since = self.demo.mark()
        second = self.start_client()
        win2 = self.x.wait_window("^Quillmark$", exclude=(win1,))
        load2 = self.demo.wait_load(since, url=self.demo.origin + "/desktop/start")
        self.assertNotEqual(load1["page"], load2["page"])
        self.x.request_close(win2)
        self.assertEqual(second.wait_exit().status, 0)
        self.assertTrue(first.alive(), "closing the second client ended the first")
        self.assertEqual(self.demo.value(load1["page"], "location.pathname"), "/desktop/start")

    def test_window_title_stays_quillmark_when_the_page_sets_its_own(self):
        _, win, load = self.open_main()
        self.assertEqual(self.x.window_name(win), "Quillmark")
        title_page = self.goto(load["page"], self.demo.origin + "/title")
        # the page renames itself every 200 ms; wait until it has done so a few times
        titles = poll(lambda: self.demo.value(title_page["page"], "document.title"),
                      "Title set by the page 5", timeout=DEFAULT_TIMEOUT, interval=0.1)
        self.assertTrue(str(titles).startswith("Title set by the page"), titles)
        self.assertEqual(self.x.window_name(win), "Quillmark")
        time.sleep(0.5)
        self.assertEqual(self.x.window_name(win), "Quillmark")


class SizeTest(ClientTestCase):
    def viewport(self, page: str) -> list[int]:
        return self.demo.value(page, "[window.innerWidth, window.innerHeight]")

    def test_viewport_starts_at_1360_by_860_and_never_goes_below_1000_by_650(self):
        _, win, load = self.open_main()
        page = load["page"]
        self.assertEqual(poll(lambda: self.viewport(page), [1360, 860]), [1360, 860])

        _, _, outer_w, outer_h = self.x.geometry(win)
        chrome_w, chrome_h = outer_w - 1360, outer_h - 860  # the menu bar, any border
        self.assertGreaterEqual(chrome_h, 0)

        cases = [
            # (outer size asked for, viewport expected)
            ((1100 + chrome_w, 700 + chrome_h), [1100, 700]),  # above the minimum: taken as is
            ((800, 500), [1000, 650]),                          # below it: held at the minimum
            ((1000 + chrome_w, 400), [1000, 650]),
            ((1500 + chrome_w, 900 + chrome_h), [1500, 900]),  # no upper limit
        ]
        for (w, h), want in cases:
            with self.subTest(outer=(w, h)):
                self.x.resize(win, w, h)
                got = poll(lambda: self.viewport(page), want)
                self.assertEqual(got, want, f"viewport after asking for an outer size {w}x{h}")


if __name__ == "__main__":
    import unittest
    unittest.main()
