"""Pages that stop answering: the overlay must never hold the desktop while
its page is not in control, and must come back to the page's wishes once it
answers again."""

import threading
import time

from basics import wait_for
from program import Home, Program
from program_case import ZONE_A, ProgramTestCase
from xdesktop import accepts_focus, geometry, has_focus, input_rect_count, root_size


class HelperFreezer:
    """Stops the program's WebKit processes the moment they appear, so that
    its pages hang from their very start."""

    def __init__(self, program):
        self.program = program
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running and self.program.running():
            self.program.stop_helpers()
            time.sleep(0.005)

    def release(self):
        self.running = False
        self.thread.join(timeout=5)
        self.program.resume_helpers()


class HungFromTheStart(ProgramTestCase):

    def tearDown(self):
        if self.program is not None:
            self.program.resume_helpers()
        super().tearDown()

    def test_clicks_pass_while_the_pages_hang_and_the_page_takes_over_once_it_answers(self):
        self.prepare_desktop()
        cls = type(self)
        cls.home = Home()
        cls.program = Program(cls.home)
        cls.all_programs.append(cls.program)
        freezer = HelperFreezer(cls.program)
        try:
            overlay, _ = cls.program.find_windows()
            width, height = root_size()
            wait_for(lambda: geometry(overlay) == (0, 0, width, height, True), 20, "the overlay over the monitor")
            wait_for(lambda: len(set(cls.program.web_processes()) & cls.program.stopped) == 2, 20,
                     "both web processes to be held stopped")
            self.assertFalse(accepts_focus(overlay), "the overlay page got control before it was stopped")
            self.assertTrue(self.target.clicked_through(), "the overlay of a hung page swallowed the click")
        finally:
            freezer.release()
        cls.program.wait_ready()
        self.draw_zone(ZONE_A)
        self.clear_zones(ZONE_A)


class HungInDrawMode(ProgramTestCase):

    @classmethod
    def setUpClass(cls):
        cls.start_program()

    def tearDown(self):
        self.program.resume_helpers()
        super().tearDown()

    def test_a_hang_in_draw_mode_frees_the_desktop_and_drawing_works_after_it(self):
        overlay = self.program.overlay
        self.enter_draw_mode()
        wait_for(lambda: has_focus(overlay), 10, "the overlay to take the keyboard in draw mode")
        self.program.stop_helpers()
        # The first clicks wait in the hung page; once it is seen not to
        # answer (a few seconds), clicks reach the desktop again.
        wait_for(lambda: self.target.clicked_through(timeout=1), 15, "a click to reach the window beneath")
        wait_for(lambda: not has_focus(overlay), 10, "the hung overlay to let go of the keyboard")
        self.program.resume_helpers()
        wait_for(lambda: accepts_focus(overlay), 20, "the page to take control again")
        # The hung page held the first click; running again, it takes it as a
        # click without a drag, which ends draw mode.
        self.wait_screen(self.drawing_off, "the page to run again and leave draw mode")
        wait_for(lambda: input_rect_count(overlay) == 0, 10, "click-through after draw mode")
        self.draw_zone(ZONE_A)
        self.clear_zones(ZONE_A)
