#pragma once

// A test's own connection to the X server, as another program on the desktop
// would have one.

#include <X11/Xlib.h>

#include <memory>

namespace bridge_support {

struct DisplayCloser {
  void operator()(Display* display) const {
    if (display) XCloseDisplay(display);
  }
};
using XConnection = std::unique_ptr<Display, DisplayCloser>;

inline XConnection open_connection() { return XConnection(XOpenDisplay(nullptr)); }

}  // namespace bridge_support
