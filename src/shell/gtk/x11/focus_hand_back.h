#pragma once

#include <gdk/gdk.h>

namespace shell::gtk {

// X window ids, kept as plain numbers so that Xlib's macros stay out of the
// files that include this one.
using XWindowId = unsigned long;

// The window holding the keyboard focus now; 0 when the focus is on no
// window of its own (None, or following the pointer).
XWindowId focused_window(GdkDisplay* display);

// Gives the keyboard focus back to `window` if it still exists and is
// mapped. False when it cannot take it.
bool give_focus_back(GdkDisplay* display, XWindowId window);

// Hands the keyboard to the desktop when the window that had it is not known
// or gone: to the top-most viewable window the window manager lists other
// than `self`, else to the window under the pointer.
void leave_focus_to_window_manager(GdkDisplay* display, XWindowId self);

}  // namespace shell::gtk
