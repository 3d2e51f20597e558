"""Downloads: every download a service page starts is saved in the user's download folder,
never over another file; downloads no page can abuse; the window's download bar.

Each client gets a home folder of its own (HOME), so the test sees every file written in it.
Commands the test sends to a page run without a user gesture: a document may start one
download that way, so each download below comes from a fresh document unless the test is
about the second one. A data: address carries no origin and the engine does not say which
frame asked for it, so its download needs a user's click, given with the pointer.
"""

from __future__ import annotations

import json
import os
import stat
import time
import unittest
import urllib.parse
from pathlib import Path

from harness import DEFAULT_TIMEOUT, QUIET_PERIOD, ClientTestCase, wait_until

import sys
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "demo"))
from server import download_bytes  # noqa: E402  the demo's own download content

FILE_TYPES = ("text/plain", "text/csv", "application/octet-stream", "inode/directory")


def files_under(folder: Path) -> dict[str, bytes]:
    """Every file below `folder`, by path relative to it, with its bytes."""
    if not folder.exists():
        return {}
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


def entries_under(folder: Path) -> list[str]:
    """Every name below `folder` (hidden ones, folders, links and FIFOs too), relative to it;
    links are listed, never followed."""
    found: list[str] = []
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            found.append(str((Path(root) / name).relative_to(folder)))
    return sorted(found)


class DownloadCase(ClientTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.home = self.workdir / "user"
        self.home.mkdir()
        self.downloads = self.home / "Downloads"

    def open_client(self):
        self.client, self.win, self.page = self.open_main(extra_env={"HOME": str(self.home)})
        return self.client

    def go_exports(self, n: str) -> dict:
        """Loads the export page anew (a new document) and returns its load report."""
        self.page = self.goto(self.page["page"], self.demo.origin + f"/downloads?n={urllib.parse.quote(n)}")
        return self.page

    def click_export_button(self) -> None:
        """A user's click on the export page's button (it covers the top of the page), which
        runs the page's window.onExport."""
        _, _, w, _ = self.x.geometry(self.win)
        self.x.xdotool("mousemove", "--window", self.win, str(w // 2), "150")
        self.x.xdotool("click", "1")

    def wait_file(self, path: Path, content: bytes) -> None:
        wait_until(lambda: path.is_file() and path.read_bytes() == content,
                   what=f"{path} with the expected {len(content)} bytes "
                        f"(home holds {sorted(files_under(self.home))})")

    def assert_page_stays(self, page: dict) -> None:
        """The document that started the download still shows and answers."""
        self.assertEqual(self.demo.value(page["page"], "location.href"), page["url"])


class SavedDownloads(DownloadCase):
    def test_attachment_blob_data_and_download_link_are_saved_in_the_download_folder(self):
        self.open_client()
        csv = "id,name\n1,Zoë\n2,\"quoted, comma\"\n"
        cases = [
            ("attachment", "document.getElementById('attachment').click(); true",
             "report.csv", download_bytes("report.csv", "link")),
            ("blob", f"exportBlob('export.csv', {json.dumps(csv)}); true", "export.csv", csv.encode()),
            ("data, clicked", f"window.onExport = function () {{ exportData('data.csv', {json.dumps(csv)}); }}; true",
             "data.csv", csv.encode()),
            ("download-attribute", "downloadLink('/download/file?name=served.bin&v=7', 'linked.bin'); true",
             "linked.bin", download_bytes("served.bin", "7")),
        ]
        expected: dict[str, bytes] = {}
        for what, code, name, content in cases:
            with self.subTest(what):
                page = self.go_exports(what.replace(" ", "-").replace(",", ""))
                self.demo.run(page["page"], code)
                if "clicked" in what:
                    self.click_export_button()
                self.wait_file(self.downloads / name, content)
                expected[f"Downloads/{name}"] = content
                self.assert_page_stays(page)
        time.sleep(QUIET_PERIOD)
        self.assertEqual(files_under(self.home), expected, "only the downloads, in the download folder")
        self.assertEqual(self.dirs.handoffs(), [], "a download hands nothing to another program")

    def test_the_same_name_twice_keeps_every_file(self):
        self.downloads.mkdir()
        (self.downloads / "report.csv").write_bytes(b"the user's own report\n")
        self.open_client()
        for version in ("a", "b"):
            page = self.go_exports(version)
            self.demo.run(page["page"], f"downloadLink('/download/file?name=report.csv&v={version}', 'report.csv'); true")
        self.wait_file(self.downloads / "report (1).csv", download_bytes("report.csv", "a"))
        self.wait_file(self.downloads / "report (2).csv", download_bytes("report.csv", "b"))
        time.sleep(QUIET_PERIOD)
        self.assertEqual(files_under(self.home), {
            "Downloads/report.csv": b"the user's own report\n",
            "Downloads/report (1).csv": download_bytes("report.csv", "a"),
            "Downloads/report (2).csv": download_bytes("report.csv", "b"),
        })

    def test_unsafe_names_from_the_server_stay_in_the_download_folder(self):
        self.open_client()
        page = self.go_exports("unsafe")
        self.demo.run(page["page"], "document.getElementById('attachment').href = "
                                    "'/download/file?name=' + encodeURIComponent('../../.profile') + '&v=x'; "
                                    "document.getElementById('attachment').click(); true")
        self.wait_file(self.downloads / "profile", download_bytes("../../.profile", "x"))
        time.sleep(QUIET_PERIOD)
        self.assertEqual(sorted(files_under(self.home)), ["Downloads/profile"])


# What a test plants under a name in the download folder before the service's page downloads
# a file: (what, the download's name, the planted name, what is planted). "victim": a link to
# a file of the user's outside the folder; "dangling": a link to a file that does not exist
# in a folder that does (the desktop's autostart folder, say); "own": a file of the user's;
# "fifo", "folder". The engine writes a download to the file it is given and to that name
# with ".wkdownload" (and a backup with "~") beside it.
PLANTED = [
    ("a link to a file outside, as the engine's partial file", "report.csv", "report.csv.wkdownload", "victim"),
    ("a dangling link as the engine's partial file", "setup.txt", "setup.txt.wkdownload", "dangling"),
    ("the user's own file named as the engine's backup", "notes.txt", "notes.txt.wkdownload~", "own"),
    ("a link to a file outside, as the engine's backup", "kept.txt", "kept.txt.wkdownload~", "victim"),
    ("a folder as the engine's partial file", "folded.bin", "folded.bin.wkdownload", "folder"),
    ("a link to a file outside, under the file's own name", "linked.csv", "linked.csv", "victim"),
    ("a dangling link under the file's own name", "tricked.txt", "tricked.txt", "dangling"),
    ("a FIFO as the engine's partial file", "piped.bin", "piped.bin.wkdownload", "fifo"),
]


class PlantedNames(DownloadCase):
    """Nothing planted under a name the engine writes is followed or replaced: the download
    lands under its own name or the next free one, and every planted thing stays as it was."""

    def plant(self, name: str, kind: str) -> tuple[Path, object]:
        """Plants `kind` at Downloads/`name`; returns the path and what to compare it with."""
        at = self.downloads / name
        outside = self.home / "outside"
        outside.mkdir(exist_ok=True)
        if kind == "victim":
            victim = outside / f"{name}.victim"
            victim.write_bytes(f"the user's {name} victim\n".encode())
            at.symlink_to(victim)
            return at, (victim, victim.read_bytes())
        if kind == "dangling":
            target = self.home / ".config" / "autostart" / f"{name}.desktop"
            target.parent.mkdir(parents=True, exist_ok=True)
            at.symlink_to(target)
            return at, target
        if kind == "own":
            at.write_bytes(b"the user's own notes\n")
            return at, at.read_bytes()
        if kind == "folder":
            at.mkdir()
            return at, None
        if kind == "fifo":
            os.mkfifo(at)
            return at, None
        raise ValueError(kind)

    def assert_unchanged(self, at: Path, kind: str, expected) -> None:
        mode = os.lstat(at).st_mode
        if kind == "victim":
            victim, content = expected
            self.assertTrue(stat.S_ISLNK(mode), f"{at} is still the link")
            self.assertEqual(os.readlink(at), str(victim))
            self.assertEqual(victim.read_bytes(), content, "the file outside is unchanged")
        elif kind == "dangling":
            self.assertTrue(stat.S_ISLNK(mode), f"{at} is still the link")
            self.assertFalse(os.path.lexists(expected), f"{expected} was not created")
        elif kind == "own":
            self.assertTrue(stat.S_ISREG(mode))
            self.assertEqual(at.read_bytes(), expected, "the user's file is unchanged")
        elif kind == "folder":
            self.assertTrue(stat.S_ISDIR(mode))
            self.assertEqual(list(at.iterdir()), [], "nothing was written in the folder")
        elif kind == "fifo":
            self.assertTrue(stat.S_ISFIFO(mode), f"{at} is still the FIFO")

    def test_names_planted_where_the_engine_writes_are_never_followed_or_replaced(self):
        self.downloads.mkdir()
        planted = {what: (name, kind, *self.plant(planted_name, kind))
                   for what, name, planted_name, kind in PLANTED}
        self.open_client()
        landed: list[str] = []
        for n, (what, name, planted_name, kind) in enumerate(PLANTED):
            with self.subTest(what):
                page = self.go_exports(f"planted-{n}")
                self.demo.run(page["page"], f"downloadLink('/download/file?name={name}&v={n}', '{name}'); true")
                stem, dot, ext = name.rpartition(".")
                lands = f"{stem} (1).{ext}" if planted_name == name else name
                self.wait_file(self.downloads / lands, download_bytes(name, str(n)))
                landed.append(lands)
                _, _, at, expected = planted[what]
                self.assert_unchanged(at, kind, expected)
        time.sleep(QUIET_PERIOD)
        for what, (_, kind, at, expected) in planted.items():
            with self.subTest(f"{what}, at the end"):
                self.assert_unchanged(at, kind, expected)
        self.assertEqual(entries_under(self.downloads), sorted(landed + [p for _, _, p, _ in PLANTED]),
                         "the downloads beside what was planted, no private folder left")


class DownloadFolder(ClientTestCase):
    """Where files go when the desktop names no download folder, names the home folder, or
    names one that does not exist."""

    def test_the_folder_is_made_and_never_the_home_folder_itself(self):
        cases = [
            ("no user-dirs file", None, "Downloads"),
            ("the download folder is the home folder", 'XDG_DOWNLOAD_DIR="$HOME/"\n', "Downloads"),
            ("a folder that does not exist", 'XDG_DOWNLOAD_DIR="$HOME/Files/Saved here"\n', "Files/Saved here"),
        ]
        for n, (what, user_dirs, folder) in enumerate(cases):
            with self.subTest(what):
                home = self.workdir / f"user{n}"
                home.mkdir()
                config = self.dirs.config / "user-dirs.dirs"
                if user_dirs is None:
                    config.unlink(missing_ok=True)
                else:
                    config.write_text(user_dirs)
                client, _, start = self.open_main(extra_env={"HOME": str(home)})
                page = self.goto(start["page"], self.demo.origin + f"/downloads?n={n}")
                self.demo.run(page["page"], "document.getElementById('attachment').click(); true")
                target = home / folder / "report.csv"
                wait_until(lambda: target.is_file() and target.read_bytes() == download_bytes("report.csv", "link"),
                           what=f"{target} (home holds {sorted(files_under(home))})")
                time.sleep(QUIET_PERIOD)
                self.assertEqual(sorted(files_under(home)), [f"{folder}/report.csv"])
                client.stop()


class AbusedDownloads(DownloadCase):
    def test_another_sites_frame_saves_nothing_without_the_user(self):
        self.open_client()
        page = self.go_exports("before")
        since = self.demo.mark()
        self.demo.run(page["page"], "location.href = '/downloads/hostile'; true")
        # Every level of the other site's frames has tried its blob, data and link downloads,
        # and the attachment frames were requested.
        seen: set[int] = set()
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        cursor = since
        requested: set[str] = set()
        while (len(seen) < 4 or len(requested) < 6) and time.monotonic() < deadline:
            cursor, reports = self.demo.reports(cursor, wait=1.0)
            for r in reports:
                if r.get("event") == "tried":
                    seen.add(r["data"]["depth"])
                if r.get("event") == "request" and r["data"]["path"].startswith("/download/file?name=hostile"):
                    requested.add(r["data"]["path"])
        self.assertEqual(seen, {0, 1, 2, 3}, "every frame tried")
        self.assertEqual(len(requested), 6, f"every attachment frame was requested: {requested}")
        time.sleep(2 * QUIET_PERIOD)
        self.assertEqual(files_under(self.home), {}, "nothing written")

    def test_a_second_download_without_the_user_waits_for_the_bars_permission(self):
        self.open_client()
        self.x.focus_page(self.win)
        page = self.go_exports("several")
        self.demo.run(page["page"], "exportBlob('one.csv', 'one'); true")
        self.wait_file(self.downloads / "one.csv", b"one")
        self.demo.run(page["page"], "exportBlob('two.csv', 'two'); true")
        time.sleep(2 * QUIET_PERIOD)
        self.assertEqual(sorted(files_under(self.home)), ["Downloads/one.csv"], "the second waits for the user")
        # The question heads the bar: F6 reaches its Allow button.
        self.x.key("F6")
        self.x.key("Return")
        time.sleep(0.5)
        # One export at a time: a link's download is a navigation of the frame until the
        # engine turns it into a download, and a second navigation of the frame replaces it.
        self.demo.run(page["page"], "exportBlob('three.csv', 'three'); true")
        self.wait_file(self.downloads / "three.csv", b"three")
        self.demo.run(page["page"], "exportBlob('four.csv', 'four'); true")
        self.wait_file(self.downloads / "four.csv", b"four")
        # A new document starts again: one, then the question.
        page = self.go_exports("several-again")
        self.demo.run(page["page"], "exportBlob('five.csv', '5'); true")
        self.wait_file(self.downloads / "five.csv", b"5")
        self.demo.run(page["page"], "exportBlob('six.csv', '6'); true")
        time.sleep(2 * QUIET_PERIOD)
        self.assertEqual(sorted(files_under(self.home)),
                         ["Downloads/five.csv", "Downloads/four.csv", "Downloads/one.csv", "Downloads/three.csv"])


class PopupQuestion(DownloadCase):
    def test_a_popups_question_is_asked_in_the_popup_and_allow_grants_the_popup_alone(self):
        self.open_client()
        self.x.focus_page(self.win)
        main = self.go_exports("opener")
        before = set(self.x.visible_windows())
        since = self.demo.mark()
        self.with_gesture(self.win, main["page"], "!!window.open('/downloads?n=popup')")
        popup = self.demo.wait_load(since, url=self.demo.origin + "/downloads?n=popup")["page"]
        popup_win = self.x.wait_window(None, exclude=before | {self.win})

        # The popup's first download goes without a click; its row shows in the main window's
        # bar, where it outlives the popup.
        self.demo.run(popup, "exportBlob('p1.csv', 'p1'); true")
        self.wait_file(self.downloads / "p1.csv", b"p1")
        wait_until(lambda: self.demo.value(main["page"], "window.innerHeight") < main["data"]["innerHeight"],
                   what="the main window's bar with the row")
        main_height = self.demo.value(main["page"], "window.innerHeight")
        popup_height = self.demo.value(popup, "window.innerHeight")

        # The second asks, in the popup's own window: its page area gets lower, the main
        # window's stays.
        self.demo.run(popup, "exportBlob('p2.csv', 'p2'); true")
        wait_until(lambda: self.demo.value(popup, "window.innerHeight") < popup_height,
                   what="the question in the popup's window")
        time.sleep(QUIET_PERIOD)
        self.assertEqual(self.demo.value(main["page"], "window.innerHeight"), main_height,
                         "nothing asked in the main window")
        self.assertFalse((self.downloads / "p2.csv").exists())

        # Allow in the popup's bar (F6 reaches it there) grants the popup's page.
        self.x.xdotool("windowfocus", popup_win, check=False)
        self.x.key("F6")
        self.x.key("Return")
        wait_until(lambda: self.demo.value(popup, "window.innerHeight") == popup_height,
                   what="the question answered")
        self.demo.run(popup, "exportBlob('p3.csv', 'p3'); true")
        self.wait_file(self.downloads / "p3.csv", b"p3")
        self.demo.run(popup, "exportBlob('p4.csv', 'p4'); true")
        self.wait_file(self.downloads / "p4.csv", b"p4")

        # The main window's page was granted nothing: one download, then its own question.
        self.demo.run(main["page"], "exportBlob('m1.csv', 'm1'); true")
        self.wait_file(self.downloads / "m1.csv", b"m1")
        self.demo.run(main["page"], "exportBlob('m2.csv', 'm2'); true")
        time.sleep(2 * QUIET_PERIOD)
        self.assertEqual(sorted(files_under(self.home)),
                         ["Downloads/m1.csv", "Downloads/p1.csv", "Downloads/p3.csv", "Downloads/p4.csv"])


class DownloadBar(DownloadCase):
    def page_height(self, since: int) -> int:
        r = self.demo.wait_for(lambda r: r.get("event") == "resize" and r.get("top"), since,
                               what="the page's resize report")
        return r["data"]["innerHeight"]

    def test_the_bar_shows_a_finished_download_opens_it_and_goes_when_dismissed(self):
        self.dirs.record_files(*FILE_TYPES)
        self.open_client()
        self.x.focus_page(self.win)
        page = self.go_exports("bar")
        full = page["data"]["innerHeight"]
        since = self.demo.mark()
        self.demo.run(page["page"], "exportBlob('export.csv', 'a,b\\n1,2\\n'); true")
        self.wait_file(self.downloads / "export.csv", b"a,b\n1,2\n")
        shrunk = self.page_height(since)
        self.assertLess(shrunk, full, "the page area makes room for the bar")
        # F6 reaches the finished download's Open, then Tab its Show in folder.
        self.x.key("F6")
        self.x.key("Return")
        target = self.downloads / "export.csv"
        wait_until(lambda: len(self.dirs.handoffs()) >= 1, what="the file handed to its default handler")
        self.x.key("Tab")
        self.x.key("Return")
        wait_until(lambda: len(self.dirs.handoffs()) >= 2, what="the folder handed to its default handler")
        # The handler gets the local path (the desktop gives a program whose command takes
        # addresses a local file's path).
        self.assertEqual(self.dirs.handoffs(), [str(target), str(self.downloads)])
        # Tab on to the row's dismiss button: the bar goes and the page has its height back.
        since = self.demo.mark()
        self.x.key("Tab")
        self.x.key("Return")
        self.assertEqual(self.page_height(since), full)
        self.assertEqual(files_under(self.home), {"Downloads/export.csv": b"a,b\n1,2\n"}, "dismissing keeps the file")

    def test_a_cancelled_or_failed_download_leaves_nothing(self):
        """Cancel in the bar, and a connection that breaks off: no partial file, no folder of
        the download's own, in the download folder or anywhere in the home folder."""
        self.open_client()
        self.x.focus_page(self.win)
        cases = [
            ("cancelled in the bar", "big.bin", "size=40000000"),
            ("the connection breaks off", "broken.bin", "size=40000000&cut=2000000"),
        ]
        for what, name, query in cases:
            with self.subTest(what):
                page = self.go_exports(name)
                self.demo.run(page["page"], f"downloadLink('/download/slow?name={name}&{query}', '{name}'); true")
                # The engine writes beside the file it was given and puts the whole file in
                # its place at the end; the bytes in the folder grow while it runs.
                def written() -> int:
                    return sum(len(v) for v in files_under(self.downloads).values())
                first = wait_until(written, what="data arriving in the download folder")
                if "cancelled" in what:
                    wait_until(lambda: written() > first, what="more data arriving")
                    self.assertLess(written(), 40000000, "still running")
                    # F6 reaches the running download's Cancel.
                    self.x.key("F6")
                    self.x.key("Return")
                wait_until(lambda: not entries_under(self.downloads), what="everything of the download removed")
                time.sleep(2 * QUIET_PERIOD)
                self.assertEqual(entries_under(self.downloads), [], "nothing left in the download folder")
                self.assertEqual(files_under(self.home), {}, "no partial file")

if __name__ == "__main__":
    unittest.main()
