"""The keyboard stays where the user types, and a window we show is one the
user can see: draw mode gives the keys back however it ends, a start does not
take them from a window typed into since the launch, and minimised windows
come back when shown."""

import threading

from basics import run, wait_for
from program import Home, Program
from program_case import ZONE_A, ProgramTestCase
from screen import looks_frosted
from xdesktop import ClickTarget, cardinals, click, drag, has_focus, key, minimise, root_size, viewable, window_ids

# Beside the centred settings window, clear of the click target and the zones.
TYPIST_RECT = (900, 500, 300, 200)


def user_time(window):
    """When the user last gave the window input, on the X server's clock."""
    return cardinals(window, "_NET_WM_USER_TIME")[0]


def transient_for(window):
    out = run("xprop", "-id", hex(window), "WM_TRANSIENT_FOR", check=False)
    return out.split("#", 1)[1].strip() if "#" in out else None


class Typist(ClickTarget):
    """The window the user types in."""

    def __init__(self):
        super().__init__(*TYPIST_RECT, mode="typist")

    def take_focus(self):
        click(*self.centre)
        wait_for(lambda: has_focus(self.window), 10, "the typist window to take the focus")

    def assert_gets(self, keys, what):
        before = self.keys
        key(*keys)
        wait_for(lambda: self.keys >= before + len(keys), 10, f"the keys typed {what} to reach the typist window")
        if not has_focus(self.window):
            raise AssertionError(f"the typist window lost the focus {what}")


class DrawModeGivesTheKeysBack(ProgramTestCase):

    @classmethod
    def setUpClass(cls):
        cls.start_program()
        cls.typist = Typist()

    @classmethod
    def tearDownClass(cls):
        cls.typist.close()
        super().tearDownClass()

    def test_keys_typed_after_draw_mode_reach_the_window_typed_in_before(self):
        width, _ = root_size()
        x, y, w, h = ZONE_A
        endings = {
            "a drag": lambda: drag(x, y, x + w, y + h),
            "Escape": lambda: key("Escape"),
            "Done": lambda: click(width // 2 - 45, 40),
            "a second Alt+Shift+D": lambda: key("alt+shift+d"),
        }
        overlay, settings = self.program.overlay, self.program.settings
        for name, end in endings.items():
            with self.subTest(name):
                self.typist.take_focus()
                self.typist.assert_gets(["a"], "before draw mode")
                self.enter_draw_mode()
                wait_for(lambda: has_focus(overlay), 10, "the overlay to take the keyboard in draw mode")
                stacking = window_ids("_NET_CLIENT_LIST_STACKING")
                self.assertGreater(stacking.index(settings), stacking.index(overlay),
                                   "the settings window is not above the overlay in draw mode")
                end()
                self.wait_screen(self.drawing_off, f"{name} to end draw mode")
                self.typist.assert_gets(["b", "c", "d"], f"after {name} ended draw mode")
                self.assertIsNone(transient_for(settings), "the settings window stayed the overlay's dialog")
        self.clear_zones(ZONE_A)

    def test_a_minimised_overlay_comes_back_with_its_zones(self):
        self.addCleanup(self.clear_zones, ZONE_A)
        self.draw_zone(ZONE_A)
        overlay = self.program.overlay
        self.enter_draw_mode()
        wait_for(lambda: has_focus(overlay), 10, "the overlay to take the keyboard in draw mode")
        minimise(overlay)
        key("alt+shift+d")
        wait_for(lambda: viewable(overlay), 10, "Alt+Shift+D to bring the overlay back")
        self.wait_screen(lambda s: looks_frosted(s, ZONE_A), "the zone on the overlay brought back")


class StartLeavesTheKeysWhereTheUserTypes(ProgramTestCase):

    def test_keys_typed_through_the_start_all_reach_the_window_typed_in(self):
        self.prepare_desktop()
        typist = Typist()
        self.addCleanup(typist.close)
        # Started from a terminal, or by a launcher that dates the launch
        # (here: the last key typed before it).
        launches = {
            "no start-up id": lambda: {},
            "a launcher's dated id": lambda: {"DESKTOP_STARTUP_ID": f"e2e-launch_TIME{user_time(typist.window)}"},
        }
        for name, launch_env in launches.items():
            with self.subTest(name):
                typist.take_focus()
                typist.assert_gets(["a"], "before the launch")
                self.type_through_a_start(typist, launch_env())

    def type_through_a_start(self, typist, env):
        cls = type(self)
        if cls.program is not None:
            cls.program.kill()
        before = typist.keys
        sent = [0]
        typing = threading.Event()
        typing.set()

        def type_on():
            while typing.is_set():
                key("x")
                sent[0] += 1
        typer = threading.Thread(target=type_on, daemon=True)
        cls.home = Home()
        cls.home.env.update(env)
        cls.program = Program(cls.home)
        cls.all_programs.append(cls.program)
        typer.start()
        try:
            # Until the settings window is mapped, painted and past the time
            # the window manager would have given it the focus.
            cls.program.wait_ready()
            typed = sent[0]
            wait_for(lambda: sent[0] >= typed + 20, 20, "more keys typed once the windows are up")
        finally:
            typing.clear()
            typer.join(timeout=10)
        wait_for(lambda: typist.keys >= before + sent[0], 10, f"all {sent[0]} keys to reach the typist window")
        self.assertEqual(typist.keys, before + sent[0])
        self.assertTrue(has_focus(typist.window), "the settings window took the focus")
        self.assertTrue(viewable(cls.program.settings))
