#pragma once

#include <gdk/gdk.h>

namespace shell::gtk {

// Notes when the user launched the program: the time in the launcher's
// start-up id when it carries one, else the X server's time now. Call once,
// as the program starts, before any window is shown.
void note_launch_time(GdkDisplay* display);

// The noted launch time, for dating the first presentation of the window that
// takes the focus at start. Focus-stealing prevention then gives that window
// the focus from a window last used before the launch, and leaves it with
// one the user typed into since. Noted now if it never was.
guint32 launch_time(GdkDisplay* display);

// Whether the active window (as the window manager names it) says, through
// its _NET_WM_USER_TIME, that the user gave it input after `time`. A window
// that says nothing counts as unused.
bool active_window_used_since(GdkDisplay* display, guint32 time);

}  // namespace shell::gtk
