"""The tray icon in a real desktop's StatusNotifierItem host: the notification
area of xfce4-panel, as Debian ships it, on a bus of the class's own."""

import os
import signal
import subprocess

from basics import wait_for
from program import Home
from program_case import PrivateBusCase
from screen import Shot
from xdesktop import click, docked_tray_icons, geometry, open_menus

# One panel along the top edge, holding the notification area and nothing
# else, so whatever changes on it is our icon. configver 2 keeps the panel
# from asking, on a first start, which layout the user wants.
PANEL_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="length" type="uint" value="100"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""

WATCHER = "org.kde.StatusNotifierWatcher"


def bus_call(address, dest, path, method, *args):
    """gdbus on the bus at `address`; its output, or "" on an error."""
    done = subprocess.run(["gdbus", "call", "--address", address, "--dest", dest, "--object-path", path,
                           "--method", method, *args], capture_output=True, text=True, timeout=20)
    return done.stdout if done.returncode == 0 else ""


class XfcePanel:
    """xfce4-panel for the user `home`. Its notification area runs in a
    plugin process of its own, which holds the watcher's name: the panel
    gets a process group that ends as one."""

    def __init__(self, home):
        self.address = home.env["DBUS_SESSION_BUS_ADDRESS"]
        self.proc = subprocess.Popen(["xfce4-panel"], env=home.env, start_new_session=True,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.rect = wait_for(self._panel_rect, 20, "xfce4-panel to map its panel")
            wait_for(lambda: self.owned(WATCHER), 20, "the notification area to own the watcher's name")
        except BaseException:
            self._kill()
            raise

    def _panel_rect(self):
        done = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.proc.pid),
                               "--class", "xfce4-panel"], capture_output=True, text=True, timeout=20)
        for window in done.stdout.split():
            g = geometry(int(window))
            if g and g[4] and g[2] > 100:
                return g[:4]
        return None

    def owned(self, name):
        return f"'{name}'" in bus_call(self.address, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus.ListNames")

    def registered_items(self):
        return bus_call(self.address, WATCHER, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                        WATCHER, "RegisteredStatusNotifierItems")

    def _kill(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait(timeout=10)

    def close(self):
        self._kill()
        # A panel started next takes over these names only once they are free.
        wait_for(lambda: not self.owned(WATCHER) and not self.owned("org.xfce.Panel"), 10,
                 "the panel's names to be free")


def changed_box(before, after, rect):
    """The smallest (x, y, w, h) holding every pixel of `rect` that differs
    between the two shots, or None."""
    x0, y0, w, h = rect
    xs, ys = [], []
    for y in range(y0, y0 + h):
        start = (y * before.width + x0) * 3
        a, b = before.pixels[start:start + w * 3], after.pixels[start:start + w * 3]
        if a == b:
            continue
        for i in range(0, w * 3, 3):
            if a[i:i + 3] != b[i:i + 3]:
                xs.append(x0 + i // 3)
                ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def text_lines(shot, rect):
    """How many lines of dark text `rect` shows: bands of rows with dark
    pixels, apart from its edges, where borders and shadows are."""
    x, y, w, h = rect
    _, _, rows = shot.crop(x + 8, y + 8, w - 16, h - 16)
    inked = [any(sum(row[i:i + 3]) < 3 * 100 for i in range(0, len(row), 3)) for row in rows]
    return sum(1 for i, ink in enumerate(inked) if ink and (i == 0 or not inked[i - 1]))


class XfcePanelCase(PrivateBusCase):
    """The program and an xfce4-panel that shows nothing but a notification
    area, both on the class's bus."""

    panel = None
    panel_home = None
    empty_panel = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # unittest skips tearDownClass when this fails: the bus, xfconfd
        # and the panel would outlive the suite.
        try:
            cls.start_desktop()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def start_desktop(cls):
        cls.panel_home = Home()
        cls.panel_home.env["DBUS_SESSION_BUS_ADDRESS"] = cls.bus_address
        channels = os.path.join(cls.panel_home.env["XDG_CONFIG_HOME"], "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(channels)
        with open(os.path.join(channels, "xfce4-panel.xml"), "w") as f:
            f.write(PANEL_CONFIG)
        # The panel reads its settings from xfconfd, which the bus starts;
        # that one must look in the panel user's folders too.
        env = {key: cls.panel_home.env[key] for key in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME")}
        answer = bus_call(cls.bus_address, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus.UpdateActivationEnvironment", repr(env))
        if not answer:
            raise AssertionError("the bus did not take the activation environment")
        cls.panel = XfcePanel(cls.panel_home)
        # The panel before the program: what changes on it later is the icon.
        cls.empty_panel = Shot()
        home = Home()
        home.env["DBUS_SESSION_BUS_ADDRESS"] = cls.bus_address
        cls.start_program(home, tray=False)

    @classmethod
    def tearDownClass(cls):
        if cls.panel is not None:
            cls.panel.close()
            cls.panel = None
        super().tearDownClass()

    def item_registered(self):
        return f"StatusNotifierItem-{self.program.pid}-" in self.panel.registered_items()

    def shown_icon(self, timeout=20):
        """Where the panel shows the program's icon: (x, y, w, h), once the
        item has registered with the panel and not as an XEmbed icon."""
        wait_for(self.item_registered, timeout, "the item to register with the panel")
        self.assertEqual(docked_tray_icons(self.program.pid), [], "the icon docked as an XEmbed icon")
        shot = self.wait_screen(lambda s: changed_box(self.empty_panel, s, self.panel.rect), "the icon in the panel",
                                timeout)
        return changed_box(self.empty_panel, shot, self.panel.rect)

    def click_icon(self, button):
        x, y, w, h = self.shown_icon()
        click(x + w // 2, y + h // 2, button)


class XfcePanelTrayIcon(XfcePanelCase):

    def test_icon_shows_a_picture_and_left_click_shows_and_focuses_settings(self):
        x, y, w, h = self.shown_icon()
        self.assertGreater(min(w, h), 8, "the icon is too small to be a picture")
        self.check_tray_icon(x, y, w, h)

    def test_icon_comes_back_when_the_panel_restarts(self):
        self.shown_icon()
        self.panel.close()
        self.__class__.panel = XfcePanel(self.panel_home)
        self.shown_icon()
        self.assertTrue(self.program.running())


class XfcePanelTrayQuit(XfcePanelCase):

    def test_right_click_opens_the_six_item_menu_and_quit_ends_with_0(self):
        self.click_icon(3)
        menus = wait_for(open_menus, 10, "the menu to open")
        self.assertEqual(len(menus), 1, menus)
        x, y, w, h = menus[0]
        self.wait_screen(lambda s: text_lines(s, menus[0]) == 6, "the menu to show six items", 10)
        # Six items of one height between thin margins and a shadow: the
        # bottom one holds the point a ninth of the height above the edge.
        click(x + w // 2, y + h - h // 9)
        self.assertEqual(self.program.wait_exit(), 0)
        wait_for(lambda: not self.item_registered(), 10, "the item to leave the panel")
        self.wait_screen(lambda s: changed_box(self.empty_panel, s, self.panel.rect) is None,
                         "the icon to leave the panel")
