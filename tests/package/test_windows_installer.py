"""The Windows installer under Wine: it refuses to install without the web view runtime and
says where to get it; with the runtime it installs silently (/S) for the current user, with
the program files, a Start menu shortcut and an uninstall entry under HKCU; its version
resource matches the client's; the silent uninstaller removes all of that and keeps the
user's workspace file and web profile."""

from __future__ import annotations

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))

from debpkg import app  # noqa: E402
from harness import DEFAULT_TIMEOUT, Xvfb  # noqa: E402

WINE = os.environ.get("QUILLMARK_WINE", "/usr/lib/wine/wine64")
RUNTIME_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall" + "\\"


def required_file(name: str) -> Path:
    value = os.environ.get(name, "")
    if not value or not Path(value).is_file():
        raise AssertionError(f"{name}={value!r} is not a file: build the windows preset first")
    return Path(value)


def fixed_version(exe: Path) -> tuple[int, int, int, int]:
    """The file version of the VS_FIXEDFILEINFO in the executable's version resource."""
    data = exe.read_bytes()
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        raise AssertionError(f"{exe.name} has no version resource")
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF


def version_string(exe: Path, key: str) -> str | None:
    """A value of the version resource's string table (UTF-16, padded to 32 bits)."""
    data = exe.read_bytes()
    name = (key + "\0").encode("utf-16-le")
    at = data.find(name)
    if at < 0:
        return None
    at += len(name)
    at += (-at) % 4
    end = at
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16-le")


class WinePrefix:
    """A scratch Wine prefix with its own Xvfb; the crash dialog and desktop menu entries
    (which would land in the real user's folders) are switched off."""

    def __init__(self, root: Path) -> None:
        self.root = root
        self.xvfb = Xvfb(root)
        self.env = dict(os.environ, WINEPREFIX=str(root / "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=",
                        DISPLAY=self.xvfb.display)
        self.wine("wineboot", "-i", timeout=300)
        self.wine("reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog",
                  "/t", "REG_DWORD", "/d", "0", "/f")
        users = root / "prefix" / "drive_c" / "users"
        self.home = next(p for p in users.iterdir() if p.name != "Public")

    def wine(self, *args: str, timeout: float = 120, check: bool = True) -> subprocess.CompletedProcess:
        done = subprocess.run([WINE, *args], env=self.env, capture_output=True, text=True,
                              errors="replace", timeout=timeout)
        if check and done.returncode != 0:
            raise AssertionError(f"wine {' '.join(args)} -> {done.returncode}\n{done.stderr}")
        return done

    def reg_values(self, key: str) -> dict[str, str] | None:
        done = self.wine("reg", "query", key, check=False)
        if done.returncode != 0:
            return None
        values = {}
        for line in done.stdout.splitlines():
            m = re.match(r"^\s+(\S+)\s+(REG_\w+)\s+(.*)$", line)
            if m:
                values[m.group(1)] = m.group(3)
        return values

    def close(self) -> None:
        subprocess.run([str(Path(WINE).parent / "wineserver"), "-k"], env=self.env,
                       capture_output=True)
        self.xvfb.stop()

    @property
    def local(self) -> Path:
        return self.home / "AppData" / "Local"

    @property
    def roaming(self) -> Path:
        return self.home / "AppData" / "Roaming"


def wait_until(predicate, timeout: float = DEFAULT_TIMEOUT) -> bool:
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.2)
    return True


class InstallerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.app = app()
        cls.installer = required_file("QUILLMARK_INSTALLER")
        cls.client = required_file("QUILLMARK_WINDOWS_BINARY")
        cls.tmp = Path(tempfile.mkdtemp(prefix="qm-nsis-"))
        cls.wine = WinePrefix(cls.tmp)

    @classmethod
    def tearDownClass(cls) -> None:
        cls.wine.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @property
    def install_dir(self) -> Path:
        return self.wine.local / "Programs" / self.app["product_name"]

    @property
    def shortcut(self) -> Path:
        return (self.wine.roaming / "Microsoft" / "Windows" / "Start Menu" / "Programs" /
                f"{self.app['product_name']}.lnk")

    def run_installer(self, *args: str) -> int:
        return self.wine.wine(str(self.installer), *args, timeout=300, check=False).returncode

    def test_1_without_the_runtime_it_installs_nothing(self):
        self.wine.wine("reg", "delete", RUNTIME_KEY, "/f", check=False)
        self.assertEqual(self.run_installer("/S"), 3)
        self.assertFalse(self.install_dir.exists())
        self.assertIsNone(self.wine.reg_values(UNINSTALL_KEY + self.app["identifier"]))

    def test_2_install_then_uninstall_keeps_the_users_data(self):
        name, version = self.app["product_name"], self.app["version"]
        exe_name = self.app["package_name"] + ".exe"
        self.wine.wine("reg", "add", RUNTIME_KEY, "/v", "pv", "/t", "REG_SZ", "/d", "1.0.0.0", "/f")

        self.assertEqual(self.run_installer("/S"), 0)
        installed = self.install_dir / exe_name
        self.assertEqual(sorted(p.name for p in self.install_dir.iterdir()),
                         sorted([exe_name, "uninstall.exe"]))
        self.assertEqual(installed.read_bytes(), self.client.read_bytes())
        self.assertTrue(self.shortcut.is_file())
        self.assertIn(exe_name.encode(), self.shortcut.read_bytes())

        windows_dir = "C:\\users\\" + self.wine.home.name + "\\AppData\\Local\\Programs\\" + name
        values = self.wine.reg_values(UNINSTALL_KEY + self.app["identifier"])
        expected = {
            "DisplayName": name,
            "DisplayVersion": version,
            "Publisher": self.app["publisher"],
            "DisplayIcon": f"{windows_dir}\\{exe_name},0",
            "InstallLocation": windows_dir,
            "UninstallString": f'"{windows_dir}\\uninstall.exe"',
            "QuietUninstallString": f'"{windows_dir}\\uninstall.exe" /S',
        }
        for key, value in expected.items():
            with self.subTest(value=key):
                self.assertEqual((values or {}).get(key), value)

        # the user's data, as the client keeps it, must outlive the uninstaller
        ident = self.app["identifier"]
        workspace = self.wine.roaming / ident / "workspace.json"
        profile = self.wine.local / ident / "EBWebView" / "Local State"
        for path, text in ((workspace, '{"company_id":7,"display_name":"Kept","logo_url":null}'),
                           (profile, "{}")):
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)

        self.assertEqual(self.wine.wine(str(self.install_dir / "uninstall.exe"), "/S",
                                        check=False).returncode, 0)
        # the uninstaller finishes from a copy of itself in the temporary folder
        self.assertTrue(wait_until(lambda: not self.install_dir.exists()),
                        f"still there: {list(self.install_dir.iterdir()) if self.install_dir.exists() else []}")
        self.assertFalse(self.shortcut.exists())
        self.assertIsNone(self.wine.reg_values(UNINSTALL_KEY + ident))
        self.assertEqual(workspace.read_text(), '{"company_id":7,"display_name":"Kept","logo_url":null}')
        self.assertEqual(profile.read_text(), "{}")

    def test_version_resource_matches_the_client(self):
        version = self.app["version"]
        self.assertEqual(fixed_version(self.installer), fixed_version(self.client))
        self.assertEqual(fixed_version(self.installer), tuple(map(int, version.split("."))) + (0,))
        for key in ("ProductVersion", "FileVersion"):
            with self.subTest(key=key):
                self.assertEqual(version_string(self.installer, key), version)
                self.assertEqual(version_string(self.client, key), version)
        self.assertEqual(version_string(self.installer, "ProductName"), self.app["product_name"])
        self.assertEqual(version_string(self.installer, "CompanyName"), self.app["publisher"])


if __name__ == "__main__":
    unittest.main()
