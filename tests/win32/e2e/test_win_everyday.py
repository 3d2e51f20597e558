"""What the web view gives every user, on Windows under Wine: element fullscreen covers the
monitor without the menu bar and gives everything back; popups take the size window.open's
features ask for, within the work area; only the service's sites may ask for a permission
(the runtime's own prompt), every other origin is refused without a question."""

import time
import unittest

from winharness import DEFAULT_TIMEOUT, WineClientTestCase, first


def rect_size(rect) -> tuple[int, int]:
    return rect[2] - rect[0], rect[3] - rect[1]


class EverydayTest(WineClientTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.client, _ = self.open_main()

    def placement(self, view: int | None = None) -> dict:
        fields = {} if view is None else {"view": view}
        outer, monitor, work, menu, caption, width, height = first(
            self.standin.play("inspect_placement", **fields), "standin:placement").args
        return {"outer": outer, "monitor": monitor, "work": work, "menu": menu, "caption": caption,
                "client": (width, height)}

    def wait_placement(self, predicate, what: str) -> dict:
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while True:
            now = self.placement()
            if predicate(now):
                return now
            if time.monotonic() > deadline:
                raise AssertionError(f"the window never got {what}: {now}")
            time.sleep(0.1)

    def test_element_fullscreen_covers_the_monitor_and_gives_everything_back(self):
        before = self.placement()
        self.assertEqual((before["menu"], before["caption"]), (1, 1), before)
        self.assertNotEqual(before["outer"], before["monitor"], before)
        # twice: the window keeps its place and menu bar through more than one round
        for _ in range(2):
            since = self.standin.mark()
            self.standin.play("fullscreen", on=True)
            covering = self.wait_placement(lambda p: p["outer"] == p["monitor"], "the monitor's rectangle")
            self.assertEqual((covering["menu"], covering["caption"]), (0, 0), covering)
            self.assertEqual(covering["client"], rect_size(covering["monitor"]))
            # the page area follows: the web view's bounds are the whole monitor
            bounds = self.standin.calls("ICoreWebView2Controller::put_Bounds", since)[-1].args[0]
            self.assertEqual(rect_size(bounds), rect_size(covering["monitor"]))

            # the page leaves fullscreen (its own exitFullscreen)
            self.standin.play("fullscreen", on=False)
            after = self.wait_placement(lambda p: p["outer"] == before["outer"], "its place back")
            self.assertEqual(after, before)
        # the menu bar is the window's own again: its items still work
        self.assertTrue(any(l.name == "standin:menu" for l in self.standin.play("read_menu")))

        # The browser process goes while the page holds fullscreen: the page is gone, the window
        # gets everything back, and the new web view's fullscreen works as the first one's.
        self.standin.play("fullscreen", on=True)
        self.wait_placement(lambda p: p["outer"] == p["monitor"], "the monitor's rectangle")
        since = self.standin.mark()
        self.standin.play("process_failed", kind=0)
        self.standin.wait(lambda l: l.name == "standin:document" and l.args[0] == 1, since,
                          what="the new web view's document")
        self.assertEqual(self.wait_placement(lambda p: p["outer"] == before["outer"], "its place back"), before)
        self.standin.play("fullscreen", on=True, view=1)
        self.wait_placement(lambda p: p["outer"] == p["monitor"] and p["menu"] == 0, "the monitor again")
        self.standin.play("fullscreen", on=False, view=1)
        self.assertEqual(self.wait_placement(lambda p: p["outer"] == before["outer"], "its place back"), before)
        self.assertTrue(self.client.alive())

    def test_popups_take_the_size_the_page_asked_for_within_the_work_area(self):
        dpi = first(self.standin.play("inspect_window"), "standin:window").args[6]
        scale = dpi / 96
        WORK = None  # the popup as a whole fills the work area in that direction
        # (window.open's width and height, or none; the popup's page area in logical pixels)
        cases = [
            ({"width": 520, "height": 340}, (520, 340)),
            ({}, (800, 600)),
            ({"width": 6000, "height": 5000}, (WORK, WORK)),
            ({"width": 300, "height": 5000}, (300, WORK)),
            # a place without a size: the default size
            ({"left": 10, "top": 20}, (800, 600)),
        ]
        for n, (features, expected) in enumerate(cases):
            with self.subTest(features=features):
                time.sleep(1.1)  # new windows come a few a second
                uri = f"{self.origin}/popup?size={n}"
                lines = self.standin.play("new_window", uri=uri, user_initiated=True, **features)
                into = self.standin.wait(lambda l: l.name == "standin:new-window-into" and l.args[1] == uri,
                                         lines[0].index, what="the popup")
                view = into.args[0]
                window = first(self.standin.play("inspect_window", view=view), "standin:window")
                self.assertEqual(window.args[0], "Quillmark")
                popup = self.placement(view)
                self.assertEqual(popup["menu"], 0)
                outer, work = rect_size(popup["outer"]), rect_size(popup["work"])
                for axis in (0, 1):
                    if expected[axis] is WORK:
                        self.assertEqual(outer[axis], work[axis], popup)
                    else:
                        self.assertEqual(popup["client"][axis], round(expected[axis] * scale), popup)
        self.assertTrue(self.client.alive())

    def test_only_the_service_may_ask_for_a_permission(self):
        other = self.origin.replace("localhost", "127.0.0.1")
        # (the requesting content's origin, the runtime may ask the user)
        cases = [
            (self.origin + "/", True),
            (self.origin.replace(":8443", ":9443") + "/", True),
            (other + "/", False),
            (self.origin.replace("https://", "http://") + "/", False),
            (self.origin.replace("localhost", "sub.localhost") + "/", False),
            ("null", False),
            ("", False),
        ]
        self.standin.play("new_window", uri=self.origin + "/popup?perm", user_initiated=True)
        popup = self.standin.wait(lambda l: l.name == "standin:new-window-into", what="a popup").args[0]
        # kinds: 2 camera, 3 geolocation, 4 notifications, 6 clipboard read
        for view in (0, popup):
            for (uri, may), kind in zip(cases, [2, 3, 4, 6, 1, 3, 6]):
                with self.subTest(view=view, uri=uri, kind=kind):
                    lines = self.standin.play("permission", uri=uri, kind=kind, user_initiated=True, view=view)
                    outcome = [l.name for l in lines if l.name.startswith("standin:permission-")]
                    self.assertEqual(outcome, ["standin:permission-prompt" if may else "standin:permission-denied"])
        self.assertTrue(self.client.alive())


if __name__ == "__main__":
    unittest.main()
