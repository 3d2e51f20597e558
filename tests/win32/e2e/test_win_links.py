"""The link rule under Wine: top-level navigations judged when they start (before any
request), redirects, frames, new windows, and the hand-off to Wine's default browser."""

import itertools
import time
import unittest

from winharness import DEFAULT_TIMEOUT, QUIET_PERIOD, WineClientTestCase, first, names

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
        # The user's click or key (the runtime's IsUserInitiated), or a page's script without
        # one: the top document's navigation either way, refused and handed off the same.
        for (address, stays, hand_off), gesture in itertools.product(cases, (True, False)):
            # (each row an address of its own, so that a row's hand-off is told from the last)
            uri = address if gesture else address + ("&" if "?" in address else "?") + "by=script"
            handed_off = hand_off
            with self.subTest(uri=uri, gesture=gesture):
                # hand-offs are limited to a few a second: keep each row out of the last one's
                time.sleep(HAND_OFF_PERIOD if handed_off else 0)
                before = self.handoffs()
                lines = self.standin.play("navigation", uri=uri, user_initiated=gesture)
                self.assertIsNotNone(first(lines, "ICoreWebView2NavigationStartingEventArgs::get_Uri"),
                                     names(lines))
                self.assertEqual(cancelled(lines), not stays, [str(l) for l in lines])
                documents = [l.args[1] for l in lines if l.name == "standin:document"]
                # a refused address is never requested
                self.assertEqual(documents, [uri] if stays else [])
                self.expect_handoff(before, uri, handed_off)
        self.assertTrue(self.client.alive())

    def test_hand_offs_are_limited_to_a_few_a_second(self):
        time.sleep(HAND_OFF_PERIOD)
        uris = [f"{self.other}/burst-{i}" for i in range(6)]
        started = time.monotonic()
        for uri in uris:
            self.assertTrue(cancelled(self.standin.play("navigation", uri=uri, user_initiated=True)))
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
        self.standin.play("navigation", uri=later, user_initiated=True)
        self.wait_handoff(later)
        self.assertTrue(self.client.alive())

    def test_redirect_to_another_site_is_cancelled_and_handed_off(self):
        # (whether or not the navigation the server redirects had the user's gesture)
        for gesture in (True, False):
            with self.subTest(gesture=gesture):
                time.sleep(HAND_OFF_PERIOD)
                before = self.handoffs()
                self.standin.play("navigation", uri=self.origin + "/redirect-away", user_initiated=gesture)
                target = self.other + ("/landing" if gesture else "/landing-without-gesture")
                # the runtime reports the redirect itself as no gesture of its own
                lines = self.standin.play("redirect", uri=target)
                self.assertTrue(cancelled(lines), [str(l) for l in lines])
                self.assertEqual([l for l in lines if l.name == "standin:document"], [])
                self.expect_handoff(before, target, True)

    def test_a_location_change_after_an_awaited_request_is_handed_off_once(self):
        # A click (the Return key on the page), the page's request to the service answered
        # 1.5 s later, then its script changes the location to another site: by then the
        # runtime reports no gesture (IsUserInitiated false, its conservative case).
        time.sleep(HAND_OFF_PERIOD)
        before = self.handoffs()
        self.standin.play("focus")
        self.standin.play("key", vk=0x0D)
        self.standin.play("resource", uri=self.origin + "/slow?ms=1500")
        time.sleep(1.5)
        away = self.other + "/checkout?from=awaited"
        lines = self.standin.play("navigation", uri=away, user_initiated=False)
        self.assertTrue(cancelled(lines), [str(l) for l in lines])
        self.assertEqual([l for l in lines if l.name == "standin:document"], [])
        self.wait_handoff(away)
        time.sleep(QUIET_PERIOD)
        self.assertEqual(self.handoffs(), before + [away], "handed off exactly once")
        self.assertTrue(self.client.alive())

    def test_frames_are_not_judged_except_other_schemes(self):
        before = self.handoffs()
        lines = self.standin.play("frame_navigation", uri=self.other + "/embedded")
        self.assertFalse(cancelled(lines), [str(l) for l in lines])
        self.assertIsNotNone(first(lines, "standin:frame-document"))
        self.assert_no_handoff(before)

        lines = self.standin.play("frame_navigation", uri="file:///C:/windows/win.ini")
        self.assertTrue(cancelled(lines), [str(l) for l in lines])
        self.assert_no_handoff(before)

    def test_a_frames_mail_and_phone_addresses_go_out_only_with_a_gesture(self):
        # (Wine has no handler for tel: a hand-off of one would stop at Wine's error dialog)
        for uri, gesture in [("mailto:frame@example.com", False), ("tel:+15550100", False),
                             ("mailto:frame@example.com", True)]:
            with self.subTest(uri=uri, gesture=gesture):
                time.sleep(HAND_OFF_PERIOD if gesture else 0)
                before = self.handoffs()
                lines = self.standin.play("frame_navigation", uri=uri, user_initiated=gesture)
                self.assertTrue(cancelled(lines), [str(l) for l in lines])
                self.assertEqual([l for l in lines if l.name == "standin:frame-document"], [])
                self.expect_handoff(before, uri, gesture)

    def test_new_window_allowed_for_the_service_and_denied_elsewhere(self):
        popup_uri = self.origin + "/popup?from=test"
        lines = self.standin.play("new_window", uri=popup_uri, user_initiated=True)
        # the client holds the request open while it makes a popup of its own, then hands the
        # popup's web view over; the runtime loads the address there
        into = self.standin.wait(lambda l: l.name == "standin:new-window-into", lines[0].index,
                                 what="the popup to get the address")
        self.assertEqual(into.args[1], popup_uri)
        loaded = self.standin.wait(lambda l: l.name == "standin:document" and l.args[0] == into.args[0],
                                   into.index, what="the popup's document")
        self.assertEqual(loaded.args[1], popup_uri)
        self.assertEqual(self.standin.calls("standin:new-window-default"), [])
        # titled with the application's name, as the main window (no raw identifier)
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while len(self.x.visible_windows("^Quillmark$")) < 2:
            self.assertLess(time.monotonic(), deadline, "no second window titled Quillmark (the popup)")
            time.sleep(0.2)

        # the popup keeps its opener's rule: another site is cancelled there and handed off
        popup_view = into.args[0]
        time.sleep(HAND_OFF_PERIOD)
        before = self.handoffs()
        away = self.other + "/from-the-popup"
        lines = self.standin.play("navigation", uri=away, view=popup_view, user_initiated=True)
        self.assertTrue(cancelled(lines), [str(l) for l in lines])
        self.assertEqual([l for l in lines if l.name == "standin:document"], [])
        self.expect_handoff(before, away, True)

        before = self.handoffs()
        denied = self.other + "/new-window"
        time.sleep(HAND_OFF_PERIOD)
        lines = self.standin.play("new_window", uri=denied, user_initiated=True)
        handled = self.standin.wait(lambda l: l.name in ("standin:new-window-handled",
                                                         "standin:new-window-default",
                                                         "standin:new-window-into"),
                                    lines[0].index, what="the denied request to end")
        self.assertEqual(handled.name, "standin:new-window-handled")
        self.expect_handoff(before, denied, True)

    def test_new_windows_need_a_gesture_and_come_a_few_a_second(self):
        def outcome(lines) -> str:
            return self.standin.wait(lambda l: l.name in ("standin:new-window-handled",
                                                          "standin:new-window-default",
                                                          "standin:new-window-into"),
                                     lines[0].index, what="the request to end").name

        before = self.handoffs()
        # Without a gesture: no window, for the service too, and nothing handed off.
        for uri in (self.origin + "/popup?n=script", self.other + "/popup", "mailto:a@example.com"):
            with self.subTest(uri=uri):
                self.assertEqual(outcome(self.standin.play("new_window", uri=uri)), "standin:new-window-handled")
        self.assert_no_handoff(before)
        # A burst of service popups, each reported with a gesture: a few open, the rest none.
        time.sleep(HAND_OFF_PERIOD)
        since = self.standin.mark()
        started = time.monotonic()
        for i in range(6):
            self.standin.play("new_window", uri=f"{self.origin}/popup?n={i}", user_initiated=True)
        if time.monotonic() - started > 0.9:
            self.skipTest("playing the burst took longer than the window here")
        ends = ("standin:new-window-handled", "standin:new-window-default", "standin:new-window-into")
        deadline = time.monotonic() + 30
        while True:
            outcomes = [l.name for l in self.standin.lines()[since:] if l.name in ends]
            if len(outcomes) >= 6 or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual(sorted(outcomes), ["standin:new-window-handled"] * 3 + ["standin:new-window-into"] * 3)

    def test_only_the_service_may_ask_for_credentials(self):
        self.standin.play("new_window", uri=self.origin + "/popup", user_initiated=True)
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
