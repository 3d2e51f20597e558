"""The Debian package read back: control fields, the files it holds, their modes, the
dependencies against the libraries the client really uses, and the validators' verdicts on
its desktop entry and metainfo, and lintian's."""

from __future__ import annotations

import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

from debpkg import app, deb_file, desktop_entry, icon_sizes, package_facts, png_size, source_dir


def run(*args: str, check: bool = True) -> subprocess.CompletedProcess:
    return subprocess.run(args, check=check, capture_output=True, text=True)


class DebTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.deb = deb_file()
        cls.app = app()
        cls.facts = package_facts()
        cls.tmp = Path(tempfile.mkdtemp(prefix="qm-deb-"))
        cls.root = cls.tmp / "root"
        run("dpkg-deb", "-x", str(cls.deb), str(cls.root))

    @classmethod
    def tearDownClass(cls) -> None:
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @property
    def ident(self) -> str:
        return self.app["identifier"]


class ControlTest(DebTestCase):
    def fields(self) -> dict[str, str]:
        info = run("dpkg-deb", "-I", str(self.deb)).stdout
        out: dict[str, str] = {}
        key = None
        for line in info.splitlines():
            m = re.match(r"^ ([A-Za-z-]+): ?(.*)$", line)
            if m:
                key = m.group(1)
                out[key] = m.group(2)
            elif key and line.startswith("  "):
                out[key] += "\n" + line.strip()
        return out

    def test_identity_fields_come_from_config(self):
        fields = self.fields()
        arch = run("dpkg", "--print-architecture").stdout.strip()
        expected = {
            "Package": self.app["package_name"],
            "Version": self.app["version"],
            "Architecture": arch,
            "Maintainer": self.facts["maintainer"],
            "Section": self.facts["deb_section"],
            "Priority": "optional",
            "Homepage": self.facts["homepage"],
        }
        for name, value in expected.items():
            with self.subTest(field=name):
                self.assertEqual(fields.get(name), value)
        self.assertEqual(self.deb.name, f"{self.app['package_name']}_{self.app['version']}_{arch}.deb")
        description = fields["Description"].split("\n")
        self.assertEqual(description[0], self.facts["summary"])
        self.assertEqual(" ".join(description[1:]), self.facts["long_description"])
        self.assertLessEqual(max(map(len, description)), 80)

    def test_dependencies_are_exactly_the_packages_of_the_libraries_the_client_uses(self):
        depends = self.fields()["Depends"]
        names = {re.match(r"\s*([a-z0-9.+-]+)", part).group(1) for part in depends.split(",")}
        binary = self.root / "usr" / "bin" / self.app["package_name"]
        dynamic = run("readelf", "-d", str(binary)).stdout
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
        self.assertTrue(needed)
        owners = set()
        # ldconfig lives in sbin, which a user's PATH may not hold
        found = run(shutil.which("ldconfig") or "/usr/sbin/ldconfig", "-p").stdout
        for soname in needed:
            # the package of the library the dynamic linker would load
            m = re.search(rf"^\s*{re.escape(soname)} \(libc6,x86-64[^)]*\) => (\S+)$", found, re.M)
            self.assertIsNotNone(m, f"{soname} not known to the dynamic linker")
            path = Path(m.group(1)).resolve()
            owner = run("dpkg", "-S", str(path), check=False)
            if owner.returncode != 0:  # merged /usr: the package lists the other spelling
                alt = str(path)[4:] if str(path).startswith("/usr/") else "/usr" + str(path)
                owner = run("dpkg", "-S", alt)
            owners.add(owner.stdout.split(":")[0])
        self.assertEqual(names, owners)
        self.assertIn("libwebkit2gtk-4.1-0", names)
        # every library linked directly is used: no dependency is there for nothing
        unused = run("ldd", "-u", str(binary), check=False).stdout
        self.assertNotRegex(unused, r"\S+\.so", f"linked but unused:\n{unused}")


    def recommends(self) -> list[list[str]]:
        """The Recommends field: each comma-separated group's alternatives."""
        return [[a.strip() for a in group.split("|")] for group in self.fields().get("Recommends", "").split(",")]

    def test_a_spelling_dictionary_is_recommended(self):
        # The engine checks spelling with hunspell dictionaries; without one nothing is marked.
        self.assertIn(["hunspell-en-us", "hunspell-dictionary"], self.recommends())

    def test_the_plugins_that_play_common_video_and_audio_are_recommended(self):
        # H.264 and AAC (the libav plugin), the MP4 container and VP8/VP9 (good), further
        # formats (bad): each a package of this system, as apt knows it.
        groups = self.recommends()
        for plugin in ("gstreamer1.0-libav", "gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad"):
            with self.subTest(plugin=plugin):
                self.assertIn([plugin], groups)
                known = run("apt-cache", "show", "--no-all-versions", plugin, check=False)
                self.assertEqual(known.returncode, 0, f"{plugin} is not a package apt knows")


class ContentsTest(DebTestCase):
    def listing(self) -> dict[str, tuple[str, str]]:
        """path -> (mode string, owner/group) of every entry of the data archive."""
        out = {}
        for line in run("dpkg-deb", "-c", str(self.deb)).stdout.splitlines():
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            out[path.removeprefix(".")] = (mode, owner)
        return out

    def test_the_files_and_only_those(self):
        name, ident = self.app["package_name"], self.ident
        expected = {
            f"/usr/bin/{name}": "-rwxr-xr-x",
            # the module the web view's page processes load to stop refused requests
            f"/usr/lib/{name}/web-process/navigation-filter.so": "-rw-r--r--",
            f"/usr/share/applications/{ident}.desktop": "-rw-r--r--",
            f"/usr/share/metainfo/{ident}.metainfo.xml": "-rw-r--r--",
            f"/usr/share/man/man1/{name}.1.gz": "-rw-r--r--",
            f"/usr/share/doc/{name}/copyright": "-rw-r--r--",
            f"/usr/share/doc/{name}/changelog.gz": "-rw-r--r--",
        }
        for size in icon_sizes():
            expected[f"/usr/share/icons/hicolor/{size}/apps/{ident}.png"] = "-rw-r--r--"
        listing = self.listing()
        files = {path: entry for path, entry in listing.items() if not path.endswith("/")}
        self.assertEqual(set(files), set(expected))
        for path, (mode, owner) in listing.items():
            with self.subTest(path=path):
                self.assertEqual(owner, "root/root")
                if path.endswith("/"):
                    self.assertEqual(mode, "drwxr-xr-x")
                else:
                    self.assertEqual(mode, expected[path])

    def test_icons_have_the_size_of_their_folder_and_the_pixels_of_their_source(self):
        for size, source in icon_sizes().items():
            with self.subTest(size=size):
                installed = self.root / f"usr/share/icons/hicolor/{size}/apps/{self.ident}.png"
                self.assertEqual("%dx%d" % png_size(installed), size)
                self.assertEqual(installed.read_bytes(), (source_dir() / source).read_bytes())

    def test_desktop_entry_names_the_binary_icon_and_window_class(self):
        entry = desktop_entry(self.root / f"usr/share/applications/{self.ident}.desktop")
        expected = {
            "Type": "Application",
            "Name": self.app["product_name"],
            "Comment": self.facts["summary"],
            "Exec": self.app["package_name"],
            "Icon": self.ident,
            "StartupWMClass": self.ident,
            "Categories": "".join(c + ";" for c in self.facts["categories"]),
            "Terminal": "false",
        }
        for key, value in expected.items():
            with self.subTest(key=key):
                self.assertEqual(entry.get(key), value)

    def test_metainfo_names_the_component_and_its_release(self):
        path = self.root / f"usr/share/metainfo/{self.ident}.metainfo.xml"
        root = ET.parse(path).getroot()
        self.assertEqual(root.get("type"), "desktop-application")
        expected = {
            "id": self.ident,
            "name": self.app["product_name"],
            "summary": self.facts["summary"],
            "project_license": self.facts["project_license"],
            "launchable": f"{self.ident}.desktop",
            "screenshots/screenshot/image": self.facts["screenshot_url"],
        }
        for tag, value in expected.items():
            with self.subTest(tag=tag):
                self.assertEqual(root.findtext(tag), value)
        releases = [(r.get("version"), r.get("date")) for r in root.iter("release")]
        self.assertEqual(releases, [(self.app["version"], self.facts["release_date"])])

    def test_changelog_and_manual_page_are_compressed_without_name_or_time(self):
        name = self.app["package_name"]
        for path in (f"usr/share/doc/{name}/changelog.gz", f"usr/share/man/man1/{name}.1.gz"):
            with self.subTest(path=path):
                head = (self.root / path).read_bytes()[:10]
                self.assertEqual(head[:3], b"\x1f\x8b\x08")
                self.assertEqual(head[3] & 0x08, 0, "a file name is stored")
                self.assertEqual(head[4:8], b"\0\0\0\0", "a time stamp is stored")


class ValidatorTest(DebTestCase):
    """The validators' own verdicts; their output is printed for the record."""

    def validate(self, *command: str) -> subprocess.CompletedProcess:
        done = run(*command, check=False)
        print(f"\n$ {' '.join(Path(c).name if c.startswith(str(self.tmp)) else c for c in command)}"
              f" -> {done.returncode}\n{done.stdout}{done.stderr}", end="")
        return done

    def test_desktop_file_validate(self):
        done = self.validate("desktop-file-validate",
                             str(self.root / f"usr/share/applications/{self.ident}.desktop"))
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout + done.stderr, "")

    def test_appstreamcli_validate(self):
        done = self.validate("appstreamcli", "validate", "--no-net", "--explain",
                             str(self.root / f"usr/share/metainfo/{self.ident}.metainfo.xml"))
        self.assertEqual(done.returncode, 0)
        self.assertIn("Validation was successful", done.stdout)

    def test_lintian_reports_no_error(self):
        done = self.validate("lintian", "--tag-display-limit", "0", "--info", "--display-info",
                             str(self.deb))
        errors = [line for line in done.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [])
        self.assertEqual(done.returncode, 0)


if __name__ == "__main__":
    unittest.main()
