#!/usr/bin/env python3
"""Writes the first image of an .ico file as raw RGBA pixels in a C++ source file.

Usage: ico-first-image.py <icon.ico> <output.cpp> <symbol> <size>

The image must be a PNG-compressed entry of <size> x <size> pixels, 8-bit RGBA, not
interlaced. The output defines `const unsigned char <symbol>[]` (rows from the top, 4 bytes
per pixel) and `const std::size_t <symbol>_size`. Standard library only.
"""

import pathlib
import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def fail(message: str) -> None:
    sys.exit(f"ico-first-image: {message}")


def first_ico_image(data: bytes) -> bytes:
    if len(data) < 6:
        fail("file too short for an icon directory")
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1 or count < 1:
        fail("not an icon file with at least one image")
    size, offset = struct.unpack_from("<II", data, 6 + 8)
    image = data[offset:offset + size]
    if len(image) != size:
        fail("first image runs past the end of the file")
    return image


def paeth(a: int, b: int, c: int) -> int:
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_rgba_png(png: bytes) -> tuple[int, int, bytes]:
    if not png.startswith(PNG_SIGNATURE):
        fail("the first image is not PNG-compressed")
    pos, header, idat = len(PNG_SIGNATURE), None, b""
    while pos + 8 <= len(png):
        length, kind = struct.unpack_from(">I4s", png, pos)
        body = png[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    if header is None:
        fail("PNG without IHDR")
    width, height, depth, color, _compression, _filter, interlace = header
    if depth != 8 or color != 6 or interlace != 0:
        fail(f"PNG must be 8-bit RGBA, not interlaced (depth {depth}, colour type {color}, interlace {interlace})")
    raw = zlib.decompress(idat)
    stride = width * 4
    if len(raw) != height * (stride + 1):
        fail("PNG data has the wrong length")
    out = bytearray()
    prev = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - 4] if x >= 4 else 0
            up = prev[x]
            up_left = prev[x - 4] if x >= 4 else 0
            if kind == 0:
                pred = 0
            elif kind == 1:
                pred = left
            elif kind == 2:
                pred = up
            elif kind == 3:
                pred = (left + up) // 2
            elif kind == 4:
                pred = paeth(left, up, up_left)
            else:
                fail(f"unknown PNG filter {kind}")
            line[x] = (line[x] + pred) & 0xFF
        out += line
        prev = line
    return width, height, bytes(out)


def main() -> None:
    if len(sys.argv) != 5:
        fail("usage: ico-first-image.py <icon.ico> <output.cpp> <symbol> <size>")
    source, output, symbol, size = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    width, height, rgba = decode_rgba_png(first_ico_image(source.read_bytes()))
    if (width, height) != (size, size):
        fail(f"first image is {width}x{height}, expected {size}x{size}")
    rows = ",\n".join(",".join(f"0x{b:02x}" for b in rgba[i:i + 16]) for i in range(0, len(rgba), 16))
    text = (
        f"// Generated from {source.name} (first image, RGBA); do not edit.\n"
        "#include <cstddef>\n"
        f"extern const unsigned char {symbol}[];\n"
        f"extern const std::size_t {symbol}_size;\n"
        f"const unsigned char {symbol}[] = {{\n{rows}}};\n"
        f"const std::size_t {symbol}_size = {len(rgba)};\n"
    )
    output.parent.mkdir(parents=True, exist_ok=True)
    if not output.exists() or output.read_text() != text:
        output.write_text(text)


if __name__ == "__main__":
    main()
