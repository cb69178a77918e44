#pragma once

#include <gdk/gdk.h>

namespace shell::gtk {

// Compositors honour a window's own _NET_WM_WINDOW_OPACITY before their rules
// for windows without the focus (picom's inactive-opacity, a manager's
// dimming of unfocused windows). Marks `window` fully opaque, and marks it
// again whenever another client changes or removes the mark. The window's
// own alpha still shows what it does not paint.
void keep_fully_opaque(GdkWindow* window);

}  // namespace shell::gtk
