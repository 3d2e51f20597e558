"""Reads the Windows executable's resources back with icoutils' wrestool and checks them
against config/app.json, icons/icon.ico and the manifest's promises.

usage: QUILLMARK_WIN_BINARY=<quillmark.exe> QUILLMARK_SOURCE_DIR=<repo> python3 -m unittest check_resources
"""

import json
import os
import pathlib
import struct
import subprocess
import unittest
import xml.etree.ElementTree as ET

EXE = pathlib.Path(os.environ.get("QUILLMARK_WIN_BINARY", ""))
SOURCE = pathlib.Path(os.environ.get("QUILLMARK_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def resource(type_id: int, name: int) -> bytes:
    out = subprocess.run(["wrestool", "-x", "--raw", f"--type={type_id}", f"--name={name}", str(EXE)],
                         check=True, capture_output=True)
    return out.stdout


def listing() -> str:
    return subprocess.run(["wrestool", "-l", str(EXE)], check=True, capture_output=True, text=True).stdout


def parse_version_block(data: bytes, pos: int):
    """One node of a version resource: (key, value bytes, value type, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, pos)
    end = pos + length
    key_start = pos + 6
    key_end = key_start
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le")
    value_pos = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[value_pos:value_pos + value_bytes]
    children = []
    child = (value_pos + value_bytes + 3) & ~3
    while child < end:
        node = parse_version_block(data, child)
        children.append(node)
        child = (node[4] + 3) & ~3
    return key, value, value_type, children, end


def ico_images(path: pathlib.Path):
    """The images of an .ico file, in directory order: (width, height, bytes)."""
    data = path.read_bytes()
    _, _, count = struct.unpack_from("<HHH", data, 0)
    images = []
    for i in range(count):
        w, h, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((w or 256, h or 256, data[offset:offset + size]))
    return images


class ExecutableResources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not EXE.is_file():
            raise AssertionError(f"QUILLMARK_WIN_BINARY={EXE} does not name the built executable")
        cls.app = json.loads((SOURCE / "config" / "app.json").read_text())

    def test_version_resource(self):
        key, fixed, _, children, _ = parse_version_block(resource(RT_VERSION, 1), 0)
        self.assertEqual(key, "VS_VERSION_INFO")
        (signature, _, file_ms, file_ls, product_ms, product_ls, _, flags, file_os, file_type,
         _, _, _) = struct.unpack("<13I", fixed)
        self.assertEqual(signature, 0xFEEF04BD)
        major, minor, patch = (int(p) for p in self.app["version"].split("."))
        for ms, ls in ((file_ms, file_ls), (product_ms, product_ls)):
            self.assertEqual((ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF), (major, minor, patch, 0))
        self.assertEqual(flags, 0)
        self.assertEqual(file_os, 0x00040004)  # Windows NT, 32-bit Windows interface
        self.assertEqual(file_type, 1)  # application

        by_key = {c[0]: c for c in children}
        tables = by_key["StringFileInfo"][3]
        self.assertEqual([t[0] for t in tables], ["000004b0"])  # language neutral, code page 1200
        strings = {s[0]: s[1].decode("utf-16-le").rstrip("\0") for s in tables[0][3]}
        self.assertEqual(strings, {
            "CompanyName": self.app["publisher"],
            "FileDescription": self.app["product_name"],
            "FileVersion": self.app["version"],
            "LegalCopyright": self.app["copyright"],
            "ProductName": self.app["product_name"],
            "ProductVersion": self.app["version"],
        })
        translation = {v[0]: v[1] for v in by_key["VarFileInfo"][3]}["Translation"]
        self.assertEqual(struct.unpack("<HH", translation), (0x0000, 1200))

    def test_icon_group_holds_the_six_png_images_of_icon_ico(self):
        group = resource(RT_GROUP_ICON, 32512)
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        source = ico_images(SOURCE / "icons" / "icon.ico")
        sizes = []
        for i in range(count):
            w, h, _, _, _, _, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            image = resource(RT_ICON, icon_id)
            self.assertEqual(len(image), size)
            self.assertTrue(image.startswith(PNG_SIGNATURE), f"image {i} is not PNG-compressed")
            png_w, png_h = struct.unpack(">II", image[16:24])
            self.assertEqual((png_w, png_h), (w or 256, h or 256))
            self.assertEqual(image, source[i][2], f"image {i} differs from icons/icon.ico")
            sizes.append(w or 256)
        self.assertEqual(sizes, [32, 16, 24, 48, 64, 256])

    def test_manifest(self):
        root = ET.fromstring(resource(RT_MANIFEST, 1))
        ns = {"a": "urn:schemas-microsoft-com:asm.v1"}
        identities = root.findall("a:dependency/a:dependentAssembly/a:assemblyIdentity", ns)
        self.assertEqual([i.attrib for i in identities], [{
            "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*",
        }])
        awareness = root.find(
            "{urn:schemas-microsoft-com:asm.v3}application/{urn:schemas-microsoft-com:asm.v3}windowsSettings/"
            "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness")
        self.assertIsNotNone(awareness)
        self.assertEqual(awareness.text.split(",")[0].strip(), "PerMonitorV2")

    def test_only_these_resources(self):
        kinds = sorted({line.split()[0] for line in listing().splitlines() if line.strip()})
        self.assertEqual(kinds, ["--type=14", "--type=16", "--type=24", "--type=3"])

    def test_pe_graphical_subsystem_64_bit(self):
        data = EXE.read_bytes()
        (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
        self.assertEqual(data[pe_offset:pe_offset + 4], b"PE\0\0")
        optional = pe_offset + 4 + 20
        magic, = struct.unpack_from("<H", data, optional)
        subsystem, = struct.unpack_from("<H", data, optional + 68)
        self.assertEqual(magic, 0x20B)  # PE32+
        self.assertEqual(subsystem, 2)  # IMAGE_SUBSYSTEM_WINDOWS_GUI


if __name__ == "__main__":
    unittest.main()
