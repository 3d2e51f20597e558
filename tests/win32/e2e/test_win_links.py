"""The link rule under Wine: top-level navigations judged when they start (before any
request), redirects, frames, new windows, and the hand-off to Wine's default browser."""

import time
import unittest

from winharness import WineClientTestCase, first, names

CANCEL = "ICoreWebView2NavigationStartingEventArgs::put_Cancel"
# A little over the client's hand-off window (at most three hand-offs within one second).
HAND_OFF_PERIOD = 1.1


def cancelled(lines) -> bool:
    return any(l.name == CANCEL and l.args == [1] for l in lines)


class LinkTest(WineClientTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.client, _ = self.open_main()
        self.other = self.origin.replace("localhost", "127.0.0.1")

    def test_top_level_navigations(self):
        # (address, stays in the window, handed off)
        cases = [
            (self.origin + "/dashboard?tab=2#top", True, False),
            (self.origin.replace(":8443", ":9443") + "/any-port", True, False),
            (self.other + "/elsewhere?q=1", False, True),
            (self.origin.replace("https://", "http://") + "/plain", False, True),
            (self.origin.replace("localhost", "sub.localhost") + "/sub", False, True),
            ("mailto:someone@example.com", False, True),
            ("file:///C:/windows/win.ini", False, False),
        ]
        for uri, stays, handed_off in cases:
            with self.subTest(uri=uri):
                # hand-offs are limited to a few a second: keep each row out of the last one's
                time.sleep(HAND_OFF_PERIOD)
                before = self.handoffs()
                lines = self.standin.play("navigation", uri=uri)
                self.assertIsNotNone(first(lines, "ICoreWebView2NavigationStartingEventArgs::get_Uri"),
                                     names(lines))
                self.assertEqual(cancelled(lines), not stays, [str(l) for l in lines])
                documents = [l.args[1] for l in lines if l.name == "standin:document"]
                # a refused address is never requested
                self.assertEqual(documents, [uri] if stays else [])
                if handed_off:
                    self.wait_handoff(uri)
                    self.assertEqual(self.handoffs(), before + [uri])
                else:
                    self.assert_no_handoff(before)
        self.assertTrue(self.client.alive())

    def test_hand_offs_are_limited_to_a_few_a_second(self):
        time.sleep(HAND_OFF_PERIOD)
        uris = [f"{self.other}/burst-{i}" for i in range(6)]
        started = time.monotonic()
        for uri in uris:
            self.assertTrue(cancelled(self.standin.play("navigation", uri=uri)))
        elapsed = time.monotonic() - started
        self.wait_handoff(uris[2])
        time.sleep(1.0)
        if elapsed > 0.9:
            self.skipTest(f"playing the burst took {elapsed:.2f}s here, longer than the window")
        # the first three within the second go out (Wine's browser launches may land in any
        # order), the rest are dropped, not queued
        self.assertEqual(sorted(self.handoffs()), sorted(uris[:3]))
        time.sleep(HAND_OFF_PERIOD)
        later = self.other + "/after-the-burst"
        self.standin.play("navigation", uri=later)
        self.wait_handoff(later)
        self.assertTrue(self.client.alive())

    def test_redirect_to_another_site_is_cancelled_and_handed_off(self):
        self.standin.play("navigation", uri=self.origin + "/redirect-away")
        target = self.other + "/landing"
        lines = self.standin.play("redirect", uri=target)
        self.assertTrue(cancelled(lines), [str(l) for l in lines])
        self.assertEqual([l for l in lines if l.name == "standin:document"], [])
        self.wait_handoff(target)

    def test_frames_are_not_judged_except_other_schemes(self):
        before = self.handoffs()
        lines = self.standin.play("frame_navigation", uri=self.other + "/embedded")
        self.assertFalse(cancelled(lines), [str(l) for l in lines])
        self.assertIsNotNone(first(lines, "standin:frame-document"))
        self.assert_no_handoff(before)

        lines = self.standin.play("frame_navigation", uri="file:///C:/windows/win.ini")
        self.assertTrue(cancelled(lines), [str(l) for l in lines])
        self.assert_no_handoff(before)

    def test_new_window_allowed_for_the_service_and_denied_elsewhere(self):
        popup_uri = self.origin + "/popup?from=test"
        lines = self.standin.play("new_window", uri=popup_uri)
        # the client holds the request open while it makes a popup of its own, then hands the
        # popup's web view over; the runtime loads the address there
        into = self.standin.wait(lambda l: l.name == "standin:new-window-into", lines[0].index,
                                 what="the popup to get the address")
        self.assertEqual(into.args[1], popup_uri)
        loaded = self.standin.wait(lambda l: l.name == "standin:document" and l.args[0] == into.args[0],
                                   into.index, what="the popup's document")
        self.assertEqual(loaded.args[1], popup_uri)
        self.assertEqual(self.standin.calls("standin:new-window-default"), [])

        # the popup keeps its opener's rule: another site is cancelled there and handed off
        popup_view = into.args[0]
        time.sleep(HAND_OFF_PERIOD)
        before = self.handoffs()
        away = self.other + "/from-the-popup"
        lines = self.standin.play("navigation", uri=away, view=popup_view)
        self.assertTrue(cancelled(lines), [str(l) for l in lines])
        self.assertEqual([l for l in lines if l.name == "standin:document"], [])
        self.wait_handoff(away)
        self.assertEqual(self.handoffs(), before + [away])

        before = self.handoffs()
        denied = self.other + "/new-window"
        lines = self.standin.play("new_window", uri=denied)
        handled = self.standin.wait(lambda l: l.name in ("standin:new-window-handled",
                                                         "standin:new-window-default",
                                                         "standin:new-window-into"),
                                    lines[0].index, what="the denied request to end")
        self.assertEqual(handled.name, "standin:new-window-handled")
        self.wait_handoff(denied)
        self.assertEqual(self.handoffs(), before + [denied])

    def test_only_the_service_may_ask_for_credentials(self):
        self.standin.play("new_window", uri=self.origin + "/popup")
        into = self.standin.wait(lambda l: l.name == "standin:new-window-into", what="a popup")
        # (asking address, the runtime's sign-in dialog may open)
        cases = [
            (self.origin + "/private", True),
            (self.origin.replace(":8443", ":9443") + "/other-port", True),
            (self.other + "/frame-asks", False),
            (self.origin.replace("https://", "http://") + "/plain", False),
            (self.origin.replace("localhost", "sub.localhost") + "/sub", False),
        ]
        for view in (0, into.args[0]):
            for uri, may in cases:
                with self.subTest(view=view, uri=uri):
                    lines = self.standin.play("basic_auth", uri=uri, challenge='Basic realm="x"',
                                              view=view)
                    outcome = [l.name for l in lines if l.name in ("standin:basic-auth-prompt",
                                                                   "standin:basic-auth-cancelled")]
                    self.assertEqual(outcome, ["standin:basic-auth-prompt" if may
                                               else "standin:basic-auth-cancelled"])
        self.assertTrue(self.client.alive())


if __name__ == "__main__":
    unittest.main()
