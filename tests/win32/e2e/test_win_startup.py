"""Start-up of the Windows client under Wine: finding the runtime, the environment it asks
for, the window, the start address and the page marker."""

import json
import subprocess
import unittest

from winharness import APP_ID, START_TIMEOUT, WineClientTestCase, first, names

ENVIRONMENT_ENTRIES = ("CreateWebViewEnvironmentWithOptionsInternal",
                       "CreateCoreWebView2EnvironmentWithOptions")
MARKER = "window.__QLMK_DESKTOP__ = true;"

# Runs a document-created script in a top document of the service, in a frame (window.top is
# another window), and in top documents made from a string (the window's error page: a data:
# address, about:blank), and reports what the page marker is in each.
NODE_MARKER_CHECK = r"""
const vm = require('vm');
const source = require('fs').readFileSync(0, 'utf8');
function run(top, protocol) {
  const page = {};
  page.window = page;
  page.self = page;
  page.top = top ? page : { other: true };
  page.location = { protocol };
  vm.createContext(page);
  vm.runInContext(source, page);
  return page.__QLMK_DESKTOP__ === undefined ? null : page.__QLMK_DESKTOP__;
}
process.stdout.write(JSON.stringify({ top: run(true, 'https:'), frame: run(false, 'https:'),
                                      string_document: run(true, 'data:'), blank: run(true, 'about:') }));
"""


class StartupTest(WineClientTestCase):
    def environment_call(self, since: int):
        line = self.standin.wait(lambda l: l.name in ENVIRONMENT_ENTRIES, since, timeout=START_TIMEOUT,
                                 what="the client to create an environment")
        # the user data folder is the argument before the options
        return line, line.args[-2]

    def test_no_runtime_is_one_line_and_a_failed_exit(self):
        client = self.start_client(places=())
        ex = client.wait_exit()
        self.assertNotEqual(ex.status, 0)
        lines = [l for l in ex.stderr.splitlines() if l.strip()]
        self.assertEqual(len(lines), 1, f"stderr: {ex.stderr!r}")
        self.assertIn("WebView2 Runtime is missing", lines[0])
        self.assertIn("https://developer.microsoft.com/microsoft-edge/webview2/", lines[0])
        self.assertEqual(self.x.visible_windows("^Quillmark$"), [])
        self.assertEqual(self.standin.lines(), [], "the stand-in must not have been loaded")

    def test_runtime_is_found_per_user_and_per_machine(self):
        for place in ("per-user", "per-machine"):
            with self.subTest(place=place):
                since = self.standin.mark()
                client = self.start_client(places=(place,))
                _, folder = self.environment_call(since)
                # the profile lives in the local (not roaming) application-data folder
                self.assertRegex(folder, r"^C:\\users\\[^\\]+\\AppData\\Local\\" + APP_ID + "$")
                apartment = self.standin.wait(lambda l: l.name == "standin:apartment", since)
                self.assertEqual(apartment.args, ["sta"])
                client.stop()

    def test_a_stale_registration_gives_way_to_a_working_one(self):
        since = self.standin.mark()
        client = self.start_client(places=("stale-per-machine", "per-user"))
        self.environment_call(since)
        client.stop()
        # nothing that serves: one line naming each registration tried and why
        client = self.start_client(places=("stale-per-machine", "stale-per-user"))
        ex = client.wait_exit()
        self.assertNotEqual(ex.status, 0)
        lines = [l for l in ex.stderr.splitlines() if l.strip()]
        self.assertEqual(len(lines), 1, f"stderr: {ex.stderr!r}")
        self.assertIn("WebView2 Runtime is missing", lines[0])
        self.assertRegex(lines[0], r"per machine: version [0-9.]+: no .*stale-per-machine.*EmbeddedBrowserWebView\.dll")
        self.assertRegex(lines[0], r"per user: version [0-9.]+: no .*stale-per-user.*EmbeddedBrowserWebView\.dll")

    def test_window_title_and_sizes(self):
        client, _ = self.open_main()
        window = first(self.standin.play("inspect_window"), "standin:window")
        title, width, height, visible, iconic, zoomed, dpi = window.args
        scale = dpi / 96
        self.assertEqual(title, "Quillmark")
        self.assertEqual((width, height), (round(1360 * scale), round(860 * scale)))
        self.assertEqual((visible, iconic, zoomed), (1, 0, 0))
        # the web view covers the client area
        bounds = self.standin.calls("ICoreWebView2Controller::put_Bounds")[-1].args[0]
        self.assertEqual((bounds[2] - bounds[0], bounds[3] - bounds[1]), (width, height))

        shrunk = first(self.standin.play("resize_window", width=400, height=300), "standin:window")
        self.assertEqual(shrunk.args[1:3], [round(1000 * scale), round(650 * scale)])
        grown = first(self.standin.play("resize_window", width=1700, height=1000), "standin:window")
        self.assertGreater(grown.args[1], width)
        self.assertTrue(client.alive())

    def test_start_address_loads_with_the_marker_registered_first(self):
        self.open_main()
        lines = self.standin.lines()
        navigate = first(lines, "ICoreWebView2::Navigate")
        self.assertIsNotNone(navigate, names(lines))
        self.assertEqual(navigate.args, [self.origin + "/desktop/start"])
        document = first(lines, "standin:document")
        self.assertEqual(document.args[1], self.origin + "/desktop/start")
        self.assertEqual(self.standin.calls("ICoreWebView2NavigationStartingEventArgs::put_Cancel"), [])

        scripts = [l for l in lines if l.name == "ICoreWebView2::AddScriptToExecuteOnDocumentCreated"]
        markers = [l for l in scripts if MARKER in l.args[0]]
        self.assertEqual(len(markers), 1, [s.args[0][:80] for s in scripts])
        self.assertLess(markers[0].index, navigate.index, "the marker must be in place for the first load")
        # every registered script ran in the first document
        self.assertEqual(document.args[2], len(scripts))

        seen = subprocess.run(["node", "-e", NODE_MARKER_CHECK], input=markers[0].args[0],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(seen.returncode, 0, seen.stderr)
        self.assertEqual(json.loads(seen.stdout),
                         {"top": True, "frame": None, "string_document": None, "blank": None})

    def test_browser_keys_off_and_messages_on_before_the_first_load(self):
        self.open_main()
        lines = self.standin.lines()
        navigate = first(lines, "ICoreWebView2::Navigate")
        keys = first(lines, "ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled")
        self.assertIsNotNone(keys, names(lines))
        self.assertEqual(keys.args, [0])
        self.assertLess(keys.index, navigate.index)
        messages = self.standin.calls("ICoreWebView2Settings::put_IsWebMessageEnabled")
        self.assertNotIn([0], [m.args for m in messages])

    def test_a_first_release_runtime_serves_too(self):
        client, _ = self.open_main(extra_env={"QLMK_STANDIN_INTERFACES": "first-release"})
        lines = self.standin.lines()
        self.assertEqual(first(lines, "ICoreWebView2::Navigate").args, [self.origin + "/desktop/start"])
        self.assertIsNone(first(lines, "ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled"))
        self.assertTrue(client.alive())

    def test_local_pages_are_served_from_the_compiled_in_folder(self):
        self.open_main()
        filters = self.standin.calls("ICoreWebView2::AddWebResourceRequestedFilter")
        self.assertEqual(len(filters), 1, filters)
        self.assertRegex(filters[0].args[0], r"^https://[a-z0-9.-]+\.localhost/\*$")
        base = filters[0].args[0][:-1]
        page = (self.wine.source_dir / "dist" / "index.html").read_text(encoding="utf-8")
        response = first(self.standin.play("resource", uri=base + "index.html"), "standin:response")
        self.assertIsNotNone(response, "no response for the local page")
        self.assertEqual(response.args[2:4], [200, "OK"])
        self.assertRegex(response.args[4], r"(?i)^content-type: text/html")
        self.assertEqual(response.args[5], page)
        # another site's requests are not the local pages' to answer
        self.assertIsNone(first(self.standin.play("resource", uri=self.origin + "/index.html"),
                                "standin:response"))

    def test_renderer_failure_reloads_then_start_address_then_gives_up(self):
        client, _ = self.open_main()
        start = self.origin + "/desktop/start"
        # the renderer exited: the page again
        lines = self.standin.play("process_failed", kind=1)
        self.assertIn("ICoreWebView2::Reload", names(lines))
        # it is reported unresponsive, and a third party's frame and the GPU process end: none
        # of these is the page's loss, and none counts towards the quick repeats
        for kind in (2, 2, 3, 6):
            lines = self.standin.play("process_failed", kind=kind)
            self.assertNotIn("ICoreWebView2::Reload", names(lines), kind)
            self.assertIsNone(first(lines, "ICoreWebView2::Navigate"), kind)
        # the renderer exits again at once after: the start address, not the same page again
        lines = self.standin.play("process_failed", kind=1)
        self.assertNotIn("ICoreWebView2::Reload", names(lines))
        navigate = first(lines, "ICoreWebView2::Navigate")
        self.assertIsNotNone(navigate, [str(l) for l in lines])
        self.assertEqual(navigate.args[0], start)
        # a third quick failure: no reload loop
        lines = self.standin.play("process_failed", kind=1)
        self.assertNotIn("ICoreWebView2::Reload", names(lines))
        self.assertIsNone(first(lines, "ICoreWebView2::Navigate"))
        self.assertTrue(client.alive())
        self.assertIn("not reloading it again", client.stderr())

    def test_renderer_loss_ends_on_the_page_whatever_the_runtimes_error_page_does(self):
        # The reference says the runtime shows an error page after the loss, not in what
        # events: each plausible order (a client each, so that each loss is a first one), from
        # a page with an iframe, which goes with the renderer.
        for after in ("quiet", "failed_completion", "error_navigation", "error_first"):
            with self.subTest(after=after):
                client, _ = self.open_main()
                page = self.origin + "/orders?view=all"
                self.standin.play("navigation", uri=page)
                self.standin.play("navigation_succeeded")
                self.standin.play("frame_created", uri=self.origin + "/embedded")
                since = self.standin.mark()
                lines = self.standin.play("process_failed", kind=1, after=after)
                self.assertIn("ICoreWebView2::Reload", names(lines))
                self.assertIn("standin:frame-released", names(lines), "the gone iframe is still held")
                last = lines[-1].index
                self.standin.wait(lambda l: l.name == "standin:document" and l.args[1] == page and l.index > last,
                                  since, what="the page again")
                self.standin.play("navigation_succeeded")
                later = self.standin.lines()[since:]
                self.assertNotIn("ICoreWebView2::NavigateToString", names(later), "an error page of ours")
                self.assertEqual([l for l in later if l.name == "standin:document"][-1].args[1], page)
                self.assertTrue(client.alive())
                self.assertEqual(self.handoffs(), [])
                client.stop()

    def browser_exits(self, view: int):
        """The browser process exits under the web view `view`; returns the log from the exit
        on, up to the new web view's first document when the client makes one."""
        since = self.standin.mark()
        lines = self.standin.play("process_failed", kind=0, view=view)
        self.assertIn("standin:browser-exited", names(lines))
        return since

    def new_document(self, since: int, view: int):
        return self.standin.wait(lambda l: l.name == "standin:document" and l.args[0] == view, since,
                                 timeout=START_TIMEOUT, what=f"the first document of web view {view}")

    def test_browser_process_exit_brings_the_window_back_on_its_page(self):
        client, win = self.open_main()
        page = self.origin + "/dashboard?tab=orders"
        at_start = self.standin.lines()
        self.standin.play("navigation", uri=page)
        self.standin.play("navigation_succeeded")
        said = client.stderr()
        since = self.browser_exits(0)
        document = self.new_document(since, 1)
        self.assertEqual(document.args[1], page)
        after = self.standin.lines()[since:]
        # One new environment and controller, set up as at start: the same scripts (all in place
        # for the first document), settings and handlers, in the same window.
        for name in (*ENVIRONMENT_ENTRIES, "ICoreWebView2Environment::CreateCoreWebView2Controller",
                     "ICoreWebView2::AddScriptToExecuteOnDocumentCreated",
                     "ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled",
                     "ICoreWebView2Controller::add_AcceleratorKeyPressed", "ICoreWebView2_4::add_FrameCreated",
                     "ICoreWebView2::add_WebMessageReceived", "ICoreWebView2::add_ProcessFailed",
                     "ICoreWebView2::AddWebResourceRequestedFilter"):
            with self.subTest(call=name):
                self.assertEqual(len([l for l in after if l.name == name]),
                                 len([l for l in at_start if l.name == name]), name)
        self.assertEqual(document.args[2], len([l for l in after if l.name == "ICoreWebView2::AddScriptToExecuteOnDocumentCreated"]))
        self.assertEqual(self.x.visible_windows("^Quillmark$"), [win])
        self.assertTrue(client.alive())
        # The new web view serves the page: a page call is answered on it.
        message = {"kind": "toolkit-bridge-call", "id": 1, "path": "/get_cached_company_id",
                   "type": "application/json", "body": "{}"}
        lines = self.standin.play("web_message", view=1, source=page, json=message)
        self.assertEqual(len([l for l in lines if l.name == "ICoreWebView2::PostWebMessageAsJson"]), 1)
        self.assertEqual(client.stderr(), said, "a line for a first recovery")

    def test_browser_process_exiting_every_time_ends_the_client_with_one_line(self):
        client, win = self.open_main()
        page = self.origin + "/orders"
        self.standin.play("navigation", uri=page)
        self.standin.play("navigation_succeeded")
        # the page again, then the start address, each in a new web view of the same window
        since = self.browser_exits(0)
        self.assertEqual(self.new_document(since, 1).args[1], page)
        since = self.browser_exits(1)
        self.assertEqual(self.new_document(since, 2).args[1], self.origin + "/desktop/start")
        self.assertEqual(self.x.visible_windows("^Quillmark$"), [win])
        # the third quick exit: the end, with one line, and no web view made again
        since = self.browser_exits(2)
        ex = client.wait_exit()
        self.assertNotEqual(ex.status, 0)
        ending = [l for l in ex.stderr.splitlines() if "not starting it again" in l]
        self.assertEqual(len(ending), 1, ex.stderr)
        self.assertEqual(ex.stderr.strip().splitlines()[-1], ending[0])
        self.assertEqual(self.standin.calls("ICoreWebView2Environment::CreateCoreWebView2Controller", since), [])
        self.assertEqual(len(self.standin.calls("standin:controller")), 3)

if __name__ == "__main__":
    unittest.main()
