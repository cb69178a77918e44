"""A data folder that cannot keep zones, at start or while the program runs:
the zones stored there still show, nothing is written to it, and the user is
told."""

import contextlib
import glob
import hashlib
import os
import shlex
import shutil
import subprocess
import unittest
from unittest import mock

import program
from basics import BINARY, wait_for
from program import Home
from program_case import ZONE_A, ZONE_B, ProgramTestCase
from screen import Shot, looks_frosted
from xdesktop import close_window, geometry, root_size, viewable, window_name, windows_of_pid

NOTICE_TITLE = "Quillfern: zones"
CHANGES_NOT_KEPT = "the zones stored before are shown; changes made now will not be kept"
STORED_NOT_READ = "the zones stored there could not be read"
# Longer than the web engine's database paths may be.
LONG_NAME = "/".join(["a-folder-with-a-long-name"] * 20)


@contextlib.contextmanager
def mounted(target, *options):
    """A mount over `target` for the block; a test skips where mounting is
    not allowed, and the mount goes even when the test fails."""
    done = subprocess.run(["mount", *options, target], capture_output=True, text=True)
    if done.returncode != 0:
        raise unittest.SkipTest(f"cannot mount here ({done.stderr.strip()})")
    try:
        yield
    finally:
        subprocess.run(["umount", "--lazy", target], capture_output=True)


def fill_file_system(folder):
    with contextlib.suppress(OSError), open(os.path.join(folder, "filler"), "wb") as f:
        while True:
            f.write(b"\0" * 65536)
            f.flush()


def small_file_system(home):
    return mounted(home.env["XDG_DATA_HOME"], "-t", "tmpfs", "-o", "size=8m,mode=0700", "tmpfs")


def snapshot(folder):
    """Every file below `folder` with its content and modification time."""
    found = {}
    for parent, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = (hashlib.sha256(f.read()).hexdigest(),
                                                       os.stat(path).st_mtime_ns)
    return found


# Each makes `home`'s data folder a copy of `stored`'s that cannot be written.
@contextlib.contextmanager
def read_only(home, stored):
    home.copy_from(stored)
    with mounted(home.data_folder, "--bind", "-o", "ro", home.data_folder):
        yield


@contextlib.contextmanager
def full(home, stored):
    with small_file_system(home):
        home.copy_from(stored)
        fill_file_system(home.env["XDG_DATA_HOME"])
        yield


@contextlib.contextmanager
def elsewhere(home, stored, data_home):
    home.env["XDG_DATA_HOME"] = data_home
    os.makedirs(data_home)
    home.copy_from(stored)
    yield


START_FAULTS = [
    ("read-only", read_only),
    ("full", full),
    ("path too long", lambda home, stored: elsewhere(home, stored, os.path.join(home.root, LONG_NAME))),
    ("path not UTF-8", lambda home, stored: elsewhere(home, stored, os.path.join(home.root, "data-\udcff"))),
]


# Each breaks the running program's data folder.
def remove_folder(home):
    # Gone at once for the program, however its own files come and go.
    gone = os.path.join(home.root, "removed")
    os.rename(home.data_folder, gone)
    shutil.rmtree(gone, ignore_errors=True)


def fill_its_file_system(home):
    fill_file_system(home.env["XDG_DATA_HOME"])


def remove_contents(home):
    # rm -rf <folder>/*: the folder the program watches stays. The program's
    # own check file may come and go meanwhile.
    for name in os.listdir(home.data_folder):
        path = os.path.join(home.data_folder, name)
        with contextlib.suppress(FileNotFoundError):
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.remove(path)


RUNNING_FAULTS = [
    ("removed", remove_folder, contextlib.nullcontext),
    ("contents removed", remove_contents, contextlib.nullcontext),
    ("file system fills", fill_its_file_system, small_file_system),
]


@contextlib.contextmanager
def as_file_owner(home):
    """The program runs without root's right to read every file, as a user
    runs it: a file of no permissions is then unreadable to it."""
    wrapper = os.path.join(home.root, "as-file-owner")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec setpriv --inh-caps=-all --bounding-set=-dac_override,-dac_read_search -- "
                f"{shlex.quote(BINARY)}\n")
    os.chmod(wrapper, 0o755)
    with mock.patch.object(program, "BINARY", wrapper):
        yield


def private_copies(home):
    """The copies of the data folder in the application's private folders."""
    return [path for place in (home.instance_folder,
                               os.path.join(home.env["XDG_CACHE_HOME"], program.APP_ID + "-instance"))
            for path in glob.glob(os.path.join(place, "storage-copy-*")) if os.path.isdir(path)]


# Each makes `home`'s data folder a copy of `stored`'s that cannot be
# written and of which no complete private copy can be made.
@contextlib.contextmanager
def unreadable_database(home, stored):
    home.copy_from(stored)
    for path in home.storage_files():
        os.chmod(path, 0)
    with as_file_owner(home), mounted(home.data_folder, "--bind", "-o", "ro", home.data_folder):
        yield


@contextlib.contextmanager
def full_runtime_folder(home, stored):
    # The one other place a copy may go, in the cache folder, is refused: a
    # link to a shared folder is no private folder. (A full cache folder
    # would take more from the program than its copy.)
    os.symlink(home.root, os.path.join(home.env["XDG_CACHE_HOME"], program.APP_ID + "-instance"))
    with read_only(home, stored), mounted(home.env["XDG_RUNTIME_DIR"], "-t", "tmpfs", "-o", "size=1m,mode=0700",
                                          "tmpfs"):
        fill_file_system(home.env["XDG_RUNTIME_DIR"])
        yield


COPY_FAULTS = [
    ("unreadable database", unreadable_database, "Permission denied"),
    ("full runtime folder", full_runtime_folder, "No space left on device"),
]


class FolderFaults(ProgramTestCase):

    @classmethod
    def setUpClass(cls):
        cls.prepare_desktop()

    def notices(self):
        return [w for w in windows_of_pid(self.program.pid) if window_name(w) == NOTICE_TITLE]

    def told(self, words):
        """The notice on screen and one line on standard error with `words`."""
        notices = wait_for(self.notices, 20, "the notice window")
        lines = wait_for(lambda: [line for line in self.program.stderr_lines if words in line], 10,
                         f"a line saying '{words}'")
        self.assertEqual(len(lines), 1, lines)
        # As the program shows a path: bytes that are no UTF-8 become U+FFFD.
        shown = os.fsencode(self.home.data_folder).decode("utf-8", "replace")
        self.assertIn(shown, lines[0])
        return notices

    def dismiss(self, notices):
        # The window manager may place a notice over a zone's place.
        for window in notices:
            close_window(window)
        wait_for(lambda: not any(viewable(w) for w in notices), 10, "the notice to close")

    def test_stored_zones_show_and_changes_last_until_exit(self):
        stored = Home()
        self.start_program(stored)
        self.draw_zone(ZONE_A)
        wait_for(lambda: stored.read_storage("zones") not in (None, "[]"), 10, "the zone to be stored")
        self.assertEqual(self.quit_program(), 0)

        for name, fault in START_FAULTS:
            home = Home()
            with self.subTest(name), fault(home, stored):
                before = snapshot(home.data_folder)
                self.start_program(home)
                notices = self.told(CHANGES_NOT_KEPT)
                width, _ = root_size()
                for notice in notices:
                    self.assertLessEqual(geometry(notice)[2], width, "the notice is wider than the screen")
                self.dismiss(notices)
                self.wait_screen(lambda s: looks_frosted(s, ZONE_A), "the stored zone to show")
                self.draw_zone(ZONE_B)
                self.wait_screen(lambda s: looks_frosted(s, ZONE_A), "the stored zone to stay")
                self.assertEqual(self.quit_program(), 0)
                self.assertEqual(snapshot(home.data_folder), before, "the data folder was written to")
                # The engine may still note the origin's name there; the zones go.
                self.assertEqual(glob.glob(os.path.join(home.instance_folder, "storage-copy-*", "localstorage")),
                                 [], "the private copy of the zones outlived the program")

    def test_a_folder_failing_while_running_is_said(self):
        for name, break_folder, file_system in RUNNING_FAULTS:
            with self.subTest(name):
                home = Home()
                with file_system(home):
                    self.start_program(home)
                    self.draw_zone(ZONE_A)
                    wait_for(lambda: home.read_storage("zones") not in (None, "[]"), 10, "the zone to be stored")
                    break_folder(home)
                    self.draw_zone(ZONE_B)
                    self.told(CHANGES_NOT_KEPT)
                    self.assertTrue(self.program.running())
                    self.program.kill()

    def test_stored_zones_that_cannot_be_copied_in_full_are_said_unread(self):
        stored = Home()
        self.start_program(stored)
        self.draw_zone(ZONE_A)
        wait_for(lambda: stored.read_storage("zones") not in (None, "[]"), 10, "the zone to be stored")
        self.assertEqual(self.quit_program(), 0)

        for name, fault, why in COPY_FAULTS:
            home = Home()
            with self.subTest(name), fault(home, stored):
                before = snapshot(home.data_folder)
                self.start_program(home)
                notices = self.told(STORED_NOT_READ)
                line = next(line for line in self.program.stderr_lines if STORED_NOT_READ in line)
                self.assertIn(why, line)
                self.assertNotIn(CHANGES_NOT_KEPT, " ".join(self.program.stderr_lines))
                self.dismiss(notices)
                self.assertFalse(looks_frosted(Shot(), ZONE_A), "a zone shows that was said not to be read")
                self.draw_zone(ZONE_B)
                self.assertEqual(private_copies(home), [], "a part of a copy was left or used")
                self.assertEqual(self.quit_program(), 0)
                self.assertEqual(snapshot(home.data_folder), before, "the data folder was written to")
