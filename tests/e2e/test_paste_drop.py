"""Pasted images and dropped files, with the image on the clipboard and the file's drag offered by
another program on the display (clipboard_and_drag.py). What reaches the service's page: Ctrl+V
pastes the image into its editable area; once the user allowed the service to read the
clipboard, `navigator.clipboard.read()` gives it the image itself; a dropped file reaches a page that takes drops and moves nothing where
the page does not. (The engine gives a page no File for either, whatever the other program
offers: docs/behaviour.md and bench/paste_drop_probe.py.)"""

from __future__ import annotations

import json
import struct
import subprocess
import time
import zlib
from pathlib import Path

from harness import APP_ID, DEFAULT_TIMEOUT, QUIET_PERIOD, ClientTestCase, wait_until

SYSTEM_PYTHON = "/usr/bin/python3"
HELPER = Path(__file__).with_name("clipboard_and_drag.py")

# Decodes the clipboard's image/png in the page: its size and the colour of a pixel.
# Armed on the next key press: the engine reads the clipboard for a page only in the user's gesture.
READ_IMAGE = """(function () {
  document.addEventListener('keydown', function once(e) {
  document.removeEventListener('keydown', once, true);
  e.preventDefault();
  navigator.clipboard.read().then(function (items) {
    return Promise.all(items.map(function (item) {
      if (item.types.indexOf('image/png') < 0) return {types: item.types};
      return item.getType('image/png').then(createImageBitmap).then(function (bitmap) {
        var canvas = new OffscreenCanvas(bitmap.width, bitmap.height), g = canvas.getContext('2d');
        g.drawImage(bitmap, 0, 0);
        var p = g.getImageData(1, 1, 1, 1).data;
        return {types: item.types, width: bitmap.width, height: bitmap.height, pixel: [p[0], p[1], p[2]]};
      });
    }));
  }).then(function (items) { window.__demo.report('clipboard-read', {items: items}); },
          function (e) { window.__demo.report('clipboard-read', {error: e.name}); });
  }, true);
  return true;
})()"""

EDITABLE = """(function () {
  document.body.insertAdjacentHTML('afterbegin',
    '<div id=area contenteditable style="height:300px;border:2px solid #36c"></div>');
  var area = document.getElementById('area');
  area.addEventListener('paste', function () { window.__demo.report('pasted', {}); });
  area.focus();
  return true;
})()"""


def red_png(width: int, height: int) -> bytes:
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + b"\xff\0\0" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class PasteDropCase(ClientTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.client, self.win, start = self.open_main()
        self.page = self.goto(start["page"], self.demo.origin + "/permissions")["page"]
        self.x.focus_page(self.win)
        self.image = self.workdir / "red.png"
        self.image.write_bytes(red_png(40, 30))

    def helper(self, *args: str) -> subprocess.Popen:
        proc = subprocess.Popen([SYSTEM_PYTHON, str(HELPER), *args], env=self.x.env, stdout=subprocess.PIPE,
                                text=True)
        self.addCleanup(lambda: (proc.terminate(), proc.wait()))
        line = proc.stdout.readline().strip()
        if line != "ready":
            raise AssertionError(f"the clipboard and drag helper did not start ({line!r}): "
                                 f"{SYSTEM_PYTHON} needs python3-gi")
        return proc

    def report(self, event: str, since: int) -> dict:
        return self.demo.wait_for(lambda r: r.get("event") == event and r.get("page") == self.page, since,
                                  what=f"the page's {event!r}")["data"]


class PastedImage(PasteDropCase):
    def test_ctrl_v_pastes_the_image_into_the_page(self):
        self.helper("image", str(self.image))
        self.assertTrue(self.demo.value(self.page, EDITABLE))
        since = self.demo.mark()
        self.x.xdotool("windowfocus", self.win, check=False)
        self.x.key("ctrl+v")
        self.report("pasted", since)
        size = wait_until(lambda: self.demo.value(self.page, """(function () {
            var img = document.querySelector('#area img');
            return img && img.complete && img.naturalWidth ? [img.naturalWidth, img.naturalHeight] : null;
          })()"""), "the pasted image in the page")
        self.assertEqual(size, [40, 30])

    def test_clipboard_read_gives_the_image_to_a_service_allowed_to_read_it(self):
        # The choice the permission bar's Allow keeps in the profile, made before the client
        # starts (the bar itself is test_permissions' subject).
        self.client.stop()
        choices = self.dirs.data / APP_ID / "permissions.json"
        choices.parent.mkdir(parents=True, exist_ok=True)
        choices.write_text(json.dumps({"clipboard-read": {"allowed": [self.demo.origin], "blocked": []}}))
        self.client, self.win, start = self.open_main()
        self.page = self.goto(start["page"], self.demo.origin + "/permissions")["page"]
        self.x.focus_page(self.win)

        self.helper("image", str(self.image))
        self.assertTrue(self.demo.value(self.page, READ_IMAGE))
        since = self.demo.mark()
        self.x.xdotool("windowfocus", self.win, check=False)
        self.x.key("space")
        items = self.report("clipboard-read", since)
        self.assertNotIn("error", items)
        images = [i for i in items["items"] if "image/png" in i["types"]]
        self.assertEqual(len(images), 1, items)
        self.assertEqual((images[0]["width"], images[0]["height"], images[0]["pixel"]), (40, 30, [255, 0, 0]))


class DroppedFile(PasteDropCase):
    def drop_on_page(self) -> subprocess.Popen:
        """Drags the helper's file from its window (right of the client's) onto the page's middle."""
        source = self.helper("drag", self.image.as_uri(), "1600", "100")
        src = self.x.wait_window("^Drag source$")
        sx, sy, sw, sh = self.x.geometry(src)
        wx, wy, ww, wh = self.x.geometry(self.win)
        start, end = (sx + sw // 2, sy + sh // 2), (wx + ww // 2, wy + wh // 2)
        self.x.xdotool("mousemove", str(start[0]), str(start[1]), "mousedown", "1")
        for i in range(1, 11):  # in steps: past the drag threshold, then over the page
            self.x.xdotool("mousemove", str(start[0] + (end[0] - start[0]) * i // 10),
                           str(start[1] + (end[1] - start[1]) * i // 10))
            time.sleep(0.1)
        time.sleep(0.3)
        self.x.xdotool("mouseup", "1")
        return source

    def asked(self, source: subprocess.Popen) -> None:
        """The engine asked the source for its data: the drop did reach the web view."""
        line = source.stdout.readline().strip()
        self.assertEqual(line, "asked text/uri-list")

    def test_a_page_that_takes_drops_gets_the_drop(self):
        self.assertTrue(self.demo.value(self.page, """(function () {
          document.addEventListener('dragover', function (e) { e.preventDefault(); });
          document.addEventListener('drop', function (e) {
            e.preventDefault();
            window.__demo.report('dropped', {types: Array.from(e.dataTransfer.types),
                                             files: e.dataTransfer.files.length});
          });
          return true;
        })()"""))
        since = self.demo.mark()
        source = self.drop_on_page()
        self.asked(source)
        self.assertIn("text/uri-list", self.report("dropped", since)["types"])

    def test_a_file_dropped_on_a_page_that_does_not_take_drops_moves_nothing(self):
        url = self.demo.value(self.page, "location.href")
        windows = self.x.visible_windows("^Quillmark$")
        since = self.demo.mark()
        source = self.drop_on_page()
        self.asked(source)
        time.sleep(QUIET_PERIOD)
        loads = [r for r in self.demo.collect(since, QUIET_PERIOD) if r.get("event") == "load"]
        self.assertEqual(loads, [], "a page was loaded")
        self.assertEqual(self.demo.value(self.page, "location.href", timeout=DEFAULT_TIMEOUT), url)
        self.assertEqual(self.dirs.handoffs(), [], "the file was handed off")
        self.assertEqual(self.x.visible_windows("^Quillmark$"), windows, "a window opened")
        self.assertTrue(self.client.alive())
