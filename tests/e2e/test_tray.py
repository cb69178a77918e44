"""The tray icon as a desktop's tray sees it, its menu, and a tray that
restarts."""

import struct

from basics import wait_for
from program import TrayHost
from program_case import ProgramTestCase
from xdesktop import cardinals, close_window, has_focus, key, viewable, window_ids

MENU = ["Draw blur zone  (Alt+Shift+D)", "Undo last zone  (Alt+Shift+Z)", "Clear all zones  (Alt+Shift+C)",
        "Hide / show zones  (Alt+Shift+H)", None, "Quit Quillfern"]


def window_icons(window):
    """{(width, height): ARGB bytes in network order} from _NET_WM_ICON."""
    values, icons = cardinals(window, "_NET_WM_ICON"), {}
    while len(values) >= 2:
        w, h = values[0], values[1]
        icons[(w, h)] = b"".join(struct.pack(">I", p) for p in values[2:2 + w * h])
        values = values[2 + w * h:]
    return icons


class TrayItem(ProgramTestCase):

    @classmethod
    def setUpClass(cls):
        cls.start_program()

    def assert_item_looks_right(self):
        self.assertEqual(self.tray.ask("tooltip"), "Quillfern")
        width, height, pixels = self.tray.ask("icon-hex").split()
        width, height = int(width), int(height)
        self.assertGreater(width * height, 0)
        self.assertEqual(len(pixels), width * height * 8)
        # The tray shows the program's own icon, the one its windows carry.
        same_size = window_icons(self.program.settings).get((width, height))
        if same_size is not None:
            self.assertEqual(bytes.fromhex(pixels), same_size, "the tray icon is not the window icon")

    def test_item_has_tooltip_icon_and_six_menu_items(self):
        self.assert_item_looks_right()
        labels = self.tray.ask_list("menu")
        self.assertEqual(len(labels), 6, labels)
        for label, expected in zip(labels, MENU):
            if expected is None:
                self.assertTrue(label.strip(), "the settings item has no label")
            else:
                self.assertEqual(label, expected)

    def test_activate_and_the_settings_item_show_and_focus_settings(self):
        settings = self.program.settings
        settings_label = self.tray.ask_list("menu")[4]
        for command in ("activate 0 0", f"click {settings_label}"):
            with self.subTest(command):
                close_window(settings)
                wait_for(lambda: not viewable(settings), 10, "the settings window to hide")
                self.assertEqual(self.tray.ask(command), "ok")
                wait_for(lambda: viewable(settings), 10, "the settings window to show")
                wait_for(lambda: has_focus(settings) and window_ids("_NET_ACTIVE_WINDOW") == [settings], 10,
                         "the settings window to take the focus")

    def test_draw_item_toggles_draw_mode(self):
        self.assertEqual(self.tray.ask(f"click {MENU[0]}"), "ok")
        self.wait_screen(self.drawing_on, "draw mode from the tray menu")
        self.assertEqual(self.tray.ask(f"click {MENU[0]}"), "ok")
        self.wait_screen(self.drawing_off, "the second Draw to end draw mode")

    def test_item_comes_back_when_the_tray_restarts(self):
        self.tray.kill()
        self.__class__.tray = TrayHost()
        answer = self.tray.ask("wait-item 20", timeout=30)
        self.assertFalse(answer.startswith("error"), f"the item did not come back: {answer}")
        self.assert_item_looks_right()
        self.assertTrue(self.program.running())
        # And it still works.
        self.assertEqual(self.tray.ask(f"click {MENU[0]}"), "ok")
        self.wait_screen(self.drawing_on, "draw mode from the new tray's menu")
        key("Escape")
        self.wait_screen(self.drawing_off, "Escape to end draw mode")
