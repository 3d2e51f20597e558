"""A service link that downloads a file, under Wine: the stand-in plays the runtime's
DownloadStarting and then ends the navigation as failed with CONNECTION_ABORTED, as the
runtime does. The window keeps its page: no page of ours, no second request of the file. The
same failure without a download is a lost connection and gets the page; a runtime too old to
report downloads gets neither page nor retry for it."""

import re
import time
import unittest

from winharness import QUIET_PERIOD, WineClientTestCase

SHOW = "ICoreWebView2::NavigateToString"
NAVIGATE = "ICoreWebView2::Navigate"
SUBSCRIBE = "ICoreWebView2_4::add_DownloadStarting"
CONNECTION_ABORTED = 9
FIRST_BACK_OFF = 2.0


class DownloadTest(WineClientTestCase):
    def open(self, extra_env: dict[str, str] | None = None) -> None:
        self.client, self.win = self.open_main(extra_env=extra_env)
        self.file = self.origin + "/export/report.pdf"
        # a link of the service's page, followed by the user
        self.standin.play("navigation", uri=self.file, user_initiated=True)

    def assert_page_stays(self, since: int) -> None:
        """Neither a page of ours nor a retry, past the first back-off; the file was asked for
        once."""
        time.sleep(FIRST_BACK_OFF + QUIET_PERIOD)
        self.assertEqual(self.standin.calls(SHOW, since), [])
        self.assertEqual(self.standin.calls(NAVIGATE, since), [])
        requests = [l for l in self.standin.calls("standin:document") if l.args[1:2] == [self.file]]
        self.assertEqual(len(requests), 1, requests)

    def test_service_download_keeps_the_page_without_a_retry(self):
        self.open()
        self.assertEqual(len(self.standin.calls(SUBSCRIBE)), 1)
        since = self.standin.mark()
        lines = self.standin.play("navigation_download", file="report.pdf")
        started = [l for l in lines if l.name == "standin:event" and l.args[0] == "DownloadStarting"]
        self.assertEqual(len(started), 1, lines)
        self.assertTrue(started[0].args[3].endswith("\\Downloads\\report.pdf"), started[0].args)
        completed = [l for l in lines if l.name == "standin:event" and l.args[0] == "NavigationCompleted"]
        self.assertEqual([l.args[3:] for l in completed], [[0, CONNECTION_ABORTED]])
        self.wait_stderr(self.client, r"became a download; the page stays")
        self.wait_stderr(self.client, r"the runtime downloads " + re.escape(self.file) + r" to .*report\.pdf")
        self.assert_page_stays(since)

    def test_aborted_connection_without_a_download_shows_the_page_and_retries(self):
        self.open()
        since = self.standin.mark()
        self.standin.play("navigation_failed", status=CONNECTION_ABORTED)
        shown = self.standin.wait_call(SHOW, since)
        self.assertIn("the connection was aborted", shown.args[0])
        self.assertEqual(self.standin.wait_call(NAVIGATE, shown.index, 60.0).args[0], self.file)

    def test_runtime_without_download_reports_neither_shows_the_page_nor_retries(self):
        self.open({"QLMK_STANDIN_INTERFACES": "first-release"})
        self.assertEqual(self.standin.calls(SUBSCRIBE), [])
        since = self.standin.mark()
        lines = self.standin.play("navigation_download", file="report.pdf")
        self.assertEqual([l.args[0] for l in lines if l.name == "standin:event"], ["NavigationCompleted"])
        self.assert_page_stays(since)


if __name__ == "__main__":
    unittest.main()
