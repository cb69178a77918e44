#!/usr/bin/env python3
"""Draws the application icon and writes every icon file the project ships.

The picture is a monitor whose screen is partly covered by a dark, striped
panel: the one thing the program does, readable even at 16 px.

Standard library only, so the artwork can be regenerated anywhere:

    python3 tools/make_icons.py [output-folder]   (default: icons/)

The output is byte-for-byte reproducible for a given zlib. The build uses
the committed files and never runs this script.
"""

import os
import struct
import sys
import zlib

GROUP_SIZES = (16, 24, 32, 48, 64, 256)  # the .ico, smallest first
EXTRA_SIZES = (128,)

FRAME = (0x26, 0x32, 0x38)
SCREEN_TOP = (0x8C, 0xCC, 0xFB)
SCREEN_BOTTOM = (0x3B, 0x86, 0xD6)
PANEL = (0x12, 0x15, 0x19)
STRIPE = (0x3C, 0x44, 0x4E)


def lerp(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


class RoundedRect:
    def __init__(self, x0, y0, x1, y1, radius):
        self.x0, self.y0, self.x1, self.y1 = x0, y0, x1, y1
        self.r = min(radius, (x1 - x0) / 2, (y1 - y0) / 2)

    def contains(self, x, y):
        if not (self.x0 <= x < self.x1 and self.y0 <= y < self.y1):
            return False
        r = self.r
        if r <= 0:
            return True
        cx = min(max(x, self.x0 + r), self.x1 - r)
        cy = min(max(y, self.y0 + r), self.y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def scene(size):
    """Back-to-front layers of (shape, colour-at(x, y))."""
    s = size

    def px(fraction):
        # Edges on whole pixels keep the small sizes crisp.
        return float(round(fraction * s))

    frame = RoundedRect(px(0.03), px(0.10), px(0.97), px(0.76), max(1.5, 0.08 * s))
    border = max(1.0, px(0.06))
    screen = RoundedRect(frame.x0 + border, frame.y0 + border, frame.x1 - border,
                         frame.y1 - border, max(0.0, frame.r - border))
    neck = RoundedRect(px(0.42), frame.y1 - 1, px(0.58), px(0.86), 0)
    base = RoundedRect(px(0.26), px(0.86), px(0.74), max(px(0.93), px(0.86) + 1), 0.03 * s)

    sw, sh = screen.x1 - screen.x0, screen.y1 - screen.y0
    panel = RoundedRect(screen.x0 + px(0.40 * sw / s), screen.y0 + px(0.18 * sh / s),
                        screen.x0 + px(0.88 * sw / s), screen.y0 + px(0.82 * sh / s),
                        0.02 * s)

    def screen_colour(_x, y):
        return lerp(SCREEN_TOP, SCREEN_BOTTOM, (y - screen.y0) / sh)

    period = s / 8.0

    def panel_colour(x, y):
        # Stripes blur into mud below 32 px, so the small sizes stay plain.
        if s >= 32 and ((x + y) % period) < period * 0.35:
            return STRIPE
        return PANEL

    solid = lambda colour: (lambda _x, _y: colour)
    return [
        (neck, solid(FRAME)),
        (base, solid(FRAME)),
        (frame, solid(FRAME)),
        (screen, screen_colour),
        (panel, panel_colour),
    ]


def render(size):
    """RGBA bytes, rows top to bottom, antialiased by supersampling."""
    layers = scene(size)
    n = 8 if size <= 64 else 4
    offsets = [(i + 0.5) / n for i in range(n)]
    total = n * n
    out = bytearray()
    for py in range(size):
        for px_ in range(size):
            covered = 0
            acc = [0.0, 0.0, 0.0]
            for oy in offsets:
                y = py + oy
                for ox in offsets:
                    x = px_ + ox
                    colour = None
                    for shape, paint in reversed(layers):
                        if shape.contains(x, y):
                            colour = paint(x, y)
                            break
                    if colour is not None:
                        covered += 1
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
            if covered:
                out += bytes(int(round(c / covered)) for c in acc)
                out.append(int(round(255 * covered / total)))
            else:
                out += b"\0\0\0\0"
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rgba, width, height):
    """Per row, the filter with the smallest sum of absolute values."""
    stride = width * 4
    prior = bytes(stride)
    out = bytearray()
    for y in range(height):
        row = rgba[y * stride:(y + 1) * stride]
        candidates = []
        for kind in range(5):
            f = bytearray(stride)
            for i in range(stride):
                a = row[i - 4] if i >= 4 else 0
                b = prior[i]
                c = prior[i - 4] if i >= 4 else 0
                pred = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
                f[i] = (row[i] - pred) & 0xFF
            cost = sum(v if v < 128 else 256 - v for v in f)
            candidates.append((cost, kind, f))
        cost, kind, best = min(candidates, key=lambda t: (t[0], t[1]))
        out.append(kind)
        out += best
        prior = row
    return bytes(out)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(rgba, width, height):
    # Only IHDR, IDAT and IEND: no gamma, profile or text chunk that a
    # reader could apply differently from another.
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    idat = zlib.compress(filter_rows(rgba, width, height), 9)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def encode_ico(images):
    """images: [(size, png bytes)], written in the given order."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, bodies = b"", b""
    for size, png in images:
        dim = 0 if size >= 256 else size  # one byte: 256 is written as 0
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset)
        bodies += png
        offset += len(png)
    return header + entries + bodies


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = argv[1] if len(argv) > 1 else os.path.join(here, os.pardir, "icons")
    os.makedirs(out_dir, exist_ok=True)
    pngs = {}
    for size in sorted(set(GROUP_SIZES + EXTRA_SIZES)):
        pngs[size] = encode_png(render(size), size, size)
        write(os.path.join(out_dir, f"{size}x{size}.png"), pngs[size])
    write(os.path.join(out_dir, "icon.png"), pngs[256])
    write(os.path.join(out_dir, "icon.ico"), encode_ico([(s, pngs[s]) for s in GROUP_SIZES]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
