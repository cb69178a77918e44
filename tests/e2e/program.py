"""The program under test as a process with its own user folders, and the
stand-in desktop tray."""

import atexit
import os
import queue
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import threading
import time

from basics import BINARY, TRAY_HOST, child_pids, process_name, wait_for
from screen import settings_page_painted
from xdesktop import accepts_focus, input_rect_count, window_name, windows_of_pid

APP_ID = "org.quillfern.desktop"

# GLib's words for a message that means something went wrong.
BAD_LOG_WORDS = ("CRITICAL", "WARNING")


class Home:
    """A user of our own: HOME and the XDG folders under one temp folder,
    removed when the suite ends."""

    made = []

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quillfern-e2e-")
        Home.made.append(self)
        self.env = dict(os.environ)
        self.env.update(
            HOME=os.path.join(self.root, "home"),
            XDG_DATA_HOME=os.path.join(self.root, "home", ".local", "share"),
            XDG_CONFIG_HOME=os.path.join(self.root, "home", ".config"),
            XDG_CACHE_HOME=os.path.join(self.root, "home", ".cache"),
            XDG_RUNTIME_DIR=os.path.join(self.root, "runtime"),
        )
        for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            os.makedirs(self.env[key])
        os.mkdir(self.env["XDG_RUNTIME_DIR"], 0o700)

    @property
    def data_folder(self):
        return os.path.join(self.env["XDG_DATA_HOME"], APP_ID)

    @property
    def instance_folder(self):
        return os.path.join(self.env["XDG_RUNTIME_DIR"], APP_ID)

    def storage_files(self):
        folder = os.path.join(self.data_folder, "localstorage")
        if not os.path.isdir(folder):
            return []
        return [os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".localstorage")]

    def read_storage(self, key):
        """The page's local-storage value for `key`, or None. Read-only, so
        it is safe while the program runs."""
        for path in self.storage_files():
            try:
                with sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=2) as db:
                    row = db.execute("SELECT value FROM ItemTable WHERE key = ?", (key,)).fetchone()
            except sqlite3.Error:
                continue
            if row is not None:
                return bytes(row[0]).decode("utf-16-le")
        return None

    def write_storage(self, key, value):
        """Stores `value` the way WebKit does (UTF-16LE blob) in the one
        local-storage database of the pages. The program must not run."""
        files = self.storage_files()
        if len(files) != 1:
            raise AssertionError(f"expected one local-storage database, found {files}")
        with sqlite3.connect(files[0]) as db:
            db.execute("INSERT INTO ItemTable (key, value) VALUES (?, ?)", (key, value.encode("utf-16-le")))
        # Leaves no -wal behind, so WebKit opens exactly what we wrote.
        db.close()

    def copy_from(self, other):
        shutil.copytree(other.data_folder, self.data_folder)


@atexit.register
def _remove_homes():
    for home in Home.made:
        shutil.rmtree(home.root, ignore_errors=True)


class Program:
    """One run of the built program, as a user starts it."""

    def __init__(self, home):
        self.stderr_lines = []
        self._checked = 0
        self.proc = subprocess.Popen([BINARY], env=home.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self._reader = threading.Thread(target=self._read_stderr, daemon=True)
        self._reader.start()
        self.overlay = None
        self.settings = None
        self.stopped = set()

    def _read_stderr(self):
        for line in self.proc.stderr:
            self.stderr_lines.append(line.rstrip("\n"))

    @property
    def pid(self):
        return self.proc.pid

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=15):
        try:
            code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program still runs {timeout} s later")
        self._reader.join(timeout=5)
        return code

    def find_windows(self, timeout=30):
        """Waits for both windows of this process; returns (overlay, settings)."""
        def both():
            if not self.running():
                raise AssertionError(f"the program ended ({self.proc.returncode}) before its windows came: "
                                     + " | ".join(self.stderr_lines))
            found = {}
            for window in windows_of_pid(self.pid):
                found[window_name(window)] = window
            if "Quillfern overlay" in found and "Quillfern" in found:
                return found["Quillfern overlay"], found["Quillfern"]
            return None
        self.overlay, self.settings = wait_for(both, timeout, "the overlay and settings windows")
        return self.overlay, self.settings

    def wait_ready(self, timeout=30, scale=1):
        """Both windows mapped, the overlay page in control (it asked for
        click-through, so it listens for actions) and the settings page
        painted (at the desktop's `scale`). The overlay lets clicks through
        from the start; it takes the keyboard only once its page is in
        control."""
        self.find_windows(timeout)
        wait_for(lambda: accepts_focus(self.overlay) and input_rect_count(self.overlay) == 0, timeout,
                 "the overlay page to take control with click-through on")
        wait_for(lambda: settings_page_painted(self.settings, scale), timeout, "the settings page to paint")

    def new_bad_lines(self):
        """GLib/GTK warnings written since the last call."""
        lines = self.stderr_lines[self._checked:]
        self._checked += len(lines)
        return [line for line in lines if any(word in line for word in BAD_LOG_WORDS)]

    def web_processes(self):
        return [pid for pid in child_pids(self.pid) if process_name(pid) == "WebKitWebProcess"]

    def helper_processes(self):
        """WebKit's web and network processes that serve this program."""
        return [pid for pid in child_pids(self.pid) if process_name(pid).startswith("WebKit")]

    def stop_helpers(self):
        """Stops WebKit's processes of this program (SIGSTOP), as a hang
        would; returns the ones newly stopped."""
        stopped = [pid for pid in self.helper_processes() if pid not in self.stopped]
        for pid in stopped:
            os.kill(pid, signal.SIGSTOP)
        self.stopped.update(stopped)
        return stopped

    def resume_helpers(self):
        for pid in self.stopped:
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
        self.stopped.clear()

    def kill(self):
        self.resume_helpers()
        if self.running():
            self.proc.kill()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        self._reader.join(timeout=5)


def second_launch(home, timeout=15, **env):
    """Starts another copy for `home`, with `env` over its environment;
    returns (exit code, seconds, stderr)."""
    began = time.monotonic()
    done = subprocess.run([BINARY], env={**home.env, **env}, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=timeout)
    return done.returncode, time.monotonic() - began, done.stderr


class TrayHost:
    """tests/tray_host, the stand-in desktop tray, driven line by line."""

    def __init__(self, *args, env=None):
        self.proc = subprocess.Popen([TRAY_HOST, *args], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self._lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        first = self._line(10)
        if first != "ready":
            raise AssertionError(f"tray host did not start: {first!r}")

    def _read(self):
        for line in self.proc.stdout:
            self._lines.put(line.rstrip("\n"))

    def _line(self, timeout):
        try:
            return self._lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"tray host gave no answer within {timeout} s") from None

    def ask(self, command, timeout=20):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self._line(timeout)

    def ask_list(self, command, timeout=20):
        first = self.ask(command, timeout)
        lines = []
        while first != "end":
            if first.startswith("error"):
                raise AssertionError(f"tray host: {command}: {first}")
            lines.append(first)
            first = self._line(timeout)
        return lines

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=10)

    def close(self):
        if self.proc.poll() is None:
            try:
                self.ask("quit", timeout=5)
            except (AssertionError, OSError):
                pass
        self.kill()
