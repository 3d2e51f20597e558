"""The client as the package installs it: started the way the desktop entry says, it opens
its window on the demo service's start page, its window class is the entry's StartupWMClass
and the window shows the application icon."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))

from debpkg import app, desktop_entry, icon_sizes, source_dir  # noqa: E402
from harness import ClientTestCase  # noqa: E402


def install_root() -> Path:
    root = os.environ.get("QUILLMARK_INSTALL_ROOT")
    if not root:
        raise AssertionError("QUILLMARK_INSTALL_ROOT is not set: run through install-deb.sh")
    return Path(root)


def icon_argb(ico: Path, size: int) -> list[int]:
    """The first image of the .ico as 0xAARRGGBB values, decoded by ImageMagick."""
    raw = subprocess.run(["convert", f"{ico}[0]", "-depth", "8", "rgba:-"],
                         check=True, capture_output=True).stdout
    if len(raw) != size * size * 4:
        raise AssertionError(f"{ico}[0] is not {size}x{size}")
    return [(raw[i + 3] << 24) | (raw[i] << 16) | (raw[i + 1] << 8) | raw[i + 2]
            for i in range(0, len(raw), 4)]


class InstalledClientTest(ClientTestCase):
    def setUp(self) -> None:
        self.app = app()
        root = install_root()
        self.entry = desktop_entry(
            root / "usr/share/applications" / f"{self.app['identifier']}.desktop")
        # Exec names the binary by name: it is found in the installed bin folder
        os.environ["QUILLMARK_BINARY"] = shutil.which(
            self.entry["Exec"], path=str(root / "usr/bin")) or ""
        super().setUp()

    def xprop(self, win: str, *args: str) -> str:
        return subprocess.run(["xprop", "-id", win, *args], check=True, capture_output=True,
                              text=True, env=self.x.env).stdout

    def test_installed_client_opens_the_start_page_as_the_desktop_entry_describes(self):
        self.assertEqual(Path(self.exe).parent, install_root() / "usr/bin")
        _, win, load = self.open_main()
        self.assertIs(load["data"]["first"]["marker"], True)

        wm_class = re.findall(r'"([^"]*)"', self.xprop(win, "WM_CLASS"))
        self.assertEqual(wm_class, [self.entry["StartupWMClass"]] * 2)

        # _NET_WM_ICON: width, height, then one ARGB value per pixel
        values = [int(v) for v in
                  self.xprop(win, "-notype", "32c", "_NET_WM_ICON").split("=", 1)[1].split(",")]
        width, height = values[:2]
        self.assertEqual((width, height), (32, 32))
        want = icon_argb(source_dir() / "icons" / "icon.ico", 32)
        got = values[2:2 + width * height]
        # fully transparent pixels carry no colour
        mask = [0xFF000000 if (w >> 24) == 0 else 0xFFFFFFFF for w in want]
        self.assertEqual([g & m for g, m in zip(got, mask)], [w & m for w, m in zip(want, mask)])

        # the icon the entry names is installed in the hicolor theme at every size
        for size in icon_sizes():
            with self.subTest(size=size):
                self.assertTrue((install_root() / "usr/share/icons/hicolor" / size / "apps" /
                                 f"{self.entry['Icon']}.png").is_file())


if __name__ == "__main__":
    unittest.main()
