"""What a browser gives every user, the client gives too: page zoom by keys and wheel (page
first), spell checking with suggestions in editable fields, desktop notifications from the
service once the user allows them, and uploads through the file chooser."""

import ctypes
import ctypes.util
import json
import os
import shutil
import subprocess
import time
from pathlib import Path

from harness import APP_ID, DEFAULT_TIMEOUT, QUIET_PERIOD, ClientTestCase

# The system's Python, which has the GObject bindings the notification recorder needs.
SYSTEM_PYTHON = "/usr/bin/python3"
RECORDER = Path(__file__).with_name("notification_recorder.py")
START_WIDTH = 1360  # the page area's width at 100 %


class PageTestCase(ClientTestCase):
    def open(self, path: str) -> dict:
        load = self.goto(self.start["page"], self.demo.origin + path)
        self.x.focus_page(self.win)
        return load

    def press(self, *keys: str) -> None:
        self.x.xdotool("windowfocus", self.win, check=False)
        self.x.key(*keys)

    def wait_value(self, page: str, code: str, predicate, what: str):
        value = None
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while time.monotonic() < deadline:
            value = self.demo.value(page, code)
            if predicate(value):
                return value
            time.sleep(0.2)
        self.fail(f"{what}: last value {value!r}")

    def page_origin_in_window(self, page: str) -> tuple[int, int]:
        """Where the page's (0, 0) is in the window: the page area fills the window's bottom."""
        _, _, w, h = self.x.geometry(self.win)
        inner = self.demo.value(page, "[window.innerWidth, window.innerHeight]")
        return w - inner[0], h - inner[1]


def width_at(level: float) -> int:
    return round(START_WIDTH / level)


class ZoomTest(PageTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.client, self.win, self.start = self.open_main()

    def assert_width(self, page: str, level: float, what: str) -> None:
        expected = width_at(level)
        self.wait_value(page, "window.innerWidth", lambda v: abs(v - expected) <= 1,
                        f"{what}: the page should be about {expected} CSS pixels wide at {level:.0%}")

    def wheel(self, button: str) -> None:
        """One notch of the wheel over the page with Ctrl held: 4 is up (towards the user)."""
        _, _, w, h = self.x.geometry(self.win)
        self.x.xdotool("mousemove", "--window", self.win, str(w // 2), str(h // 2))
        self.x.xdotool("keydown", "ctrl")
        try:
            self.x.xdotool("click", button)
        finally:
            self.x.xdotool("keyup", "ctrl")

    def test_keys_and_the_wheel_step_the_zoom_and_a_reload_keeps_it(self):
        page = self.open("/zoom")["page"]
        self.assertEqual(self.demo.value(page, "window.innerWidth"), START_WIDTH)
        steps = (("ctrl+equal", 1.10), ("ctrl+plus", 1.25), ("ctrl+equal", 1.50), ("ctrl+minus", 1.25),
                 ("ctrl+minus", 1.10), ("ctrl+minus", 1.00), ("ctrl+minus", 0.90), ("ctrl+0", 1.00),
                 ("ctrl+KP_Add", 1.10), ("ctrl+KP_Subtract", 1.00))
        for keys, level in steps:
            with self.subTest(keys=keys, level=level):
                self.press(keys)
                self.assert_width(page, level, keys)
        self.wheel("4")
        self.assert_width(page, 1.10, "Ctrl+wheel up")
        self.wheel("4")
        self.assert_width(page, 1.25, "Ctrl+wheel up again")
        self.wheel("5")
        self.assert_width(page, 1.10, "Ctrl+wheel down")

        since = self.demo.mark()
        self.press("ctrl+r")
        reloaded = self.demo.wait_load(since, url=self.demo.origin + "/zoom")
        self.assertNotEqual(reloaded["page"], page)
        self.assertAlmostEqual(reloaded["data"]["innerWidth"], width_at(1.10), delta=1,
                               msg="the reloaded page keeps the window's zoom")
        since = self.demo.mark()
        self.goto(reloaded["page"], self.demo.origin + "/page?n=next")
        self.assertAlmostEqual(self.demo.value(self.demo.wait_load(since)["page"], "window.innerWidth"),
                               width_at(1.10), delta=1, msg="the next page keeps the window's zoom")

    def test_a_page_that_cancels_the_keys_and_the_wheel_keeps_them(self):
        page = self.open("/zoom?keep=1")["page"]
        since = self.demo.mark()
        for keys, key in (("ctrl+equal", "="), ("ctrl+plus", "+"), ("ctrl+minus", "-"), ("ctrl+0", "0")):
            with self.subTest(keys=keys):
                self.press(keys)
                seen = self.demo.wait_for(lambda r, key=key: r.get("event") == "zoom-key" and r.get("page") == page
                                          and r["data"]["key"] == key, since, what=f"the page's report of {keys}")
                self.assertTrue(seen["data"]["kept"])
        self.wheel("4")
        self.demo.wait_for(lambda r: r.get("event") == "zoom-wheel" and r.get("page") == page, since,
                           what="the page's report of Ctrl+wheel")
        time.sleep(QUIET_PERIOD)
        self.assertEqual(self.demo.value(page, "window.innerWidth"), START_WIDTH,
                         "a page that cancels the zoom keys and wheel keeps its zoom")


class ScrollbarTest(PageTestCase):
    """Painted without compositing (this display's GL is a software rasteriser), pages get
    classic scrollbars, which take their width beside the page, not overlay ones drawn over it
    that fade in and out; unless the user chose overlay scrolling, or compositing is forced."""

    def test_classic_scrollbars_without_compositing_unless_chosen_otherwise(self):
        cases = [
            ({}, True),
            ({"GTK_OVERLAY_SCROLLING": "1"}, False),
            ({"WEBKIT_FORCE_COMPOSITING_MODE": "1"}, False),
        ]
        for env, classic in cases:
            with self.subTest(env=env):
                self.client, self.win, self.start = self.open_main(extra_env=env)
                try:
                    page = self.goto(self.start["page"], self.demo.origin + "/bench/long")["page"]
                    # A classic scrollbar takes its width from the page's layout width.
                    gutter = self.demo.value(page, "window.innerWidth - document.documentElement.clientWidth")
                    if classic:
                        self.assertGreater(gutter, 0, "a classic scrollbar beside the page")
                    else:
                        self.assertEqual(gutter, 0, "an overlay scrollbar over the page")
                finally:
                    self.client.stop()


class SpellingTest(PageTestCase):
    def test_a_misspelt_word_gets_the_engines_suggestion_in_the_context_menu(self):
        # The user's language when the system has its dictionary; American English for a
        # language without one here (the order of the languages tried is unit-tested).
        for locale in ("en_US.UTF-8", "de_DE.UTF-8"):
            with self.subTest(locale=locale):
                self.client, self.win, self.start = self.open_main(extra_env={"LANGUAGE": "", "LC_ALL": locale})
                try:
                    self.check_suggestion()
                finally:
                    self.client.stop()

    def check_suggestion(self) -> None:
        page = self.open("/spelling")["page"]
        note = "document.getElementById('note')"
        self.assertTrue(self.demo.value(page, f"{note}.focus(); document.activeElement === {note}"))
        self.x.xdotool("type", "--delay", "60", "recieve ")
        self.wait_value(page, f"{note}.value", lambda v: v == "recieve ", "typed text")
        # Select the word and open the context menu on it.
        rect = self.demo.value(page, f"{note}.setSelectionRange(0, 7); (function () {{"
                                     f" var r = {note}.getBoundingClientRect(); return [r.left, r.top]; }})()")
        dx, dy = self.page_origin_in_window(page)
        self.x.xdotool("mousemove", "--window", self.win, str(dx + int(rect[0]) + 14), str(dy + int(rect[1]) + 10))
        before = set(self.x.visible_windows())
        self.x.xdotool("click", "3")
        self.x.wait_window(None, exclude=before)  # the context menu
        # The first entries of the menu are the engine's guesses: take the first.
        self.x.xdotool("key", "Down", "Return")
        value = self.wait_value(page, f"{note}.value", lambda v: v != "recieve ", "the field after the suggestion")
        self.assertEqual(value, "receive ")


class SessionBus:
    """A session bus of the test's own with a recording notification service on it, which
    renders markup in the body (lists "body-markup" among its capabilities) or not."""

    def __init__(self, workdir: Path, body_markup: bool = False) -> None:
        if not shutil.which("dbus-daemon"):
            raise AssertionError("dbus-daemon is missing (Debian package dbus)")
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                       stdout=subprocess.PIPE, text=True)
        self.address = self.daemon.stdout.readline().strip()
        if not self.address:
            raise AssertionError("dbus-daemon gave no address")
        self.env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.log = workdir / "notifications.jsonl"
        self.recorder = subprocess.Popen([SYSTEM_PYTHON, str(RECORDER), str(self.log)]
                                         + (["--body-markup"] if body_markup else []), env=self.env,
                                         stdout=subprocess.PIPE, text=True)
        line = self.recorder.stdout.readline().strip()
        if line != "ready":
            self.stop()
            raise AssertionError(f"the notification recorder did not start ({line!r}): "
                                 f"{SYSTEM_PYTHON} needs python3-gi")

    def notifications(self) -> list[dict]:
        try:
            return [json.loads(line) for line in self.log.read_text().splitlines()]
        except FileNotFoundError:
            return []

    def capability_queries(self) -> int:
        """How many times the service was asked its capabilities."""
        try:
            return len(Path(str(self.log) + ".capabilities").read_text().splitlines())
        except FileNotFoundError:
            return 0

    def wait_notification(self, summary: str) -> dict:
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while time.monotonic() < deadline:
            for n in self.notifications():
                if n["summary"] == summary:
                    return n
            time.sleep(0.1)
        raise AssertionError(f"no notification {summary!r} reached the desktop; got {self.notifications()}")

    def click(self, notification_id: int) -> None:
        subprocess.run(["gdbus", "call", "--session", "-d", "org.freedesktop.Notifications",
                        "-o", "/org/freedesktop/Notifications", "-m", "org.quillmark.test.Recorder.Click",
                        "--", str(notification_id)], env=self.env, check=True, capture_output=True, timeout=30)

    def stop(self) -> None:
        for proc in (self.recorder, self.daemon):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
            if proc.stdout:
                proc.stdout.close()


def stacking(x) -> list[str]:
    """The top-level windows from the top of the stack down (decimal ids)."""
    out = subprocess.run(["xwininfo", "-root", "-children"], env=x.env, capture_output=True, text=True,
                         timeout=30, check=True).stdout
    return [str(int(line.split()[0], 16)) for line in out.splitlines() if line.strip().startswith("0x")]


class CoveringWindow:
    """A window of another program over the whole screen, as long as the block lasts."""

    def __init__(self, display: str) -> None:
        self._lib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        lib = self._lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XCreateSimpleWindow.restype = ctypes.c_ulong
        lib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                            ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                            ctypes.c_ulong]
        lib.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._dpy = lib.XOpenDisplay(display.encode())
        if not self._dpy:
            raise AssertionError(f"cannot open display {display}")
        window = lib.XCreateSimpleWindow(self._dpy, lib.XDefaultRootWindow(self._dpy), 0, 0, 1920, 1080, 0, 0, 0)
        lib.XMapRaised(self._dpy, window)
        lib.XSync(self._dpy, 0)
        self.id = str(window)

    def __enter__(self) -> "CoveringWindow":
        return self

    def __exit__(self, *_) -> None:
        self._lib.XCloseDisplay(self._dpy)


# A page's notification as a hostile page writes it: a link and an image in the body.
HOSTILE_BODY = ('Payment failed. <a href="https://evil.example/phish">Verify\u2026</a>'
                '<img src="file:///etc/hostname"/> <b>Bank</b> & co')
ESCAPED_BODY = ('Payment failed. &lt;a href="https://evil.example/phish"&gt;Verify\u2026&lt;/a&gt;'
                '&lt;img src="file:///etc/hostname"/&gt; &lt;b&gt;Bank&lt;/b&gt; &amp; co')


class NotificationTest(PageTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.bus = SessionBus(self.workdir)
        self.addCleanup(lambda: self.bus.stop())
        self.client, self.win, self.start = self.start_main()

    def start_main(self):
        return self.open_main(extra_env={"DBUS_SESSION_BUS_ADDRESS": self.bus.address})

    def restart(self) -> None:
        self.client.stop()
        self.client, self.win, self.start = self.start_main()

    def ask(self, page: str) -> int:
        """Has the page ask for the permission; its answer arrives as a "permission" report."""
        since = self.demo.mark()
        self.demo.value(page, "notifyDemo.ask().then(function (p) {"
                              " window.__demo.report('permission', p); }); true")
        return since

    def answer(self, page: str, since: int) -> str:
        return self.demo.wait_for(lambda r: r.get("event") == "permission" and r.get("page") == page, since,
                                  what="the page's answer to its request")["data"]

    def wait_prompt(self, page: str, height: int) -> None:
        """The bar over the page shows: the page area gets lower."""
        self.wait_value(page, "window.innerHeight", lambda v: v < height, "the prompt over the page")

    def allow(self, page: str) -> None:
        """Has the page ask and the user allow in the prompt."""
        height = self.demo.value(page, "window.innerHeight")
        since = self.ask(page)
        self.wait_prompt(page, height)
        self.press("alt+a")
        self.assertEqual(self.answer(page, since), "granted")

    def show(self, page: str, title: str, body: str) -> None:
        self.demo.value(page, f"new Notification({json.dumps(title)}, {{body: {json.dumps(body)}}}) && true")

    def frame_page(self, since: int) -> str:
        return self.demo.wait_load(since, url=self.demo.other_origin + "/notify", top=False)["page"]

    def test_the_service_asks_once_its_notifications_reach_the_desktop_and_the_choice_stays(self):
        page = self.open("/notify")["page"]
        self.assertEqual(self.demo.value(page, "notifyDemo.permission()"), "default")
        height = self.demo.value(page, "window.innerHeight")
        since = self.ask(page)
        self.wait_prompt(page, height)
        early = [r for r in self.demo.collect(since, QUIET_PERIOD) if r.get("event") == "permission"]
        self.assertEqual(early, [], "the page was answered before the user chose")
        self.press("alt+a")  # the prompt's Allow
        self.assertEqual(self.answer(page, since), "granted")
        self.wait_value(page, "window.innerHeight", lambda v: v == height, "the prompt goes away")

        since = self.demo.mark()
        self.demo.value(page, "notifyDemo.show('Invoice paid')")
        shown = self.bus.wait_notification("Invoice paid")
        self.assertEqual(shown["app_name"], "Quillmark")
        self.assertEqual(shown["app_icon"], APP_ID)
        self.assertEqual(shown["hints"].get("desktop-entry"), APP_ID)
        self.assertEqual(shown["body"], "Sent by " + self.demo.origin)
        self.assertIn("default", shown["actions"])
        # A click on it brings the window forward (above another program's window that covers
        # it) and tells the page.
        with CoveringWindow(self.x.display) as cover:
            self.assertLess(stacking(self.x).index(cover.id), stacking(self.x).index(self.win))
            self.bus.click(shown["id"])
            self.demo.wait_for(lambda r: r.get("event") == "notification-click" and r.get("page") == page,
                               since, what="the page's word that its notification was clicked")
            deadline = time.monotonic() + DEFAULT_TIMEOUT
            while stacking(self.x).index(cover.id) < stacking(self.x).index(self.win):
                self.assertLess(time.monotonic(), deadline, "the window did not come forward")
                time.sleep(0.1)

        self.restart()
        page = self.open("/notify")["page"]
        self.assertEqual(self.demo.value(page, "notifyDemo.permission()"), "granted",
                         "the choice survives a restart")
        self.assertEqual(self.answer(page, self.ask(page)), "granted")
        self.demo.value(page, "notifyDemo.show('After the restart')")
        self.bus.wait_notification("After the restart")

    def test_another_site_never_asks_and_its_notifications_never_arrive(self):
        since = self.demo.mark()
        page = self.open("/notify?frame=1")["page"]
        frame = self.frame_page(since)
        height = self.demo.value(page, "window.innerHeight")
        self.assertEqual(self.answer(frame, self.ask(frame)), "denied", "another site is refused at once")
        self.assertEqual(self.demo.value(page, "window.innerHeight"), height, "no prompt for another site")

        # The service allows; the other site in its page stays refused.
        since = self.ask(page)
        self.wait_prompt(page, height)
        self.press("alt+a")
        self.assertEqual(self.answer(page, since), "granted")
        self.assertEqual(self.answer(frame, self.ask(frame)), "denied")
        self.demo.value(frame, "notifyDemo.show('From another site')")
        self.demo.value(page, "notifyDemo.show('From the service')")
        self.bus.wait_notification("From the service")
        time.sleep(QUIET_PERIOD)
        self.assertEqual([n["summary"] for n in self.bus.notifications()], ["From the service"])

    def test_page_text_reaches_the_desktop_as_plain_text_cut_to_length(self):
        # Cut to 64 characters of title and 256 of body, at a character boundary, with "…".
        long_title = "T" * 60 + "\u00e9" * 40
        long_body = "<i>" + "\u00fc" * 297
        for markup in (False, True):
            with self.subTest(body_markup=markup):
                if markup:
                    # The same user, now with a desktop that renders body markup.
                    self.client.stop()
                    self.bus.stop()
                    folder = self.workdir / "markup"
                    folder.mkdir()
                    self.bus = SessionBus(folder, body_markup=True)
                    self.client, self.win, self.start = self.start_main()
                page = self.open("/notify")["page"]
                if not markup:
                    self.allow(page)
                self.show(page, "Message from Mallory", HOSTILE_BODY)
                shown = self.bus.wait_notification("Message from Mallory")
                self.assertEqual(shown["body"], ESCAPED_BODY if markup else HOSTILE_BODY)
                self.show(page, long_title, long_body)
                cut = self.bus.wait_notification(long_title[:63] + "\u2026")
                body = long_body[:255] + "\u2026"
                self.assertEqual(cut["body"], body.replace("<", "&lt;").replace(">", "&gt;") if markup else body)
                if markup:
                    # A service popup's notifications take the same way.
                    since = self.demo.mark()
                    self.with_gesture(self.win, page, "!!window.open('/notify?n=popup')")
                    popup = self.demo.wait_load(since, url=self.demo.origin + "/notify?n=popup")
                    self.show(popup["page"], "From a popup", HOSTILE_BODY)
                    self.assertEqual(self.bus.wait_notification("From a popup")["body"], ESCAPED_BODY)
                self.assertEqual(self.bus.capability_queries(), 1, "the capabilities are asked once")

    def test_a_loop_of_notifications_delivers_only_a_few(self):
        page = self.open("/notify")["page"]
        self.allow(page)
        start = time.monotonic()
        self.demo.value(page, "for (var i = 0; i < 300; i++) new Notification('Flood ' + i, {body: 'x'}); true")
        # A later one gets through once the rate allows it again. The engine reports a page's
        # notifications in order, so once it arrives, every one of the loop has been decided.
        attempt = 0
        while not any(n["summary"].startswith("After the flood") for n in self.bus.notifications()):
            self.assertLess(time.monotonic() - start, 4 * DEFAULT_TIMEOUT, "nothing gets through after the loop")
            time.sleep(1.2)
            self.show(page, f"After the flood {attempt}", "x")
            attempt += 1
            time.sleep(0.3)
        elapsed = time.monotonic() - start
        flood = [n["summary"] for n in self.bus.notifications() if n["summary"].startswith("Flood ")]
        print(f"\n{len(flood)} of 300 delivered in {elapsed:.1f} s")
        self.assertEqual(flood[:3], ["Flood 0", "Flood 1", "Flood 2"], "the first few arrive")
        # At most three in any second of the time the loop's reports took.
        self.assertLessEqual(len(flood), 3 * (int(elapsed) + 1), flood)

    def test_a_blocked_service_stays_blocked_after_a_restart(self):
        page = self.open("/notify")["page"]
        height = self.demo.value(page, "window.innerHeight")
        since = self.ask(page)
        self.wait_prompt(page, height)
        self.press("alt+b")  # the prompt's Block
        self.assertEqual(self.answer(page, since), "denied")
        self.restart()
        page = self.open("/notify")["page"]
        height = self.demo.value(page, "window.innerHeight")
        self.assertEqual(self.answer(page, self.ask(page)), "denied")
        self.assertEqual(self.demo.value(page, "window.innerHeight"), height, "no prompt once blocked")
        self.demo.value(page, "notifyDemo.show('Blocked')")
        time.sleep(QUIET_PERIOD)
        self.assertEqual(self.bus.notifications(), [])


class UploadTest(PageTestCase):
    def setUp(self) -> None:
        super().setUp()
        # The file chooser draws icons, which needs the system's icon themes and MIME database
        # (every desktop has them); the harness hides the system's data folders, so these two
        # come back in a folder of their own, without the system's applications.
        shared = self.workdir / "system-data-chooser"
        shared.mkdir()
        for name in ("mime", "icons"):
            (shared / name).symlink_to(Path("/usr/share") / name)
        self.client, self.win, self.start = self.open_main(extra_env={"XDG_DATA_DIRS": str(shared)})

    def test_a_file_chosen_in_the_file_chooser_reaches_the_page(self):
        page = self.open("/upload")["page"]
        upload = self.workdir / "expenses.csv"
        upload.write_text("date,amount\n2026-12-01,42.50\n")
        rect = self.demo.value(page, "(function () { var r = document.getElementById('upload')"
                                     ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()")
        dx, dy = self.page_origin_in_window(page)
        windows_before = set(self.x.visible_windows())
        since = self.demo.mark()
        self.x.xdotool("mousemove", "--window", self.win, str(dx + int(rect[0]) + 20),
                       str(dy + int(rect[1] + rect[3] / 2)))
        self.x.xdotool("click", "1")
        chooser = self.x.wait_window(None, exclude=windows_before)
        self.x.xdotool("windowfocus", "--sync", chooser, check=False)
        time.sleep(0.5)
        # The chooser's location entry takes a typed path.
        self.x.key("ctrl+l")
        self.x.xdotool("type", "--delay", "20", str(upload))
        # Return accepts the typed path; one that only took the entry's completion leaves the
        # chooser open for another.
        for _ in range(3):
            self.x.key("Return")
            deadline = time.monotonic() + 3
            while chooser in self.x.visible_windows() and time.monotonic() < deadline:
                time.sleep(0.1)
            if chooser not in self.x.visible_windows():
                break
        seen = self.demo.wait_for(lambda r: r.get("event") == "upload" and r.get("page") == page, since,
                                  what="the page's report of the uploaded file")
        self.assertEqual(seen["data"], {"name": "expenses.csv", "size": upload.stat().st_size,
                                        "text": upload.read_text()})


if __name__ == "__main__":
    import unittest
    unittest.main()
