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

// Hands the keyboard to the desktop: the window under the pointer gets it,
// and window managers move their focus on from there.
void leave_focus_to_window_manager(GdkDisplay* display);

}  // namespace shell::gtk
