"""The menu bar under Wine: its items read back from inside the client's process, shortcuts
typed with xdotool while the stand-in's view window has the keyboard focus, and the
predefined items' effects."""

import time
import unittest

from winharness import DEFAULT_TIMEOUT, QUIET_PERIOD, WineClientTestCase, first

EXPECTED_MENU = [
    ("Quillmark", ["&About", None, "Services", None, "&Hide\tCtrl+H", "Hide Others\tCtrl+Alt+H",
                   "Show All", None, "&Exit"]),
    ("Edit", ["Undo\tCtrl+Z", "Redo\tCtrl+Y", None, "Cu&t\tCtrl+X", "&Copy\tCtrl+C",
              "&Paste\tCtrl+V", "Select &All\tCtrl+A"]),
    ("View", ["Reload\tCtrl+R", None, "Print\tCtrl+P", None, "Toggle Full Screen"]),
    ("Go", ["Back\tCtrl+[", "Forward\tCtrl+]", "Home\tCtrl+Shift+H"]),
    ("Window", ["&Minimize\tCtrl+M", "Ma&ximize", None, "Close\tAlt+F4"]),
]
EXECUTE = "ICoreWebView2::ExecuteScript"
RELOAD = "ICoreWebView2::Reload"
MODIFIERS = (0x10, 0x11, 0x12)  # shift, control, alt: each one a key of its own


def page_keys(lines) -> list:
    """The keys, other than modifiers, that reached the page: [virtual key, ctrl, alt, shift]."""
    return [l.args[1:] for l in lines if l.name == "standin:page-key" and l.args[1] not in MODIFIERS]


class MenuTest(WineClientTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.client, self.win = self.open_main()

    def window_state(self) -> list:
        return first(self.standin.play("inspect_window"), "standin:window").args

    def wait_state(self, field: int, value: int, what: str) -> None:
        """Waits until the window's state (see window_state) has `value` at `field`."""
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while self.window_state()[field] != value:
            if time.monotonic() > deadline:
                raise AssertionError(f"the window did not become {what}: {self.window_state()}")
            time.sleep(0.1)

    def test_menu_bar_reads_back(self):
        lines = [l for l in self.standin.play("read_menu") if l.name == "standin:menu"]
        top = [(l.args[3], l.args[1]) for l in lines if "/" not in l.args[0]]
        self.assertEqual(top, [(title, "submenu") for title, _ in EXPECTED_MENU])
        for n, (title, items) in enumerate(EXPECTED_MENU):
            with self.subTest(menu=title):
                inside = [l for l in lines if l.args[0].startswith(f"{n}/")]
                seen = [None if l.args[1] == "separator" else l.args[3] for l in inside]
                self.assertEqual(seen, items)

    # (xdotool keys, virtual key, the page's KeyboardEvent.key, what the menu command calls:
    # the script it runs, or the runtime's own reload)
    def shortcuts(self):
        return [
            ("ctrl+r", ord("R"), "r", RELOAD),
            ("ctrl+p", ord("P"), "p", "window.print();"),
            ("ctrl+shift+h", ord("H"), "H", f"window.location.href = '{self.origin}/dashboard'"),
            ("ctrl+bracketleft", 0xDB, "[", "window.history.back()"),
            ("ctrl+bracketright", 0xDD, "]", "window.history.forward()"),
        ]

    def page_answers(self, prevented: bool | None) -> None:
        """Sets how the page answers every shortcut: its key report says whether a handler
        cancelled the key; None: the page is stuck in a script and reports nothing."""
        reports = [{"vk": vk, "ctrl": True, "shift": "shift" in keys, "prevented": bool(prevented)}
                   for keys, vk, _, _ in self.shortcuts()]
        self.standin.play("key_reports", reports=reports, stuck=prevented is None)

    def command_calls(self, since: int) -> list:
        return [RELOAD if l.name == RELOAD else l.args[0]
                for l in self.standin.lines()[since:] if l.name in (EXECUTE, RELOAD)]

    def test_shortcuts_go_to_the_page_first(self):
        self.focus_view(self.win)
        # (what the page does, whether the menu command runs): a page that does not answer keeps
        # the command waiting, however long, until the runtime itself says the page is stuck.
        for prevented, runs in ((False, True), (None, False), (True, False)):
            self.page_answers(prevented)
            for keys, vk, _, command in self.shortcuts():
                with self.subTest(keys=keys, prevented=prevented):
                    since = self.standin.mark()
                    self.x.key(keys)
                    # the page gets the key in every case
                    self.standin.wait(lambda l: page_keys([l]), since, what=f"{keys} in the page")
                    self.assertEqual(page_keys(self.standin.lines()[since:])[0][:2], [vk, 1])
                    if runs:
                        self.standin.wait(lambda l: l.name in (EXECUTE, RELOAD), since, what=f"the command of {keys}")
                        self.assertEqual(self.command_calls(since), [command])
                    else:
                        time.sleep(QUIET_PERIOD)
                        self.assertEqual(self.command_calls(since), [])
                    self.assertNotIn([1], [l.args for l in self.standin.calls(
                        "ICoreWebView2AcceleratorKeyPressedEventArgs::put_Handled", since)])

        # a combination that is no shortcut is the page's alone
        since = self.standin.mark()
        self.x.key("ctrl+k")
        self.standin.wait(lambda l: page_keys([l]), since, what="ctrl+k in the page")
        self.assertEqual(page_keys(self.standin.lines()[since:]), [[ord("K"), 1, 0, 0]])
        time.sleep(QUIET_PERIOD)
        self.assertEqual(self.standin.calls(EXECUTE, since), [])

    def test_edit_items_type_their_keys_into_the_view(self):
        self.focus_view(self.win)
        for label, letter in (("Cu&t\tCtrl+X", "X"), ("&Copy\tCtrl+C", "C"), ("&Paste\tCtrl+V", "V"),
                              ("Select &All\tCtrl+A", "A"), ("Undo\tCtrl+Z", "Z"), ("Redo\tCtrl+Y", "Y")):
            with self.subTest(item=label):
                since = self.standin.mark()
                self.standin.play("menu_command", text=label)
                self.standin.wait(lambda l: page_keys([l]), since, what=f"the keys of {label!r} in the page")
                self.assertEqual(page_keys(self.standin.lines()[since:]), [[ord(letter), 1, 0, 0]])

    def test_minimise_maximise_and_hide_keep_the_process(self):
        self.focus_view(self.win)
        self.x.key("ctrl+m")
        self.wait_state(4, 1, "minimised")
        self.standin.play("menu_command", text="Ma&ximize")
        self.assertEqual(self.window_state()[5], 1, "maximised")
        self.standin.play("menu_command", text="&Hide\tCtrl+H")
        self.assertEqual(self.window_state()[3], 0, "hidden")
        self.assertEqual(self.x.visible_windows("^Quillmark$"), [])
        time.sleep(QUIET_PERIOD)
        self.assertTrue(self.client.alive())
        self.standin.play("menu_command", text="&Exit")
        self.assertEqual(self.client.wait_exit().status, 0)

    def test_hide_by_shortcut(self):
        self.focus_view(self.win)
        self.x.key("ctrl+h")
        self.wait_state(3, 0, "hidden")
        self.assertTrue(self.client.alive())


class ExitTest(WineClientTestCase):
    def test_close_and_quit_exit_with_0(self):
        for how in ("close button", "Close\tAlt+F4", "&Exit"):
            with self.subTest(how=how):
                client, win = self.open_main()
                if how == "close button":
                    self.x.request_close(win)
                else:
                    self.standin.play("menu_command", text=how)
                self.assertEqual(client.wait_exit().status, 0)


if __name__ == "__main__":
    unittest.main()
