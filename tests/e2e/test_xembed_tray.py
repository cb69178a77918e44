"""The tray icon in a notification area that speaks only the XEmbed system
tray protocol (trayer, as Debian ships it), and its move to a
StatusNotifierWatcher that comes and goes."""

import subprocess

from basics import wait_for
from program import TrayHost
from program_case import ProgramTestCase
from xdesktop import click, docked_tray_icons, open_menus


class Trayer:
    """trayer along the top edge: a tray manager and nothing else."""

    def __init__(self):
        self.proc = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--SetDockType", "true"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=10)


class XembedCase(ProgramTestCase):
    trayer = None

    @classmethod
    def setUpClass(cls):
        cls.trayer = Trayer()
        cls.start_program(tray=False)

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.trayer.close()

    def docked_icon(self, timeout=20):
        """The one icon trayer shows for the program: (window, x, y, w, h)."""
        icons = wait_for(lambda: docked_tray_icons(self.program.pid), timeout, "the icon to dock in trayer")
        self.assertEqual(len(icons), 1, icons)
        return icons[0]

    def click_icon(self, button):
        _, x, y, w, h = self.docked_icon()
        click(x + w // 2, y + h // 2, button)


class XembedTrayIcon(XembedCase):

    def test_icon_shows_a_picture_and_left_click_shows_and_focuses_settings(self):
        _, x, y, w, h = self.docked_icon()
        self.assertGreater(w, 1)
        self.check_tray_icon(x, y, w, h)

    def test_icon_comes_back_when_trayer_restarts(self):
        self.docked_icon()
        self.trayer.close()
        wait_for(lambda: not docked_tray_icons(self.program.pid), 10, "the icon to leave with trayer")
        self.__class__.trayer = Trayer()
        self.docked_icon()
        self.assertTrue(self.program.running())

    def test_a_watcher_takes_the_icon_and_gives_it_back(self):
        self.docked_icon()
        host = TrayHost()
        try:
            item = host.ask("wait-item 20", timeout=30)
            self.assertFalse(item.startswith("error"), f"the item never registered: {item}")
            # Shown once: the item replaces the docked icon.
            wait_for(lambda: not docked_tray_icons(self.program.pid), 10, "the docked icon to go")
            self.assertEqual(host.ask("tooltip"), "Quillfern")
        finally:
            host.close()
        self.docked_icon()


class XembedTrayQuit(XembedCase):

    def test_right_click_opens_the_six_item_menu_and_quit_ends_with_0(self):
        self.click_icon(3)
        menus = wait_for(open_menus, 10, "the menu to open")
        self.assertEqual(len(menus), 1, menus)
        x, y, w, h = menus[0]
        # Six items of one height: Quit, the last, fills the bottom sixth.
        self.assertGreater(h, 6 * 15, "the menu is too short for six items")
        click(x + w // 2, y + h - h // 12)
        self.assertEqual(self.program.wait_exit(), 0)
        wait_for(lambda: not docked_tray_icons(self.program.pid), 10, "the icon to go with the program")
