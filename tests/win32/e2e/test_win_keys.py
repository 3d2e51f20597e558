"""Menu shortcuts under Wine decide on what the runtime reports: the page's key report (its
character and its key position), the runtime's word that the page hangs, and the repeat flag of
a held key; never on how long the page takes."""

import json
import time
import unittest

from winharness import QUIET_PERIOD, WineClientTestCase, first, names

EXECUTE = "ICoreWebView2::ExecuteScript"
RELOAD = "ICoreWebView2::Reload"
BACK = "window.history.back()"


class PageFirstKeysTest(WineClientTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.client, self.win = self.open_main()
        self.focus_view(self.win)

    def window_state(self) -> list:
        return first(self.standin.play("inspect_window"), "standin:window").args

    def commands(self, since: int) -> list:
        return [RELOAD if l.name == RELOAD else l.args[0]
                for l in self.standin.lines()[since:] if l.name in (EXECUTE, RELOAD)]

    def page_keys(self, since: int, vk: int) -> int:
        return len([l for l in self.standin.lines()[since:] if l.name == "standin:page-key" and l.args[1] == vk])

    def report(self, key: str, code: str, prevented: bool, shift: bool = False) -> None:
        """The page's late key report, as its script posts it from the top document."""
        report = {"key": key, "code": code, "ctrl": True, "shift": shift, "alt": False, "meta": False,
                  "repeat": False, "prevented": prevented}
        self.standin.play("web_message", source=self.origin + "/desktop/start",
                          json={"kind": "toolkit-key-report", "report": json.dumps(report)})

    def test_a_slow_page_that_cancels_keeps_its_keys(self):
        # The page is busy in its keydown handlers: no answer for as long as the test waits.
        self.standin.play("key_reports", stuck=True)
        since = self.standin.mark()
        for keys in ("ctrl+h", "ctrl+m", "ctrl+r"):
            self.x.key(keys)
        self.standin.wait(lambda l: self.page_keys(since, ord("R")) == 1, since, what="the keys in the page")
        time.sleep(QUIET_PERIOD)
        state = self.window_state()
        self.assertEqual((state[3], state[4]), (1, 0), "a key the page had not answered hid or minimised the window")
        self.assertEqual(self.commands(since), [])
        # Then it answers, late: it cancelled them all.
        for key in ("h", "m", "r"):
            self.report(key, "Key" + key.upper(), prevented=True)
        time.sleep(QUIET_PERIOD)
        state = self.window_state()
        self.assertEqual((state[3], state[4]), (1, 0), "a key the page cancelled hid or minimised the window")
        self.assertEqual(self.commands(since), [], "a key the page cancelled reloaded")
        self.assertTrue(self.client.alive())

    def test_a_hung_page_lets_only_the_ways_out_run_once_the_runtime_says_so(self):
        self.standin.play("key_reports", stuck=True)
        since = self.standin.mark()
        self.x.key("ctrl+shift+h")
        self.x.key("ctrl+m")
        self.standin.wait(lambda l: self.page_keys(since, ord("M")) == 1, since, what="the keys in the page")
        time.sleep(QUIET_PERIOD)
        self.assertEqual(self.window_state()[4], 0, "minimised before the runtime said the page hangs")
        self.standin.play("process_failed", kind=2)  # the renderer is unresponsive
        deadline = time.monotonic() + 10
        while self.window_state()[4] != 1 and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.window_state()[4], 1, "Minimise waited on a page the runtime says hangs")
        self.assertNotIn(f"window.location.href = '{self.origin}/dashboard'", self.commands(since),
                         "Home ran without the page's answer")

    def test_shortcuts_match_by_key_position_under_a_cyrillic_layout(self):
        # The R key under a Russian layout: the page sees "к" at KeyR.
        for prevented, expected in ((True, []), (False, [RELOAD])):
            with self.subTest(prevented=prevented):
                self.standin.play("key_reports", reports=[{"vk": ord("R"), "ctrl": True, "key": "\u043a",
                                                           "prevented": prevented}])
                since = self.standin.mark()
                self.x.key("ctrl+r")
                self.standin.wait(lambda l: l.name == "standin:event" and l.args[0] == "WebMessageReceived",
                                  since, what="the page's report")
                time.sleep(QUIET_PERIOD)
                self.assertEqual(self.commands(since), expected)

    def test_a_held_shortcut_runs_its_command_once(self):
        # Ctrl+[ held down: the first key down, then the system's repeats of it.
        since = self.standin.mark()
        for repeat in (False, True, True):
            self.standin.play("key", vk=0xDB, ctrl=True, repeat=repeat)
        self.standin.wait(lambda l: self.page_keys(since, 0xDB) == 3, since, what="the held key in the page")
        time.sleep(QUIET_PERIOD)
        self.assertEqual(self.commands(since), [BACK], "a key repeat ran the command again")
    def test_the_zoom_and_find_keys_stay_the_runtimes_own(self):
        # The browser keys are off for the menu's sake; each zoom key is let through to the
        # runtime, and no other key is.
        enable = "ICoreWebView2AcceleratorKeyPressedEventArgs2::put_IsBrowserAcceleratorKeyEnabled"
        # The find keys likewise (Ctrl+F, F3, Shift+F3): the runtime's own find bar.
        for vk, ctrl, shift, lets in ((0xBB, True, False, True), (0x6D, True, False, True), (0x30, True, False, True),
                                      (ord("F"), True, False, True), (0x72, False, False, True),
                                      (0x72, False, True, True), (ord("F"), True, True, False),
                                      (ord("R"), True, False, False), (0xDB, True, False, False)):
            with self.subTest(vk=vk, ctrl=ctrl, shift=shift):
                since = self.standin.mark()
                self.standin.play("key", vk=vk, ctrl=ctrl, shift=shift, repeat=False)
                self.standin.wait(lambda l: self.page_keys(since, vk) == 1, since, what="the key in the page")
                self.assertEqual([l.args for l in self.standin.calls(enable, since)], [[1]] if lets else [])


class ZoomKeysOnAnOlderRuntimeTest(WineClientTestCase):
    """A runtime that switches its browser keys off (ICoreWebView2Settings3, 1.0.864.35) but
    cannot switch one back on (no ICoreWebView2AcceleratorKeyPressedEventArgs2, 1.0.2210.55):
    the window steps the zoom itself."""

    def test_the_zoom_keys_step_the_zoom_factor(self):
        self.client, self.win = self.open_main(extra_env={"QLMK_STANDIN_INTERFACES": "no-key-switch"})
        self.focus_view(self.win)
        self.assertEqual(self.standin.calls("ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled")[0].args, [0])
        # (key, the zoom factor after it): in twice, out once, back to 100 %, out at the bottom
        steps = [(0xBB, 1.1), (0x6B, 1.25), (0xBD, 1.1), (0x30, 1.0), (0x6D, 0.9), (0x6D, 0.8)]
        for vk, factor in steps:
            with self.subTest(vk=vk):
                lines = self.standin.play("key", vk=vk, ctrl=True)
                zoomed = [l.args[0] for l in lines if l.name == "ICoreWebView2Controller::put_ZoomFactor"]
                self.assertEqual(len(zoomed), 1, [str(l) for l in lines])
                self.assertAlmostEqual(zoomed[0], factor, places=3)
        # other keys do not zoom
        for vk in (ord("R"), 0xDB):
            lines = self.standin.play("key", vk=vk, ctrl=True)
            self.assertNotIn("ICoreWebView2Controller::put_ZoomFactor", names(lines))


class FrameKeysTest(WineClientTestCase):
    """A key typed while the focus is inside an iframe is seen and reported by the frame's
    document, on the frame's own channel; a report no press caused runs nothing there."""

    REPLY = "ICoreWebView2::PostWebMessageAsJson"
    FRAME_REPLY = "ICoreWebView2Frame2::PostWebMessageAsJson"

    def setUp(self) -> None:
        super().setUp()
        self.client, self.win = self.open_main()
        self.focus_view(self.win)
        self.frame_page = self.origin + "/embedded/editor"
        lines = self.standin.play("frame_created", uri=self.frame_page)
        self.assertIn("ICoreWebView2Frame2::add_WebMessageReceived", names(lines),
                      "the client does not listen to the frame's messages")

    def commands(self, since: int) -> list:
        return [RELOAD if l.name == RELOAD else l.args[0]
                for l in self.standin.lines()[since:] if l.name in (EXECUTE, RELOAD)]

    def frame_messages(self, since: int) -> list:
        return [l for l in self.standin.lines()[since:]
                if l.name == "standin:event" and l.args[0] == "FrameWebMessageReceived"]

    def back_typed_in_frame(self, frame: int, prevented: bool) -> tuple[list, list]:
        """Ctrl+[ (Back) typed with the focus in `frame`, whose page cancels it or not: the
        commands that ran, and the arguments of the frame's key report."""
        self.standin.play("key_reports", frame=frame, reports=[{"vk": 0xDB, "ctrl": True, "prevented": prevented}])
        since = self.standin.mark()
        self.standin.play("key", vk=0xDB, ctrl=True)
        self.standin.wait(lambda l: len(self.frame_messages(since)) == 1, since, what="the frame's key report")
        time.sleep(QUIET_PERIOD)
        return self.commands(since), self.frame_messages(since)[0].args

    def test_a_shortcut_typed_in_a_frame_runs_on_the_frames_own_answer(self):
        # (whether the frame's page cancels the key, the commands that run then)
        for prevented, expected in ((False, [BACK]), (True, [])):
            with self.subTest(prevented=prevented):
                commands, report = self.back_typed_in_frame(0, prevented)
                self.assertEqual(commands, expected)
                # the report came from the frame's document, not the top one's
                self.assertEqual(report[3], self.frame_page)

    def test_a_shortcut_typed_in_a_nested_frame_runs_on_that_frames_own_answer(self):
        # Frame 1 in frame 0's document, frame 2 in frame 1's: each announced on its parent frame.
        pages = {1: self.origin + "/embedded/preview", 2: self.origin + "/embedded/comment"}
        for frame, parent in ((1, 0), (2, 1)):
            lines = self.standin.play("frame_created", uri=pages[frame], parent=parent)
            self.assertIn("ICoreWebView2Frame2::add_WebMessageReceived", names(lines),
                          f"the client does not listen to the messages of nested frame {frame}")
        # (the frame with the focus, whether its page cancels the key, the commands that run then)
        for frame, prevented, expected in ((1, False, [BACK]), (1, True, []), (2, False, [BACK]), (2, True, [])):
            with self.subTest(frame=frame, prevented=prevented):
                commands, report = self.back_typed_in_frame(frame, prevented)
                self.assertEqual(commands, expected)
                self.assertEqual(report[2:4], [frame, pages[frame]])

    def test_a_frames_report_of_no_press_runs_nothing_and_its_call_answers_that_frame(self):
        other = self.origin.replace("localhost", "127.0.0.1")
        self.standin.play("frame_created", uri=other + "/embedded")  # frame 1: another site
        call = {"kind": "toolkit-bridge-call", "id": 1, "path": "/confirm_workspace", "type": "application/json",
                "body": json.dumps({"companyId": 42, "displayName": "North Depot", "logoUrl": None})}
        forged = {"kind": "toolkit-key-report",
                  "report": json.dumps({"key": "r", "code": "KeyR", "ctrl": True, "shift": False, "alt": False,
                                        "meta": False, "repeat": False, "prevented": False})}
        since = self.standin.mark()
        for frame in (1, 0):
            for message in (forged, call):
                lines = self.standin.play("frame_message", frame=frame, json=message)
                self.assertIn(["FrameWebMessageReceived", 0, frame],
                              [l.args[:3] for l in lines if l.name == "standin:event"])
        time.sleep(QUIET_PERIOD)
        self.assertEqual(self.commands(since), [], "a report no key press caused ran a command")
        # Each call is answered on its own frame's channel, never the top document's: the other
        # site's refused, the service's own frame's carried out.
        self.assertEqual(self.standin.calls(self.REPLY, since), [], "a frame's reply went to the top document")
        replies = [(l.args[1], json.loads(l.args[2])) for l in self.standin.calls(self.FRAME_REPLY, since)]
        self.assertEqual([(frame, r["ok"], json.loads(r["body"])) for frame, r in replies],
                         [(1, False, "Command confirm_workspace not allowed by ACL"), (0, True, None)])
        self.assertTrue(self.workspace_file.exists())

    def test_a_frame_that_goes_is_let_go(self):
        # The frame removed from the page, or its whole document replaced by a navigation.
        self.standin.play("frame_created", uri=self.frame_page)  # frame 1
        for event, fields, frame in (("frame_destroyed", {"frame": 0}, 0),
                                     ("navigation", {"uri": self.origin + "/dashboard"}, 1)):
            with self.subTest(event=event):
                lines = self.standin.play(event, **fields)
                left = [l.args for l in lines if l.name == "standin:frame-handlers-left"]
                self.assertEqual(left, [[0, frame, 0, 0, 0]], "handlers left on a destroyed frame")
                self.assertIn([0, frame], [l.args for l in lines if l.name == "standin:frame-released"],
                              "the destroyed frame is still held")

    def test_a_nested_frame_that_goes_is_let_go(self):
        # Frames by number, each with the frame whose document holds it (-1: the top document's);
        # frame 0 is setUp's.
        for parent in (0, 0, 2, -1, 4):  # frames 1 to 5
            fields = {"parent": parent} if parent >= 0 else {}
            lines = self.standin.play("frame_created", uri=self.frame_page, **fields)
            self.assertIn("ICoreWebView2Frame2::add_WebMessageReceived", names(lines))
        # (what happens, the frames that go with it)
        for event, fields, gone in (("frame_destroyed", {"frame": 1}, [1]),  # a nested frame alone
                                    ("frame_destroyed", {"frame": 0}, [0, 2, 3]),  # with its nested frames
                                    ("navigation", {"uri": self.origin + "/dashboard"}, [4, 5])):
            with self.subTest(event=event, gone=gone):
                lines = self.standin.play(event, **fields)
                left = [l.args for l in lines if l.name == "standin:frame-handlers-left"]
                self.assertEqual(sorted(left), [[0, frame, 0, 0, 0] for frame in gone],
                                 "handlers left on a destroyed frame")
                released = [l.args for l in lines if l.name == "standin:frame-released"]
                self.assertEqual(sorted(released), [[0, frame] for frame in gone],
                                 "a destroyed frame is still held, or one that stays was let go")

    def test_nested_frames_are_let_go_when_the_window_closes(self):
        for parent in (0, 1):  # frames 1 and 2, one inside the other
            self.standin.play("frame_created", uri=self.frame_page, parent=parent)
        self.standin.play("close_window")
        self.assertEqual(self.client.wait_exit().status, 0)
        exits = [l for l in self.standin.calls("standin:references") if l.args[0] == "exit"]
        self.assertEqual(len(exits), 1, "no note of the process's end")
        frames = json.loads(exits[0].args[3])["Frame"]
        self.assertEqual((frames["made"], frames["live"], frames["client_refs"]), (3, 0, 0),
                         "frames the client never released")


if __name__ == "__main__":
    unittest.main()
