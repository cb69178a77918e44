"""Stored zone lists that are broken or huge, and a burst of clicks."""

import json

from basics import run, wait_for
from program import Home
from program_case import ZONE_A, ZONE_B, ProgramTestCase
from screen import SETTINGS_UNDO_BUTTON, looks_frosted, settings_point
from xdesktop import input_rect_count, key

# Beside ZONE_A, overlapping one another: 20 columns by 50 rows.
MANY = [(880 + (i % 20) * 18, 100 + (i // 20) * 12, 30, 30) for i in range(999)]


def records(*rects):
    return [dict(zip("xywh", r)) for r in rects]


class StoredZones(ProgramTestCase):

    @classmethod
    def setUpClass(cls):
        # WebKit's own storage database, made by a first run; each test
        # starts from a copy of it with its own "zones" value.
        cls.start_program()
        wait_for(lambda: cls.home.read_storage("zones") == "[]", 10, "the first run to store its empty list")
        code = cls.quit_program()
        if code != 0:
            raise AssertionError(f"the first run ended with {code}")
        cls.template = cls.home

    def start_with_zones(self, stored):
        home = Home()
        home.copy_from(self.template)
        home.write_storage("zones", stored)
        return self.start_program(home)

    def assert_responsive(self):
        self.assertEqual(input_rect_count(self.program.overlay), 0)
        self.assertTrue(self.target.clicked_through(), "clicks do not pass through")
        self.enter_draw_mode()
        key("Escape")
        self.wait_screen(self.drawing_off, "Escape to end draw mode")

    def test_unusable_stored_zones_leave_the_program_working(self):
        mixed = records(ZONE_A) + [{"x": 1, "y": 2}, {"x": "5", "y": 0, "w": 50, "h": 50}, None, 7, [1, 2, 3, 4],
                                   {"x": 10, "y": 10, "w": None, "h": 40}] + records(ZONE_B)
        cases = {
            "not JSON": ('[{"x": 100, "y": 120,', []),
            "not an array": (json.dumps(records(ZONE_A)[0]), []),
            "records with missing or non-numeric members": (json.dumps(mixed), [ZONE_A, ZONE_B]),
        }
        for name, (stored, survivors) in cases.items():
            with self.subTest(name):
                self.start_with_zones(stored)
                shot = self.wait_screen(lambda s: all(looks_frosted(s, r) for r in survivors), "the valid zones")
                for rect in {ZONE_A, ZONE_B} - set(survivors):
                    self.assertTrue(self.bare(shot, rect), f"a zone at {rect} from a value that holds none")
                self.assert_responsive()
                self.assertEqual(self.quit_program(), 0)
                self.assertEqual(json.loads(self.home.read_storage("zones")), records(*survivors))

    def test_a_thousand_zones_render_and_a_thousand_undos_all_land(self):
        self.start_with_zones(json.dumps(records(ZONE_A, *MANY)))
        self.wait_screen(lambda s: looks_frosted(s, ZONE_A) and looks_frosted(s, MANY[-1]), "the 1,000 zones", 60)
        self.assertEqual(input_rect_count(self.program.overlay), 0)

        # The oldest zone goes with the 1,000th undo only. Draw mode, asked
        # for afterwards, shows every zone that is left under its tint; and a
        # tinted screen is a painted one, never a frame the page has not drawn.
        # One click gives Undo the keyboard focus; the other 999 come as Space
        # presses 5 ms apart. Keys, unlike clicks, are never merged into
        # double clicks on the way to the page, so every one is an action.
        x, y = settings_point(self.program.settings, SETTINGS_UNDO_BUTTON)
        run("xdotool", "mousemove", str(x), str(y), "click", "1")
        run("xdotool", "key", "--repeat", "999", "--delay", "5", "space", timeout=120)
        key("alt+shift+d")
        self.wait_screen(lambda s: self.drawing_on(s) and all(self.bare(s, r, tinted_by_draw_mode=True)
                                                              for r in (ZONE_A, MANY[0], MANY[-1])),
                         "all 1,000 zones undone, and draw mode", 60)
        key("Escape")
        self.wait_screen(self.drawing_off, "Escape to end draw mode")
        self.assertEqual(input_rect_count(self.program.overlay), 0)
        self.assertTrue(self.program.running())
        wait_for(lambda: self.home.read_storage("zones") == "[]", 20, "the empty list to be stored")
