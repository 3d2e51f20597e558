#!/usr/bin/env python3
"""Draws the application icon and writes every icon file the package lists.

Run from anywhere: python3 scripts/make-icons.py. Needs ImageMagick's `convert`.
Writes icons/32x32.png, icons/128x128.png, icons/128x128@2x.png (256 px), icons/icon.ico
(PNG-compressed images of 32, 16, 24, 48, 64 and 256 px, in that order) and icons/icon.icns.
"""

import pathlib
import struct
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
ICONS = ROOT / "icons"

MASTER = 1024  # drawn once at this size, scaled down for every image
ICO_SIZES = [32, 16, 24, 48, 64, 256]
# icns entry types that hold PNG data, with their pixel sizes.
ICNS_ENTRIES = [("ic11", 32), ("ic12", 64), ("ic07", 128), ("ic13", 256), ("ic08", 256), ("ic09", 512)]

BACKGROUND = "#27346b"
INK = "#ffffff"
NIB = "#f2b441"


def draw_master(path: pathlib.Path) -> None:
    """A rounded tile with a ring-shaped Q whose tail is a quill nib."""
    s = MASTER
    draw = [
        # tile
        f"fill {BACKGROUND} roundrectangle 48,48 {s - 48},{s - 48} 200,200",
        # the bowl of the Q
        f"fill none stroke {INK} stroke-width 120 circle 480,470 480,200",
        # the tail: a quill nib slanting out of the bowl to the lower right
        f"fill {NIB} stroke none polygon 545,575 655,495 800,700 900,905 715,790",
        f"fill none stroke {BACKGROUND} stroke-width 16 line 725,700 880,880",
        f"fill {BACKGROUND} stroke none circle 720,695 720,718",
    ]
    cmd = ["convert", "-size", f"{s}x{s}", "xc:none"]
    for primitive in draw:
        cmd += ["-draw", primitive]
    cmd += ["-strip", f"PNG32:{path}"]
    subprocess.run(cmd, check=True)


def render(master: pathlib.Path, size: int, path: pathlib.Path) -> bytes:
    subprocess.run(
        ["convert", str(master), "-filter", "Lanczos", "-resize", f"{size}x{size}", "-strip",
         "-define", "png:exclude-chunks=date,time", f"PNG32:{path}"],
        check=True,
    )
    return path.read_bytes()


def write_ico(images: list[tuple[int, bytes]], path: pathlib.Path) -> None:
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for size, png in images:
        dim = 0 if size >= 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset)
        blobs += png
        offset += len(png)
    path.write_bytes(header + entries + blobs)


def write_icns(images: list[tuple[str, bytes]], path: pathlib.Path) -> None:
    body = b"".join(kind.encode("ascii") + struct.pack(">I", 8 + len(png)) + png for kind, png in images)
    path.write_bytes(b"icns" + struct.pack(">I", 8 + len(body)) + body)


def main() -> int:
    ICONS.mkdir(exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp_dir:
        tmp = pathlib.Path(tmp_dir)
        master = tmp / "master.png"
        draw_master(master)
        cache: dict[int, bytes] = {}

        def png(size: int) -> bytes:
            if size not in cache:
                cache[size] = render(master, size, tmp / f"{size}.png")
            return cache[size]

        (ICONS / "32x32.png").write_bytes(png(32))
        (ICONS / "128x128.png").write_bytes(png(128))
        (ICONS / "128x128@2x.png").write_bytes(png(256))
        write_ico([(size, png(size)) for size in ICO_SIZES], ICONS / "icon.ico")
        write_icns([(kind, png(size)) for kind, size in ICNS_ENTRIES], ICONS / "icon.icns")
    return 0


if __name__ == "__main__":
    sys.exit(main())
