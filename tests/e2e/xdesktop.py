"""The X desktop as the tests see and drive it: window facts from xprop,
xwininfo and the X probe, input through xdotool, and X clients of the
suite's own."""

import atexit
import os
import signal
import subprocess
import threading

from basics import X_PROBE, pid_alive, run, wait_for


def root_size():
    out = run("xwininfo", "-root")
    return int(_field(out, "Width:")), int(_field(out, "Height:"))


def _field(text, label):
    for line in text.splitlines():
        line = line.strip()
        if line.startswith(label):
            return line[len(label):].strip()
    raise AssertionError(f"no {label} in {text!r}")


def window_ids(prop):
    """A WINDOW-list property of the root window, bottom to top for stacking."""
    out = run("xprop", "-root", "-notype", prop, check=False)
    if "#" not in out:
        return []
    return [int(w.strip(), 16) for w in out.split("#", 1)[1].split(",") if w.strip()]


def cardinals(window, prop):
    out = run("xprop", "-id", hex(window), "-notype", "-f", prop, "32c", "=$0+", prop, check=False)
    if "=" not in out:
        return []
    return [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()]


def window_name(window):
    out = run("xprop", "-id", hex(window), "-notype", "_NET_WM_NAME", check=False)
    if "=" not in out:
        return None
    return out.split("=", 1)[1].strip().strip('"')


def windows_of_pid(pid):
    """The windows of process `pid` that the window manager manages, and those
    it leaves alone (override-redirect), which no client list names."""
    managed = window_ids("_NET_CLIENT_LIST")
    out = run("xdotool", "search", "--pid", str(pid), check=False)
    return [w for w in map(int, out.split()) if w in managed or override_redirect(w)]


def override_redirect(window):
    return "Override Redirect State: yes" in run("xwininfo", "-id", hex(window), check=False)


def windows_named(pid, name):
    """The windows of process `pid` called `name`, from the whole window
    tree: with no window manager running, no client list names them."""
    out = run("xdotool", "search", "--all", "--pid", str(pid), "--name", f"^{name}$", check=False)
    return [int(w) for w in out.split()]


def geometry(window):
    """(x, y, width, height, viewable) of the client area, in root coordinates."""
    out = run("xwininfo", "-id", hex(window), check=False)
    if "Absolute" not in out:
        return None
    # xwininfo gives the outer corner of the window's X border, which some
    # managers (bspwm) draw instead of a frame.
    border = int(_field(out, "Border width:"))
    return (int(_field(out, "Absolute upper-left X:")) + border, int(_field(out, "Absolute upper-left Y:")) + border,
            int(_field(out, "Width:")), int(_field(out, "Height:")), _field(out, "Map State:") == "IsViewable")


def viewable(window):
    g = geometry(window)
    return bool(g and g[4])


def input_rect_count(window):
    """How many rectangles make up the window's input shape: 0 is click-through."""
    out = run(X_PROBE, "input-shape", hex(window), check=False)
    first = out.splitlines()[0] if out else ""
    return int(first.split()[1]) if first.startswith("rects") else None


def accepts_focus(window):
    """The window's WM_HINTS input field: whether it will take the keyboard."""
    out = run("xprop", "-id", hex(window), "WM_HINTS", check=False)
    return "accepts input or input focus: True" in out


def focus_chain():
    """The window holding the keyboard focus and its ancestors."""
    out = run(X_PROBE, "focus").split()
    return [int(w, 16) for w in out if w.startswith("0x")]


def has_focus(window):
    return window in focus_chain()


def popups():
    """The mapped override-redirect windows other than the program's overlay
    (which no window manager manages either)."""
    return {w for w in run(X_PROBE, "popups").split() if window_name(int(w, 16)) != "Quillfern overlay"}


def stacked_above(a, b):
    """Whether window `a` (or its frame) stands above window `b` (or its frame)."""
    return run(X_PROBE, "stacked", hex(a), hex(b)).strip() == "above"


def docked_tray_icons(pid):
    """The XEmbed tray icons of process `pid` that a tray manager shows:
    [(window, x, y, width, height)]."""
    icons = []
    for line in run(X_PROBE, "tray-icons", str(pid)).splitlines():
        window, state, *rect = line.split()
        if state == "docked":
            icons.append((int(window, 16), *map(int, rect)))
    return icons


def open_menus():
    """The open popup menus: (x, y, width, height) of each."""
    menus = []
    for window in popups():
        g = geometry(int(window, 16))
        if g and g[2] > 10 and g[3] > 10:  # GTK keeps 1 x 1 and 10 x 10 helper popups off screen
            menus.append(g[:4])
    return menus


def compositor_owner():
    out = run(X_PROBE, "compositor").strip()
    return None if out == "none" else int(out, 16)


def key(*combos):
    run("xdotool", "key", *combos)


def click(x, y, button=1):
    run("xdotool", "mousemove", str(x), str(y), "click", str(button))


def drag(x1, y1, x2, y2):
    run("xdotool", "mousemove", str(x1), str(y1), "mousedown", "1",
        "mousemove", str((x1 + x2) // 2), str((y1 + y2) // 2),
        "mousemove", str(x2), str(y2), "mouseup", "1")


def minimise(window):
    """What a window manager's minimise key does to the focused window."""
    run("xdotool", "windowminimize", hex(window))
    wait_for(lambda: not viewable(window), 10, "the window to be minimised")


def close_window(window):
    """A close request, as the title bar's close button sends it; to a window
    no manager manages, straight from the probe."""
    if window in window_ids("_NET_CLIENT_LIST"):
        run("wmctrl", "-i", "-c", hex(window))
    else:
        run(X_PROBE, "close", hex(window))


class ClickTarget:
    """A window of our own beneath the overlay that counts the clicks it gets
    (and, as a typist, takes the focus and counts the keys it gets)."""

    def __init__(self, x, y, w, h, mode="target"):
        self.proc = subprocess.Popen([X_PROBE, mode, str(x), str(y), str(w), str(h)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        self.presses = []
        self.keys = 0
        self._ready = None
        threading.Thread(target=self._read, daemon=True).start()
        ready = wait_for(lambda: self._ready, 10, "the click target to map")
        _, window, gx, gy, gw, gh = ready.split()
        self.window = int(window, 16)
        self.x, self.y, self.w, self.h = int(gx), int(gy), int(gw), int(gh)

    def _read(self):
        for line in self.proc.stdout:
            line = line.strip()
            if line.startswith("ready"):
                self._ready = line
            elif line.startswith("press"):
                self.presses.append(line)
            elif line == "key":
                self.keys += 1

    @property
    def centre(self):
        return self.x + self.w // 2, self.y + self.h // 2

    def clicked_through(self, timeout=5):
        """Clicks the middle of the target; true when the target received it."""
        before = len(self.presses)
        click(*self.centre)
        try:
            wait_for(lambda: len(self.presses) > before, timeout, "the click to reach the target")
        except AssertionError:
            return False
        return True

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class KeyHolder:
    """Another X client holding Alt+Shift+<keysym> as a global hot key."""

    def __init__(self, keysym):
        self.proc = subprocess.Popen([X_PROBE, "grab-key", keysym], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        self.answer = self.proc.stdout.readline().strip()

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=5)


class Compositor:
    """The session's compositing manager, which the suite may stop and start."""

    _current = None  # a process we started, or None while the session's own runs

    @classmethod
    def session_pid(cls):
        return int(os.environ.get("QUILLFERN_COMPOSITOR_PID", "0") or 0)

    @classmethod
    def stoppable(cls):
        """False when the compositing is not ours to stop: a window manager
        that composites itself keeps the session's xcompmgr from starting."""
        return cls._current is not None or pid_alive(cls.session_pid())

    @classmethod
    def stop(cls):
        if cls._current is not None:
            cls._current.terminate()
            cls._current.wait(timeout=10)
            cls._current = None
        else:
            os.kill(cls.session_pid(), signal.SIGTERM)
        wait_for(lambda: compositor_owner() is None, 10, "the compositing manager to give up its selection")

    @classmethod
    def start(cls):
        cls._current = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: compositor_owner() is not None, 10, "xcompmgr to own the compositing selection")


def window_manager_check():
    """The window the running window manager names as its own, or None."""
    out = run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)
    return int(out.split("#", 1)[1], 16) if "window id" in out else None


class Metacity:
    """metacity, started in place of whatever manages the windows now."""

    started = []

    @classmethod
    def replace(cls, *args, env=None):
        before = window_manager_check()
        proc = subprocess.Popen(["metacity", "--replace", *args], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        cls.started.append(proc)
        wait_for(lambda: window_manager_check() not in (None, before), 20, "metacity to take the screen")
        return proc


@atexit.register
def _stop_our_desktop_parts():
    if Compositor._current is not None:
        Compositor._current.terminate()
    for proc in Metacity.started:
        if proc.poll() is None:
            proc.terminate()
