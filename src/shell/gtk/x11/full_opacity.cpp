/*
 * Pins _NET_WM_WINDOW_OPACITY at full opacity: it writes the property once, then a GDK filter on
 * the window rewrites it whenever a property event shows another value or a deletion.
 */
#include "full_opacity.h"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace shell::gtk {
namespace {

constexpr unsigned long kOpaque = 0xffffffffUL;

Atom opacity_atom(GdkDisplay* display) {
  return gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_WINDOW_OPACITY");
}

bool marked_opaque(Display* xdisplay, ::Window window, Atom atom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  // A missing property, another format or any value short of full counts as not opaque.
  const bool opaque = XGetWindowProperty(xdisplay, window, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                         &remaining, &data) == Success &&
                      data && format == 32 && count == 1 &&
                      // Xlib hands 32-bit items over in longs, sign-extended.
                      (*reinterpret_cast<unsigned long*>(data) & kOpaque) == kOpaque;
  if (data) XFree(data);
  return opaque;
}

void mark_opaque(GdkWindow* window) {
  GdkDisplay* display = gdk_window_get_display(window);
  const unsigned long opaque = kOpaque;
  // Format-32 data is read from unsigned longs, hence a long for one item.
  XChangeProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window), opacity_atom(display), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&opaque), 1);
}

GdkFilterReturn on_property_change(GdkXEvent* raw, GdkEvent*, gpointer data) {
  auto* window = static_cast<GdkWindow*>(data);
  const auto& event = *static_cast<XEvent*>(raw);
  // Every other event passes through untouched.
  if (event.type != PropertyNotify || event.xproperty.window != GDK_WINDOW_XID(window)) return GDK_FILTER_CONTINUE;
  GdkDisplay* display = gdk_window_get_display(window);
  const Atom atom = opacity_atom(display);
  if (event.xproperty.atom != atom) return GDK_FILTER_CONTINUE;
  // Our own change comes back as an event too: only a value not ours is
  // put right, so the two never chase each other.
  if (event.xproperty.state == PropertyNewValue &&
      marked_opaque(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window), atom))
    return GDK_FILTER_CONTINUE;
  // Reached on deletion or on a value that is not fully opaque.
  mark_opaque(window);
  return GDK_FILTER_CONTINUE;
}

}  // namespace

void keep_fully_opaque(GdkWindow* window) {
  // Non-X11 windows are left untouched.
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  mark_opaque(window);
  // Marked before the filter goes in; the event from that write later reads as opaque and is left
  // alone.
  gdk_window_add_filter(window, on_property_change, window);
}

}  // namespace shell::gtk
