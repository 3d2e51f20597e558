"""The Windows installer under Wine: without the web view runtime it says where to get it and
installs nothing; with the runtime (the stand-in of the Wine tests) it installs silently (/S)
for the current user: the program, a Start menu shortcut and an uninstall entry under HKCU,
and the installed client starts; its version resource matches the client's; the silent
uninstaller removes all of it and keeps the user's workspace file and web profile. While the
installed client runs, the installer stops with status 4 and writes nothing."""

from __future__ import annotations

import os
import re
import struct
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "win32" / "e2e"))

from debpkg import app  # noqa: E402
from winharness import DEFAULT_TIMEOUT, WINE, WineClientTestCase  # noqa: E402

UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
MISSING_RUNTIME_STATUS = 3  # the installer's exit status when the runtime is missing
RUNNING_STATUS = 4  # the installer's exit status when the installed client runs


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


def wait_until(predicate, timeout: float = DEFAULT_TIMEOUT) -> bool:
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.2)
    return True


class InstallerTest(WineClientTestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.app = app()
        cls.installer = required_file("QUILLMARK_INSTALLER")
        cls.packaged = required_file("QUILLMARK_PACKAGED_BINARY")  # what the installer carries
        super().setUpClass()
        cls.built = Path(cls.exe)

    def wine_run(self, *args: str, timeout: float = 300) -> int:
        # Wine's menu builder would copy the Start menu shortcut into this machine's own menus
        env = dict(self.wine.env)
        env["WINEDLLOVERRIDES"] = env.get("WINEDLLOVERRIDES", "") + ";winemenubuilder.exe="
        return subprocess.run([WINE, *args], env=env, capture_output=True,
                              timeout=timeout).returncode

    def reg_values(self, key: str) -> dict[str, str] | None:
        done = subprocess.run([WINE, "reg", "query", key], env=self.wine.env,
                              capture_output=True, text=True, errors="replace", timeout=120)
        if done.returncode != 0:
            return None
        return {m.group(1): m.group(3) for m in
                re.finditer(r"^\s+(\S+)\s+(REG_\w+)\s+(.*)$", done.stdout, re.M)}

    @property
    def install_dir(self) -> Path:
        return self.wine.local / "Programs" / self.app["product_name"]

    @property
    def shortcut(self) -> Path:
        return (self.wine.roaming / "Microsoft" / "Windows" / "Start Menu" / "Programs" /
                f"{self.app['product_name']}.lnk")

    def test_without_the_runtime_it_installs_nothing(self):
        self.register(places=())
        self.assertEqual(self.wine_run(str(self.installer), "/S"), MISSING_RUNTIME_STATUS)
        self.assertFalse(self.install_dir.exists())
        self.assertFalse(self.shortcut.exists())
        self.assertIsNone(self.reg_values(UNINSTALL_KEY + self.app["identifier"]))

    def test_install_start_and_uninstall_keeping_the_users_data(self):
        name, ident = self.app["product_name"], self.app["identifier"]
        exe_name = self.app["package_name"] + ".exe"
        self.register()
        self.addCleanup(self.wine_run, str(self.install_dir / "uninstall.exe"), "/S")

        self.assertEqual(self.wine_run(str(self.installer), "/S"), 0)
        installed = self.install_dir / exe_name
        self.assertEqual(sorted(p.name for p in self.install_dir.iterdir()),
                         sorted([exe_name, "uninstall.exe"]))
        self.assertEqual(installed.read_bytes(), self.packaged.read_bytes())
        self.assertTrue(self.shortcut.is_file())
        self.assertIn(exe_name.encode(), self.shortcut.read_bytes())

        windows_dir = f"C:\\users\\{self.wine.user_folder().name}\\AppData\\Local\\Programs\\{name}"
        values = self.reg_values(UNINSTALL_KEY + ident) or {}
        expected = {
            "DisplayName": name,
            "DisplayVersion": self.app["version"],
            "Publisher": self.app["publisher"],
            "DisplayIcon": f"{windows_dir}\\{exe_name},0",
            "InstallLocation": windows_dir,
            "UninstallString": f'"{windows_dir}\\uninstall.exe"',
            "QuietUninstallString": f'"{windows_dir}\\uninstall.exe" /S',
        }
        for key, value in expected.items():
            with self.subTest(value=key):
                self.assertEqual(values.get(key), value)

        # the installed client starts on the runtime and loads its start address
        self.exe = str(installed)
        client, _ = self.open_main()
        self.assertTrue(client.alive())
        client.stop()

        # the user's data, where the client keeps it, must outlive the uninstaller
        kept = {self.wine.roaming / ident / "workspace.json":
                '{"company_id":7,"display_name":"Kept","logo_url":null}',
                self.wine.local / ident / "EBWebView" / "Local State": "{}"}
        for path, text in kept.items():
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)

        self.assertEqual(self.wine_run(str(self.install_dir / "uninstall.exe"), "/S"), 0)
        # the uninstaller finishes from a copy of itself in the temporary folder
        self.assertTrue(wait_until(lambda: not self.install_dir.exists()),
                        f"left behind: {sorted(os.listdir(self.install_dir))}"
                        if self.install_dir.exists() else "")
        self.assertFalse(self.shortcut.exists())
        self.assertIsNone(self.reg_values(UNINSTALL_KEY + ident))
        for path, text in kept.items():
            with self.subTest(kept=path.name):
                self.assertEqual(path.read_text(), text)

    def test_over_a_running_client_it_stops_and_changes_nothing(self):
        exe_name = self.app["package_name"] + ".exe"
        self.register()
        # cleanups run last first: the client is stopped, then uninstalled, and the
        # uninstaller's copy of itself has finished before the next test
        self.addCleanup(wait_until, lambda: not self.install_dir.exists())
        self.addCleanup(self.wine_run, str(self.install_dir / "uninstall.exe"), "/S")
        self.assertEqual(self.wine_run(str(self.installer), "/S"), 0)
        installed = self.install_dir / exe_name
        uninstaller = self.install_dir / "uninstall.exe"
        self.exe = str(installed)
        client, _ = self.open_main()
        self.addCleanup(client.stop)
        before = {p.name: (p.stat().st_mtime_ns, p.read_bytes()) for p in (installed, uninstaller)}

        # the running client's executable cannot be replaced: the installer says so and stops
        self.assertEqual(self.wine_run(str(self.installer), "/S"), RUNNING_STATUS)
        after = {p.name: (p.stat().st_mtime_ns, p.read_bytes()) for p in (installed, uninstaller)}
        self.assertEqual(after, before, "the installer wrote over a running installation")
        self.assertTrue(client.alive())

        # once the client is closed, the installation goes through
        client.stop()
        self.assertEqual(self.wine_run(str(self.installer), "/S"), 0)

    def test_version_resource_matches_the_client(self):
        version = self.app["version"]
        self.assertEqual(fixed_version(self.installer), fixed_version(self.built))
        self.assertEqual(fixed_version(self.packaged), fixed_version(self.built))
        self.assertEqual(fixed_version(self.installer), (*map(int, version.split(".")), 0))
        for key in ("ProductVersion", "FileVersion"):
            with self.subTest(key=key):
                self.assertEqual(version_string(self.installer, key), version)
                self.assertEqual(version_string(self.built, key), version)
        self.assertEqual(version_string(self.installer, "ProductName"), self.app["product_name"])
        self.assertEqual(version_string(self.installer, "CompanyName"), self.app["publisher"])


if __name__ == "__main__":
    unittest.main()
