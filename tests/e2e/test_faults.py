"""Parts of the desktop failing under a running program: its web processes,
the compositing manager, and a window manager that composites and ends with
the session bus."""

import os
import signal
import subprocess
import threading
import unittest

from basics import WM, pid_alive, run, wait_for
from program import Home, Program
from program_case import ZONE_A, PrivateBusCase, ProgramTestCase
from screen import SETTINGS_UNDO_BUTTON, Shot, looks_frosted, near, settings_page_painted, settings_point
from xdesktop import (ClickTarget, Compositor, Metacity, click, compositor_owner, geometry, has_focus,
                      input_rect_count, key, root_size, viewable, windows_named)

DRAW_ITEM = "Draw blur zone  (Alt+Shift+D)"
# Beside the centred settings window, clear of the click target.
TYPIST_RECT = (900, 500, 300, 200)


class MapWatch:
    """Counts the times a window is mapped, as the X server reports them."""

    def __init__(self, window):
        self.window = window
        self.maps = 0
        self._marks = 0
        self.proc = subprocess.Popen(["stdbuf", "-oL", "xev", "-id", hex(window), "-event", "structure", "-event",
                                      "property"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self._read, daemon=True).start()
        # Listening once it sees a change of our own; one made before xev
        # listened is never seen, so it is made again until one is.
        def marked():
            run("xprop", "-id", hex(window), "-f", "_QUILLFERN_TEST_MARK", "8s", "-set", "_QUILLFERN_TEST_MARK", "1")
            return self._marks > 0
        wait_for(marked, 10, "xev to watch the window")

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("MapNotify"):
                self.maps += 1
            elif line.startswith("PropertyNotify"):
                self._marks += 1

    def close(self):
        self.proc.kill()
        self.proc.wait(timeout=10)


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


NOTICE_TITLE = "Quillfern: zones"
NO_COMPOSITING = "zones cannot be shown until a compositing manager runs"


class SaysNoCompositing:
    """What a test of a ProgramTestCase sees of the program when compositing
    goes and comes back."""

    def notices(self):
        return windows_named(self.program.pid, NOTICE_TITLE)

    def said_no_compositing(self):
        """The notice on screen, and the line on standard error, once."""
        wait_for(lambda: any(viewable(w) for w in self.notices()), 20, "the notice that zones cannot be shown")
        lines = wait_for(lambda: [line for line in self.program.stderr_lines if NO_COMPOSITING in line], 10,
                         "the line that zones cannot be shown")
        self.assertEqual(len(lines), 1, lines)

    def compositor_back(self):
        """Compositing again: the overlay over the monitor with its zone, and
        no notice."""
        width, height = root_size()
        overlay, _ = self.program.find_windows()
        wait_for(lambda: geometry(overlay) == (0, 0, width, height, True), 10,
                 "the overlay to come back over the monitor")
        self.wait_screen(lambda s: looks_frosted(s, ZONE_A), "the zone to show again")
        wait_for(lambda: not any(viewable(w) for w in self.notices()), 10, "the notice to go")
        return overlay


class CompositorStops(SaysNoCompositing, ProgramTestCase):

    @classmethod
    def setUpClass(cls):
        cls.prepare_desktop()

    def setUp(self):
        if not Compositor.stoppable():
            self.skipTest(f"{WM} composites by itself, so the session's xcompmgr is not running")

    def test_overlay_steps_aside_without_a_compositor_and_returns_with_one(self):
        self.start_program(Home())
        self.draw_zone(ZONE_A)
        overlay = self.program.overlay
        self.assertEqual([line for line in self.program.stderr_lines if NO_COMPOSITING in line], [])
        Compositor.stop()
        try:
            wait_for(lambda: not viewable(overlay), 10, "the overlay to hide without a compositor")
            self.said_no_compositing()
            spot = self.target.centre
            self.wait_screen(lambda s: near(s.pixel(*spot), self.desktop.pixel(*spot), 3),
                             "the desktop to stay visible")
            self.assertTrue(self.target.clicked_through(), "the desktop is not clickable without a compositor")
            self.assertTrue(self.program.running())
        finally:
            Compositor.start()
        self.compositor_back()
        self.assertEqual(input_rect_count(overlay), 0)
        self.assertTrue(self.target.clicked_through(), "clicks do not pass through once the compositor is back")

    def test_nothing_asked_without_compositing_maps_the_overlay_or_draws_on_it(self):
        self.start_program(Home())
        overlay = self.program.overlay
        spot = self.target.centre
        Compositor.stop()
        try:
            wait_for(lambda: not viewable(overlay), 10, "the overlay to hide without a compositor")
            maps = MapWatch(overlay)
            self.addCleanup(maps.close)
            shows = {
                "Alt+Shift+D": lambda: key("alt+shift+d"),
                "the tray's Draw": lambda: self.assertEqual(self.tray.ask(f"click {DRAW_ITEM}"), "ok"),
            }
            for name, show in shows.items():
                with self.subTest(name):
                    show()
                    shot = Shot()
                    self.assertTrue(near(shot.pixel(*spot), self.desktop.pixel(*spot), 3),
                                    f"the screen changed at {name}")
                    self.assertFalse(viewable(overlay), f"{name} showed the overlay without compositing")
            self.assertTrue(self.target.clicked_through(), "the desktop is not clickable without a compositor")
        finally:
            Compositor.start()
        wait_for(lambda: viewable(overlay), 10, "the overlay to come back")
        # Back once, with compositing, and not drawing: nothing asked while
        # it was away put it in draw mode.
        self.wait_screen(self.drawing_off, "the overlay back without draw mode")
        self.assertEqual(maps.maps, 1, "the overlay was mapped while no compositing manager ran")
        self.assertTrue(self.target.clicked_through(), "clicks do not pass through once the compositor is back")

    def test_draw_mode_ends_when_compositing_goes_and_the_keys_stay_with_the_user(self):
        self.start_program(Home())
        overlay = self.program.overlay
        typist = ClickTarget(*TYPIST_RECT, mode="typist")
        self.addCleanup(typist.close)

        def keys_reach_the_typist(when):
            before = typist.keys
            key("a", "b")
            wait_for(lambda: typist.keys >= before + 2, 10, f"the keys typed {when} to reach the user's window")
            self.assertTrue(has_focus(typist.window), f"the user's window lost the focus {when}")

        click(*typist.centre)
        wait_for(lambda: has_focus(typist.window), 10, "the user's window to take the focus")
        self.enter_draw_mode()
        wait_for(lambda: has_focus(overlay), 10, "the overlay to take the keyboard in draw mode")
        Compositor.stop()
        try:
            wait_for(lambda: not viewable(overlay), 10, "the overlay to hide without a compositor")
            self.said_no_compositing()
        finally:
            Compositor.start()
        wait_for(lambda: viewable(overlay), 10, "the overlay to come back")
        wait_for(lambda: not any(viewable(w) for w in self.notices()), 10, "the notice to go")
        self.wait_screen(self.drawing_off, "the overlay back without draw mode")
        # Keys first: a click on another window may move the focus.
        keys_reach_the_typist("once compositing is back")
        self.assertEqual(input_rect_count(overlay), 0, "the overlay takes clicks again")
        self.assertTrue(self.target.clicked_through(), "clicks do not reach the user's windows")

    def test_a_start_without_compositing_is_said(self):
        self.start_program(Home())
        self.draw_zone(ZONE_A)
        wait_for(lambda: self.home.read_storage("zones") not in (None, "[]"), 10, "the zone to be stored")
        self.program.kill()
        Compositor.stop()
        try:
            type(self).program = Program(self.home)
            self.all_programs.append(self.program)
            self.said_no_compositing()
        finally:
            Compositor.start()
        self.compositor_back()


class CompositingWindowManagerLosesItsBus(SaysNoCompositing, PrivateBusCase):
    """metacity composites by itself and ends when its session bus goes, so
    on its desktop the bus going away takes the compositing with it."""

    @classmethod
    def setUpClass(cls):
        if WM != "metacity":
            raise unittest.SkipTest(f"the session runs {WM}; the window manager that composites and ends with "
                                    "its bus is metacity, which the test puts in the place of the session's")
        super().setUpClass()

    def test_zones_go_and_are_said_to_go_with_the_bus_and_come_back_with_compositing(self):
        home = Home()
        home.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        Compositor.stop()
        try:
            wm = Metacity.replace(env=home.env)
            wait_for(lambda: compositor_owner() is not None, 20, "metacity to composite the screen")
            program = self.start_program(home, tray=False)
            self.draw_zone(ZONE_A)
            wait_for(lambda: home.read_storage("zones") not in (None, "[]"), 10, "the zone to be stored")
            overlay = program.overlay

            self.bus.kill()
            self.bus.wait()
            wait_for(lambda: wm.poll() is not None, 20, "metacity to end with its bus")
            wait_for(lambda: any("session bus went away" in line for line in program.stderr_lines), 20,
                     "the warning that the bus went away")
            bad = program.new_bad_lines()
            self.assertTrue(all("session bus went away" in line for line in bad), bad)
            wait_for(lambda: not viewable(overlay), 10, "the overlay to hide without compositing")
            self.said_no_compositing()
            self.assertTrue(program.running(), "the program ended with its bus")
        finally:
            # The session's own desktop again, for the tests that follow:
            # metacity on the session's bus, composited by xcompmgr.
            Metacity.replace("--no-composite")
            Compositor.start()
        self.compositor_back()
        self.assertTrue(program.running())
