"""The window's own page when the service cannot be reached, under Wine: the stand-in ends the
top document's navigation with the web view's error status; the client shows its page made
from a string (NavigateToString), retries the failed address after the back-off, on Ctrl+R
at once, and never by itself after a certificate failure. A call from the page's document is
refused, and an address the link rule refuses gets no page."""

import json
import re
import time
import unittest
from urllib.parse import urlsplit

from winharness import DEFAULT_TIMEOUT, QUIET_PERIOD, WineClientTestCase, first

SHOW = "ICoreWebView2::NavigateToString"
NAVIGATE = "ICoreWebView2::Navigate"
EXECUTE = "ICoreWebView2::ExecuteScript"
REPLY = "ICoreWebView2::PostWebMessageAsJson"
# The runtime's web error statuses the tests play.
CANNOT_CONNECT, HOST_NAME_NOT_RESOLVED, CONNECTION_RESET, CERTIFICATE_IS_INVALID = 12, 13, 10, 5
FIRST_BACK_OFF = 2.0
BACK_OFF_SLACK = 60.0  # the first retry, on a cold and loaded machine


class OfflineTest(WineClientTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.client, self.win = self.open_main()
        self.start = self.origin + "/desktop/start"
        self.host = urlsplit(self.origin).netloc

    def fail(self, status: int) -> str:
        """Ends the navigation in progress with `status`; returns the page of ours the client
        then shows (its HTML)."""
        since = self.standin.mark()
        self.standin.play("navigation_failed", status=status)
        shown = self.standin.wait_call(SHOW, since)
        # the page's own document completes; nothing of the rule cancels it
        self.standin.wait(lambda l: l.name == "standin:event" and l.args[:2] == ["NavigationCompleted", 0]
                          and l.args[3:5] == [1, 0], shown.index, what="the page to complete")
        self.assertEqual(self.standin.calls("standin:cancelled", shown.index), [])
        return shown.args[0]

    def retried(self, since: int, timeout: float = BACK_OFF_SLACK) -> str:
        """The address the client navigates to next, once its navigation is in progress."""
        navigate = self.standin.wait_call(NAVIGATE, since, timeout)
        self.standin.wait(lambda l: l.name == "standin:document", navigate.index, what="the retry's document")
        return navigate.args[0]

    def test_page_then_retries_of_the_failed_address_until_it_loads(self):
        html = self.fail(CANNOT_CONNECT)
        self.assertIn("<title>Quillmark</title>", html)
        self.assertIn("Quillmark can&#39;t reach the service.", html)
        self.assertIn(f"{self.host}: cannot connect to the server", html)
        self.assertIn(f'<a class="retry" href="{self.start}">', html)
        self.assertNotIn("<script", html)
        self.assertEqual(first(self.standin.play("inspect_window"), "standin:window").args[0], "Quillmark")

        # A call from the page's document (opaque origin) is refused or gets nothing.
        message = {"kind": "toolkit-bridge-call", "id": 1, "path": "/get_cached_company_id",
                   "type": "application/json", "body": "{}"}
        for source in ("about:blank", "data:text/html;charset=utf-8;base64,PHA+eDwvcD4="):
            with self.subTest(source=source):
                lines = self.standin.play("web_message", source=source, json=message)
                for reply in (json.loads(l.args[0]) for l in lines if l.name == REPLY):
                    self.assertEqual((reply["ok"], json.loads(reply["body"])),
                                     (False, "Command get_cached_company_id not allowed by ACL"))

        # After the back-off: the failed address; it fails again, the page again, and the
        # next try goes to the same address.
        since = self.standin.mark()
        self.assertEqual(self.retried(since), self.start)
        html = self.fail(HOST_NAME_NOT_RESOLVED)
        self.assertIn(f"{self.host}: the host name could not be resolved", html)
        since = self.standin.mark()
        self.assertEqual(self.retried(since), self.start)
        self.wait_stderr(self.client, r"trying \S+ again \(timer\)")

        # The service answers: the page is over, Reload reloads the service's page.
        self.standin.play("navigation_succeeded")
        since = self.standin.mark()
        self.focus_view(self.win)
        self.x.key("ctrl+r")
        # The runtime's own reload (it works on a page stuck in a script too), not a script.
        self.standin.wait_call("ICoreWebView2::Reload", since)
        time.sleep(QUIET_PERIOD)
        self.assertEqual(self.standin.calls(EXECUTE, since), [])
        self.assertEqual(self.standin.calls(NAVIGATE, since), [])
        self.assertEqual(self.standin.calls(SHOW, since), [])

    def test_followed_link_comes_back_to_itself_and_ctrl_r_retries_at_once(self):
        target = self.origin + "/dashboard?tab=2"
        self.standin.play("navigation", uri=target)
        self.fail(CONNECTION_RESET)
        since = self.standin.mark()
        self.focus_view(self.win)
        self.x.key("ctrl+r")
        self.assertEqual(self.retried(since, DEFAULT_TIMEOUT), target)
        # the line names the address without its query, which can carry tokens
        self.wait_stderr(self.client, r"trying " + re.escape(self.origin + "/dashboard") + r" again \(reloaded\)")
        self.assertNotIn("tab=2", self.client.stderr())

    def test_page_whose_renderer_ends_tries_the_failed_address(self):
        self.fail(CANNOT_CONNECT)
        since = self.standin.mark()
        self.standin.play("process_failed", kind=1)
        self.assertEqual(self.retried(since, DEFAULT_TIMEOUT), self.start)
        self.assertEqual(self.standin.calls("ICoreWebView2::Reload", since), [])

    def test_certificate_failure_shows_the_fault_and_waits_for_the_user(self):
        html = self.fail(CERTIFICATE_IS_INVALID)
        self.assertIn(f"{self.host}: the certificate is not valid", html)
        self.assertIn(f'<a class="retry" href="{self.start}">', html)
        self.wait_stderr(self.client, r"showing its error page, not retrying")
        since = self.standin.mark()
        # No retry by itself: longer than the first back-off passes without one.
        time.sleep(2 * FIRST_BACK_OFF + QUIET_PERIOD)
        self.assertEqual(self.standin.calls(NAVIGATE, since), [])
        # The user asks: the failed address once more.
        self.focus_view(self.win)
        self.x.key("ctrl+r")
        self.assertEqual(self.retried(since, DEFAULT_TIMEOUT), self.start)

    def test_refused_address_stays_refused_without_a_page(self):
        other = self.origin.replace("localhost", "127.0.0.1") + "/elsewhere"
        since = self.standin.mark()
        self.standin.play("navigation", uri=other, user_initiated=True)
        self.wait_handoff(other)
        self.standin.wait(lambda l: l.name == "standin:event" and l.args[:2] == ["NavigationCompleted", 0],
                          since, what="the refused navigation to end")
        time.sleep(QUIET_PERIOD)
        self.assertEqual(self.standin.calls(SHOW, since), [])
        self.assertNotIn("error page", self.client.stderr())


if __name__ == "__main__":
    unittest.main()
