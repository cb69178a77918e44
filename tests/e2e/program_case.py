"""The base of the test classes: one running program shared by a class's
tests, and what the user does and sees with it."""

import subprocess
import unittest

from basics import wait_for
from program import Home, Program, TrayHost
from screen import Shot, bar_shown, interior_samples, keep_screenshot, looks_frosted, near, tinted
from xdesktop import ClickTarget, click, close_window, drag, has_focus, key, open_menus, viewable, window_ids

# Where the tests put things on the 1280 x 800 screen of scripts/with-session:
# the click target bottom left, zones in free desktop areas beside the
# centred settings window, away from the Done/Cancel bar and the toast.
TARGET_RECT = (40, 500, 200, 150)
ZONE_A = (100, 120, 200, 150)
ZONE_B = (900, 150, 220, 160)


class ProgramTestCase(unittest.TestCase):
    """A test class that shares one running program, with its own user, tray
    host and click target, across its tests. Every test fails on a GLib/GTK
    warning that the program wrote while it ran."""

    program = None
    all_programs = []  # every program this class started, for the warning check
    home = None
    tray = None
    target = None
    desktop = None  # the screen before the program started: the plain desktop

    @classmethod
    def prepare_desktop(cls, tray=True):
        if "all_programs" not in cls.__dict__:
            cls.all_programs = []
        if tray and cls.tray is None:
            cls.tray = TrayHost()
        if cls.target is None:
            cls.target = ClickTarget(*TARGET_RECT)
            cls.desktop = Shot()

    @classmethod
    def start_program(cls, home=None, tray=True):
        cls.prepare_desktop(tray)
        if cls.program is not None:
            cls.program.kill()  # one copy at a time: the hot keys are the session's
        cls.home = home or cls.home or Home()
        cls.program = Program(cls.home)
        cls.all_programs.append(cls.program)
        cls.program.wait_ready()
        if tray:
            item = cls.tray.ask("wait-item 20", timeout=30)
            if item.startswith("error"):
                raise AssertionError(f"the tray item never registered: {item}")
        return cls.program

    @classmethod
    def quit_program(cls):
        """Ends the program the user's way, through the tray menu; returns its
        exit code once its tray item has gone too."""
        answer = cls.tray.ask("click Quit Quillfern")
        if answer != "ok":
            raise AssertionError(f"tray host: {answer}")
        code = cls.program.wait_exit()
        if cls.tray.ask("wait-gone 10") != "gone":
            raise AssertionError("the tray item outlived the program")
        return code

    @classmethod
    def tearDownClass(cls):
        if cls.program is not None:
            cls.program.kill()
            cls.program = None
        for name in ("tray", "target"):
            helper = getattr(cls, name)
            if helper is not None:
                helper.close()
                setattr(cls, name, None)
        cls.home = None

    def tearDown(self):
        bad = [line for program in self.all_programs for line in program.new_bad_lines()]
        self.assertEqual(bad, [], "the program wrote warnings")

    # -- what the screen shows

    @property
    def tint_spot(self):
        return self.target.centre

    def drawing_on(self, shot):
        """The draw-mode tint over the desktop and the Done/Cancel bar."""
        spot = self.tint_spot
        return near(shot.pixel(*spot), tinted(self.desktop.pixel(*spot)), 3) and bar_shown(shot)

    def drawing_off(self, shot):
        spot = self.tint_spot
        return near(shot.pixel(*spot), self.desktop.pixel(*spot), 3) and not bar_shown(shot)

    def bare(self, shot, rect, tinted_by_draw_mode=False):
        """No zone in `rect`: the desktop shows as it did before the program
        (under the draw-mode tint, if asked)."""
        x, y, w, h = rect
        look = tinted if tinted_by_draw_mode else (lambda c: c)
        return all(near(shot.pixel(px, py), look(self.desktop.pixel(px, py)), 6)
                   for px, py in interior_samples((x - 2, y - 2, w + 4, h + 4), margin=0))

    def wait_screen(self, check, what, timeout=30):
        """Takes screenshots until `check(shot)` holds; returns that shot.
        On a timeout the last screenshot is kept for the reader."""
        last = []

        def attempt():
            last[:] = [Shot()]
            return last[0] if check(last[0]) else None
        try:
            return wait_for(attempt, timeout, what)
        except AssertionError as timeout_error:
            path = keep_screenshot(last[0], self.id()) if last else "no screenshot"
            raise AssertionError(f"{timeout_error} (screen: {path})") from None

    # -- what the user does

    def enter_draw_mode(self):
        key("alt+shift+d")
        return self.wait_screen(self.drawing_on, "draw mode (tint and Done/Cancel bar)")

    def draw_zone(self, rect):
        """Draws a frosted zone, the way a user does: shortcut, then drag."""
        self.enter_draw_mode()
        x, y, w, h = rect
        drag(x, y, x + w, y + h)
        return self.wait_screen(lambda s: looks_frosted(s, rect) and self.drawing_off(s), f"a zone at {rect}")

    def clear_zones(self, *rects):
        key("alt+shift+c")
        return self.wait_screen(lambda s: self.drawing_off(s) and all(self.bare(s, r) for r in rects),
                                "the zones to go")


    def check_tray_icon(self, x, y, w, h):
        """The tray icon at (x, y, w, h) on screen shows a picture, and a left
        click on it shows and focuses the settings window, opening no menu."""
        _, _, rows = Shot().crop(x, y, w, h)
        colours = {bytes(row[i:i + 3]) for row in rows for i in range(0, len(row), 3)}
        self.assertGreater(len(colours), 3, "the tray icon shows no picture")

        settings = self.program.settings
        close_window(settings)
        wait_for(lambda: not viewable(settings), 10, "the settings window to hide")
        click(x + w // 2, y + h // 2)
        wait_for(lambda: viewable(settings), 10, "the settings window to show")
        wait_for(lambda: has_focus(settings) and window_ids("_NET_ACTIVE_WINDOW") == [settings], 10,
                 "the settings window to take the focus")
        self.assertEqual(open_menus(), [], "the left click opened a menu")

class PrivateBusCase(ProgramTestCase):
    """A test class whose program runs on a session bus of its own, started
    for the class, which a test may take away (kill `bus`)."""

    bus = None
    bus_address = None

    @classmethod
    def setUpClass(cls):
        cls.prepare_desktop(tray=False)
        cls.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        cls.bus_address = cls.bus.stdout.readline().strip()

    @classmethod
    def tearDownClass(cls):
        if cls.bus.poll() is None:
            cls.bus.kill()
        cls.bus.wait()
        super().tearDownClass()
