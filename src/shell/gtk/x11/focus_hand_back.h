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

// For when the window that had the keyboard is not known or gone: gives it
// to the top-most window the window manager stacks that the user can type
// in (viewable, not `self`, not a dock or the desktop, and taking input),
// else to the window under the pointer. Dated by the server's clock, so that
// a focus change the user made since stands.
void give_focus_to_front_window(GdkWindow* self);

}  // namespace shell::gtk
