"""Start-up with other start addresses: one that is not an absolute URL fails before any
window; one that is not the service's is handed off and the window shows no page."""

import time

from harness import DEFAULT_TIMEOUT, QUIET_PERIOD, ClientTestCase, binary


class StartAddressTest(ClientTestCase):
    def test_invalid_app_url_fails_before_any_window(self):
        exe = binary("QUILLMARK_BAD_APP_URL_BINARY")
        client = self.start_client(exe=exe, args=())
        windows_seen = set()
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while client.alive() and time.monotonic() < deadline:
            windows_seen.update(self.x.visible_windows())
            time.sleep(0.05)
        ended = client.wait_exit(timeout=1)
        self.assertNotEqual(ended.status, 0)
        self.assertIn("APP_URL must be a valid URL: ", ended.stderr)
        self.assertEqual(windows_seen, set(), "a window was shown")
        self.assertEqual(self.x.visible_windows(), [])
        self.assertEqual(self.dirs.handoffs(), [])

    def test_foreign_start_address_is_handed_off_and_home_still_works(self):
        exe = binary("QUILLMARK_FOREIGN_APP_URL_BINARY")
        since = self.demo.mark()
        client = self.start_client(exe=exe)
        win = self.x.wait_window("^Quillmark$")
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while not self.dirs.handoffs() and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(QUIET_PERIOD)
        self.assertEqual(self.dirs.handoffs(), ["https://127.0.0.1:8443/Start?from=app_url"])
        loads = [r for r in self.demo.collect(since, 0.2) if r["event"] == "load"]
        self.assertEqual(loads, [], "the window shows no page")
        self.assertTrue(client.alive())

        # the dashboard is the service's, so Home leads there from the empty window
        since = self.demo.mark()
        self.x.focus_page(win)
        self.x.key("ctrl+shift+h")
        home = self.demo.wait_load(since, url=self.demo.origin + "/dashboard")
        self.assertIs(home["data"]["first"]["marker"], True)


if __name__ == "__main__":
    import unittest
    unittest.main()
