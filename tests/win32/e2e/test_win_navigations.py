"""Each top-level navigation answered by its own id, under Wine: the stand-in numbers every
navigation (NavigationId) and plays the runtime's documented orders ("Navigation events for
WebView2 apps"): a navigation that another takes over completes, as failed, after the other's
NavigationStarting; a page that calls window.stop() completes as failed with CONNECTION_ABORTED
(HTTP status 200). The window keeps its page in both, with no page of ours and no retry; only a
failure of its current navigation that says the service cannot be reached gets the page and the
retries. Completions in orders the runtime does not document, or of an unknown kind, end in the
page as it is."""

import re
import time
import unittest

from winharness import QUIET_PERIOD, WineClientTestCase

SHOW = "ICoreWebView2::NavigateToString"
NAVIGATE = "ICoreWebView2::Navigate"
RELOAD = "ICoreWebView2::Reload"
EXECUTE = "ICoreWebView2::ExecuteScript"
CONNECTION_ABORTED, DISCONNECTED, CANNOT_CONNECT, OPERATION_CANCELED = 9, 11, 12, 14
FIRST_BACK_OFF = 2.0
RETRY_SLACK = 60.0  # the first retry, on a cold and loaded machine


def completions(lines) -> list[list]:
    """[success, status, id] of each NavigationCompleted among `lines`."""
    return [l.args[3:6] for l in lines if l.name == "standin:event" and l.args[0] == "NavigationCompleted"]


class NavigationIdTest(WineClientTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.client, self.win = self.open_main()
        self.start = self.origin + "/desktop/start"

    def menu_item(self, word: str) -> str:
        texts = [l.args[3] for l in self.standin.play("read_menu") if l.name == "standin:menu"]
        return next(t for t in texts if t.replace("&", "").startswith(word))

    def assert_page_stays(self, since: int, navigations: list[str] | None = None) -> None:
        """Past the first back-off: no page of ours, and no navigation of the client's but
        `navigations`."""
        time.sleep(FIRST_BACK_OFF + QUIET_PERIOD)
        self.assertEqual(self.standin.calls(SHOW, since), [])
        self.assertEqual([l.args[0] for l in self.standin.calls(NAVIGATE, since)], navigations or [])
        self.assertNotIn("error page", self.client.stderr())

    def wait_completed(self, since: int, count: int) -> list[list]:
        self.standin.wait(lambda l: len(completions(self.standin.lines()[since:])) >= count, since,
                          what=f"{count} navigation completions")
        return completions(self.standin.lines()[since:])

    def test_page_that_stops_its_own_load_keeps_its_page(self):
        since = self.standin.mark()
        self.standin.play("page_stopped")
        self.assertEqual([c[:2] for c in self.wait_completed(since, 1)], [[0, CONNECTION_ABORTED]])
        self.wait_stderr(self.client, r"the load of " + re.escape(self.start) + r" was aborted .*; the page stays")
        self.assert_page_stays(since)

    def test_second_navigation_before_the_first_completes_ends_on_the_second(self):
        dashboard = self.origin + "/dashboard"
        reload_item, home_item = self.menu_item("Reload"), self.menu_item("Home")
        link = self.origin + "/documents/7"
        # Each: what starts the second navigation while the first loads, and the navigations
        # the client itself asks for meanwhile.
        scenarios = {
            # the user clicks a link twice: the first has no answer from the server yet
            "double click": ([("navigation", {"uri": link, "user_initiated": True, "commit": False}),
                              ("navigation", {"uri": link, "user_initiated": True})], link, []),
            # the loading page's script sends it elsewhere
            "script redirect": ([("navigation", {"uri": link, "user_initiated": True}),
                                 ("navigation", {"uri": dashboard})], dashboard, []),
            # Reload while the page loads: the runtime's reload of the loading page
            "reload": ([("navigation", {"uri": link, "user_initiated": True}),
                        ("menu_command", {"text": reload_item})], link, []),
            # Home while the page loads: the page's script goes to the dashboard
            "home": ([("navigation", {"uri": link, "user_initiated": True}),
                      ("menu_command", {"text": home_item}), ("navigation", {"uri": dashboard})], dashboard, []),
        }
        for status in (CONNECTION_ABORTED, OPERATION_CANCELED):
            self.standin.play("overtaken_status", status=status)
            for name, (steps, second, asked) in scenarios.items():
                with self.subTest(scenario=name, overtaken_status=status):
                    since = self.standin.mark()
                    for event, fields in steps:
                        self.standin.play(event, **fields)
                    if name == "reload":
                        reload = self.standin.wait_call(RELOAD, since)
                        self.standin.wait(lambda l: l.name == "standin:event" and l.args[0] == "NavigationStarting"
                                          and l.args[2] == link, reload.index, what="the reload to start")
                    if name == "home":
                        self.standin.wait_call(EXECUTE, since)
                    # the first completes after the second started, as failed
                    self.wait_completed(since, 1)
                    succeeded = completions(self.standin.play("navigation_succeeded"))
                    self.assertEqual([c[:2] for c in succeeded], [[1, 0]])
                    self.assert_page_stays(since, asked)
                    done = completions(self.standin.lines()[since:])
                    overtaken = [c for c in done if c != succeeded[0]]
                    self.assertTrue(overtaken)
                    self.assertEqual({(c[0], c[1]) for c in overtaken}, {(0, status)})
                    self.assertNotIn(succeeded[0][2], [c[2] for c in overtaken])  # each its own id
                    documents = [l.args[1] for l in self.standin.calls("standin:document", since)]
                    self.assertEqual(documents[-1], second)

    def test_lost_connection_shows_the_page_and_retries(self):
        target = self.origin + "/dashboard"
        self.standin.play("navigation", uri=target, user_initiated=True, commit=False)
        since = self.standin.mark()
        self.standin.play("navigation_failed", status=DISCONNECTED)
        shown = self.standin.wait_call(SHOW, since)
        self.assertIn("the network connection was lost", shown.args[0])
        self.assertEqual(self.standin.wait_call(NAVIGATE, shown.index, RETRY_SLACK).args[0], target)

    def test_undocumented_orders_and_kinds_end_in_a_known_state(self):
        target = self.origin + "/dashboard"
        # an unknown failure kind of the current navigation: the page as the runtime leaves it
        self.standin.play("navigation", uri=target, user_initiated=True, commit=False)
        since = self.standin.mark()
        self.standin.play("navigation_failed", status=99)
        self.assert_page_stays(since)
        # a navigation taken over that completes as if the service could not be reached: it is
        # no longer the window's, so nothing changes
        self.standin.play("overtaken_status", status=CANNOT_CONNECT)
        since = self.standin.mark()
        self.standin.play("navigation", uri=target, user_initiated=True, commit=False)
        self.standin.play("navigation", uri=self.start, user_initiated=True)
        self.assertEqual([c[:2] for c in self.wait_completed(since, 1)], [[0, CANNOT_CONNECT]])
        self.assert_page_stays(since)


if __name__ == "__main__":
    unittest.main()
