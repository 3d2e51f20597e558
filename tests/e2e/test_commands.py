"""The two page-callable commands over the real bridge, the access policy's refusals, and the
workspace file across a restart."""

import json
import time

from harness import APP_ID, QUIET_PERIOD, ClientTestCase

INVALID_COMPANY_ID = "invalid args `companyId` for command `confirm_workspace`: "


def invoke(name: str, args) -> str:
    return f"window.__QLMK__.invoke({json.dumps(name)}, {json.dumps(args)})"


class CommandsTest(ClientTestCase):
    def call(self, page: str, name: str, args=None) -> dict:
        return self.demo.run(page, invoke(name, {} if args is None else args))

    def stored(self) -> bytes | None:
        try:
            return self.dirs.workspace_file.read_bytes()
        except FileNotFoundError:
            return None

    def test_confirm_and_read_back_then_rejections_leave_the_record(self):
        _, _, load = self.open_main()
        page = load["page"]

        first = self.call(page, "get_cached_company_id")
        self.assertEqual((first["ok"], first["value"]), (True, None), "nothing cached yet")
        self.assertIsNone(self.stored())

        done = self.call(page, "confirm_workspace", {"companyId": 42, "displayName": "North Depot"})
        self.assertEqual((done["ok"], done["value"]), (True, None), done)
        self.assertEqual(self.stored(),
                         b'{"company_id":42,"display_name":"North Depot","logo_url":null}')
        got = self.call(page, "get_cached_company_id")
        self.assertEqual((got["ok"], got["value"]), (True, 42))

        good = self.stored()
        rejections = [
            ({"companyId": 7, "displayName": "x" * 501}, "display_name too long"),
            ({"companyId": 7, "displayName": "\u20ac" * 167}, "display_name too long"),
            ({"companyId": 7, "displayName": "ok", "logoUrl": "l" * 501}, "logo_url too long"),
            ({"companyId": 7, "displayName": "x" * 501, "logoUrl": "l" * 501}, "display_name too long"),
            ({"company_id": 7, "display_name": "snake"},
             INVALID_COMPANY_ID + "command confirm_workspace missing required key companyId"),
            ({"companyId": "12", "displayName": "text id"}, INVALID_COMPANY_ID),
            ({"companyId": 12.5, "displayName": "fraction"}, INVALID_COMPANY_ID),
            ({"companyId": 7, "displayName": None},
             "invalid args `displayName` for command `confirm_workspace`: "),
            ({"companyId": 7, "displayName": "ok", "logoUrl": 5},
             "invalid args `logoUrl` for command `confirm_workspace`: "),
        ]
        for args, text in rejections:
            with self.subTest(args=json.dumps(args)[:80]):
                answer = self.call(page, "confirm_workspace", args)
                self.assertFalse(answer["ok"], answer)
                error = answer["error"]
                self.assertIsInstance(error, str, "the rejection value is a JSON string")
                if text.endswith(": "):
                    self.assertTrue(error.startswith(text), error)
                else:
                    self.assertEqual(error, text)
                self.assertEqual(self.stored(), good, "a rejected call changes nothing")
        got = self.call(page, "get_cached_company_id", {"ignored": True})
        self.assertEqual((got["ok"], got["value"]), (True, 42))

        stored_forms = [
            ({"companyId": 0, "displayName": "", "logoUrl": ""},
             b'{"company_id":0,"display_name":"","logo_url":""}', 0),
            ({"companyId": -5, "displayName": 'say "hi"\n', "logoUrl": None, "extra": 1},
             b'{"company_id":-5,"display_name":"say \\"hi\\"\\n","logo_url":null}', -5),
            ({"companyId": 9, "displayName": "d" * 500, "logoUrl": "https://l/" + "o" * 490},
             b'{"company_id":9,"display_name":"' + b"d" * 500 + b'","logo_url":"https://l/'
             + b"o" * 490 + b'"}', 9),
        ]
        for args, file_bytes, company in stored_forms:
            with self.subTest(stored=json.dumps(args)[:80]):
                answer = self.call(page, "confirm_workspace", args)
                self.assertEqual((answer["ok"], answer["value"]), (True, None), answer)
                self.assertEqual(self.stored(), file_bytes)
                got = self.call(page, "get_cached_company_id")
                self.assertEqual(got["value"], company)

    def test_workspace_survives_a_restart(self):
        client, win, load = self.open_main()
        answer = self.call(load["page"], "confirm_workspace",
                           {"companyId": 314, "displayName": "Harbour Office",
                            "logoUrl": "https://cdn.example/logo.png"})
        self.assertTrue(answer["ok"], answer)
        expected = (b'{"company_id":314,"display_name":"Harbour Office",'
                    b'"logo_url":"https://cdn.example/logo.png"}')
        self.assertEqual(self.stored(), expected)

        self.x.request_close(win)
        self.assertEqual(client.wait_exit().status, 0)
        self.assertEqual(self.stored(), expected, "nothing is written at exit")

        _, _, load2 = self.open_main()
        got = self.call(load2["page"], "get_cached_company_id")
        self.assertEqual((got["ok"], got["value"]), (True, 314))
        # the start page shows it too
        shown = self.demo.value(load2["page"], "document.getElementById('cached').textContent")
        self.assertEqual(shown, "314")
        self.assertEqual(self.stored(), expected)

    def test_web_view_profile_survives_a_restart(self):
        client, win, load = self.open_main()
        self.assertTrue(self.demo.value(load["page"], """
            document.cookie = 'qm_kept=cookie; max-age=86400; path=/; Secure';
            localStorage.setItem('qm_kept', 'storage');
            document.cookie.indexOf('qm_kept=cookie') >= 0"""))
        time.sleep(QUIET_PERIOD)  # let the web view write its stores
        self.x.request_close(win)
        self.assertEqual(client.wait_exit().status, 0)
        profile = self.dirs.data / APP_ID
        self.assertTrue(profile.is_dir(), f"no web-view profile at {profile}")

        _, _, load2 = self.open_main()
        kept = self.demo.value(load2["page"], """
            [document.cookie.indexOf('qm_kept=cookie') >= 0, localStorage.getItem('qm_kept')]""")
        self.assertEqual(kept, [True, "storage"], "cookie and local storage after a restart")

    def test_refusals_name_the_command(self):
        _, _, load = self.open_main()
        page = load["page"]
        for name in ("no_such_command", "Confirm_Workspace", "opener:open_url",
                     "opener:open_path", "opener:reveal_item", "window:close",
                     "window:set_title"):
            with self.subTest(command=name):
                answer = self.call(page, name, {"url": "https://example.com/"})
                self.assertFalse(answer["ok"], answer)
                self.assertEqual(answer["error"], f"Command {name} not allowed by ACL")
        self.assertEqual(self.dirs.handoffs(), [])

    def test_opener_interface_is_refused(self):
        _, _, load = self.open_main()
        page = load["page"]
        # The opener's script interface comes with the bridge's; each of its functions calls
        # a command that the policy refuses, naming that command.
        listing = self.demo.value(page, """
          (function () {
            var o = window.__QLMK__ && window.__QLMK__.opener;
            return o ? Object.keys(o).filter(function (k) { return typeof o[k] === 'function'; }) : null;
          })()""")
        self.assertTrue(listing, "window.__QLMK__.opener offers no functions")
        for fn in listing:
            with self.subTest(function=fn):
                answer = self.demo.run(
                    page, f"window.__QLMK__.opener[{json.dumps(fn)}]('https://example.com/')")
                self.assertFalse(answer["ok"], answer)
                self.assertRegex(str(answer["error"]), r"^Command \S+ not allowed by ACL$")
        self.assertEqual(self.dirs.handoffs(), [], "the opener opened something")

    def test_cross_origin_frame_is_refused(self):
        _, _, load = self.open_main()
        done = self.call(load["page"], "confirm_workspace", {"companyId": 1, "displayName": "One"})
        self.assertTrue(done["ok"], done)
        before = self.stored()

        since = self.demo.mark()
        self.demo.run(load["page"], f"location.href = '{self.demo.origin}/embed'; true")
        frame = self.demo.wait_load(since, kind="embedded", top=False)
        self.assertEqual(frame["url"], self.demo.other_origin + "/embedded")
        for name, args in (("get_cached_company_id", {}),
                           ("confirm_workspace", {"companyId": 2, "displayName": "Two"})):
            with self.subTest(command=name):
                answer = self.call(frame["page"], name, args)
                self.assertFalse(answer["ok"], answer)
                self.assertEqual(answer["error"], f"Command {name} not allowed by ACL")
        self.assertEqual(self.stored(), before)


if __name__ == "__main__":
    import unittest
    unittest.main()
