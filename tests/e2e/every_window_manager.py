"""The overlay's promises under whichever window manager and compositor the
session runs (tests/CMakeLists.txt runs this file once per manager): the
desktop beneath takes clicks and keys, a drawn zone covers what lies beneath
it fully opaque, stays above windows raised or mapped later, and the keys go
back to the user's window after draw mode."""

from basics import WM, wait_for
from program_case import ProgramTestCase
from screen import Shot, bar_shown, keep_screenshot, looks_frosted
from xdesktop import ClickTarget, click, drag, geometry, has_focus, key, root_size, run

# Right of the centred settings window, clear of the Done/Cancel bar.
TYPIST_RECT = (900, 420, 300, 260)


class TheOverlayHoldsUnderThisWindowManager(ProgramTestCase):

    def shot_until(self, check, what, timeout=20):
        last = []

        def attempt():
            last[:] = [Shot()]
            return check(last[0])
        try:
            wait_for(attempt, timeout, what)
        except AssertionError as error:
            path = keep_screenshot(last[0], self.id()) if last else "no screenshot"
            raise AssertionError(f"under {WM}: {error} (screen: {path})") from None

    def typed_into(self, typist, keys, what):
        before = typist.keys
        key(*keys)
        wait_for(lambda: typist.keys >= before + len(keys), 10, f"under {WM}: the keys typed {what} to reach the window")

    def test_clicks_keys_and_an_opaque_zone_on_top(self):
        self.prepare_desktop()
        typist = ClickTarget(*TYPIST_RECT, mode="typist")
        self.addCleanup(typist.close)
        program = self.start_program()
        width, height = root_size()

        self.assertEqual(geometry(program.overlay), (0, 0, width, height, True),
                         f"under {WM} the overlay does not cover exactly the monitor")
        # Tiling managers move the windows about as others come: their place
        # is read when needed, never assumed.
        self.assertTrue(self.target.clicked_through(), f"under {WM} a click did not reach the window beneath")
        click(*typist.centre)
        wait_for(lambda: has_focus(typist.window), 10, f"under {WM}: the clicked window to take the keyboard")
        self.typed_into(typist, ["a", "b", "c"], "into the clicked window")

        # The zone over the window typed in, inside its current place.
        x, y, w, h = geometry(typist.window)[:4]
        zone = (x + 20, y + 20, min(w, 300) - 40, min(h, 260) - 40)
        key("alt+shift+d")
        self.shot_until(bar_shown, "draw mode")
        # A known fault: under fvwm (its built-in focus following the mouse)
        # the overlay does not keep the keyboard in draw mode, so Escape does
        # not reach it there. The README says so; the rest holds.
        if WM != "fvwm":
            wait_for(lambda: has_focus(program.overlay), 10,
                     f"under {WM}: the overlay to take the keyboard in draw mode")
        drag(zone[0], zone[1], zone[0] + zone[2], zone[1] + zone[3])
        self.shot_until(lambda s: looks_frosted(s, zone) and not bar_shown(s), "the zone drawn, fully opaque")
        self.typed_into(typist, ["d", "e", "f"], "after draw mode")
        self.assertTrue(has_focus(typist.window), f"under {WM} the window typed in lost the keyboard")

        # The window beneath raised, and a new window mapped over the zone.
        run("wmctrl", "-i", "-a", hex(typist.window))
        newcomer = ClickTarget(*zone)
        self.addCleanup(newcomer.close)
        self.shot_until(lambda s: looks_frosted(s, zone), "the zone to stay above windows raised and mapped later")

