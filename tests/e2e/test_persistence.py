"""What survives the end of the program: a quit from the tray, and a kill."""

import json

from basics import pid_alive, wait_for
from program import Home
from program_case import ZONE_A, ZONE_B, ProgramTestCase
from screen import FROST_RING, FROST_STRIPES, looks_frosted, near
from xdesktop import input_rect_count

# Overlaps ZONE_A: where the two meet, whichever was drawn later lies on top.
ZONE_OVER_A = (200, 200, 160, 120)


def zone_record(rect):
    return dict(zip("xywh", rect))


class Persistence(ProgramTestCase):

    @classmethod
    def setUpClass(cls):
        cls.prepare_desktop()

    def later_zone_on_top(self, shot):
        """ZONE_OVER_A's ring shows over ZONE_A's stripes, and ZONE_A's ring
        is hidden under ZONE_OVER_A."""
        x, y, w, h = ZONE_OVER_A
        over_ring = shot.pixel(x - 1, y + 40)
        a_bottom_ring = shot.pixel(ZONE_A[0] + 150, ZONE_A[1] + ZONE_A[3])
        return (looks_frosted(shot, ZONE_OVER_A) and near(over_ring, FROST_RING, 10)
                and any(near(a_bottom_ring, stripe) for stripe in FROST_STRIPES))

    def test_zones_come_back_in_order_after_quit_from_the_tray(self):
        self.start_program(Home())
        self.draw_zone(ZONE_A)
        self.draw_zone(ZONE_OVER_A)
        self.wait_screen(self.later_zone_on_top, "both zones, the later one on top")

        self.assertEqual(self.quit_program(), 0)
        self.assertEqual(json.loads(self.home.read_storage("zones")),
                         [zone_record(ZONE_A), zone_record(ZONE_OVER_A)])

        self.start_program()
        shot = self.wait_screen(self.later_zone_on_top, "the stored zones, in the order they were drawn")
        self.assertTrue(self.drawing_off(shot), "the program started in draw mode")
        self.assertEqual(input_rect_count(self.program.overlay), 0)
        self.assertTrue(self.target.clicked_through(), "clicks do not pass through after a restart")

    def test_a_zone_drawn_just_before_a_kill_is_there_next_start(self):
        self.start_program(Home())
        helpers = self.program.helper_processes()
        self.draw_zone(ZONE_B)
        self.program.kill()
        # WebKit's own processes must be gone before the next copy uses the folder.
        wait_for(lambda: not any(pid_alive(p) for p in helpers), 15, "WebKit's processes to end with the program")

        self.start_program()
        self.wait_screen(lambda s: looks_frosted(s, ZONE_B), "the zone drawn before the kill")
