#include "keyboard_grab_focus.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

namespace shell::gtk {
namespace {

// The focus event's mode field: core or XI2, which number the modes alike.
int* focus_mode(XEvent* event, int xinput_opcode) {
  if (event->type == FocusIn || event->type == FocusOut) return &event->xfocus.mode;
  if (event->type == GenericEvent && event->xcookie.extension == xinput_opcode && event->xcookie.data &&
      (event->xcookie.evtype == XI_FocusIn || event->xcookie.evtype == XI_FocusOut))
    return &static_cast<XIFocusInEvent*>(event->xcookie.data)->mode;
  return nullptr;
}

GdkFilterReturn filter(GdkXEvent* raw, GdkEvent*, gpointer opcode) {
  int* mode = focus_mode(static_cast<XEvent*>(raw), GPOINTER_TO_INT(opcode));
  if (!mode) return GDK_FILTER_CONTINUE;
  switch (*mode) {
    case XINotifyGrab:
    case XINotifyUngrab:
    case XINotifyPassiveGrab:  // XI2's only
    case XINotifyPassiveUngrab:
      return GDK_FILTER_REMOVE;
    case XINotifyWhileGrabbed:
      // GTK leaves these out of the focus it reports, relying on the grab's
      // own events, which are dropped above.
      *mode = XINotifyNormal;
      break;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

void follow_focus_through_keyboard_grabs(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  // One display per process: asked of the server once, not per window.
  static const int opcode = [display = GDK_WINDOW_XDISPLAY(window)] {
    int major = 0, first_event = 0, first_error = 0;
    return XQueryExtension(display, "XInputExtension", &major, &first_event, &first_error) ? major : -1;
  }();
  gdk_window_add_filter(window, filter, GINT_TO_POINTER(opcode));
}

}  // namespace shell::gtk
