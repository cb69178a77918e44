"""Zones that cannot be kept are never lost without a word, and the session
bus going away leaves the program working."""

import glob
import os

from basics import wait_for
from program import Home
from program_case import ZONE_A, PrivateBusCase, ProgramTestCase
from xdesktop import close_window, key, viewable, window_name, windows_of_pid

NOTICE_TITLE = "Quillfern: zones"


class StorageNotices(ProgramTestCase):

    @classmethod
    def setUpClass(cls):
        cls.prepare_desktop()

    def notice_shown(self):
        return wait_for(lambda: [w for w in windows_of_pid(self.program.pid) if window_name(w) == NOTICE_TITLE],
                        20, "the notice window")

    def stderr_line(self, words):
        return wait_for(lambda: [line for line in self.program.stderr_lines if words in line], 10,
                        f"a line saying '{words}'")

    def test_a_data_folder_that_is_a_file_is_reported_and_zones_last_the_session(self):
        home = Home()
        with open(home.data_folder, "w") as f:
            f.write("not a folder")
        self.start_program(home)
        self.notice_shown()
        lines = self.stderr_line("cannot keep zones")
        self.assertEqual(len(lines), 1, lines)
        self.assertIn(home.data_folder, lines[0])
        self.assertIn("it is not a folder", lines[0])
        self.draw_zone(ZONE_A)
        self.assertTrue(self.program.running())
        with open(home.data_folder) as f:
            self.assertEqual(f.read(), "not a folder", "the file in the folder's place was touched")

    def test_an_unreadable_database_is_set_aside_and_the_user_told(self):
        home = Home()
        self.start_program(home)
        self.draw_zone(ZONE_A)
        wait_for(lambda: home.read_storage("zones") not in (None, "[]"), 10, "the zone to be stored")
        self.assertEqual(self.quit_program(), 0)
        [database] = home.storage_files()
        garbage = b"overwritten by something else" * 100
        with open(database, "wb") as f:
            f.write(garbage)

        self.start_program(home)
        notice = self.notice_shown()
        lines = self.stderr_line("set the database aside as ")
        kept = lines[0].split("set the database aside as ", 1)[1]
        with open(kept, "rb") as f:
            self.assertEqual(f.read(), garbage, "the unreadable database is not kept as it was")
        # The window manager may place the notice over the zone's place.
        for window in notice:
            close_window(window)
        wait_for(lambda: not any(viewable(w) for w in notice), 10, "the notice to close")
        self.wait_screen(lambda s: self.bare(s, ZONE_A), "a start with no zones")
        wait_for(lambda: home.read_storage("zones") == "[]", 10, "a new, empty list to be stored")
        # Its journal goes with it: it may hold the last zones.
        set_aside = glob.glob(database + ".unreadable-*")
        self.assertEqual([p for p in set_aside if not p.endswith(("-wal", "-shm", "-journal"))], [kept])


class SessionBusGoesAway(PrivateBusCase):

    def test_shortcuts_and_pages_keep_working_without_the_bus(self):
        home = Home()
        home.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        program = self.start_program(home, tray=False)
        self.bus.kill()
        self.bus.wait()
        wait_for(lambda: any("session bus went away" in line for line in program.stderr_lines), 20,
                 "the warning that the bus went away")
        # Said as what happened and where the icon goes, not as a warning.
        self.assertEqual(program.new_bad_lines(), [])
        said = [line for line in program.stderr_lines if "session bus went away" in line]
        self.assertIn("the tray icon will show once a system tray", said[0])
        self.assertTrue(program.running(), "the program ended with its bus")
        self.enter_draw_mode()
        key("Escape")
        self.wait_screen(self.drawing_off, "Escape to end draw mode")
        self.draw_zone(ZONE_A)
        self.assertTrue(program.running())
