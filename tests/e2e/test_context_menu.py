"""The web view's context menu on links and images follows the link rule: Open Link and Open
in New Window hand another site's address to the default browser (the user chose it), a
service address opens as the new-window rule says, Download Linked File saves a service file
through the download rules and is not offered for another site, which receives nothing.
Popups the service opens carry the application's name and the size the page asked for.

The menu opens with a right click on the element and is driven with the keyboard, as a user
would: Down moves to the next item, Return activates it."""

from __future__ import annotations

import subprocess
import time
from pathlib import Path

from harness import QUIET_PERIOD, ClientTestCase, wait_until

# The engine's items, from the top, on a link and on an image (WebKitGTK 2.50).
LINK_ITEMS = ("Open Link", "Open Link in New Window", "Download Linked File", "Copy Link Address")
IMAGE_ITEMS = ("Open Image in New Window", "Save Image As", "Copy Image", "Copy Image Address")


class MenuCase(ClientTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.home = self.workdir / "user"
        self.home.mkdir()
        self.client, self.win, start = self.open_main(extra_env={"HOME": str(self.home)})
        self.page = self.goto(start["page"], self.demo.origin + "/context-menu")["page"]
        self.x.focus_page(self.win)

    def element_point(self, element: str) -> tuple[int, int]:
        """The middle of the element's left part, in the window's coordinates."""
        _, _, w, h = self.x.geometry(self.win)
        inner = self.demo.value(self.page, "[window.innerWidth, window.innerHeight]")
        rect = self.demo.value(self.page, f"(function () {{ var r = document.getElementById('{element}')"
                                          f".getBoundingClientRect(); return [r.left, r.top, r.height]; }})()")
        return w - inner[0] + int(rect[0]) + 30, h - inner[1] + int(rect[1] + rect[2] / 2)

    def choose(self, element: str, item: int) -> None:
        """Opens the context menu on the element and activates its item number `item` (0 is the
        first) with the keyboard."""
        x, y = self.element_point(element)
        self.x.xdotool("mousemove", "--window", self.win, str(x), str(y))
        before = set(self.x.visible_windows())
        self.x.xdotool("click", "3")
        menu = self.x.wait_window(None, exclude=before)
        time.sleep(0.3)
        self.x.xdotool("key", *(["Down"] * (item + 1)), "Return")
        wait_until(lambda: menu not in self.x.visible_windows(), "the context menu to close")

    def requests_to(self, origin: str, since: int, path: str) -> list[str]:
        return [r["url"] for r in self.demo.collect(since, QUIET_PERIOD)
                if r.get("event") == "request" and r["url"].startswith(origin + path)]


class LinkItems(MenuCase):
    def test_another_sites_link_goes_to_the_default_browser_and_that_site_receives_nothing(self):
        other = self.demo.other_origin + "/landing?from=menu"
        for item in (LINK_ITEMS.index("Open Link"), LINK_ITEMS.index("Open Link in New Window")):
            with self.subTest(item=LINK_ITEMS[item]):
                before = self.dirs.handoffs()
                since = self.demo.mark()
                windows = set(self.x.visible_windows())
                self.choose("menu-other", item)
                wait_until(lambda: len(self.dirs.handoffs()) > len(before), "the hand-off")
                self.assertEqual(self.dirs.handoffs(), before + [other])
                self.assertEqual(self.requests_to(self.demo.other_origin, since, "/landing"), [],
                                 "the other site received a request")
                self.assertEqual(self.demo.value(self.page, "location.pathname"), "/context-menu")
                self.assertEqual(set(self.x.visible_windows()) - windows, set(), "no window opened")

    def test_a_service_link_in_a_new_window_opens_a_popup_of_the_service(self):
        since = self.demo.mark()
        windows = set(self.x.visible_windows())
        self.choose("menu-service", LINK_ITEMS.index("Open Link in New Window"))
        popup = self.demo.wait_load(since, url=self.demo.origin + "/page?n=menu")
        self.assertNotEqual(popup["page"], self.page)
        self.x.wait_window(None, exclude=windows)
        self.assertEqual(self.demo.value(self.page, "location.pathname"), "/context-menu")
        self.assertEqual(self.dirs.handoffs(), [])

    def test_download_linked_file_saves_a_service_file_and_is_not_offered_for_another_site(self):
        downloads = self.home / "Downloads"
        height = self.demo.value(self.page, "window.innerHeight")
        self.choose("menu-service-file", LINK_ITEMS.index("Download Linked File"))
        saved = downloads / "menu-service.txt"
        wait_until(lambda: saved.is_file() and saved.stat().st_size > 0, f"{saved}")
        # The download bar below the page takes its height.
        wait_until(lambda: self.demo.value(self.page, "window.innerHeight") < height, "the download bar")

        # On another site's file the item is not there: the same key strokes reach the next
        # item (Copy Link Address), and nothing is requested from that site.
        since = self.demo.mark()
        self.choose("menu-other-file", LINK_ITEMS.index("Download Linked File"))
        self.assertEqual(self.requests_to(self.demo.other_origin, since, "/download/file"), [],
                         "the other site received the download's request")
        self.assertEqual(sorted(p.name for p in downloads.iterdir()), ["menu-service.txt"])
        self.assertEqual(self.dirs.handoffs(), [])


class ImageItems(MenuCase):
    def test_open_image_in_new_window_follows_the_new_window_rule(self):
        # Another site's image: to the default browser, nothing opens here.
        windows = set(self.x.visible_windows())
        self.choose("menu-other-image", IMAGE_ITEMS.index("Open Image in New Window"))
        wait_until(lambda: self.dirs.handoffs(), "the hand-off")
        self.assertEqual(self.dirs.handoffs(), [self.demo.other_origin + "/image.png?from=menu"])
        self.assertEqual(set(self.x.visible_windows()) - windows, set())

        # The service's: a popup of its own.
        since = self.demo.mark()
        self.choose("menu-service-image", IMAGE_ITEMS.index("Open Image in New Window"))
        self.x.wait_window(None, exclude=windows)
        self.demo.wait_for(lambda r: r.get("event") == "request" and r["url"] == self.demo.origin
                           + "/image.png?from=menu" or False, since, what="the popup's request of the image")
        self.assertEqual(len(self.dirs.handoffs()), 1)


class Popups(ClientTestCase):
    """A service popup: the application's name as title, the size the page asked for, within
    the screen and the smallest a browser gives (100 x 100)."""

    def test_a_popup_has_the_applications_name_and_the_size_the_page_asked_for(self):
        client, win, start = self.open_main()
        page = self.goto(start["page"], self.demo.origin + "/context-menu")["page"]
        cases = [
            ("width=520,height=380", (520, 380)),
            ("width=40,height=30", (100, 100)),
            ("width=5000,height=300", None),  # no wider than the screen
            ("", None),                       # nothing asked: the default size
        ]
        for n, (features, size) in enumerate(cases):
            with self.subTest(features=features):
                since = self.demo.mark()
                windows = set(self.x.visible_windows())
                url = f"/page?n=sized{n}"
                self.with_gesture(win, page, f"!!window.open('{url}', '', '{features}')")
                loaded = self.demo.wait_load(since, url=self.demo.origin + url)
                popup = self.x.wait_window(None, exclude=windows)
                self.assertEqual(self.x.window_name(popup), "Quillmark")
                self.assertTrue(has_icon(self.x.env, popup), "the popup shows the application's icon")
                inner = self.demo.value(loaded["page"], "[window.innerWidth, window.innerHeight]")
                if size:
                    self.assertEqual(tuple(inner), size)
                elif features:
                    self.assertLessEqual(inner[0], 1920)
                    self.assertEqual(inner[1], 300)
                else:
                    self.assertEqual(tuple(inner), (800, 600))
                self.demo.run(loaded["page"], "window.close(); true")
                wait_until(lambda: popup not in self.x.visible_windows(), "the popup to close")


def has_icon(env: dict, win: str) -> bool:
    out = subprocess.run(["xprop", "-id", win, "_NET_WM_ICON"], env=env, capture_output=True, text=True,
                         timeout=30).stdout
    return "not found" not in out and "=" in out


if __name__ == "__main__":
    import unittest
    unittest.main()
