"""A service link that downloads a file, under Wine: the server answers the navigation with a
file, and the stand-in plays the runtime's DownloadStarting and the navigation's end as failed
with CONNECTION_ABORTED, in each order the reference leaves open (the completion first, as the
runtime has been seen to do; the download first, back to back or apart). The window keeps its
page and the page's iframes: no page of ours, no second request of the file. A runtime too old
to report downloads gets neither page nor retry either; nor does an aborted navigation that
no download report follows, which the runtime does not tell from a download reported late."""

import re
import time
import unittest

from winharness import QUIET_PERIOD, WineClientTestCase

SHOW = "ICoreWebView2::NavigateToString"
NAVIGATE = "ICoreWebView2::Navigate"
SUBSCRIBE = "ICoreWebView2_4::add_DownloadStarting"
CONNECTION_ABORTED = 9
FIRST_BACK_OFF = 2.0
ORDERS = ("completion-first", "download-first", "download-apart")


class DownloadTest(WineClientTestCase):
    def open(self, extra_env: dict[str, str] | None = None) -> None:
        self.client, self.win = self.open_main(extra_env=extra_env)
        self.standin.play("navigation_succeeded")
        self.file = self.origin + "/export/report.pdf"

    def follow(self) -> int:
        """A link of the service's page, followed by the user; the server has not answered yet."""
        since = self.standin.mark()
        self.standin.play("navigation", uri=self.file, user_initiated=True, commit=False)
        return since

    def assert_page_stays(self, since: int) -> None:
        """Neither a page of ours nor a retry, past the first back-off; the file was asked for
        once, and no document replaced the page."""
        time.sleep(FIRST_BACK_OFF + QUIET_PERIOD)
        self.assertEqual(self.standin.calls(SHOW, since), [])
        self.assertEqual(self.standin.calls(NAVIGATE, since), [])
        requests = [l for l in self.standin.calls("standin:request", since) if l.args[1] == self.file]
        self.assertEqual(len(requests), 1, requests)
        self.assertEqual(self.standin.calls("standin:document", since), [])

    def test_service_download_keeps_the_page_in_every_order(self):
        self.open()
        self.assertEqual(len(self.standin.calls(SUBSCRIBE)), 1)
        self.standin.play("frame_created", uri=self.origin + "/widgets/chart")
        for order in ORDERS:
            with self.subTest(order=order):
                since = self.follow()
                self.standin.play("navigation_download", file="report.pdf", order=order)
                started = self.standin.wait(
                    lambda l: l.name == "standin:event" and l.args[0] == "DownloadStarting", since,
                    what="DownloadStarting")
                self.assertTrue(started.args[3].endswith("\\Downloads\\report.pdf"), started.args)
                self.standin.wait(lambda l: l.name == "standin:event" and l.args[0] == "NavigationCompleted",
                                  since, what="the navigation's end")
                events = [l for l in self.standin.lines()[since:] if l.name == "standin:event"
                          and l.args[0] in ("DownloadStarting", "NavigationCompleted")]
                expected = ["NavigationCompleted", "DownloadStarting"] if order == "completion-first" \
                    else ["DownloadStarting", "NavigationCompleted"]
                self.assertEqual([l.args[0] for l in events], expected)
                self.assertEqual([l.args[3:5] for l in events if l.args[0] == "NavigationCompleted"],
                                 [[0, CONNECTION_ABORTED]])
                self.wait_stderr(self.client, r"became a download; the page stays", count=ORDERS.index(order) + 1)
                self.wait_stderr(self.client, r"the runtime downloads " + re.escape(self.file) + r" to .*report\.pdf",
                                 count=ORDERS.index(order) + 1)
                self.assert_page_stays(since)
        # the page's document and its iframe live on
        self.assertEqual([l for l in self.standin.lines() if l.name == "standin:event" and l.args[0] == "FrameDestroyed"],
                         [])

    def test_aborted_navigation_without_a_download_keeps_the_page(self):
        self.open()
        since = self.follow()
        self.standin.play("navigation_failed", status=CONNECTION_ABORTED)
        self.wait_stderr(self.client, r"the load of \S+ was aborted \(web error status 9\); the page stays")
        self.assert_page_stays(since)

    def test_runtime_without_download_reports_neither_shows_the_page_nor_retries(self):
        self.open({"QLMK_STANDIN_INTERFACES": "first-release"})
        self.assertEqual(self.standin.calls(SUBSCRIBE), [])
        since = self.follow()
        lines = self.standin.play("navigation_download", file="report.pdf", order="download-first")
        self.assertEqual([l.args[0] for l in lines if l.name == "standin:event"], ["NavigationCompleted"])
        self.assert_page_stays(since)


if __name__ == "__main__":
    unittest.main()
