/*
 * Reads a WINDOW-typed list property of the default root window in one request of at most 8192
 * items; a missing property or non-32-bit format yields an empty list.
 */
#include "root_window_list.h"

#include <X11/Xatom.h>

namespace shell::gtk {

std::vector<::Window> root_window_list(Display* display, const char* property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<::Window> windows;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, property, False), 0, 8192, False,
                         XA_WINDOW, &type, &format, &count, &remaining, &data) == Success &&
      data && format == 32) {
    // Xlib returns format-32 data as an array of longs, so items are read at long width, not 32
    // bits.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    windows.assign(items, items + count);
  }
  if (data) XFree(data);
  return windows;
}

}  // namespace shell::gtk
