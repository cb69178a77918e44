#include "x11_server_time.h"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>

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

guint32 server_time(GdkWindow* window) {
  LastSeen& seen = last_seen();
  const gint64 elapsed_us = g_get_monotonic_time() - seen.local_us;
  if (seen.valid && elapsed_us >= 0 && elapsed_us < kFreshUs) {
    // The server stamped the event before it reached us, so the sum never
    // runs ahead of the server's clock; unsigned arithmetic follows the
    // clock's wrap-around as the server's does.
    return seen.server_ms + static_cast<guint32>(elapsed_us / 1000);
  }
  const guint32 now = gdk_x11_get_server_time(window);
  seen.valid = true;
  seen.server_ms = now;
  seen.local_us = g_get_monotonic_time();
  return now;
}

}  // namespace shell::gtk
