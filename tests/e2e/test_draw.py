"""A first start, then drawing, styles and the zone shortcuts, on one running
program."""

import os
import tempfile

from basics import run, wait_for
from program_case import ZONE_A, ZONE_B, ProgramTestCase
from screen import (BLACKOUT, SETTINGS_EMPTY_SPOT, SETTINGS_STYLE_SELECT, looks_blacked_out, looks_frosted, near,
                    settings_point, write_png)
from xdesktop import (cardinals, click, drag, focus_chain, geometry, has_focus, input_rect_count, key, popups,
                      root_size, stacked_above, window_ids, window_name)


# For the README picture: one zone each side of the settings window, and a
# crop that leaves out the suite's own click target.
README_ZONES = [(265, 150, 145, 110), (890, 200, 330, 220)]
README_CROP = (250, 0, 1030, 800)


class FirstStartAndDrawing(ProgramTestCase):

    @classmethod
    def setUpClass(cls):
        cls.start_program()
        # What the user finds right after start, before any test acts.
        cls.start_focus = focus_chain()
        cls.start_active = window_ids("_NET_ACTIVE_WINDOW")

    def setUp(self):
        self.addCleanup(self.clear_zones, ZONE_A, ZONE_B)

    def choose_style(self, keys):
        """Opens the settings page's zone-style list and picks with the keys."""
        before = popups()
        click(*settings_point(self.program.settings, SETTINGS_STYLE_SELECT))
        wait_for(lambda: popups() - before, 10, "the zone-style list to open")
        key(*keys)
        wait_for(lambda: not popups() - before, 10, "the zone-style list to close")

    # -- start

    def test_overlay_covers_the_monitor_without_taking_the_focus(self):
        width, height = root_size()
        self.assertEqual(geometry(self.program.overlay), (0, 0, width, height, True))
        self.assertNotIn(self.program.overlay, self.start_focus)
        self.assertIn(self.program.settings, self.start_focus)
        self.assertEqual(self.start_active, [self.program.settings])

    def test_settings_window_is_centred_titled_and_both_windows_have_the_icon(self):
        width, height = root_size()
        x, y, w, h, visible = geometry(self.program.settings)
        self.assertTrue(visible)
        self.assertEqual((w, h), (420, 640))
        # The frame the window manager adds is all that may push it off centre.
        left, right, top, bottom = cardinals(self.program.settings, "_NET_FRAME_EXTENTS") or [0, 0, 0, 0]
        self.assertLessEqual(abs((x - left + (w + left + right) / 2) - width / 2), 2 + left + right)
        self.assertLessEqual(abs((y - top + (h + top + bottom) / 2) - height / 2), 2 + top + bottom)
        self.assertEqual(window_name(self.program.settings), "Quillfern")

        icon = cardinals(self.program.settings, "_NET_WM_ICON")
        self.assertGreaterEqual(len(icon), 2)
        icon_w, icon_h = icon[0], icon[1]
        self.assertGreater(icon_w * icon_h, 0)
        self.assertGreaterEqual(len(icon), 2 + icon_w * icon_h)
        self.assertTrue(any(p >> 24 for p in icon[2:2 + icon_w * icon_h]), "the icon is fully transparent")
        self.assertEqual(cardinals(self.program.overlay, "_NET_WM_ICON"), icon)

    def test_clicks_pass_through_the_idle_overlay(self):
        self.assertEqual(input_rect_count(self.program.overlay), 0)
        self.assertTrue(self.target.clicked_through(), "a click on the desktop did not reach the window beneath")

    def test_web_processes_get_the_engine_settings(self):
        # With a helper thread per core, each collection of the pages' small
        # heaps woke the idle program hundreds of times. With software GL,
        # painting on the GPU compiled a shader for each new kind of thing
        # drawn, a quarter of a second each.
        software_gl = not any(
            name.startswith("renderD") and os.access(os.path.join("/dev/dri", name), os.R_OK | os.W_OK)
            for name in (os.listdir("/dev/dri") if os.path.isdir("/dev/dri") else []))
        processes = self.program.web_processes()
        self.assertNotEqual(processes, [])
        for pid in processes:
            with open(f"/proc/{pid}/environ", "rb") as environ:
                variables = environ.read().split(b"\0")
            self.assertIn(b"JSC_numberOfGCMarkers=1", variables, f"web process {pid}")
            cpu_painting = b"WEBKIT_SKIA_ENABLE_CPU_RENDERING=1" in variables
            self.assertEqual(cpu_painting, software_gl, f"web process {pid}, software GL: {software_gl}")

    # -- draw mode

    def test_draw_mode_tints_raises_settings_and_takes_the_focus(self):
        self.enter_draw_mode()
        overlay, settings = self.program.overlay, self.program.settings
        self.assertTrue(has_focus(overlay), f"focus is on {focus_chain()}, not the overlay")
        self.assertNotEqual(input_rect_count(overlay), 0, "the overlay still lets clicks through in draw mode")
        wait_for(lambda: stacked_above(settings, overlay), 5, "the settings window above the overlay in draw mode")
        self.wait_screen(lambda shot: near(shot.pixel(*settings_point(settings, SETTINGS_EMPTY_SPOT)), "#ffffff", 2),
                         "the settings window above the draw-mode tint", timeout=5)
        # A second "draw" ends draw mode.
        key("alt+shift+d")
        self.wait_screen(self.drawing_off, "draw mode to end on a second Alt+Shift+D")
        wait_for(lambda: input_rect_count(overlay) == 0, 5, "click-through after draw mode")

    def test_a_drag_leaves_a_frosted_zone_and_clicks_pass_again(self):
        shot = self.draw_zone(ZONE_A)
        self.assertTrue(looks_frosted(shot, ZONE_A))
        self.assertEqual(input_rect_count(self.program.overlay), 0)
        self.assertTrue(self.target.clicked_through(), "clicks do not pass through after the drag")
        wait_for(lambda: self.home.read_storage("zones") == '[{"x":100,"y":120,"w":200,"h":150}]', 5,
                 "the zone to be stored")

    def test_choosing_blackout_repaints_the_zones_at_once(self):
        self.draw_zone(ZONE_A)
        self.choose_style(["Down", "Return"])
        self.wait_screen(lambda s: looks_blacked_out(s, ZONE_A, self.desktop.pixel(ZONE_A[0] - 1, ZONE_A[1] + 20)),
                         "the zone to turn #0f172a")
        wait_for(lambda: self.home.read_storage("style") == "black", 5, 'the style "black" to be stored')
        self.choose_style(["Up", "Return"])
        self.wait_screen(lambda s: looks_frosted(s, ZONE_A), "the zone to be frosted again")

    def test_short_or_cancelled_drags_leave_no_zone(self):
        x, y, w, h = ZONE_A
        cases = {
            "8 pixels high": lambda: drag(x, y, x + w, y + 8),
            "a plain click": lambda: click(x + 10, y + 10),
            "Escape while dragging": self.drag_with_escape,
        }
        for name, act in cases.items():
            with self.subTest(name):
                self.enter_draw_mode()
                act()
                shot = self.wait_screen(self.drawing_off, "draw mode to end")
                self.assertTrue(self.bare(shot, ZONE_A), "a zone was left behind")
                self.assertEqual(input_rect_count(self.program.overlay), 0)

    def drag_with_escape(self):
        x, y, w, h = ZONE_A
        run("xdotool", "mousemove", str(x), str(y), "mousedown", "1", "mousemove", str(x + w // 2), str(y + h // 2),
            "mousemove", str(x + w), str(y + h))
        try:
            key("Escape")
            self.wait_screen(self.drawing_off, "Escape to end draw mode while the button is held")
        finally:
            run("xdotool", "mouseup", "1")

    # -- the zone shortcuts

    def test_undo_hide_and_clear_shortcuts(self):
        self.draw_zone(ZONE_A)
        self.draw_zone(ZONE_B)

        key("alt+shift+z")
        shot = self.wait_screen(lambda s: self.bare(s, ZONE_B), "Alt+Shift+Z to remove the last zone")
        self.assertTrue(looks_frosted(shot, ZONE_A), "undo removed more than the last zone")

        key("alt+shift+h")
        self.wait_screen(lambda s: self.bare(s, ZONE_A), "Alt+Shift+H to hide the zones")
        key("alt+shift+h")
        self.wait_screen(lambda s: looks_frosted(s, ZONE_A), "Alt+Shift+H to show them again")

        self.draw_zone(ZONE_B)
        key("alt+shift+c")
        width, height = root_size()
        self.wait_screen(lambda s: self.bare(s, ZONE_A) and self.bare(s, ZONE_B)
                         and near(s.pixel(width - 30, height - 30), "#111827", 3),
                         'Alt+Shift+C to remove every zone and say "All zones removed"')
        wait_for(lambda: self.home.read_storage("zones") == "[]", 5, "the empty list to be stored")

    def test_readme_screenshot(self):
        out = os.environ.get("QUILLFERN_SCREENSHOT_OUT")
        if not out:
            self.skipTest("QUILLFERN_SCREENSHOT_OUT is not set")
        settings = self.program.settings
        for rect in README_ZONES:
            self.draw_zone(rect)
        self.addCleanup(self.clear_zones, *README_ZONES)
        frosted = self.wait_screen(lambda s: all(looks_frosted(s, r) for r in README_ZONES), "the frosted zones")
        self.choose_style(["Down", "Return"])
        self.addCleanup(self.choose_style, ["Up", "Return"])
        sx, sy = settings_point(settings, SETTINGS_STYLE_SELECT)
        shown = []

        def list_settled(shot):
            # The list repaints after the zones do (focus ring, then text):
            # wait until two screenshots in a row show it alike.
            shown.append(shot.crop(sx - 40, sy - 8, 80, 16))
            return len(shown) > 1 and shown[-1] == shown[-2] != frosted.crop(sx - 40, sy - 8, 80, 16)
        blacked = self.wait_screen(
            lambda s: all(near(s.pixel(r[0] + 20, r[1] + 20), BLACKOUT, 3) for r in README_ZONES) and list_settled(s),
            "the blackout zones, and the list showing Blackout")
        x, y, w, h = README_CROP
        rows = [a + b for a, b in zip(frosted.crop(x, y, w, h)[2], blacked.crop(x, y, w, h)[2])]
        folder = os.path.dirname(os.path.abspath(out))
        with tempfile.NamedTemporaryFile(dir=folder, suffix=".png", delete=False) as part:
            write_png(part.name, 2 * w, h, rows)
        os.replace(part.name, out)
