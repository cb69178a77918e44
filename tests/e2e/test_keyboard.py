"""The keyboard stays where the user types, and a window we show is one the
user can see: draw mode gives the keys back however it ends, a start does not
take them from a window typed into since the launch, and minimised windows
come back when shown."""

import os
import shutil
import subprocess
import tempfile
import threading

from basics import run, wait_for
from program import Home, Program, second_launch
from program_case import ZONE_A, ProgramTestCase
from screen import looks_frosted
from xdesktop import (ClickTarget, cardinals, click, drag, geometry, has_focus, key, minimise, root_size, stacked_above,
                      viewable, window_ids, windows_of_pid)

HERE = os.path.dirname(os.path.abspath(__file__))

# Beside the centred settings window, clear of the click target and the zones.
TYPIST_RECT = (900, 500, 300, 200)


def user_time(window):
    """When the user last gave the window input, on the X server's clock."""
    return cardinals(window, "_NET_WM_USER_TIME")[0]


def transient_for(window):
    out = run("xprop", "-id", hex(window), "WM_TRANSIENT_FOR", check=False)
    return out.split("#", 1)[1].strip() if "#" in out else None


class TypedIn:
    """What the user does with a window they type in; the kind of window gives
    `window`, `keys` (how many it got) and `centre`."""

    def take_focus(self):
        click(*self.centre)
        wait_for(lambda: has_focus(self.window), 10, "the typist window to take the focus")

    def assert_gets(self, keys, what):
        before = self.keys
        key(*keys)
        wait_for(lambda: self.keys >= before + len(keys), 10, f"the keys typed {what} to reach the typist window")
        if not has_focus(self.window):
            raise AssertionError(f"the typist window lost the focus {what}")


class Typist(TypedIn, ClickTarget):
    """The suite's own window to type in, which keeps its _NET_WM_USER_TIME
    at its last key, as some terminals do."""

    def __init__(self):
        super().__init__(*TYPIST_RECT, mode="typist")


class GtkTypist(TypedIn):
    """A plain GTK 3 window with a text entry (gtk_typist.py)."""

    def __init__(self):
        # Debian's own interpreter: the one its GTK bindings are for.
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "gtk_typist.py"), *map(str, TYPIST_RECT)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.keys = 0
        self._ready = None
        threading.Thread(target=self._read, daemon=True).start()
        self.window = int(wait_for(lambda: self._ready, 10, "the GTK window to map").split()[1], 16)

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("ready"):
                self._ready = line
            elif line.strip() == "key":
                self.keys += 1

    @property
    def centre(self):
        x, y, w, h, _ = geometry(self.window)
        return x + w // 2, y + h // 2

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


class XtermTypist(TypedIn):
    """xterm, which keeps no user time at all, with a reader in it that writes
    down every key typed."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="quillfern-e2e-xterm-")
        ready, self.typed = os.path.join(self.folder, "ready"), os.path.join(self.folder, "typed")
        x, y, _, _ = TYPIST_RECT
        reader = f': > "{self.typed}" && stty raw -echo && : > "{ready}" && exec cat >> "{self.typed}"'
        self.proc = subprocess.Popen(["xterm", "-geometry", f"40x12+{x}+{y}", "-e", "sh", "-c", reader],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(ready), 10, "the reader in xterm to start")
        self.window = wait_for(lambda: windows_of_pid(self.proc.pid), 10, "xterm's window")[0]

    @property
    def keys(self):
        return os.path.getsize(self.typed)

    @property
    def centre(self):
        x, y, w, h, _ = geometry(self.window)
        return x + w // 2, y + h // 2

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        shutil.rmtree(self.folder, ignore_errors=True)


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
                wait_for(lambda: stacked_above(settings, overlay), 5, "the settings window above the overlay in draw mode")
                end()
                self.wait_screen(self.drawing_off, f"{name} to end draw mode")
                self.typist.assert_gets(["b", "c", "d"], f"after {name} ended draw mode")
                self.assertIsNone(transient_for(settings), "the settings window stayed the overlay's dialog")
        self.clear_zones(ZONE_A)

    def test_a_minimised_settings_window_comes_back_when_shown(self):
        # The overlay is no window manager's to minimise; the settings window is.
        settings = self.program.settings
        minimise(settings)
        code, _, stderr = second_launch(self.home)
        self.assertEqual(code, 0, stderr)
        wait_for(lambda: viewable(settings), 10, "a second launch to bring the settings window back")
        wait_for(lambda: has_focus(settings), 10, "the settings window brought back to take the focus")


class StartLeavesTheKeysWhereTheUserTypes(ProgramTestCase):

    def test_a_start_takes_the_keys_only_from_a_window_left_before_the_launch(self):
        self.prepare_desktop()
        # A loaded machine can hold a typed key down long enough for the
        # server to repeat it: one key sent, two counted.
        run("xset", "r", "off")
        self.addCleanup(run, "xset", "r", "on")
        kinds = {"the suite's typist": Typist, "a plain GTK 3 window": GtkTypist, "xterm": XtermTypist}
        for kind, make in kinds.items():
            window = make()
            try:
                # Started from a terminal, or by a launcher that dates the
                # launch (here: the last key typed before it, which only the
                # suite's typist tells).
                launches = {"no start-up id": lambda: {}}
                if isinstance(window, Typist):
                    launches["a launcher's dated id"] = lambda: {
                        "DESKTOP_STARTUP_ID": f"e2e-launch_TIME{user_time(window.window)}"}
                for typed_since_launch in (True, False):
                    for launch, env in launches.items():
                        with self.subTest(kind=kind, typed_since_launch=typed_since_launch, launch=launch):
                            window.take_focus()
                            window.assert_gets(["a"], "before the launch")
                            if typed_since_launch:
                                self.type_through_a_start(window, env())
                            else:
                                self.start_untouched(window, env())
            finally:
                window.close()

    @classmethod
    def launch(cls, env):
        if cls.program is not None:
            cls.program.kill()
        cls.home = Home()
        cls.home.env.update(env)
        cls.program = Program(cls.home)
        cls.all_programs.append(cls.program)
        return cls.program

    def type_through_a_start(self, window, env):
        before = window.keys
        sent = [0]
        typing = threading.Event()
        typing.set()

        def type_on():
            while typing.is_set():
                key("x")
                sent[0] += 1
        typer = threading.Thread(target=type_on, daemon=True)
        program = self.launch(env)
        typer.start()
        try:
            # Until the settings window is mapped, painted and past the time
            # the window manager would have given it the focus.
            program.wait_ready()
            typed = sent[0]
            wait_for(lambda: sent[0] >= typed + 20, 20, "more keys typed once the windows are up")
        finally:
            typing.clear()
            typer.join(timeout=10)
        wait_for(lambda: window.keys >= before + sent[0], 10,
                 f"all {sent[0]} keys to reach the window typed in (it got {window.keys - before})")
        self.assertEqual(window.keys, before + sent[0])
        self.assertTrue(has_focus(window.window), "the settings window took the focus")
        self.assertTrue(viewable(program.settings))

    def start_untouched(self, window, env):
        before = window.keys
        program = self.launch(env)
        program.wait_ready()
        settings = program.settings
        wait_for(lambda: has_focus(settings) and window_ids("_NET_ACTIVE_WINDOW") == [settings], 10,
                 "the settings window to take the focus from a window used only before the launch")
        self.assertEqual(window.keys, before)
