"""Start-up with other start addresses: one that is not an absolute URL fails before any
window; one that is not the service's is handed off, never requested, and the window shows no
page. The program finds its page-process module beside itself, as installed, or does not
start."""

import json
import shutil
import time
from pathlib import Path

from harness import DEFAULT_TIMEOUT, QUIET_PERIOD, ClientTestCase, binary, require_env


class StartAddressTest(ClientTestCase):
    def test_invalid_app_url_fails_before_any_window(self):
        exe = binary("QUILLMARK_BAD_APP_URL_BINARY")
        client = self.start_client(exe=exe, args=())
        windows_seen = set()
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while client.alive() and time.monotonic() < deadline:
            windows_seen.update(self.x.visible_windows())
            time.sleep(0.05)
        ended = client.wait_exit(timeout=1)
        self.assertNotEqual(ended.status, 0)
        self.assertIn("APP_URL must be a valid URL: ", ended.stderr)
        self.assertEqual(windows_seen, set(), "a window was shown")
        self.assertEqual(self.x.visible_windows(), [])
        self.assertEqual(self.dirs.handoffs(), [])

    def test_foreign_start_address_is_handed_off_and_home_still_works(self):
        exe = binary("QUILLMARK_FOREIGN_APP_URL_BINARY")
        since = self.demo.mark()
        client = self.start_client(exe=exe)
        win = self.x.wait_window("^Quillmark$")
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while not self.dirs.handoffs() and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(QUIET_PERIOD)
        self.assertEqual(self.dirs.handoffs(), ["https://127.0.0.1:8443/Start?from=app_url"])
        reports = self.demo.collect(since, 0.2)
        loads = [r for r in reports if r["event"] == "load"]
        self.assertEqual(loads, [], "the window shows no page")
        self.assertEqual([r["url"] for r in reports if r["event"] == "request"], [],
                         "the refused start address was requested")
        self.assertTrue(client.alive())

        # the dashboard is the service's, so Home leads there from the empty window
        since = self.demo.mark()
        self.x.focus_page(win)
        self.x.key("ctrl+shift+h")
        home = self.demo.wait_load(since, url=self.demo.origin + "/dashboard")
        self.assertIs(home["data"]["first"]["marker"], True)


    def installed_copy(self) -> tuple[Path, Path, Path]:
        """A copy of the program laid out as an installation lays it out: <prefix>/bin/<program>,
        and the module under <prefix>/lib. Returns the copied program, the built module and the
        place the module goes in the installation (its folder not made yet)."""
        module = Path(require_env("QUILLMARK_WEB_PROCESS_MODULE"))
        build_dir = Path(self.exe).parent.parent
        prefix = self.workdir / "prefix"
        (prefix / "bin").mkdir(parents=True)
        program = prefix / "bin" / Path(self.exe).name
        shutil.copy2(self.exe, program)
        return program, module, prefix / module.relative_to(build_dir)

    def test_the_page_process_module_is_found_where_an_installation_puts_it(self):
        program, module, installed = self.installed_copy()

        # Without the module the program does not start: it would request refused addresses.
        ended = self.start_client(exe=str(program)).wait_exit()
        self.assertNotEqual(ended.status, 0)
        self.assertIn("the page-process module is missing: ", ended.stderr)
        self.assertEqual(self.x.visible_windows(), [])

        installed.parent.mkdir(parents=True)
        shutil.copy2(module, installed)
        since = self.demo.mark()
        self.start_client(exe=str(program))
        page = self.demo.wait_load(since, url=self.demo.origin + "/desktop/start")["page"]
        since = self.demo.mark()
        other = self.demo.other_origin + "/?from=installed"
        # (the top document's script: refused before any request, handed off once)
        self.demo.run(page, f"location.href = {json.dumps(other)}; true")
        time.sleep(QUIET_PERIOD)
        self.assertEqual(self.dirs.handoffs(), [other])
        self.assertEqual([r["url"] for r in self.demo.collect(since, 0.2) if r["event"] == "request"
                          and r["data"]["host"] == "127.0.0.1:8443"], [])

    def test_a_module_that_does_not_load_stops_the_program(self):
        # The module's file is where an installation puts it, but the engine cannot load it.
        program, _, broken = self.installed_copy()
        broken.parent.mkdir(parents=True)
        broken.write_bytes(b"not a shared object\n")

        ended = self.start_client(exe=str(program)).wait_exit()
        self.assertNotEqual(ended.status, 0)
        lines = [l for l in ended.stderr.splitlines() if "page-process module" in l]
        self.assertEqual(len(lines), 1, ended.stderr)
        self.assertIn("the page-process module did not load", lines[0])
        self.assertEqual(self.dirs.handoffs(), [])


if __name__ == "__main__":
    import unittest
    unittest.main()
