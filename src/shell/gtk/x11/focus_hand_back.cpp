#include "focus_hand_back.h"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "root_window_list.h"
#include "x11_server_time.h"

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

bool has_atom(Display* xdisplay, ::Window window, const char* property, const std::vector<Atom>& wanted) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(xdisplay, window, XInternAtom(xdisplay, property, False), 0, 64, False, XA_ATOM, &type,
                         &format, &count, &remaining, &data) == Success &&
      data && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    found = std::any_of(atoms, atoms + count, [&](Atom a) { return std::ranges::find(wanted, a) != wanted.end(); });
  }
  if (data) XFree(data);
  return found;
}

// How a window takes the keyboard (ICCCM): from whoever sets the focus on
// it (the input hint, true where unset), and by setting it itself when
// asked (WM_TAKE_FOCUS).
struct FocusModel {
  bool input = true;
  bool take_focus = false;
};

// How the user could type in the window: nothing for one they cannot see, a
// panel, the desktop, or a window that takes no input at all.
std::optional<FocusModel> typing_in(Display* xdisplay, ::Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(xdisplay, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
  const std::vector<Atom> not_for_typing{XInternAtom(xdisplay, "_NET_WM_WINDOW_TYPE_DOCK", False),
                                         XInternAtom(xdisplay, "_NET_WM_WINDOW_TYPE_DESKTOP", False)};
  if (has_atom(xdisplay, window, "_NET_WM_WINDOW_TYPE", not_for_typing)) return std::nullopt;
  FocusModel model;
  if (XWMHints* hints = XGetWMHints(xdisplay, window)) {
    if (hints->flags & InputHint) model.input = hints->input != False;
    XFree(hints);
  }
  model.take_focus = has_atom(xdisplay, window, "WM_PROTOCOLS", {XInternAtom(xdisplay, "WM_TAKE_FOCUS", False)});
  if (!model.input && !model.take_focus) return std::nullopt;
  return model;
}

// Gives the keys as a window manager does, by the window's focus model.
void give_keys(Display* xdisplay, ::Window window, FocusModel model, guint32 time) {
  if (model.input) XSetInputFocus(xdisplay, window, RevertToParent, time);
  if (!model.take_focus) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(xdisplay, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(xdisplay, "WM_TAKE_FOCUS", False));
  event.xclient.data.l[1] = time;
  XSendEvent(xdisplay, window, False, NoEventMask, &event);
}

}  // namespace

void give_focus_to_front_window(GdkWindow* self) {
  if (!self || !GDK_IS_X11_WINDOW(self)) return;
  GdkDisplay* display = gdk_window_get_display(self);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const guint32 time = server_time(self);
  // Focus moved to the pointer's root is a state some managers (metacity)
  // then refuse the program's next request for the focus from: the window
  // they show in front is given the keys instead, as they would do.
  const auto windows = root_window_list(xdisplay, "_NET_CLIENT_LIST_STACKING");
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if (*it == GDK_WINDOW_XID(self)) continue;
    gdk_x11_display_error_trap_push(display);  // the window may go at any time
    const auto model = typing_in(xdisplay, *it);
    if (model) give_keys(xdisplay, *it, *model, time);
    if (gdk_x11_display_error_trap_pop(display) == 0 && model) return;
  }
  XSetInputFocus(xdisplay, PointerRoot, RevertToPointerRoot, time);
}

}  // namespace shell::gtk
