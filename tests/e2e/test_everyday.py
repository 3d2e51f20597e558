"""What a desktop user reaches for every day: closing the window asks a page with unsaved work
first (its beforeunload), find in page, element fullscreen without the menu bar, the menu bar's
mnemonics and the mouse's back and forward buttons, each page first."""

import json
import time

from harness import DEFAULT_TIMEOUT, QUIET_PERIOD, SCREEN_HEIGHT, SCREEN_WIDTH, ClientTestCase

GUARD = """(function () {
  window.addEventListener('beforeunload', function (e) { e.preventDefault(); e.returnValue = ''; });
  return true;
})()"""


class EverydayTestCase(ClientTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.client, self.win, self.start = self.open_main()

    def open(self, name: str) -> dict:
        load = self.goto(self.start["page"] if not hasattr(self, "page") else self.page,
                         self.demo.origin + f"/page?n={name}")
        self.page = load["page"]
        return load

    def type_in_page(self) -> None:
        """A click and a key in the page: the user's activation, which the engine asks before it
        lets a page's beforeunload ask anything."""
        self.x.focus_page(self.win)
        self.x.key("space")

    def wait_value(self, code: str, predicate, what: str):
        value = None
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while time.monotonic() < deadline:
            value = self.demo.value(self.page, code)
            if predicate(value):
                return value
            time.sleep(0.2)
        self.fail(f"{what}: last value {value!r}")

    def assert_stays(self, what: str) -> None:
        time.sleep(QUIET_PERIOD)
        self.assertTrue(self.client.alive(), f"{what}: the client ended; stderr:\n{self.client.stderr()}")

    def assert_ends_with_0(self, timeout: float = DEFAULT_TIMEOUT) -> None:
        ended = self.client.wait_exit(timeout)
        self.assertEqual(ended.status, 0, f"stderr:\n{ended.stderr}")


class CloseTest(EverydayTestCase):
    def test_a_page_that_asks_keeps_the_window_on_stay_and_ends_on_leave(self):
        self.open("guarded")
        self.assertTrue(self.demo.value(self.page, GUARD))
        self.type_in_page()
        # the page's own window.close() is not the user's close
        self.demo.value(self.page, "window.close(); true")
        self.assert_stays("the page's window.close()")

        self.x.request_close(self.win)
        self.assert_stays("a close while the page asks")
        self.x.key("Escape")  # the engine's question: Stay on Page
        self.assertEqual(self.demo.value(self.page, "document.getElementById('page-name').textContent"),
                         "guarded", "Stay keeps the page as it was")
        self.assertTrue(self.x.is_viewable(self.win))

        self.x.request_close(self.win)  # asks again
        self.assert_stays("the second question")
        self.x.key("Return")  # Leave Page
        self.assert_ends_with_0()

    def test_a_page_that_does_not_ask_ends_at_once_by_every_way(self):
        self.open("plain")
        self.type_in_page()
        self.x.request_close(self.win)
        self.assert_ends_with_0(timeout=5)

    def test_the_exit_item_asks_the_page_too(self):
        self.open("guarded")
        self.assertTrue(self.demo.value(self.page, GUARD))
        self.type_in_page()
        self.x.key("alt+q")  # the first menu, by its mnemonic
        time.sleep(0.5)
        self.x.key("e")  # Exit
        self.assert_stays("Exit while the page asks")
        self.x.key("Return")
        self.assert_ends_with_0()

    def test_a_page_that_hangs_in_its_handler_cannot_keep_the_window(self):
        self.open("hangs")
        self.assertTrue(self.demo.value(self.page, """(function () {
          window.addEventListener('beforeunload', function (e) { e.preventDefault(); while (true) {} });
          return true;
        })()"""))
        self.type_in_page()
        self.x.request_close(self.win)
        time.sleep(0.5)
        if self.client.alive():
            self.x.request_close(self.win)  # the user insists
        self.assert_ends_with_0()


class FindTest(EverydayTestCase):
    MATCHES = """(function () {
      const r = getSelection().rangeCount ? getSelection().getRangeAt(0) : null;
      if (!r || r.collapsed) return -1;
      return [...document.querySelectorAll('.m')].findIndex(el => el.contains(r.startContainer));
    })()"""

    def fill(self, html: str) -> None:
        self.assertTrue(self.demo.value(self.page, f"""(function () {{
          document.body.insertAdjacentHTML('beforeend', {json.dumps(html)});
          return true;
        }})()"""))

    def test_ctrl_f_finds_steps_wraps_and_escape_returns_to_the_page(self):
        self.open("find")
        self.fill("<p id=found><span class=m>fox</span> and <span class=m>Fox</span>, "
                  "<span class=m>FOX</span>, <span class=m>foX</span>.</p>"
                  "<input id=field>")
        height = self.demo.value(self.page, "innerHeight")
        self.x.focus_page(self.win)
        self.x.key("ctrl+f")
        self.wait_value("innerHeight", lambda h: h < height, "the find bar takes room below the page")
        self.x.xdotool("type", "--delay", "50", "fox")
        self.wait_value(self.MATCHES, lambda i: i == 0, "the first match, whatever its case")
        for keys, index in (("Return", 1), ("F3", 2), ("Return", 3), ("Return", 0),
                            ("shift+Return", 3), ("shift+F3", 2)):
            with self.subTest(keys=keys):
                self.x.key(keys)
                self.wait_value(self.MATCHES, lambda i, index=index: i == index, f"{keys} goes to match {index}")

        self.x.key("Escape")
        self.wait_value("innerHeight", lambda h: h == height, "Escape closes the bar")
        # the keyboard is the page's again
        self.demo.value(self.page, """(function () {
          window.__typed = '';
          document.addEventListener('keydown', e => { window.__typed += e.key; });
          return true;
        })()""")
        self.x.key("k")
        self.wait_value("window.__typed", lambda t: t == "k", "a key after Escape reaches the page")

    def test_a_page_that_keeps_ctrl_f_gets_no_bar(self):
        self.open("keeps")
        self.demo.value(self.page, """(function () {
          document.addEventListener('keydown', e => { if (e.ctrlKey && e.key == 'f') e.preventDefault(); });
          return true;
        })()""")
        height = self.demo.value(self.page, "innerHeight")
        self.x.focus_page(self.win)
        self.x.key("ctrl+f")
        time.sleep(QUIET_PERIOD)
        self.assertEqual(self.demo.value(self.page, "innerHeight"), height, "the page kept Ctrl+F")

    def test_a_letter_on_a_page_of_100000_matches_keeps_the_window_responsive(self):
        self.open("many")
        self.assertTrue(self.demo.value(self.page, """(function () {
          const p = document.createElement('p');
          p.textContent = 'a '.repeat(100000);
          document.body.appendChild(p);
          return true;
        })()"""))
        height = self.demo.value(self.page, "innerHeight")
        self.x.focus_page(self.win)
        self.x.key("ctrl+f")
        self.wait_value("innerHeight", lambda h: h < height, "the find bar opens")
        self.x.key("a")
        self.x.key("Return", "Return")
        self.x.key("Escape")
        self.wait_value("innerHeight", lambda h: h == height, "the bar still answers Escape")


class FullscreenTest(EverydayTestCase):
    def test_element_fullscreen_covers_the_screen_without_the_menu_bar(self):
        self.open("video")
        inner = self.demo.value(self.page, "[innerWidth, innerHeight]")
        self.with_gesture(self.win, self.page, "document.documentElement.requestFullscreen()")
        self.wait_value("[innerWidth, innerHeight, !!document.fullscreenElement]",
                        lambda v: v == [SCREEN_WIDTH, SCREEN_HEIGHT, True],
                        "the page covers the whole screen, no menu bar above it")
        x, y, w, h = self.x.geometry(self.win)
        self.assertEqual((x, y, w, h), (0, 0, SCREEN_WIDTH, SCREEN_HEIGHT))

        self.x.key("Escape")
        self.wait_value("[innerWidth, innerHeight, !!document.fullscreenElement]",
                        lambda v: v == inner + [False], "Escape brings the window and its menu bar back")

        self.with_gesture(self.win, self.page, "document.documentElement.requestFullscreen()")
        self.wait_value("!!document.fullscreenElement", lambda v: v, "fullscreen again")
        self.demo.value(self.page, "document.exitFullscreen().then(() => true)")
        self.wait_value("[innerWidth, innerHeight]", lambda v: v == inner, "the page's own exit")


class HabitsTest(EverydayTestCase):
    def test_alt_and_a_menu_title_opens_that_menu_page_first(self):
        a = self.open("a")
        self.open("b")
        self.x.focus_page(self.win)
        since = self.demo.mark()
        self.x.key("alt+g")  # Go
        time.sleep(0.5)
        self.x.key("Return")  # its first item, Back
        back = self.demo.wait_load(since, url=a["url"], events=("load", "pageshow"))
        self.page = back["page"]

        # a page that keeps Alt+G keeps it
        self.demo.value(self.page, """(function () {
          document.addEventListener('keydown', e => { if (e.altKey && e.key == 'g') e.preventDefault(); });
          return true;
        })()""")
        self.x.focus_page(self.win)
        since = self.demo.mark()
        self.x.key("alt+g")
        time.sleep(0.5)
        self.x.key("Return")
        time.sleep(QUIET_PERIOD)
        moves = [r for r in self.demo.collect(since, 0.2) if r["event"] in ("load", "pageshow")]
        self.assertEqual(moves, [], "the page kept Alt+G, yet the menu opened")

    def click(self, button: str) -> int:
        _, _, w, h = self.x.geometry(self.win)
        since = self.demo.mark()
        self.x.xdotool("mousemove", "--window", self.win, str(w - 40), str(h - 30))
        self.x.xdotool("click", button)
        return since

    def test_the_back_and_forward_buttons_page_first(self):
        a = self.open("a")
        b = self.open("b")
        since = self.click("8")
        self.page = self.demo.wait_load(since, url=a["url"], events=("load", "pageshow"))["page"]
        since = self.click("9")
        self.page = self.demo.wait_load(since, url=b["url"], events=("load", "pageshow"))["page"]

        # WebKitGTK hands the page the back button's events with MouseEvent.button 0: a page
        # keeps the button by cancelling its mouseup
        self.demo.value(self.page, """(function () {
          window.addEventListener('mouseup', e => e.preventDefault());
          return true;
        })()""")
        since = self.click("8")
        time.sleep(QUIET_PERIOD)
        moves = [r for r in self.demo.collect(since, 0.2) if r["event"] in ("load", "pageshow")]
        self.assertEqual(moves, [], "the page cancelled the back button's mouseup")


if __name__ == "__main__":
    import unittest
    unittest.main()
