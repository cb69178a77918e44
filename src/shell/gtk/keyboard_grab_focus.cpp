#include "keyboard_grab_focus.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

namespace shell::gtk {
namespace {

// What to do with a focus event of the given mode (the core and the XI2
// protocol number the modes alike, the two passive ones are XI2's only).
enum class Verdict { Keep, Drop, AsNormal };

Verdict judge(int mode) {
  switch (mode) {
    case XINotifyGrab:
    case XINotifyUngrab:
    case XINotifyPassiveGrab:
    case XINotifyPassiveUngrab:
      return Verdict::Drop;
    case XINotifyWhileGrabbed:
      // GTK leaves these out of the focus it reports, relying on the grab's
      // own events, which are dropped here.
      return Verdict::AsNormal;
    default:
      return Verdict::Keep;
  }
}

GdkFilterReturn filter(GdkXEvent* raw, GdkEvent*, gpointer data) {
  auto* event = static_cast<XEvent*>(raw);
  int* mode = nullptr;
  if (event->type == FocusIn || event->type == FocusOut) {
    mode = &event->xfocus.mode;
  } else if (event->type == GenericEvent && event->xcookie.extension == GPOINTER_TO_INT(data) &&
             event->xcookie.data &&
             (event->xcookie.evtype == XI_FocusIn || event->xcookie.evtype == XI_FocusOut)) {
    mode = &static_cast<XIFocusInEvent*>(event->xcookie.data)->mode;
  }
  if (!mode) return GDK_FILTER_CONTINUE;
  switch (judge(*mode)) {
    case Verdict::Drop:
      return GDK_FILTER_REMOVE;
    case Verdict::AsNormal:
      *mode = XINotifyNormal;
      return GDK_FILTER_CONTINUE;
    case Verdict::Keep:
      return GDK_FILTER_CONTINUE;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

void follow_focus_through_keyboard_grabs(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  int opcode = 0, first_event = 0, first_error = 0;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  if (!XQueryExtension(display, "XInputExtension", &opcode, &first_event, &first_error)) opcode = -1;
  gdk_window_add_filter(window, filter, GINT_TO_POINTER(opcode));
}

}  // namespace shell::gtk
