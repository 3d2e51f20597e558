"""Link preview: while the pointer rests on a link, its address shows in a small bubble at the
bottom left corner of the page area, and goes when the pointer leaves the link or the page
changes under it. The bubble is read back from the screen: the strip of the page area where it
shows."""

from __future__ import annotations

import json
import subprocess
import time

from harness import DEFAULT_TIMEOUT, ClientTestCase

STRIP_WIDTH = 700
STRIP_HEIGHT = 26


class LinkPreview(ClientTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.client, self.win, start = self.open_main()
        self.page = self.goto(start["page"], self.demo.origin + "/context-menu")["page"]

    def strip(self) -> bytes:
        """The pixels of the bottom left strip of the window, where the bubble shows."""
        _, _, _, h = self.x.geometry(self.win)
        out = subprocess.run(["import", "-window", self.win, "-crop",
                              f"{STRIP_WIDTH}x{STRIP_HEIGHT}+0+{h - STRIP_HEIGHT}", "-depth", "8", "rgb:-"],
                             env=self.x.env, capture_output=True, timeout=30, check=True).stdout
        self.assertEqual(len(out), STRIP_WIDTH * STRIP_HEIGHT * 3)
        return out

    def point_at(self, element: str | None) -> None:
        _, _, w, h = self.x.geometry(self.win)
        if element is None:
            x, y = w - 40, h // 2  # an empty spot of the page
        else:
            inner = self.demo.value(self.page, "[window.innerWidth, window.innerHeight]")
            rect = self.demo.value(self.page, f"(function () {{ var r = document.getElementById('{element}')"
                                              f".getBoundingClientRect(); return [r.left, r.top, r.height]; }})()")
            x, y = w - inner[0] + int(rect[0]) + 30, h - inner[1] + int(rect[1] + rect[2] / 2)
        self.x.xdotool("mousemove", "--window", self.win, str(x), str(y))

    def wait_strip(self, predicate, what: str) -> bytes:
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while time.monotonic() < deadline:
            pixels = self.strip()
            if predicate(pixels):
                return pixels
            time.sleep(0.2)
        self.fail(f"the bubble's strip: {what}")

    def test_the_address_of_the_link_under_the_pointer_shows_in_a_bubble(self):
        self.point_at(None)
        time.sleep(0.5)
        bare = self.strip()
        self.point_at("menu-service")
        service = self.wait_strip(lambda p: p != bare, "a bubble over a service link")
        self.point_at("menu-other")
        other = self.wait_strip(lambda p: p not in (bare, service), "another link's address")
        self.assertNotEqual(service, other)
        # Not a link: no bubble.
        self.point_at("menu-service-image")
        self.wait_strip(lambda p: p == bare, "no bubble over an image")
        self.point_at("menu-other")
        self.wait_strip(lambda p: p == other, "the same bubble over the same link")
        self.point_at(None)
        self.wait_strip(lambda p: p == bare, "the bubble gone once the pointer left the link")

    def test_the_bubble_goes_when_the_page_changes_under_a_pointer_that_did_not_move(self):
        # The page the links lead to, without a bubble.
        target = self.demo.origin + "/page?n=menu"
        self.page = self.goto(self.page, target)["page"]
        self.point_at(None)
        time.sleep(0.5)
        bare_target = self.strip()
        self.page = self.goto(self.page, self.demo.origin + "/context-menu")["page"]
        self.point_at(None)
        time.sleep(0.5)
        bare = self.strip()

        def click() -> None:
            self.x.xdotool("click", "1")

        def navigate() -> None:
            self.demo.run(self.page, f"location.href = {json.dumps(target)}; true")

        # (A script that replaces the link under the pointer without a new document: WebKitGTK
        # 2.50 reports no change under a pointer that did not move, and the bubble stays.)
        for how, change, link in (("a click on the link", click, "menu-service"),
                                  ("the page's script navigates", navigate, "menu-other")):
            with self.subTest(how=how):
                if self.demo.value(self.page, "location.pathname") != "/context-menu":
                    self.page = self.goto(self.page, self.demo.origin + "/context-menu")["page"]
                self.point_at(link)
                self.wait_strip(lambda p: p != bare, "a bubble over the link")
                since = self.demo.mark()
                change()
                self.page = self.demo.wait_load(since, url=target)["page"]
                self.wait_strip(lambda p: p == bare_target, "no bubble on the new page")
                self.point_at(None)  # the next case starts from an empty spot


if __name__ == "__main__":
    import unittest
    unittest.main()
