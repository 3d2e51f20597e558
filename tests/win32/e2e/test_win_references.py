"""References and handles under Wine, after a shortened soak: navigations between service
pages, page calls, popups opened and closed, new windows refused, the engine's process
failures and the recovery that follows, the window's own error page, a download, keys, frames,
sign-in requests and local pages; then the user closes the window. The stand-in counts every
COM object it hands out and the references on each (its "standin:references" notes): once the
client has exited, none of them is still alive or referenced, and the process's handles are
back to their level at start-up."""

import json
import unittest

from winharness import WineClientTestCase, first

SOAK_ROUNDS = 12
REPLY = "ICoreWebView2::PostWebMessageAsJson"
RECOVERY_LOADS = ("ICoreWebView2::Reload", "ICoreWebView2::Navigate")
ZOOM_IN_KEY = 0xBB  # VK_OEM_PLUS: Ctrl+= stays the runtime's zoom
CANNOT_CONNECT = 12
DOWNLOAD_ORDERS = ("completion-first", "download-first", "download-apart")
# The kinds the soak plays, in turn: the top document's renderer exited (the client reloads),
# unresponsive, a frame's renderer exited, the GPU process exited, a utility process exited.
PROCESS_FAILURES = (1, 2, 3, 6, 4)
# The round whose browser process exits (kind 0): the window makes a new environment and web
# view; the old ones must be released all the same. (A round after the first renderer loss and
# before the next: a quick third loss would end the client, by the bounded steps.)
BROWSER_EXIT_ROUND = 3


class References:
    """One "standin:references" note."""

    def __init__(self, line) -> None:
        self.when, self.view, self.handles = line.args[0], line.args[1], line.args[2]
        self.objects = json.loads(line.args[3])
        self.handle_types = json.loads(line.args[4])

    def live(self) -> dict[str, int]:
        return {t: o["live"] for t, o in self.objects.items() if o["live"]}

    def client_refs(self) -> dict[str, int]:
        return {t: o["client_refs"] for t, o in self.objects.items() if o["client_refs"]}

    def made(self, type_name: str) -> int:
        return self.objects.get(type_name, {}).get("made", 0)

    def __str__(self) -> str:
        return (f"{self.when} (view {self.view}): {self.handles} handles {self.handle_types}; "
                f"live {self.live()}; held by the client {self.client_refs()}")


class ReferencesTest(WineClientTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.client, self.win = self.open_main()
        self.next_id = 0
        self.views = 1  # the stand-in numbers web views in the order they are made
        self.main = 0   # the main window's web view

    def notes(self, when: str, view: int | None = None) -> list[References]:
        return [References(l) for l in self.standin.calls("standin:references")
                if l.args[0] == when and (view is None or l.args[1] == view)]

    def load(self, uri: str, view: int | None = None) -> None:
        """A service page the page's link leads to, loaded to its end."""
        view = self.main if view is None else view
        lines = self.standin.play("navigation", uri=uri, view=view)
        self.assertIn(uri, [l.args[1] for l in lines if l.name == "standin:document"])
        self.standin.play("navigation_succeeded", view=view)

    def call(self, command: str, args, source: str) -> dict:
        self.next_id += 1
        message = {"kind": "toolkit-bridge-call", "id": self.next_id, "path": "/" + command,
                   "type": "application/json", "body": json.dumps(args)}
        lines = self.standin.play("web_message", source=source, json=message, view=self.main)
        replies = [json.loads(l.args[0]) for l in lines if l.name == REPLY]
        self.assertEqual(len(replies), 1, f"expected one reply to {command}")
        self.assertTrue(replies[0]["ok"], replies[0])
        return json.loads(replies[0]["body"])

    def process_failure(self, kind: int) -> None:
        """The engine reports a process failure; whatever the client loads in answer is loaded
        to its end."""
        since = self.standin.mark()
        lines = self.standin.play("process_failed", kind=kind)
        if any(l.name in RECOVERY_LOADS for l in lines):
            self.standin.wait(lambda l: l.name == "standin:document", since, what="the recovery's document")
            self.standin.play("navigation_succeeded")
        self.assertTrue(self.client.alive())

    def browser_exit(self, page: str, start: str) -> None:
        """The browser process exits: the window's new web view loads the page (or, soon after
        the renderer's loss, the start address) to its end."""
        since = self.standin.mark()
        self.standin.play("process_failed", kind=0, view=self.main)
        self.main = self.views
        self.views += 1
        document = self.standin.wait(lambda l: l.name == "standin:document" and l.args[0] == self.main, since,
                                     what="the new web view's document")
        self.assertIn(document.args[1], (page, start))
        self.standin.play("navigation_succeeded", view=self.main)
        self.assertTrue(self.client.alive())

    def close_while_opening(self, view: int, round_: int) -> None:
        """The user closes the window of `view` while its page asks for a new window: the
        request reaches the client behind the user's close."""
        self.standin.play("together", events=[
            {"event": "close_window", "view": view},
            {"event": "new_window", "view": view, "uri": f"{self.origin}/late-popup?round={round_}",
             "user_initiated": True}])

    def popup(self, round_: int) -> None:
        """The page opens a popup of the service with the user's click; the user closes it
        (in every other one, while its page asks for a window of its own)."""
        since = self.standin.mark()
        self.standin.play("new_window", uri=f"{self.origin}/popup?round={round_}", user_initiated=True)
        into = self.standin.wait(lambda l: l.name == "standin:new-window-into", since, what="the popup")
        view = into.args[0]
        self.assertEqual(view, self.views)
        self.views += 1
        self.standin.wait(lambda l: l.name == "standin:document" and l.args[0] == view, since,
                          what="the popup's document")
        self.standin.play("navigation_succeeded", view=view)
        self.standin.play("process_failed", kind=3, view=view)
        since = self.standin.mark()
        if round_ % 2 == 0:
            self.close_while_opening(view, round_)
        else:
            self.standin.play("close_window", view=view)
        self.standin.wait_call("ICoreWebView2Controller::Close", since)

    def test_soak_then_close_releases_every_object_and_handle(self):
        start = self.origin + "/desktop/start"
        started = first(self.standin.play("navigation_succeeded"), "standin:references")
        self.assertIsNotNone(started, "no start-up note once the first page loaded")
        at_start = References(started)
        self.assertEqual(at_start.when, "start-up")
        self.assertGreater(at_start.handles, 0, "the stand-in could not count the process's handles")
        # The client holds its environment, controller and web view.
        self.assertEqual({t: at_start.client_refs().get(t) for t in ("Environment", "Controller", "WebView")},
                         {"Environment": 1, "Controller": 1, "WebView": 1}, str(at_start))

        filters = self.standin.calls("ICoreWebView2::AddWebResourceRequestedFilter")
        self.assertTrue(filters, "the client asked for no local pages")
        local_page = filters[0].args[0].rstrip("*") + "index.html"
        other = self.origin.replace("localhost", "127.0.0.1")
        for round_ in range(SOAK_ROUNDS):
            with self.subTest(round=round_):
                page = f"{self.origin}/dashboard?round={round_}"
                self.load(page)
                self.assertIsNone(self.call("confirm_workspace", {"companyId": 40 + round_,
                                                                  "displayName": f"Depot {round_}"}, page))
                self.assertEqual(self.call("get_cached_company_id", {}, page), 40 + round_)
                self.process_failure(PROCESS_FAILURES[round_ % len(PROCESS_FAILURES)])
                if round_ == BROWSER_EXIT_ROUND:
                    self.browser_exit(page, start)
                self.standin.play("key", vk=ZOOM_IN_KEY, ctrl=True)
                self.standin.play("frame_navigation", uri=other + "/embedded")
                self.standin.play("basic_auth", uri=other + "/private")
                self.standin.play("resource", uri=local_page)
                # A script's new window to another site: refused.
                self.standin.play("new_window", uri=other + "/ad")
                if round_ % 3 == 0:
                    self.popup(round_)
                if round_ % 4 == 1:
                    # The service is unreachable: the window's own page, then a link again.
                    self.standin.play("navigation", uri=f"{self.origin}/reports?round={round_}")
                    self.standin.play("navigation_failed", status=CANNOT_CONNECT)
                    self.standin.wait_call("ICoreWebView2::NavigateToString")
                    self.load(start)
                if round_ % 4 == 3:
                    # the server answers with a file; each order the stand-in can play in turn
                    self.standin.play("navigation", uri=f"{self.origin}/files/export-{round_}.csv", commit=False)
                    self.standin.play("navigation_download", file=f"export-{round_}.csv",
                                      order=DOWNLOAD_ORDERS[(round_ // 4) % len(DOWNLOAD_ORDERS)])

        # After the soak, with the popups closed: the same objects as at start-up, the same
        # references of the client's, and no more handles.
        after = References(first(self.standin.play("references"), "standin:references"))
        self.assertEqual(after.live(), at_start.live(), f"\nat start-up: {at_start}\nafter the soak: {after}")
        self.assertEqual(after.client_refs(), at_start.client_refs(),
                         f"\nat start-up: {at_start}\nafter the soak: {after}")
        self.assertLessEqual(after.handles, at_start.handles, f"\nat start-up: {at_start}\nafter the soak: {after}")
        # The soak handed out what it should have (so the counts above are of something).
        popups = (SOAK_ROUNDS + 2) // 3
        for type_name, least in [("NavigationStartingArgs", 2 * SOAK_ROUNDS), ("NavigationCompletedArgs", SOAK_ROUNDS),
                                 ("WebMessageArgs", 2 * SOAK_ROUNDS), ("ProcessFailedArgs", SOAK_ROUNDS + popups),
                                 ("NewWindowArgs", SOAK_ROUNDS + popups), ("Deferral", SOAK_ROUNDS + popups),
                                 ("Controller", 2 + popups), ("WebView", 2 + popups), ("Environment", 2),
                                 ("AcceleratorKeyArgs", SOAK_ROUNDS), ("BasicAuthArgs", SOAK_ROUNDS),
                                 ("ResourceRequestedArgs", SOAK_ROUNDS), ("Response", SOAK_ROUNDS),
                                 ("DownloadStartingArgs", SOAK_ROUNDS // 4), ("DownloadOperation", SOAK_ROUNDS // 4)]:
            with self.subTest(made=type_name):
                self.assertGreaterEqual(after.made(type_name), least, str(after))

        # The user closes the window: the client exits, having released everything it got.
        self.close_while_opening(self.main, SOAK_ROUNDS)
        self.assertEqual(self.client.wait_exit().status, 0)
        closing = self.notes("closing", self.main)
        self.assertEqual(len(closing), 1, "no note of the window's web view closing")
        self.assertLessEqual(closing[0].handles, at_start.handles, f"\nat start-up: {at_start}\nclosing: {closing[0]}")
        exits = self.notes("exit")
        self.assertEqual(len(exits), 1, "no note of the process's end")
        self.assertEqual(exits[0].client_refs(), {}, f"references the client never released: {exits[0]}")
        self.assertEqual(exits[0].live(), {}, f"objects still alive when the process ended: {exits[0]}")


if __name__ == "__main__":
    unittest.main()
