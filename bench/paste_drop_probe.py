#!/usr/bin/env python3
"""What a bare WebKitGTK view's page sees of each clipboard offer pasted with Ctrl+V and each drag
offer dropped on it, under a fresh Xvfb; the offers come from another X client (the probe's
`clipboard` and `drag` modes), the keys and the drag from xdotool.

    cmake --build --preset ci --target paste_drop_probe
    python3 bench/paste_drop_probe.py [build/ci/bench/paste_drop_probe] [--set NAME=true | --feature ID=true]...

Prints for each offer the targets the engine asked the offering client for, then the page's
reports ("PROBE {...}"): for a paste the `paste` event, the editable area after it, and what
`navigator.clipboard.read()` gave (F2); for a drop the `drop` event, or "nothing" when none came.
"""
import json
import os
import subprocess
import sys
import tempfile
import struct
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_PROBE = os.path.join(HERE, "..", "build", "ci", "bench", "paste_drop_probe")


def red_png(width: int = 40, height: int = 30) -> bytes:
    """A small opaque red PNG."""
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + b"\xff\0\0" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


PASTE_OFFERS = [
    ("an image as GTK offers one", ["--gtk-image"]),
    ("image/png alone", ["image/png"]),
    ("a copied file: x-special/gnome-copied-files, text/uri-list",
     ["x-special/gnome-copied-files", "text/uri-list"]),
    ("text/uri-list alone", ["text/uri-list"]),
    ("a copied file and its image: text/uri-list, image/png", ["text/uri-list", "image/png"]),
]
DROP_OFFERS = [
    ("text/uri-list (a file:// URI)", ["text/uri-list"]),
    ("text/uri-list, text/plain", ["text/uri-list", "text/plain"]),
    ("x-special/gnome-copied-files, text/uri-list", ["x-special/gnome-copied-files", "text/uri-list"]),
    ("image/png alone", ["image/png"]),
    ("image/png, text/uri-list", ["image/png", "text/uri-list"]),
]


def main() -> int:
    args = sys.argv[1:]
    probe = args.pop(0) if args and not args[0].startswith("--") else DEFAULT_PROBE
    settings = args
    work = tempfile.mkdtemp(prefix="paste-drop-probe-")
    image = os.path.join(work, "red.png")
    with open(image, "wb") as f:
        f.write(red_png())
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    display = ":" + os.read(read_fd, 64).decode().strip()
    env = dict(os.environ, DISPLAY=display, GDK_BACKEND="x11")
    env.pop("WAYLAND_DISPLAY", None)
    log_path = os.path.join(work, "view.log")
    log = open(log_path, "w")
    view = None

    def xdotool(*a: str) -> str:
        return subprocess.run(["xdotool", *a], env=env, capture_output=True, text=True).stdout

    def reports() -> list:
        with open(log_path) as f:
            return [json.loads(l.split("PROBE ", 1)[1]) for l in f if "PROBE " in l]

    def wait_for(count: int, seconds: float) -> list:
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            seen = reports()
            if len(seen) >= count:
                return seen
            time.sleep(0.1)
        return reports()

    try:
        view = subprocess.Popen([probe, "view", *settings], env=env, stdout=log, stderr=subprocess.STDOUT)
        if not wait_for(1, 60):
            print("the view never loaded its page")
            return 1
        window = xdotool("search", "--name", "Paste and drop probe").split()[0]
        print(f"settings: {' '.join(settings) or 'the defaults'}")
        print("== paste (Ctrl+V in the page's editable area)")
        for label, targets in PASTE_OFFERS:
            before = len(reports())
            owner = subprocess.Popen([probe, "clipboard", *(targets + [image] if targets == ["--gtk-image"]
                                                          else [image, *targets])],
                                     env=env, stderr=subprocess.PIPE, text=True)
            owner.stderr.readline()  # "clipboard owned"
            xdotool("mousemove", "300", "200", "click", "1")
            xdotool("windowfocus", window)
            xdotool("key", "ctrl+v")
            seen = wait_for(before + 2, 5)
            xdotool("key", "F2")
            seen = wait_for(len(seen) + 1, 5)[before:]
            owner.terminate()
            asked = [l.strip() for l in owner.stderr.read().splitlines() if "asked for" in l]
            owner.wait()
            print(f"- {label}\n    owner: {'; '.join(asked) or 'asked for nothing'}")
            for r in seen or ["nothing"]:
                print(f"    page: {json.dumps(r)}")
        print("== drop (a button-1 drag from another X client onto the page)")
        for label, targets in DROP_OFFERS:
            before = len(reports())
            source = subprocess.Popen([probe, "drag", image, *targets], env=env, stderr=subprocess.PIPE, text=True)
            source.stderr.readline()  # "drag source shown"
            for _ in range(50):
                if xdotool("search", "--name", "Drag source").strip():
                    break
                time.sleep(0.1)
            time.sleep(0.3)
            xdotool("mousemove", "800", "100", "mousedown", "1")
            for x in (790, 780, 760, 700, 600, 500, 400, 300):
                xdotool("mousemove", str(x), "150")
                time.sleep(0.1)
            time.sleep(0.3)
            xdotool("mousemove", "305", "200")
            time.sleep(0.3)
            xdotool("mouseup", "1")
            seen = wait_for(before + 1, 5)[before:]
            source.terminate()
            said = [l.strip() for l in source.stderr.read().splitlines() if "drag" in l or "asked" in l]
            source.wait()
            print(f"- {label}\n    source: {'; '.join(s.removeprefix('offer: ') for s in said)}")
            for r in seen or ["nothing"]:
                print(f"    page: {json.dumps(r)}")
    finally:
        if view:
            view.terminate()
            view.wait()
        xvfb.terminate()
        xvfb.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
