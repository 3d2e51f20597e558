"""Shared by the package tests: the identity from config/, the .deb under test and the files
it installs."""

from __future__ import annotations

import configparser
import json
import os
import struct
from pathlib import Path


def source_dir() -> Path:
    return Path(os.environ.get("QUILLMARK_SOURCE_DIR", Path(__file__).resolve().parents[2]))


def app() -> dict:
    return json.loads((source_dir() / "config" / "app.json").read_text())


def package_facts() -> dict:
    return json.loads((source_dir() / "config" / "package.json").read_text())


def deb_file() -> Path:
    folder = Path(os.environ.get("QUILLMARK_PACKAGE_DIR", ""))
    name = app()["package_name"]
    found = sorted(folder.glob(f"{name}_*.deb"))
    if len(found) != 1:
        raise AssertionError(f"expected exactly one {name}_*.deb in {folder!s}, found {found}")
    return found[0]


def icon_sizes() -> dict[str, str]:
    """hicolor size folder -> source PNG, from the PNG entries of bundle_icons."""
    import re
    out = {}
    for entry in app()["bundle_icons"]:
        m = re.search(r"/(\d+)x(\d+)(?:@(\d+)x)?\.png$", entry)
        if m:
            scale = int(m.group(3) or 1)
            out[f"{int(m.group(1)) * scale}x{int(m.group(2)) * scale}"] = entry
    return out


def png_size(path: Path) -> tuple[int, int]:
    head = path.read_bytes()[:24]
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError(f"{path} is not a PNG file")
    return struct.unpack(">II", head[16:24])


def desktop_entry(path: Path) -> dict[str, str]:
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",))
    parser.optionxform = str  # keys are case-sensitive
    parser.read_string(path.read_text())
    return dict(parser["Desktop Entry"])
