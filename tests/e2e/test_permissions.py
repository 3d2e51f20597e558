"""Permission prompts: the service's pages may ask for the location, the clipboard, the camera,
the microphone and the screen. The window's bar (the notifications' one) asks with Allow and
Block, one question at a time; the choice is kept per kind in the profile; another site is
refused without a question; what the machine lacks gives the page the engine's error, never a
wait without end. (This machine has no location service, camera, microphone or desktop portal:
an Allow gives the page the engine's error for the missing device.)"""

from __future__ import annotations

import json
import subprocess
import time
from pathlib import Path

from harness import APP_ID, DEFAULT_TIMEOUT, QUIET_PERIOD, ClientTestCase, wait_until

GEOLOCATION_DENIED = "error 1"  # GeolocationPositionError.PERMISSION_DENIED


class PermissionCase(ClientTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.start_client_on("/permissions")

    def start_client_on(self, path: str) -> None:
        self.client, self.win, start = self.open_main()
        self.page = self.goto(start["page"], self.demo.origin + path)["page"]
        self.x.focus_page(self.win)
        self.height = self.demo.value(self.page, "window.innerHeight")

    def restart(self) -> None:
        self.client.stop()
        self.start_client_on("/permissions")

    def ask(self, page: str, call: str) -> int:
        since = self.demo.mark()
        self.assertTrue(self.demo.value(page, f"permDemo.{call}"))
        return since

    def answer(self, page: str, kind: str, since: int, timeout: float = DEFAULT_TIMEOUT) -> str:
        return self.demo.wait_for(lambda r: r.get("event") == "permission-answer" and r.get("page") == page
                                  and r["data"]["kind"] == kind, since, timeout,
                                  what=f"the page's answer for {kind}")["data"]["answer"]

    def unanswered(self, since: int, kind: str) -> None:
        early = [r for r in self.demo.collect(since, QUIET_PERIOD)
                 if r.get("event") == "permission-answer" and r["data"]["kind"] == kind]
        self.assertEqual(early, [], f"the page got an answer for {kind} before the user chose")

    def bar_shown(self) -> None:
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while self.demo.value(self.page, "window.innerHeight") >= self.height:
            self.assertLess(time.monotonic(), deadline, "the bar over the page did not show")
            time.sleep(0.2)

    def bar_gone(self) -> None:
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while self.demo.value(self.page, "window.innerHeight") != self.height:
            self.assertLess(time.monotonic(), deadline, "the bar over the page did not go")
            time.sleep(0.2)

    def press(self, keys: str) -> None:
        self.x.xdotool("windowfocus", self.win, check=False)
        self.x.key(keys)

    def choices_file(self) -> dict:
        return json.loads((self.dirs.data / APP_ID / "permissions.json").read_text())


class Prompts(PermissionCase):
    def test_block_answers_the_page_and_stays_after_a_restart(self):
        since = self.ask(self.page, "geolocation()")
        self.bar_shown()
        self.unanswered(since, "geolocation")
        self.press("alt+b")  # the bar's Block
        self.assertEqual(self.answer(self.page, "geolocation", since), GEOLOCATION_DENIED)
        self.bar_gone()
        self.assertEqual(self.choices_file()["geolocation"], {"allowed": [], "blocked": [self.demo.origin]})

        self.restart()
        since = self.ask(self.page, "geolocation()")
        self.assertEqual(self.answer(self.page, "geolocation", since), GEOLOCATION_DENIED)
        self.assertEqual(self.demo.value(self.page, "window.innerHeight"), self.height, "asked again once blocked")

    def test_allow_lets_the_engine_answer_and_is_not_asked_again(self):
        since = self.ask(self.page, "geolocation()")
        self.bar_shown()
        self.press("alt+a")  # the bar's Allow
        # No location service here: the engine's own error for it, not a refusal and no wait.
        allowed = self.answer(self.page, "geolocation", since)
        self.assertIn(allowed, ("position", "error 2"))
        self.bar_gone()
        self.assertEqual(self.choices_file()["geolocation"], {"allowed": [self.demo.origin], "blocked": []})

        self.restart()
        since = self.ask(self.page, "geolocation()")
        self.assertEqual(self.answer(self.page, "geolocation", since), allowed)
        self.assertEqual(self.demo.value(self.page, "window.innerHeight"), self.height, "asked again once allowed")

    def test_one_question_at_a_time_in_the_order_asked(self):
        first = self.ask(self.page, "geolocation()")
        self.assertTrue(self.demo.value(self.page, "permDemo.geolocation()"))  # asked again meanwhile
        second = self.ask(self.page, "notifications()")
        self.bar_shown()
        self.press("alt+a")
        self.assertIn(self.answer(self.page, "geolocation", first), ("position", "error 2"))
        # The question asked twice was answered once; the next question shows in its place.
        self.unanswered(second, "notifications")
        self.assertLess(self.demo.value(self.page, "window.innerHeight"), self.height, "the next question")
        self.press("alt+b")
        self.assertEqual(self.answer(self.page, "notifications", second), "denied")
        self.bar_gone()
        self.assertEqual(self.choices_file()["geolocation"], {"allowed": [self.demo.origin], "blocked": []})
        notifications = json.loads((self.dirs.data / APP_ID / "notifications.json").read_text())
        self.assertEqual(notifications, {"allowed": [], "blocked": [self.demo.origin]})

    def test_a_new_page_refuses_the_question_of_the_page_before_unremembered(self):
        since = self.ask(self.page, "geolocation()")
        self.bar_shown()
        self.page = self.goto(self.page, self.demo.origin + "/permissions?n=next")["page"]
        self.bar_gone()
        since = self.ask(self.page, "geolocation()")
        self.bar_shown()  # asked again: nothing was remembered
        self.press("alt+b")
        self.assertEqual(self.answer(self.page, "geolocation", since), GEOLOCATION_DENIED)


class ClipboardQuestion(PermissionCase):
    """A page reading the clipboard stands still until the answer (the engine's page process
    waits for it), so a key sent to the page never comes back: the bar's Allow and Block must
    still answer from the keyboard, and the keys go to the page again afterwards."""

    WORDS = "copied words"

    def setUp(self) -> None:
        super().setUp()
        # Another program on the display holds text on the clipboard.
        helper = Path(__file__).with_name("clipboard_and_drag.py")
        proc = subprocess.Popen(["/usr/bin/python3", str(helper), "text", self.WORDS], env=self.x.env,
                                stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (proc.terminate(), proc.wait()))
        self.assertEqual(proc.stdout.readline().strip(), "ready", "the clipboard helper needs python3-gi")

    def top_of_window(self) -> bytes:
        """The pixels of the window's top, where the bar shows under the menu bar."""
        _, _, w, _ = self.x.geometry(self.win)
        return subprocess.run(["import", "-window", self.win, "-crop", f"{w}x100+0+0", "-depth", "8", "rgb:-"],
                              env=self.x.env, capture_output=True, timeout=30, check=True).stdout

    def test_alt_a_and_alt_b_answer_a_page_waiting_to_read_the_clipboard(self):
        for keys, answer, kept in (("alt+a", f"text {self.WORDS}", "allowed"),
                                   ("alt+b", "error NotAllowedError", "blocked")):
            with self.subTest(keys=keys):
                (self.dirs.data / APP_ID / "permissions.json").unlink(missing_ok=True)
                since = self.demo.mark()
                before = self.top_of_window()
                # In a key press: the engine reads the clipboard for a page only in a gesture.
                self.with_gesture(self.win, self.page, "permDemo.clipboard()")
                # The page answers nothing now: the bar is seen on the screen.
                wait_until(lambda: self.top_of_window() != before, "the bar over the page")
                self.unanswered(since, "clipboard")
                self.press(keys)
                self.assertEqual(self.answer(self.page, "clipboard", since), answer)
                self.bar_gone()
                self.assertEqual(self.choices_file()["clipboard-read"][kept], [self.demo.origin])
                # The keyboard is the page's again.
                self.assertTrue(self.demo.value(self.page, """(function () {
                    document.addEventListener('keydown', function once(e) {
                      document.removeEventListener('keydown', once, true);
                      window.__demo.report('key', {key: e.key});
                    }, true);
                    return true;
                  })()"""))
                since = self.demo.mark()
                self.press("x")
                self.demo.wait_for(lambda r: r.get("event") == "key" and r.get("page") == self.page
                                   and r["data"]["key"] == "x", since, what="the next key in the page")


class MissingDevices(PermissionCase):
    def test_a_device_the_machine_lacks_gives_the_engines_error(self):
        # No camera or microphone: the engine answers at once with its error; nothing to ask.
        for kind, constraints in (("camera", "{video: true}"), ("microphone", "{audio: true}")):
            with self.subTest(kind=kind):
                since = self.ask(self.page, f"media('{kind}', {constraints})")
                answer = self.answer(self.page, kind, since)
                self.assertTrue(answer.startswith("error ") or answer == "no media devices", answer)
        self.assertEqual(self.demo.value(self.page, "window.innerHeight"), self.height)

    def test_screen_capture_without_a_desktop_portal_gets_the_engines_error(self):
        # Without the user's gesture the engine refuses by itself; with it, and no desktop
        # portal to capture the screen through, the engine answers with its error before any
        # question: either way an answer, and no bar.
        since = self.ask(self.page, "media('screen', {video: true})")
        self.assertTrue(self.answer(self.page, "screen", since).startswith("error "))
        since = self.demo.mark()
        self.with_gesture(self.win, self.page, "permDemo.media('screen', {video: true})")
        answer = self.answer(self.page, "screen", since)
        self.assertTrue(answer.startswith("error "), answer)
        self.assertEqual(self.demo.value(self.page, "window.innerHeight"), self.height)


class OtherSites(PermissionCase):
    def setUp(self) -> None:
        ClientTestCase.setUp(self)
        since = self.demo.mark()
        self.start_client_on("/permissions?frame=1")
        self.frame = self.demo.wait_load(since, url=self.demo.other_origin + "/permissions", top=False)["page"]

    def test_another_sites_frame_is_refused_without_a_question(self):
        since = self.ask(self.frame, "geolocation()")
        self.assertEqual(self.answer(self.frame, "geolocation", since), GEOLOCATION_DENIED)
        self.assertEqual(self.demo.value(self.page, "window.innerHeight"), self.height, "no question for another site")
        # The service allows; the other site's frame stays refused.
        since = self.ask(self.page, "geolocation()")
        self.bar_shown()
        self.press("alt+a")
        self.answer(self.page, "geolocation", since)
        since = self.ask(self.frame, "geolocation()")
        self.assertEqual(self.answer(self.frame, "geolocation", since), GEOLOCATION_DENIED)


if __name__ == "__main__":
    import unittest
    unittest.main()
