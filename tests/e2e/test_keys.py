"""Keys reach the page first: the menu's accelerators take only what the engine says the page
left unhandled, however slow the page is; a page the engine says is stuck does not swallow the
ways out; shortcuts match by key position under a layout without Latin letters."""

import json
import subprocess
import time

from harness import DEFAULT_TIMEOUT, QUIET_PERIOD, ClientTestCase


class PageFirstKeysTest(ClientTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.client, self.win, self.start = self.open_main()

    def open(self, path: str) -> dict:
        load = self.goto(self.start["page"], self.demo.origin + path)
        self.x.focus_page(self.win)
        return load

    def press(self, *keys: str) -> int:
        since = self.demo.mark()
        self.x.xdotool("windowfocus", self.win, check=False)
        self.x.key(*keys)
        return since

    def moves(self, since: int) -> list[dict]:
        """Documents that loaded or were shown from `since` on, watched for the quiet period."""
        return [r for r in self.demo.collect(since, QUIET_PERIOD)
                if r["event"] in ("load", "pageshow")]

    def wait_value(self, page: str, code: str, expected, what: str):
        value = None
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while value != expected and time.monotonic() < deadline:
            value = self.demo.value(page, code)
            if value != expected:
                time.sleep(0.2)
        self.assertEqual(value, expected, what)

    def test_a_page_that_keeps_its_keys_gets_them_and_the_client_does_nothing(self):
        page = self.open("/keys")["page"]
        since = self.demo.mark()
        cases = (("ctrl+r", "r", False), ("ctrl+bracketleft", "[", False), ("ctrl+z", "z", False),
                 ("ctrl+h", "h", False), ("ctrl+shift+h", "h", True))
        for keys, key, shift in cases:
            with self.subTest(keys):
                self.press(keys)
                seen = self.demo.wait_for(
                    lambda r, key=key, shift=shift: r.get("event") == "key" and r.get("page") == page
                    and r["data"]["key"].lower() == key and r["data"]["shift"] == shift,
                    since, what=f"the page's report of {keys}")
                self.assertTrue(seen["data"]["kept"])
        self.assertEqual(self.moves(since), [], "a key the page kept reloaded or navigated")
        self.assertTrue(self.x.is_viewable(self.win), "a key the page kept hid the window")
        self.assertEqual(self.demo.value(page, "location.pathname"), "/keys")

    def key_seen(self, page: str, since: int, key: str) -> dict:
        return self.demo.wait_for(
            lambda r: r.get("event") == "key" and r.get("page") == page and r["data"]["key"].lower() == key,
            since, what=f"the page's report of Ctrl+{key}")

    def test_a_slow_page_that_cancels_keeps_its_keys(self):
        # Every keydown with Ctrl keeps the page busy for 400 ms before it cancels the key.
        page = self.open("/keys?busy=400")["page"]
        since = self.demo.mark()
        for keys, key in (("ctrl+r", "r"), ("ctrl+h", "h"), ("ctrl+bracketleft", "[")):
            with self.subTest(keys):
                self.press(keys)
                self.assertTrue(self.key_seen(page, since, key)["data"]["kept"])
        self.assertEqual(self.moves(since), [], "a key the slow page cancelled reloaded or navigated")
        self.assertTrue(self.x.is_viewable(self.win), "a key the slow page cancelled hid the window")
        # The same document in the same web process answers.
        self.assertEqual(self.demo.value(page, "location.pathname"), "/keys")

    def test_a_slow_page_pastes_once(self):
        page = self.open("/keys?busy=400")["page"]
        field = "document.getElementById('field')"
        self.assertTrue(self.demo.value(page, f"""(function () {{ var f = {field};
            f.value = 'ab'; f.focus(); f.select(); return document.activeElement === f; }})()"""))
        since = self.press("ctrl+c")
        self.key_seen(page, since, "c")
        self.assertTrue(self.demo.value(page, f"(function () {{ {field}.setSelectionRange(2, 2); return true; }})()"))
        since = self.press("ctrl+v")
        self.key_seen(page, since, "v")
        self.wait_value(page, f"{field}.value", "abab", "Ctrl+V pastes the copied text")
        time.sleep(QUIET_PERIOD)
        self.assertEqual(self.demo.value(page, f"{field}.value"), "abab", "Ctrl+V pasted twice")

    def setxkbmap(self, *args: str) -> None:
        # The X server compiles the layout with xkbcomp; on a loaded machine that has failed
        # once in a while ("Error loading new keyboard description"), so it gets three tries.
        for _ in range(3):
            done = subprocess.run(["setxkbmap", *args], env=self.x.env, timeout=30)
            if done.returncode == 0:
                return
            time.sleep(1.0)
        done.check_returncode()

    def test_shortcuts_match_by_key_position_under_a_cyrillic_layout(self):
        # The Russian layout first, the US layout as the second group: the R key types "к".
        self.setxkbmap("-layout", "ru,us")
        self.addCleanup(self.setxkbmap, "-layout", "us")
        # (layout's keys, the page's KeyboardEvent.key and .code)
        cases = (("ctrl+Cyrillic_ka", "\u043a", "KeyR"), ("ctrl+Cyrillic_ha", "\u0445", "BracketLeft"),
                 ("ctrl+Cyrillic_ya", "\u044f", "KeyZ"))
        page = self.open("/keys")["page"]
        since = self.demo.mark()
        for keys, key, code in cases:
            with self.subTest(keys):
                self.press(keys)
                seen = self.key_seen(page, since, key)
                self.assertEqual(seen["data"]["code"], code)
                self.assertTrue(seen["data"]["kept"])
        self.assertEqual(self.moves(since), [], "a key the page kept reloaded or navigated")
        # A page that keeps nothing: Ctrl+R at the R key reloads it.
        plain = self.goto(page, self.demo.origin + "/page?n=layout")["page"]
        self.x.focus_page(self.win)
        since = self.press("ctrl+Cyrillic_ka")
        reloaded = self.demo.wait_load(since, url=self.demo.origin + "/page?n=layout")
        self.assertNotEqual(reloaded["page"], plain)

    def test_a_page_stuck_in_a_loop_still_reloads(self):
        page = self.open("/page?n=busy")["page"]
        url = self.demo.origin + "/page?n=busy"
        since = self.demo.mark()
        # The page says it is about to loop with a synchronous request, then never returns.
        body = json.dumps({"page": page, "kind": "page", "event": "busy", "data": None, "url": url, "top": True})
        self.demo.run(page, f"""setTimeout(function () {{
            var x = new XMLHttpRequest(); x.open('POST', '/report', false); x.send({json.dumps(body)});
            for (;;) {{}}
          }}, 300); true""")
        self.demo.wait_for(lambda r: r.get("event") == "busy" and r.get("page") == page, since,
                           what="the page's word that it loops")
        since = self.press("ctrl+r")
        reloaded = self.demo.wait_load(since, url=url)
        self.assertNotEqual(reloaded["page"], page)
        self.assertIs(reloaded["data"]["markerNow"], True)
        self.assertTrue(self.client.alive())

    def test_an_editor_keeps_its_own_undo_and_indent(self):
        page = self.open("/editor")["page"]
        self.assertTrue(self.demo.value(page, """(function () { var e = document.getElementById('editor');
            e.focus(); return document.activeElement === e; })()"""))
        self.x.xdotool("type", "--delay", "60", "ab cd")
        self.wait_value(page, "document.getElementById('editor').value", "ab cd", "typed text")
        since = self.demo.mark()

        def editor_after(keys: str) -> str:
            mark = self.press(keys)
            return self.demo.wait_for(lambda r: r.get("event") == "editor" and r.get("page") == page,
                                      mark, what=f"the editor's answer to {keys}")["data"]["value"]

        self.assertEqual(editor_after("ctrl+z"), "ab c", "Ctrl+Z must undo the editor's last step only")
        self.assertEqual(editor_after("ctrl+bracketright"), "  ab c", "Ctrl+] must indent the line")
        self.assertEqual(editor_after("ctrl+bracketleft"), "ab c", "Ctrl+[ must outdent the line")
        self.assertEqual(editor_after("ctrl+z"), "  ab c", "Ctrl+Z must undo the outdent")
        self.assertEqual(self.moves(since), [], "an editor key reloaded or navigated")
        self.assertEqual(self.demo.value(page, "document.getElementById('editor').value"), "  ab c")

    def test_edit_items_act_on_a_text_field_of_a_page_that_handles_nothing(self):
        page = self.start["page"]
        self.x.focus_page(self.win)
        self.assertTrue(self.demo.value(page, """(function () { var e = document.getElementById('display-name');
            e.value = ''; e.focus(); return document.activeElement === e; })()"""))
        field = "document.getElementById('display-name').value"
        self.x.xdotool("type", "--delay", "60", "north")
        self.wait_value(page, field, "north", "typed text")
        self.press("ctrl+z")
        self.wait_value(page, field, "", "Ctrl+Z undoes the typing")
        self.press("ctrl+y")
        self.wait_value(page, field, "north", "Ctrl+Y redoes it")
        self.press("ctrl+a")
        self.x.xdotool("type", "--delay", "60", "x")
        self.wait_value(page, field, "x", "Ctrl+A selected the field's text, which typing replaced")


if __name__ == "__main__":
    import unittest
    unittest.main()
