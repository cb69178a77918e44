#include "focus_hand_back.h"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>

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

void leave_focus_to_window_manager(GdkDisplay* display) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), PointerRoot, RevertToPointerRoot, CurrentTime);
}

}  // namespace shell::gtk
