"""Parts of the desktop failing under a running program: its web processes
and the compositing manager."""

import os
import signal

from basics import WM, pid_alive, wait_for
from program_case import ZONE_A, ProgramTestCase
from screen import SETTINGS_UNDO_BUTTON, looks_frosted, near, settings_page_painted, settings_point
from xdesktop import Compositor, click, geometry, input_rect_count, root_size, viewable


class WebProcessesKilled(ProgramTestCase):

    @classmethod
    def setUpClass(cls):
        cls.start_program()

    def test_pages_load_again_with_their_zones_and_clicks_pass(self):
        self.draw_zone(ZONE_A)
        # In draw mode the overlay takes the clicks; a page that dies then
        # must not leave it so.
        self.enter_draw_mode()
        self.assertNotEqual(input_rect_count(self.program.overlay), 0)
        victims = self.program.web_processes()
        self.assertEqual(len(victims), 2, f"web processes: {victims}")
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        wait_for(lambda: not any(pid_alive(p) for p in victims), 10, "the web processes to die")

        overlay, settings = self.program.overlay, self.program.settings
        wait_for(lambda: input_rect_count(overlay) == 0, 20, "the overlay to let clicks through again")
        self.wait_screen(lambda s: looks_frosted(s, ZONE_A) and self.drawing_off(s), "the zone to come back", 20)
        wait_for(lambda: settings_page_painted(settings), 20, "the settings page to load again")
        self.assertTrue(self.program.running())
        self.assertTrue(self.target.clicked_through(), "clicks do not pass through after the crash")

        # Both pages answer again: the settings page's Undo reaches the overlay.
        click(*settings_point(settings, SETTINGS_UNDO_BUTTON))
        self.wait_screen(lambda s: self.bare(s, ZONE_A), "Undo on the settings page to remove the zone")


class CompositorStops(ProgramTestCase):

    @classmethod
    def setUpClass(cls):
        cls.start_program()

    def test_overlay_steps_aside_without_a_compositor_and_returns_with_one(self):
        if not Compositor.stoppable():
            self.skipTest(f"{WM} composites by itself, so the session's xcompmgr is not running")
        self.draw_zone(ZONE_A)
        overlay = self.program.overlay
        Compositor.stop()
        try:
            wait_for(lambda: not viewable(overlay), 10, "the overlay to hide without a compositor")
            spot = self.target.centre
            self.wait_screen(lambda s: near(s.pixel(*spot), self.desktop.pixel(*spot), 3),
                             "the desktop to stay visible")
            self.assertTrue(self.target.clicked_through(), "the desktop is not clickable without a compositor")
            self.assertTrue(self.program.running())
        finally:
            Compositor.start()
        width, height = root_size()
        wait_for(lambda: geometry(overlay) == (0, 0, width, height, True), 10,
                 "the overlay to come back over the monitor")
        self.wait_screen(lambda s: looks_frosted(s, ZONE_A), "the zone to show again")
        self.assertEqual(input_rect_count(overlay), 0)
        self.assertTrue(self.target.clicked_through(), "clicks do not pass through once the compositor is back")
