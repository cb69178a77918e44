#pragma once

#include <gdk/gdk.h>

namespace shell::gtk {

// Notes when the user launched the program: the time in the launcher's
// start-up id when it carries one, else the X server's time now; and starts
// watching for the user's key and button presses from now on. Call once, as
// the program starts, before any window is shown.
void note_launch_time(GdkDisplay* display);

// The noted launch time, for dating the first presentation of the window that
// takes the focus at start. Focus-stealing prevention then gives that window
// the focus from a window last used before the launch. Noted now if it
// never was.
guint32 launch_time(GdkDisplay* display);

// Whether the user typed or clicked since the launch: anywhere since the
// program started, as the server saw it, or in the active window since a
// launcher's dated launch, as the window's _NET_WM_USER_TIME says. Asks the
// server (round trips).
bool user_input_since_launch(GdkDisplay* display);

// Ends the watch once the first presentation is decided: presses after that
// no longer count above.
void stop_watching_input_since_launch();

}  // namespace shell::gtk
