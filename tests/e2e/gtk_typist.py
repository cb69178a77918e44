#!/usr/bin/python3
"""A plain GTK 3 window with a text entry, the kind a user types in, which
does nothing about its user time beyond what GTK itself does.

    gtk_typist.py X Y W H

Prints "ready WINDOW" once mapped and "key" for every key press it gets;
ends when its stdin closes."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402,F401  (GdkX11: the window's X id)


def main():
    x, y, width, height = (int(a) for a in sys.argv[1:5])
    window = Gtk.Window(title="e2e GTK typist")
    window.set_default_size(width, height)
    window.move(x, y)
    window.add(Gtk.Entry())

    def say(line):
        print(line, flush=True)

    window.connect("key-press-event", lambda *_: say("key") or False)
    window.connect("map-event", lambda w, _: say(f"ready {hex(w.get_window().get_xid())}") or False)
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, lambda *_: Gtk.main_quit() or False)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
