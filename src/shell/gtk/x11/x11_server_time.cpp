#include "x11_server_time.h"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>

#include <memory>
#include <optional>

namespace shell::gtk {
namespace {

// How long an event's timestamp may be carried forward. Beyond that the
// server is asked, as a program that never saw an event must.
constexpr gint64 kFreshUs = 5 * G_USEC_PER_SEC;

struct LastSeen {
  bool watching = false;
  bool valid = false;
  guint32 server_ms = 0;  // the event's timestamp
  gint64 local_us = 0;    // when it reached us, on the monotonic clock
};

LastSeen& last_seen() {
  static LastSeen seen;
  return seen;
}

// Only events the server stamped itself: a client chooses the time of the
// events it sends and of its selection requests.
std::optional<Time> server_stamp(const XEvent& event) {
  if (event.xany.send_event) return std::nullopt;
  switch (event.type) {
    case KeyPress:
    case KeyRelease:
      return event.xkey.time;
    case ButtonPress:
    case ButtonRelease:
      return event.xbutton.time;
    case MotionNotify:
      return event.xmotion.time;
    case EnterNotify:
    case LeaveNotify:
      return event.xcrossing.time;
    case PropertyNotify:
      return event.xproperty.time;
    default:
      return std::nullopt;
  }
}

// A global filter sees every event first, the root window's grabbed keys
// included, and lets each go on unchanged.
GdkFilterReturn note_event(GdkXEvent* raw, GdkEvent*, gpointer) {
  const auto stamp = server_stamp(*static_cast<const XEvent*>(raw));
  if (stamp && *stamp != CurrentTime) {
    LastSeen& seen = last_seen();
    seen.valid = true;
    seen.server_ms = static_cast<guint32>(*stamp);
    seen.local_us = g_get_monotonic_time();
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

void watch_server_time(GdkDisplay* display) {
  LastSeen& seen = last_seen();
  if (seen.watching || !display || !GDK_IS_X11_DISPLAY(display)) return;
  seen.watching = true;
  gdk_window_add_filter(nullptr, note_event, nullptr);
}

namespace {

std::optional<guint32> from_recent_event() {
  const LastSeen& seen = last_seen();
  const gint64 elapsed_us = g_get_monotonic_time() - seen.local_us;
  if (!seen.valid || elapsed_us < 0 || elapsed_us >= kFreshUs) return std::nullopt;
  // The server stamped the event before it reached us, so the sum never
  // runs ahead of the server's clock; unsigned arithmetic follows the
  // clock's wrap-around as the server's does.
  return seen.server_ms + static_cast<guint32>(elapsed_us / 1000);
}

struct WindowDestroyer {
  void operator()(GdkWindow* window) const { gdk_window_destroy(window); }
};

guint32 asked_of_server(GdkWindow* window) {
  const guint32 now = gdk_x11_get_server_time(window);
  LastSeen& seen = last_seen();
  seen.valid = true;
  seen.server_ms = now;
  seen.local_us = g_get_monotonic_time();
  return now;
}

}  // namespace

guint32 server_time(GdkWindow* window) {
  if (const auto recent = from_recent_event()) return *recent;
  return asked_of_server(window);
}

guint32 server_time(GdkDisplay* display) {
  if (const auto recent = from_recent_event()) return *recent;
  // The answer comes as a property change, which the window must listen for.
  GdkWindowAttr attributes{};
  attributes.window_type = GDK_WINDOW_TEMP;
  attributes.wclass = GDK_INPUT_ONLY;
  attributes.x = attributes.y = -1;
  attributes.width = attributes.height = 1;
  attributes.event_mask = GDK_PROPERTY_CHANGE_MASK;
  const std::unique_ptr<GdkWindow, WindowDestroyer> probe(gdk_window_new(
      gdk_screen_get_root_window(gdk_display_get_default_screen(display)), &attributes, GDK_WA_X | GDK_WA_Y));
  return asked_of_server(probe.get());
}

}  // namespace shell::gtk
