"""The screen as the user sees it: screenshots, the colours of the
overlay's looks, and where the settings page's controls are."""

import os
import struct
import subprocess
import tempfile
import time
import zlib

from basics import WM
from xdesktop import geometry


class Shot:
    """One screenshot of the root window, as the user sees the screen."""

    def __init__(self):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], capture_output=True,
                              timeout=30, check=True).stdout
        fields, offset = [], 0
        while len(fields) < 4:
            while data[offset:offset + 1].isspace():
                offset += 1
            if data[offset:offset + 1] == b"#":
                offset = data.index(b"\n", offset) + 1
                continue
            end = offset
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[offset:end])
            offset = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise AssertionError(f"unexpected screenshot format {fields}")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[offset + 1:]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def crop(self, x, y, w, h):
        rows = []
        for row in range(y, y + h):
            start = (row * self.width + x) * 3
            rows.append(self.pixels[start:start + w * 3])
        return w, h, rows


def rgb(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def near(colour, expected, tolerance=6):
    if isinstance(expected, str):
        expected = rgb(expected)
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def tinted(colour):
    """What the draw-mode tint, rgba(15,23,42,.15), makes of `colour`."""
    return tuple(round(c * 0.85 + t * 0.15) for c, t in zip(colour, (15, 23, 42)))


FROST_STRIPES = (rgb("#cbd5e1"), rgb("#e2e8f0"))
FROST_RING = rgb("#94a3b8")
BLACKOUT = rgb("#0f172a")
BAR = rgb("#111827")
BAR_TEXT = rgb("#facc15")


def interior_samples(rect, margin=8, step=5):
    x, y, w, h = rect
    for py in range(y + margin, y + h - margin, step):
        for px in range(x + margin, x + w - margin, step):
            yield px, py


def ring_points(rect):
    """One pixel outside the middle of each side of a zone."""
    x, y, w, h = rect
    return [(x - 1, y + h // 2), (x + w, y + h // 2), (x + w // 2, y - 1), (x + w // 2, y + h)]


def looks_frosted(shot, rect):
    """The striped panel with its ring, as the frost style paints a zone."""
    samples = [shot.pixel(px, py) for px, py in interior_samples(rect)]
    a = sum(near(c, FROST_STRIPES[0]) for c in samples)
    b = sum(near(c, FROST_STRIPES[1]) for c in samples)
    ring = all(near(shot.pixel(px, py), FROST_RING, 10) for px, py in ring_points(rect))
    return a > 0 and b > 0 and (a + b) >= 0.8 * len(samples) and ring


def looks_blacked_out(shot, rect, outside):
    """A solid dark panel without the ring: just outside it, `outside` shows."""
    solid = all(near(shot.pixel(px, py), BLACKOUT, 3) for px, py in interior_samples(rect, margin=4))
    no_ring = all(near(shot.pixel(px, py), outside, 8) for px, py in ring_points(rect))
    return solid and no_ring


def bar_shown(shot):
    """The Done/Cancel bar at the top centre: its dark frame and yellow labels."""
    cx = shot.width // 2
    if not near(shot.pixel(cx, 19), BAR, 3):
        return False
    return any(near(shot.pixel(px, py), BAR_TEXT, 40)
               for py in range(24, 64) for px in range(cx - 120, cx + 120))


# The settings page's controls, from the top-left of the settings window's
# client area (the page's layout at its fixed 420 x 640 size).
SETTINGS_DRAW_BUTTON = (210, 103)
SETTINGS_UNDO_BUTTON = (93, 151)
SETTINGS_STYLE_SELECT = (172, 273)
SETTINGS_EMPTY_SPOT = (210, 560)


def settings_point(settings, point, scale=1):
    """A point of the page's layout on the screen; on a scaled desktop the
    page is that much larger."""
    g = geometry(settings)
    return g[0] + round(point[0] * scale), g[1] + round(point[1] * scale)


def settings_page_painted(settings, scale=1):
    g = geometry(settings)
    if not g or not g[4]:
        return False
    return near(Shot().pixel(*settings_point(settings, SETTINGS_DRAW_BUTTON, scale)), "#facc15", 8)


def keep_screenshot(shot, name):
    folder = os.environ.get("QUILLFERN_E2E_ARTIFACTS") or os.path.join(tempfile.gettempdir(), "quillfern-e2e")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"{WM}-{name.rsplit('.', 1)[-1]}-{int(time.time() * 1000)}.png")
    write_png(path, *shot.crop(0, 0, shot.width, shot.height))
    return path


def write_png(path, width, height, rows):
    """An 8-bit RGB PNG from rows of packed RGB bytes."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))
