#!/usr/bin/env python3
"""Builds a Windows .ico file from icon pictures kept as text.

Each picture file holds a square grid, one character per pixel: a hex digit
0-f is an index into the standard 16-colour palette (the PALETTE below, in the
order Windows uses for 4-bit bitmaps) and "." is a transparent pixel. Lines
that start with "#" are comments. Every picture becomes one 4-bit image of
the icon, in the order the files are given: a BITMAPINFOHEADER, the 16-entry
colour table, the colour (XOR) bitmap and the transparency (AND) mask, both
stored bottom-up with rows padded to 32 bits.

    txt2ico.py -o kavro.ico kavro-icon-32.txt kavro-icon-16.txt

A PNG file given (by its .png name) goes into the icon as it is, after the
pictures: an image stored as PNG, the form icons keep their large sizes in.
It must be square and at most 256 pixels wide:

    txt2ico.py -o kavro.ico kavro-icon-32.txt kavro-icon-16.txt kavro-48.png

With --png it writes one picture as a PNG file instead (8-bit RGBA, the
transparent pixels with alpha 0), for the icon theme of the desktop:

    txt2ico.py --png -o kavro-32.png kavro-icon-32.txt

Any malformed picture stops the build with file:line and a message.
"""

import argparse
import os
import struct
import sys
import zlib

# (red, green, blue) for indices 0..15.
PALETTE = [
    (0x00, 0x00, 0x00),  # 0 black
    (0x80, 0x00, 0x00),  # 1 maroon
    (0x00, 0x80, 0x00),  # 2 green
    (0x80, 0x80, 0x00),  # 3 olive
    (0x00, 0x00, 0x80),  # 4 navy
    (0x80, 0x00, 0x80),  # 5 purple
    (0x00, 0x80, 0x80),  # 6 teal
    (0xC0, 0xC0, 0xC0),  # 7 silver
    (0x80, 0x80, 0x80),  # 8 grey
    (0xFF, 0x00, 0x00),  # 9 red
    (0x00, 0xFF, 0x00),  # a lime
    (0xFF, 0xFF, 0x00),  # b yellow
    (0x00, 0x00, 0xFF),  # c blue
    (0xFF, 0x00, 0xFF),  # d fuchsia
    (0x00, 0xFF, 0xFF),  # e aqua
    (0xFF, 0xFF, 0xFF),  # f white
]

TRANSPARENT = "."


class PictureError(Exception):
    """A fault in a picture, reported as "file:line: error: message"."""

    def __init__(self, where, message):
        super().__init__(f"{where}: error: {message}")


def read_picture(path):
    """Returns the grid as a list of rows, each a list of palette indices or
    None for transparent pixels."""
    rows = []
    ended = False  # a blank line after the grid ends it
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n").rstrip("\r")
            if line.startswith("#"):
                continue
            if not line.strip():
                ended = ended or bool(rows)
                continue
            if ended:
                raise PictureError(f"{path}:{lineno}", "picture rows after a blank line")
            row = []
            for col, ch in enumerate(line, 1):
                if ch == TRANSPARENT:
                    row.append(None)
                elif ch in "0123456789abcdef":
                    row.append(int(ch, 16))
                else:
                    raise PictureError(f"{path}:{lineno}",
                                       f"column {col}: '{ch}' is neither a palette index 0-f nor '{TRANSPARENT}'")
            if rows and len(row) != len(rows[0]):
                raise PictureError(f"{path}:{lineno}",
                                   f"row has {len(row)} pixels, the first row has {len(rows[0])}")
            rows.append(row)
    if not rows:
        raise PictureError(path, "no picture")
    size = len(rows[0])
    if len(rows) != size:
        raise PictureError(path, f"the picture is {size} wide but {len(rows)} high; icons are square")
    if not 1 <= size <= 255:
        raise PictureError(path, f"size {size} is outside 1..255")
    return rows


def padded_row_bytes(bits_per_row):
    return (bits_per_row + 31) // 32 * 4


def encode_image(rows):
    """The image data of one icon entry: header, palette, XOR and AND bitmaps."""
    size = len(rows)
    xor_stride = padded_row_bytes(size * 4)
    and_stride = padded_row_bytes(size)
    xor_bits = bytearray()
    and_bits = bytearray()
    for row in reversed(rows):  # bottom-up, as DIBs are stored
        xor_row = bytearray(xor_stride)
        and_row = bytearray(and_stride)
        for x, index in enumerate(row):
            if index is None:
                and_row[x // 8] |= 0x80 >> (x % 8)
                index = 0  # transparent pixels are black in the colour plane
            if x % 2 == 0:
                xor_row[x // 2] |= index << 4
            else:
                xor_row[x // 2] |= index
        xor_bits += xor_row
        and_bits += and_row
    header = struct.pack("<IiiHHIIiiII",
                         40,               # biSize
                         size,             # biWidth
                         size * 2,         # biHeight: colour plane + mask
                         1,                # biPlanes
                         4,                # biBitCount
                         0,                # biCompression: BI_RGB
                         len(xor_bits) + len(and_bits),
                         0, 0,             # resolution
                         16,               # biClrUsed
                         0)                # biClrImportant
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    return size, header + palette + bytes(xor_bits) + bytes(and_bits)


PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def read_png(path):
    """A PNG image for the icon: (size, the file's bytes), checked to be a
    square PNG of at most 256 pixels."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        raise PictureError(path, "not a PNG file")
    width, height = struct.unpack(">II", data[16:24])
    if width != height:
        raise PictureError(path, f"the image is {width} wide but {height} high; icons are square")
    if not 1 <= width <= 256:
        raise PictureError(path, f"size {width} is outside 1..256")
    return width, data


def build_icon(pictures, pngs=()):
    """The .ico file: the pictures as 4-bit bitmaps (16 colours), then the
    PNG images (32 bits a pixel) as they are."""
    images = [(size, data, 16, 4) for size, data in map(encode_image, pictures)]
    images += [(size, data, 0, 32) for size, data in pngs]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))  # ICONDIR: icon type
    offset = 6 + 16 * len(images)
    for size, data, colours, bits in images:
        dim = size if size < 256 else 0
        out += struct.pack("<BBBBHHII", dim, dim, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    for _, data, _, _ in images:
        out += data
    return bytes(out)


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def build_png(rows):
    """One picture as a PNG: RGBA, 8 bits a channel, every row unfiltered."""
    size = len(rows)
    raw = bytearray()
    for row in rows:  # top-down, as PNG stores them
        raw.append(0)  # filter type: none
        for index in row:
            raw += b"\0\0\0\0" if index is None else bytes(PALETTE[index]) + b"\xff"
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # RGBA, no interlace
    return (PNG_SIGNATURE + png_chunk(b"IHDR", ihdr)
            + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-o", "--output", required=True, help="the .ico (or .png) file to write")
    parser.add_argument("--png", action="store_true", help="write the one picture given as a PNG file")
    parser.add_argument("pictures", nargs="+", help="picture text files (and .png images), one per image")
    args = parser.parse_args(argv)
    png_files = [p for p in args.pictures if p.endswith(".png")]
    args.pictures = [p for p in args.pictures if not p.endswith(".png")]
    if args.png and (len(args.pictures) != 1 or png_files):
        parser.error("--png takes exactly one picture")
    try:
        pictures = [read_picture(p) for p in args.pictures]
        if args.png:
            data = build_png(pictures[0])
        else:
            data = build_icon(pictures, [read_png(p) for p in png_files])
    except PictureError as e:
        print(e, file=sys.stderr)
        return 1
    except OSError as e:
        print(f"{e.filename}: error: {e.strerror}", file=sys.stderr)
        return 1
    tmp = args.output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
