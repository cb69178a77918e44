#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace shell::gtk {

// A WINDOW-list property of the root window (_NET_CLIENT_LIST and the
// like), in the order the window manager gives it; empty when it is missing.
std::vector<::Window> root_window_list(Display* display, const char* property);

}  // namespace shell::gtk
