"""The link rule under Wine: top-level navigations judged when they start (before any
request), redirects, frames, new windows, and the hand-off to Wine's default browser."""

import unittest

from winharness import WineClientTestCase, first, names

CANCEL = "ICoreWebView2NavigationStartingEventArgs::put_Cancel"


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


if __name__ == "__main__":
    unittest.main()
