"""A web process that dies under the window: the page comes back, with its marker and a working
bridge; a page that keeps bringing its process down is not reloaded for ever."""

import json
import os
import signal
import time

from harness import DEFAULT_TIMEOUT, QUIET_PERIOD, ClientTestCase, web_processes


class RecoveryTest(ClientTestCase):
    def kill_web_processes(self, client) -> list[int]:
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while not (pids := web_processes(client)):
            if time.monotonic() > deadline:
                raise AssertionError("the client runs no web process to kill")
            time.sleep(0.1)
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        return pids

    def assert_page_is_back(self, load: dict, url: str) -> None:
        first = load["data"]["first"]
        self.assertEqual((first["markerType"], first["marker"]), ("boolean", True),
                         "the marker is set before the page's scripts run")
        self.assertEqual(first["bridgeType"], "function")
        answer = self.demo.run(load["page"],
                               "window.__QLMK__.invoke('get_cached_company_id', {})")
        self.assertEqual((answer["ok"], answer["value"]), (True, 77), answer)
        self.assertEqual(self.demo.value(load["page"], "location.href"), url)

    def test_killed_web_process_reloads_then_loads_the_start_page_then_gives_up(self):
        client, win, load = self.open_main()
        done = self.demo.run(load["page"], "window.__QLMK__.invoke('confirm_workspace', "
                                           + json.dumps({"companyId": 77, "displayName": "Kept"}) + ")")
        self.assertTrue(done["ok"], done)
        page_url = self.demo.origin + "/page?n=before-crash"
        self.goto(load["page"], page_url)

        # First loss: the page that was shown comes back.
        since = self.demo.mark()
        self.kill_web_processes(client)
        back = self.demo.wait_load(since, url=page_url, timeout=60)
        self.assert_page_is_back(back, page_url)
        self.assertTrue(self.x.is_viewable(win))
        self.assertEqual(self.x.window_name(win), "Quillmark")

        # A second loss soon after: the start address instead of the page.
        since = self.demo.mark()
        self.kill_web_processes(client)
        start = self.demo.wait_load(since, url=self.demo.origin + "/desktop/start", timeout=60)
        self.assert_page_is_back(start, self.demo.origin + "/desktop/start")

        # A third one soon after: no further reload, and the client keeps running.
        since = self.demo.mark()
        self.kill_web_processes(client)
        reloads = [r for r in self.demo.collect(since, 4 * QUIET_PERIOD) if r.get("event") == "load"]
        self.assertEqual(reloads, [], "the client reloaded after repeated losses")
        self.assertTrue(client.alive(), client.stderr())
        self.assertTrue(self.x.is_viewable(win))
        self.assertIn("not reloading", client.stderr())
        self.assertEqual(self.dirs.handoffs(), [])


if __name__ == "__main__":
    import unittest
    unittest.main()
