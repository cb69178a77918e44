"""The program on a scaled desktop (run by e2e.scaled on a screen that holds
the settings window at twice its size): windows measured in logical pixels
come out larger, the overlay still covers the whole monitor, and a zone lands
where it was dragged."""

import json
import os
import tempfile
import unittest

from basics import run, wait_for
from program import Home, Program
from screen import SETTINGS_STYLE_SELECT, Shot, looks_frosted, near, settings_point, tinted
from xdesktop import click, drag, geometry, key, popups, root_size

# Away from the centred settings window and the Done/Cancel bar at both
# scales. Multiples of 6 are whole page pixels at 150 % and at 200 %; other
# drags land to the nearest page pixel.
ZONE = (102, 120, 300, 150)
DESKTOP_SPOT = (300, 1000)


class ScaledDesktop(unittest.TestCase):

    def start(self, scale, **env):
        home = Home()
        home.env.update(env)
        program = Program(home)
        self.addCleanup(program.kill)
        program.wait_ready(scale=scale)
        return home, program

    def set_text_dpi(self, dpi):
        with tempfile.NamedTemporaryFile("w", suffix=".Xresources", delete=False) as f:
            f.write(f"Xft.dpi: {dpi}\n")
        self.addCleanup(os.unlink, f.name)
        run("xrdb", "-nocpp", "-merge", f.name)
        self.addCleanup(run, "xrdb", "-remove")

    def check_scaled(self, scale, settings_size, **env):
        desktop = Shot()
        home, program = self.start(scale, **env)
        wait_for(lambda: geometry(program.settings)[2:4] == settings_size, 10,
                 f"a {settings_size[0]} x {settings_size[1]} settings window (it is {geometry(program.settings)})")
        width, height = root_size()
        self.assertEqual(geometry(program.overlay), (0, 0, width, height, True), "the overlay misses the monitor")

        key("alt+shift+d")
        wait_for(lambda: near(Shot().pixel(*DESKTOP_SPOT), tinted(desktop.pixel(*DESKTOP_SPOT)), 3), 20,
                 "draw mode's tint over the whole monitor")
        x, y, w, h = ZONE
        drag(x, y, x + w, y + h)
        wait_for(lambda: looks_frosted(Shot(), ZONE), 20, f"a zone painted at {ZONE}")
        # The page keeps it in its own pixels, which the desktop's scale enlarges.
        # The page stores its empty list at start; the drawn zone comes later.
        wait_for(lambda: home.read_storage("zones") not in (None, "[]"), 10, "the zone to be stored")
        stored = home.read_storage("zones")
        self.assertEqual(json.loads(stored), [{"x": x / scale, "y": y / scale, "w": w / scale, "h": h / scale}])
        self.assertEqual(program.new_bad_lines(), [])

    def style_list_height(self, program, scale):
        """Opens the settings page's zone-style list, as GTK draws it, and
        measures it."""
        before = popups()
        click(*settings_point(program.settings, SETTINGS_STYLE_SELECT, scale))
        opened = wait_for(lambda: popups() - before, 10, "the zone-style list to open")
        height = geometry(int(opened.pop(), 16))[3]
        key("Escape")
        wait_for(lambda: not popups() - before, 10, "the zone-style list to close")
        return height

    def test_text_scale_of_150_percent(self):
        self.set_text_dpi(144)
        self.check_scaled(1.5, (630, 960))

    def test_window_scale_of_2(self):
        self.check_scaled(2, (840, 1280), GDK_SCALE="2")


    def test_drop_down_lists_grow_with_the_text_scale(self):
        _, plain = self.start(1)
        plain_height = self.style_list_height(plain, 1)
        plain.kill()
        self.set_text_dpi(144)
        _, scaled = self.start(1.5)
        # Its rows grow with their text (48 to 62 pixels here); their
        # padding need not. Left unscaled, it stays as it was.
        self.assertGreater(self.style_list_height(scaled, 1.5), 1.2 * plain_height)


if __name__ == "__main__":
    unittest.main()
