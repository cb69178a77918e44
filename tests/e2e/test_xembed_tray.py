"""The tray icon in a notification area that speaks only the XEmbed system
tray protocol (trayer, as Debian ships it), its move to a tray host that
comes and goes, and the icon without a session bus."""

import ctypes
import subprocess

from basics import wait_for
from program import Home, TrayHost
from program_case import PrivateBusCase, ProgramTestCase
from xdesktop import click, docked_tray_icons, open_menus

NO_BUS = "unix:path=/nonexistent/quillfern-no-bus"


def tray_manager_runs():
    """Whether a tray manager owns the system tray selection of screen 0."""
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XGetSelectionOwner.restype = ctypes.c_ulong
    xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    try:
        return xlib.XGetSelectionOwner(display, xlib.XInternAtom(display, b"_NET_SYSTEM_TRAY_S0", 0)) != 0
    finally:
        xlib.XCloseDisplay(display)


class Trayer:
    """trayer along the top edge: a tray manager and nothing else."""

    def __init__(self):
        self.proc = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--SetDockType", "true"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(tray_manager_runs, 20, "trayer to manage the system tray")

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

    def quit_from_the_menu(self):
        """Quit from the icon's menu; returns the exit code."""
        self.click_icon(3)
        menus = wait_for(open_menus, 10, "the menu to open")
        self.assertEqual(len(menus), 1, menus)
        x, y, w, h = menus[0]
        # Six items of one height: Quit, the last, fills the bottom sixth.
        self.assertGreater(h, 6 * 15, "the menu is too short for six items")
        click(x + w // 2, y + h - h // 12)
        code = self.program.wait_exit()
        wait_for(lambda: not docked_tray_icons(self.program.pid), 10, "the icon to go with the program")
        return code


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

    def test_a_watcher_keeps_the_icon_docked_until_a_host_registers_with_it(self):
        self.docked_icon()
        watcher = TrayHost("--no-host")
        try:
            item = watcher.ask("wait-item 20", timeout=30)
            self.assertFalse(item.startswith("error"), f"the item never registered: {item}")
            # The program has heard the watcher: it answered a question after it.
            self.assertEqual(watcher.ask("tooltip"), "Quillfern")
            self.docked_icon()
            for turn in ("host on", "host off", "host on"):
                self.assertEqual(watcher.ask(turn), "ok")
                if turn == "host on":
                    wait_for(lambda: not docked_tray_icons(self.program.pid), 10, "the docked icon to go")
                    self.assertEqual(watcher.ask_list("items"), [item], "not exactly one item")
                else:
                    self.docked_icon(timeout=10)
        finally:
            watcher.close()
        self.docked_icon()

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
        self.assertEqual(self.quit_from_the_menu(), 0)


class XembedTrayWithoutBus(XembedCase):
    """No session bus from the start: the XEmbed icon needs none."""

    @classmethod
    def setUpClass(cls):
        cls.trayer = Trayer()
        home = Home()
        home.env["DBUS_SESSION_BUS_ADDRESS"] = NO_BUS
        cls.start_program(home, tray=False)

    def test_icon_docks_says_why_and_quit_from_its_menu_ends_with_0(self):
        self.docked_icon()
        lines = [line for line in self.program.stderr_lines if "no session bus" in line]
        self.assertEqual(len(lines), 1, self.program.stderr_lines)
        self.assertIn("the tray icon is in the system tray", lines[0])
        self.assertEqual(self.quit_from_the_menu(), 0)


class XembedTrayWhenTheBusGoes(XembedCase, PrivateBusCase):
    """The program and its tray host share a bus of their own, which goes."""

    @classmethod
    def setUpClass(cls):
        super(XembedCase, cls).setUpClass()
        cls.trayer = Trayer()

    @classmethod
    def tearDownClass(cls):
        super(XembedCase, cls).tearDownClass()
        cls.trayer.close()

    def test_the_icon_docks_when_the_bus_goes_and_the_program_says_so(self):
        home = Home()
        home.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        host = TrayHost(env=home.env)
        try:
            self.start_program(home, tray=False)
            item = host.ask("wait-item 20", timeout=30)
            self.assertFalse(item.startswith("error"), f"the item never registered: {item}")
            wait_for(lambda: not docked_tray_icons(self.program.pid), 10, "the host to hold the only icon")
            self.bus.kill()
            self.bus.wait()
            self.docked_icon()
            line = wait_for(lambda: [l for l in self.program.stderr_lines if "session bus went away" in l], 10,
                            "the line that says where the icon went")
            self.assertEqual(len(line), 1, line)
            self.assertIn("the tray icon is in the system tray", line[0])
            self.assertTrue(self.program.running())
        finally:
            host.kill()
        self.assertEqual(self.quit_from_the_menu(), 0)
