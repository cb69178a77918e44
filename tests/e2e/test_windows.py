"""Closing windows, second launches, the hand-over socket and a start that
cannot take its hot keys."""

import glob
import os
import signal
import socket
import struct
import subprocess
import unittest

from basics import wait_for
from basics import run
from program import Home, Program, second_launch
from program_case import ProgramTestCase
from xdesktop import (ClickTarget, KeyHolder, click, close_window, geometry, has_focus, input_rect_count, key,
                      minimise, root_size, viewable, window_ids)


class WindowsAndLaunches(ProgramTestCase):

    @classmethod
    def setUpClass(cls):
        cls.start_program()

    def hide_settings(self):
        close_window(self.program.settings)
        wait_for(lambda: not viewable(self.program.settings), 10, "the settings window to hide")

    def assert_launch_brings_settings_back(self):
        # Exit code 0 means the running copy acknowledged the launch; how long
        # that took is the machine's business, not the test's.
        code, _, stderr = second_launch(self.home)
        self.assertEqual(code, 0, stderr)
        settings = self.program.settings
        wait_for(lambda: viewable(settings), 10, "the settings window to come back")
        wait_for(lambda: has_focus(settings) and window_ids("_NET_ACTIVE_WINDOW") == [settings], 10,
                 "the settings window to take the focus")

    def test_closed_windows_hide_and_come_back(self):
        self.hide_settings()
        self.assertTrue(self.program.running())
        self.assertNotEqual(self.tray.ask_list("items"), [], "the tray icon went away with the window")
        self.assert_launch_brings_settings_back()
        self.assertTrue(self.program.running())

        overlay = self.program.overlay
        close_window(overlay)
        wait_for(lambda: not viewable(overlay), 10, "the overlay to hide")
        self.assertTrue(self.program.running())
        key("alt+shift+d")
        width, height = root_size()
        wait_for(lambda: geometry(overlay) == (0, 0, width, height, True), 10,
                 "Alt+Shift+D to show the overlay over the monitor again")
        self.wait_screen(self.drawing_on, "draw mode in the shown overlay")
        key("Escape")
        self.wait_screen(self.drawing_off, "Escape to end draw mode")
        wait_for(lambda: input_rect_count(overlay) == 0, 5, "click-through after draw mode")

    def test_a_launch_brings_a_minimised_settings_window_back(self):
        minimise(self.program.settings)
        self.assert_launch_brings_settings_back()

    def test_another_spelling_of_the_display_is_the_same_copy(self):
        def locks():
            return sorted(glob.glob(os.path.join(self.home.instance_folder, "*.lock")))
        before = locks()
        for spelling in ("unix" + os.environ["DISPLAY"], os.environ["DISPLAY"] + ".0"):
            with self.subTest(spelling):
                self.hide_settings()
                code, _, stderr = second_launch(self.home, DISPLAY=spelling)
                self.assertEqual(code, 0, stderr)
                wait_for(lambda: viewable(self.program.settings), 10, "the settings window to come back")
        self.assertEqual(locks(), before, "a lock file for another spelling of the same display")

    def test_a_launch_the_running_copy_does_not_take_is_not_reported_as_done(self):
        os.kill(self.program.pid, signal.SIGSTOP)
        try:
            code, _, stderr = second_launch(self.home, timeout=40)
        finally:
            os.kill(self.program.pid, signal.SIGCONT)
        self.assertEqual(code, 101, stderr)
        lines = stderr.splitlines()
        self.assertEqual(len(lines), 1, stderr)
        self.assertIn("already runs on this display but did not take the launch", lines[0])
        self.assertTrue(self.program.running())

    def test_a_copy_on_another_display_cannot_share_the_data_folder(self):
        read_end, write_end = os.pipe()
        other = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp"], pass_fds=(write_end,),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        try:
            with os.fdopen(read_end) as numbers:
                display = ":" + numbers.readline().strip()
            code, _, stderr = second_launch(self.home, timeout=30, DISPLAY=display)
        finally:
            other.kill()
            other.wait()
        self.assertEqual(code, 101, stderr)
        self.assertIn(f"already runs on display {os.environ['DISPLAY']} with the data folder {self.home.data_folder}",
                      stderr)
        self.assertTrue(self.program.running())

    def test_bad_handover_messages_are_ignored(self):
        sockets = glob.glob(os.path.join(self.home.instance_folder, "*.sock"))
        self.assertEqual(len(sockets), 1, f"hand-over sockets: {sockets}")
        header = b"QFRN" + struct.pack(">II", 1, 64)
        messages = {
            "silent": b"",
            "truncated": header + b"\x00\x00\x00\x04/tmp",
            "garbage": bytes(range(256)) * 16,
            "oversized": b"QFRN" + struct.pack(">II", 1, 0x7FFFFFFF) + b"x" * (1 << 20),
        }
        open_peers = []
        try:
            for name, message in messages.items():
                with self.subTest(name):
                    peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    open_peers.append(peer)
                    peer.connect(sockets[0])
                    peer.settimeout(2)
                    try:
                        peer.sendall(message)
                        answer = peer.recv(1)
                    except (socket.timeout, ConnectionError):
                        answer = b""
                    self.assertNotEqual(answer, b"\x06", "the running copy acknowledged a bad message")
                    self.assertTrue(self.program.running(), "the running copy died")
            # While all of them still hang on, a real launch gets through.
            self.hide_settings()
            self.assert_launch_brings_settings_back()
        finally:
            for peer in open_peers:
                peer.close()
        self.assertTrue(self.program.running(), "the running copy died")
        self.enter_draw_mode()
        key("Escape")
        self.wait_screen(self.drawing_off, "Escape to end draw mode")


class FocusAtStart(ProgramTestCase):

    def test_settings_takes_the_focus_from_the_window_just_typed_in(self):
        self.prepare_desktop()
        cls = type(self)
        # The terminal the user typed the command in, beside the settings window.
        typist = ClickTarget(900, 500, 300, 200, mode="typist")
        try:
            click(*typist.centre)
            wait_for(lambda: has_focus(typist.window), 10, "the typist window to take the focus")
            key("a")
            wait_for(lambda: typist.keys == 1, 10, "the key to reach the typist window")
            cls.home = Home()
            cls.home.env["DESKTOP_STARTUP_ID"] = "quillfern-e2e-launch"
            cls.program = Program(cls.home)
            cls.all_programs.append(cls.program)
            _, settings = cls.program.find_windows()
            wait_for(lambda: has_focus(settings) and window_ids("_NET_ACTIVE_WINDOW") == [settings], 15,
                     "the settings window to take the focus at start")
            # The launcher's start-up id went to the window that took the focus.
            startup = run("xprop", "-id", hex(settings), "_NET_STARTUP_ID", check=False)
            self.assertIn('"quillfern-e2e-launch"', startup)
            self.assertEqual(typist.keys, 1)
        finally:
            typist.close()


class HotKeyHeldElsewhere(unittest.TestCase):

    def test_start_fails_with_exit_101_and_says_which_key(self):
        holder = KeyHolder("c")
        home = Home()
        program = None
        try:
            self.assertEqual(holder.answer, "held")
            program = Program(home)
            self.assertEqual(program.wait_exit(timeout=30), 101)
            self.assertEqual(program.stderr_lines, [
                "Failed to setup app: error encountered during setup hook: HotKey already registered: Alt+Shift+KeyC"])
        finally:
            if program is not None:
                program.kill()
            holder.close()

