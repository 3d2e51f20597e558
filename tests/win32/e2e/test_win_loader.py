"""The runtime loader's documented inputs under Wine: the WEBVIEW2_* variables and the
administrator policies (Software\\Policies\\Microsoft\\Edge\\WebView2\\<setting>, HKLM and HKCU,
written with `wine reg add`), a fixed-version runtime, the release channels and their order.
Each row of docs/windows.md's loader table is played here: the stand-in is installed where the
input points and the client must load that copy, or its one failure line must name what it
tried and what it passed over."""

import os
import shutil
import subprocess
import time
import unittest
from pathlib import Path

from winharness import (APP_ID, RUNTIME_VERSION, START_TIMEOUT, WINE, WineClientTestCase, first,
                        reg_text, wine_path)

POLICY_KEY = r"Software\Policies\Microsoft\Edge\WebView2"
ROOTS = {"HKLM": "HKEY_LOCAL_MACHINE", "HKCU": "HKEY_CURRENT_USER"}
CHANNELS = {
    "beta": "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    "dev": "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    "canary": "{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
}
CHANNEL_PLACES = {
    "per-user": r"HKEY_CURRENT_USER\Software\Microsoft\EdgeUpdate\Clients" + "\\",
    "per-machine": r"HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients" + "\\",
}
VARIABLES = ("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "WEBVIEW2_USER_DATA_FOLDER",
             "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE")
ENVIRONMENT_ENTRIES = ("CreateWebViewEnvironmentWithOptionsInternal",
                       "CreateCoreWebView2EnvironmentWithOptions")
DLL_TAIL = r"\EBWebView\x64\EmbeddedBrowserWebView.dll"


class LoaderTest(WineClientTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.clear_loader_keys()
        self.addCleanup(self.clear_loader_keys)
        # the variables are the test's alone: none comes in from the caller's environment
        for name in VARIABLES:
            self.wine.env.pop(name, None)

    # --- the test's registry and files ---------------------------------------------------------

    def clear_loader_keys(self) -> None:
        """No policy and no preview channel left from this test or another module's."""
        parts = [f"[-{root}\\{POLICY_KEY}]\n\n" for root in ROOTS.values()]
        parts += [f"[-{place}{guid}]\n\n" for place in CHANNEL_PLACES.values() for guid in CHANNELS.values()]
        self.wine.regedit(self.workdir, "".join(parts))

    def reg_add(self, root: str, setting: str, name: str, kind: str, data: str) -> None:
        """One policy value, as an administrator's tool writes it."""
        key = f"{root}\\{POLICY_KEY}\\{setting}"
        for attempt in range(3):
            res = subprocess.run([WINE, "reg", "add", key, "/v", name, "/t", kind, "/d", data, "/f"],
                                 env=self.wine.env, capture_output=True, timeout=120)
            if res.returncode == 0:
                return
            time.sleep(0.5 * (attempt + 1))
        raise AssertionError(f"reg add {key} {name} failed: {res.stdout!r} {res.stderr!r}")

    def install(self, folder: Path, fixed: bool = False) -> str:
        """A copy of the stand-in: a fixed-version runtime's layout in `folder`, or an installed
        channel's (<folder>\\<version>\\...). Returns its client library's Windows path."""
        target = (folder if fixed else folder / RUNTIME_VERSION) / "EBWebView" / "x64"
        target.mkdir(parents=True, exist_ok=True)
        shutil.copy2(self.dll, target / "EmbeddedBrowserWebView.dll")
        return wine_path(target / "EmbeddedBrowserWebView.dll")

    def register_channel(self, channel: str, place: str, folder: Path) -> None:
        key = CHANNEL_PLACES[place] + CHANNELS[channel]
        self.wine.regedit(self.workdir, f"[{key}]\n\"pv\"={reg_text(RUNTIME_VERSION)}\n"
                                        f"\"location\"={reg_text(wine_path(folder))}\n\n")

    @property
    def exe_folder(self) -> Path:
        return Path(os.path.abspath(self.exe)).parent

    def relative_to_exe(self, path: Path) -> str:
        return os.path.relpath(path, self.exe_folder).replace("/", "\\")

    # --- what the client did ---------------------------------------------------------------------

    def started(self, places=(), env=None):
        """Starts the client and returns the environment creation call, the library the client
        loaded, and the options it passed (None without)."""
        since = self.standin.mark()
        client = self.start_client(places=places, extra_env=env or {})
        try:
            # noted once the entry point has read what the client passed
            self.standin.wait(lambda l: l.name == "standin:apartment", since, timeout=START_TIMEOUT,
                              what="the client to create an environment")
        except AssertionError as e:
            raise AssertionError(f"{e}\nclient alive: {client.alive()}; stderr:\n{client.stderr()}")
        lines = self.standin.lines()[since:]
        call = next(l for l in lines if l.name in ENVIRONMENT_ENTRIES)
        library = first(lines, "standin:library")
        options = first(lines, "standin:options")
        client.stop()
        return call, library.args[0], (options.args if options else None)

    def failed_line(self, places=(), env=None) -> str:
        """Starts the client, which must fail: its one line on standard error."""
        client = self.start_client(places=places, extra_env=env or {})
        ex = client.wait_exit()
        self.assertNotEqual(ex.status, 0)
        lines = [l for l in ex.stderr.splitlines() if l.strip()]
        self.assertEqual(len(lines), 1, f"stderr: {ex.stderr!r}")
        self.assertIn("WebView2 Runtime is missing", lines[0])
        return lines[0]

    # --- the rows ----------------------------------------------------------------------------------

    def test_fixed_version_folder_from_the_variable(self):
        fixed = self.workdir / "fixed"
        library = self.install(fixed, fixed=True)
        # absolute, with no installed runtime at all; the entry point told a fixed version (1)
        call, loaded, _ = self.started(env={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": wine_path(fixed)})
        self.assertEqual(loaded, library)
        self.assertEqual(call.args[:2], [1, 1])
        # relative to the executable's folder
        _, loaded, _ = self.started(env={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": self.relative_to_exe(fixed)})
        self.assertEqual(loaded, library)
        # the fixed version is taken although a runtime is installed
        _, loaded, _ = self.started(places=("per-user",),
                                    env={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": wine_path(fixed)})
        self.assertEqual(loaded, library)

    def test_fixed_version_folder_from_the_policies_in_their_order(self):
        good = self.workdir / "good"
        library = self.install(good, fixed=True)
        empty = self.workdir / "empty"
        empty.mkdir()
        with self.subTest("HKLM for every application"):
            self.reg_add("HKLM", "BrowserExecutableFolder", "*", "REG_SZ", wine_path(good))
            self.assertEqual(self.started()[1], library)
        with self.subTest("the variable before the policy"):
            self.reg_add("HKLM", "BrowserExecutableFolder", "*", "REG_SZ", wine_path(empty))
            loaded = self.started(env={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": wine_path(good)})[1]
            self.assertEqual(loaded, library)
        with self.subTest("the executable's own name before *"):
            self.reg_add("HKLM", "BrowserExecutableFolder", "quillmark.exe", "REG_SZ", wine_path(good))
            self.assertEqual(self.started()[1], library)
        self.clear_loader_keys()
        with self.subTest("HKLM before HKCU"):
            self.reg_add("HKCU", "BrowserExecutableFolder", "quillmark.exe", "REG_SZ", wine_path(empty))
            self.reg_add("HKLM", "BrowserExecutableFolder", "*", "REG_SZ", wine_path(good))
            self.assertEqual(self.started()[1], library)
        self.clear_loader_keys()
        with self.subTest("HKCU, relative to the executable"):
            self.reg_add("HKCU", "BrowserExecutableFolder", "*", "REG_SZ", self.relative_to_exe(good))
            self.assertEqual(self.started()[1], library)

    def test_channels_most_stable_first_and_the_preference_that_reverses_them(self):
        stable = wine_path(self.standin.location) + "\\" + RUNTIME_VERSION + DLL_TAIL
        canary_folder = self.workdir / "canary"
        canary = self.install(canary_folder)
        self.register_channel("canary", "per-machine", canary_folder)
        self.assertEqual(self.started(places=("per-user",))[1], stable)
        self.assertEqual(self.started(places=("per-user",),
                                      env={"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE": "1"})[1], canary)
        self.reg_add("HKCU", "ReleaseChannelPreference", "*", "REG_SZ", "1")
        self.assertEqual(self.started(places=("per-user",))[1], canary)
        # the variable decides before the policy
        self.assertEqual(self.started(places=("per-user",),
                                      env={"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE": "0"})[1], stable)
        # a preview channel is a runtime too, where it is the only one
        self.clear_loader_keys()
        beta_folder = self.workdir / "beta"
        beta = self.install(beta_folder)
        self.register_channel("beta", "per-user", beta_folder)
        self.assertEqual(self.started()[1], beta)

    def test_user_data_folder_and_browser_arguments(self):
        call, _, options = self.started(places=("per-user",))
        self.assertRegex(call.args[-2], r"\\AppData\\Local\\" + APP_ID + "$")
        self.assertEqual(call.args[-1], "no-options")
        self.assertIsNone(options)
        env = {"WEBVIEW2_USER_DATA_FOLDER": "profile", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS": "--a --b=1"}
        call, _, options = self.started(places=("per-user",), env=env)
        self.assertEqual(call.args[-2], wine_path(self.exe_folder / "profile"))
        # the runtime reads the options through their interface: the arguments, the defaults
        # and the oldest runtime the client is written for
        self.assertEqual(options, ["--a --b=1", "", "86.0.616.0", 0])
        profile = self.workdir / "policy profile"
        self.reg_add("HKLM", "UserDataFolder", "quillmark.exe", "REG_SZ", wine_path(profile))
        self.reg_add("HKCU", "AdditionalBrowserArguments", "*", "REG_SZ", "--from-policy")
        call, _, options = self.started(places=("per-user",))
        self.assertEqual(call.args[-2], wine_path(profile))
        self.assertEqual(options[0], "--from-policy")

    def test_a_failed_start_names_what_was_tried_and_what_was_ignored(self):
        self.reg_add("HKLM", "BrowserExecutableFolder", "quillmark.exe", "REG_DWORD", "5")
        self.reg_add("HKCU", "ReleaseChannelPreference", "*", "REG_SZ", "2")
        line = self.failed_line(env={"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE": "yes"})
        self.assertIn("none installed", line)
        self.assertIn("searched WebView2 Runtime, Beta, Dev, Canary, each per machine then per user", line)
        self.assertIn('WEBVIEW2_RELEASE_CHANNEL_PREFERENCE "yes" (not 0 or 1)', line)
        self.assertIn('policy HKLM BrowserExecutableFolder "quillmark.exe" (a number, not text)', line)
        self.assertIn('policy HKCU ReleaseChannelPreference "*" (not 0 or 1)', line)
        # the same malformed inputs with a runtime installed: passed over, and the client starts
        self.assertEqual(self.started(places=("per-user",),
                                      env={"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE": "yes"})[0].args[1], 0)

        # a fixed-version folder without a runtime: no search, the folder named with its source
        empty = self.workdir / "empty"
        empty.mkdir()
        line = self.failed_line(places=("per-user",), env={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": wine_path(empty)})
        self.assertIn(f"fixed version at {wine_path(empty)}: no {wine_path(empty)}{DLL_TAIL}", line)
        self.assertIn("from WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", line)
        self.assertNotIn("searched", line)
        # a browser's own folder is refused, as the reference's ERROR_NOT_SUPPORTED
        browser = self.workdir / "Edge" / "Application"
        self.install(browser, fixed=True)
        since = self.standin.mark()
        line = self.failed_line(env={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": wine_path(browser)})
        self.assertIn("browser's own folder", line)
        self.assertEqual(self.standin.lines()[since:], [], "nothing may have been loaded")


if __name__ == "__main__":
    unittest.main()
