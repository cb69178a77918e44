#include "focus_hand_back.h"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace shell::gtk {

XWindowId focused_window(GdkDisplay* display) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return 0;
  ::Window focused = None;
  int revert_to = 0;
  XGetInputFocus(GDK_DISPLAY_XDISPLAY(display), &focused, &revert_to);
  return focused == None || focused == PointerRoot ? 0 : focused;
}

bool give_focus_back(GdkDisplay* display, XWindowId window) {
  if (!display || !GDK_IS_X11_DISPLAY(display) || window == 0) return false;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  // The window belongs to another client and may be gone by now, or go
  // between the look and the request: both are trapped, neither is fatal.
  gdk_x11_display_error_trap_push(display);
  XWindowAttributes attributes{};
  const bool viewable =
      XGetWindowAttributes(xdisplay, window, &attributes) && attributes.map_state == IsViewable;
  if (viewable) XSetInputFocus(xdisplay, window, RevertToParent, CurrentTime);
  return gdk_x11_display_error_trap_pop(display) == 0 && viewable;
}

namespace {

// The managed windows, bottom to top, as the window manager stacks them.
std::vector<XWindowId> managed_windows_bottom_up(Display* xdisplay) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  const Atom stacking = XInternAtom(xdisplay, "_NET_CLIENT_LIST_STACKING", False);
  std::vector<XWindowId> windows;
  if (XGetWindowProperty(xdisplay, DefaultRootWindow(xdisplay), stacking, 0, 4096, False, XA_WINDOW, &type, &format,
                         &count, &remaining, &data) == Success &&
      data && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    windows.assign(items, items + count);
  }
  if (data) XFree(data);
  return windows;
}

}  // namespace

void leave_focus_to_window_manager(GdkDisplay* display, XWindowId self) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  // Focus moved to the pointer's root is a state some managers (metacity)
  // then refuse the program's next request for the focus from: the window
  // they show in front is given the keys instead, as they would do.
  const auto windows = managed_windows_bottom_up(GDK_DISPLAY_XDISPLAY(display));
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (*it != self && give_focus_back(display, *it)) return;
  XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), PointerRoot, RevertToPointerRoot, CurrentTime);
}

}  // namespace shell::gtk
