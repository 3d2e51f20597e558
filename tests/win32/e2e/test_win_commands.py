"""Page calls under Wine: web messages the stand-in plays with the engine's source address
reach the bridge; the access check sees that address's origin and the window's label; the
workspace file is written in the roaming application-data folder; replies are posted back."""

import json
import unittest

from winharness import WineClientTestCase, first

REPLY = "ICoreWebView2::PostWebMessageAsJson"
FRAME_REPLY = "ICoreWebView2Frame2::PostWebMessageAsJson"


class CommandTest(WineClientTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.client, _ = self.open_main()
        self.next_id = 0

    def post(self, command: str, args, source: str, view: int = 0) -> list[dict]:
        """Plays the page's call as its script interface posts it; returns the replies."""
        self.next_id += 1
        message = {"kind": "toolkit-bridge-call", "id": self.next_id, "path": "/" + command,
                   "type": "application/json", "body": json.dumps(args)}
        lines = self.standin.play("web_message", source=source, json=message, view=view)
        replies = [json.loads(l.args[0]) for l in lines if l.name == REPLY]
        for answer in replies:
            self.assertEqual((answer.get("kind"), answer.get("id")), ("toolkit-bridge-reply", self.next_id))
        return replies

    def call(self, command: str, args, source: str, view: int = 0) -> dict:
        replies = self.post(command, args, source, view)
        self.assertEqual(len(replies), 1, f"expected one reply to {command}")
        return replies[0]

    def test_service_page_confirms_and_reads_back(self):
        answer = self.call("confirm_workspace",
                           {"companyId": 42, "displayName": "North Depot", "logoUrl": None},
                           self.origin + "/desktop/start")
        self.assertEqual((answer["ok"], json.loads(answer["body"])), (True, None))
        self.assertEqual(self.workspace_file.read_bytes(),
                         b'{"company_id":42,"display_name":"North Depot","logo_url":null}')
        answer = self.call("get_cached_company_id", {}, self.origin + "/dashboard")
        self.assertEqual((answer["ok"], json.loads(answer["body"])), (True, 42))

    def test_another_origin_in_main_is_refused_with_the_refusal_text(self):
        # The service's host on another port stays in the window (the link rule allows any
        # port) but is not the origin the access policy admits.
        page = self.origin.replace(":8443", ":9443") + "/desktop/start"
        lines = self.standin.play("navigation", uri=page)
        self.assertIn(page, [l.args[1] for l in lines if l.name == "standin:document"])
        answer = self.call("confirm_workspace", {"companyId": 7, "displayName": "Nope"}, page)
        self.assertEqual((answer["ok"], json.loads(answer["body"])),
                         (False, "Command confirm_workspace not allowed by ACL"))
        self.assertFalse(self.workspace_file.exists())

    def test_calls_from_elsewhere_write_nothing(self):
        self.standin.play("new_window", uri=self.origin + "/popup", user_initiated=True)
        self.standin.wait(lambda l: l.name == "standin:new-window-into", what="a popup")
        other = self.origin.replace("localhost", "127.0.0.1")
        # (source address, web view): sources that are not the page the main view shows, and
        # the service in a popup (a window that is not main)
        cases = [(other + "/desktop/start", 0), (self.origin + "/popup", 1),
                 (self.origin.replace("https://", "http://") + "/desktop/start", 0)]
        for source, view in cases:
            with self.subTest(source=source, view=view):
                replies = self.post("confirm_workspace", {"companyId": 7, "displayName": "Nope"},
                                    source, view)
                # refused: with the refusal text, or no answer at all for a document the
                # view no longer shows
                for answer in replies:
                    self.assertEqual((answer["ok"], json.loads(answer["body"])),
                                     (False, "Command confirm_workspace not allowed by ACL"))
                self.assertFalse(self.workspace_file.exists())

    def frame_call(self, frame: int, command: str, args) -> list[dict]:
        """Plays a call posted by the iframe `frame`'s document on the frame's own channel;
        returns the replies posted to that frame (and fails on any reply to the top document)."""
        self.next_id += 1
        message = {"kind": "toolkit-bridge-call", "id": self.next_id, "doc": "frame-doc", "path": "/" + command,
                   "type": "application/json", "body": json.dumps(args)}
        lines = self.standin.play("frame_message", frame=frame, json=message)
        self.assertEqual([l for l in lines if l.name == REPLY], [], "a frame's reply went to the top document")
        replies = [json.loads(l.args[2]) for l in lines if l.name == FRAME_REPLY and l.args[1] == frame]
        for answer in replies:
            self.assertEqual((answer.get("kind"), answer.get("id"), answer.get("doc")),
                             ("toolkit-bridge-reply", self.next_id, "frame-doc"))
        return replies

    def test_calls_from_iframes_are_answered_on_their_own_channel_as_on_linux(self):
        # The bridge script runs in every document, frames' too; a frame's call comes on the
        # frame's own channel. As on Linux: a foreign frame is refused with the refusal text, a
        # frame of the service's own origin is answered; neither is left waiting.
        foreign = self.origin.replace("localhost", "127.0.0.1") + "/embedded"
        self.standin.play("frame_created", uri=foreign)
        self.standin.play("frame_created", uri=self.origin + "/embedded/help")
        replies = self.frame_call(0, "confirm_workspace", {"companyId": 7, "displayName": "Nope"})
        self.assertEqual([(r["ok"], json.loads(r["body"])) for r in replies],
                         [(False, "Command confirm_workspace not allowed by ACL")])
        self.assertFalse(self.workspace_file.exists())
        replies = self.frame_call(1, "confirm_workspace", {"companyId": 8, "displayName": "Depot"})
        self.assertEqual([(r["ok"], json.loads(r["body"])) for r in replies], [(True, None)])
        replies = self.frame_call(1, "get_cached_company_id", {})
        self.assertEqual([(r["ok"], json.loads(r["body"])) for r in replies], [(True, 8)])
        # a foreign document inside the service's frame is refused as well
        self.standin.play("frame_created", uri=foreign + "/inner", parent=1)
        replies = self.frame_call(2, "get_cached_company_id", {})
        self.assertEqual([(r["ok"], json.loads(r["body"])) for r in replies],
                         [(False, "Command get_cached_company_id not allowed by ACL")])
        self.assertTrue(self.client.alive())

    def test_workspace_file_failure_is_the_os_text_and_code(self):
        self.workspace_file.mkdir(parents=True)  # a folder where the file should be
        answer = self.call("confirm_workspace", {"companyId": 1, "displayName": "X"},
                           self.origin + "/desktop/start")
        self.assertFalse(answer["ok"])
        text = json.loads(answer["body"])
        self.assertRegex(text, r"^\S.*\S \(os error [1-9][0-9]*\)$")
        self.assertTrue(self.workspace_file.is_dir())
        self.assertTrue(self.client.alive())


if __name__ == "__main__":
    unittest.main()
