#pragma once

#include <gdk/gdk.h>

namespace shell::gtk {

// Makes a toplevel's focus follow only where the X server puts the keyboard
// focus, not who holds a keyboard grab. GTK counts a grab by anyone (our own
// hot keys on the root window first of all) as the window losing the focus
// and counts its end as the focus coming back: two full redraws of the
// window and a blur and focus for its page on every hot key, all while the
// focus never moved. A focus change made during a grab still counts.
// Call once the window is realized.
void follow_focus_through_keyboard_grabs(GdkWindow* window);

}  // namespace shell::gtk
