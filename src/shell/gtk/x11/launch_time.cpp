#include "launch_time.h"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "user_input_watch.h"
#include "x11_server_time.h"

namespace shell::gtk {
namespace {

std::optional<guint32>& noted() {
  static std::optional<guint32> time;
  return time;
}

struct InputSinceLaunch {
  std::unique_ptr<UserInputWatch> watch;
  bool seen = false;  // by the watch, until it ended
};

InputSinceLaunch& input_since_launch() {
  static InputSinceLaunch input;
  return input;
}

// Launchers end the id with "_TIME" and the X time of the click or key that
// launched, as GDK itself reads it.
std::optional<guint32> time_in_startup_id(const char* startup_id) {
  const char* mark = startup_id ? g_strrstr(startup_id, "_TIME") : nullptr;
  if (!mark) return std::nullopt;
  const char* digits = mark + 5;
  char* end = nullptr;
  errno = 0;
  const unsigned long time = std::strtoul(digits, &end, 0);
  if (end == digits || errno != 0 || time == 0) return std::nullopt;
  return static_cast<guint32>(time);
}

// One 32-bit value of a window's property, or nothing when it is missing or
// the window is gone.
std::optional<unsigned long> property_value(GdkDisplay* display, ::Window window, const char* name, Atom type) {
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  const int status = XGetWindowProperty(xdisplay, window, gdk_x11_get_xatom_by_name_for_display(display, name), 0, 1,
                                        False, type, &actual_type, &actual_format, &count, &remaining, &data);
  const bool failed = gdk_x11_display_error_trap_pop(display) != 0 || status != Success;
  std::optional<unsigned long> value;
  if (!failed && data && actual_type == type && actual_format == 32 && count == 1)
    value = reinterpret_cast<unsigned long*>(data)[0];
  if (data) XFree(data);
  return value;
}

// Whether the active window (as the window manager names it) says, through
// its _NET_WM_USER_TIME, that the user gave it input after `time`. A window
// that says nothing counts as unused.
bool active_window_used_since(GdkDisplay* display, guint32 time) {
  const ::Window root = GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_display_get_default_screen(display)));
  const auto active = property_value(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (!active || *active == None) return false;
  // A client may keep its user time on a window of its own, named on the
  // toplevel, to spare the toplevel's listeners a change per key.
  const auto holder = property_value(display, *active, "_NET_WM_USER_TIME_WINDOW", XA_WINDOW);
  const auto used = property_value(display, holder.value_or(*active), "_NET_WM_USER_TIME", XA_CARDINAL);
  // Server times wrap around: later means less than half the clock ahead.
  return used && *used != 0 && static_cast<gint32>(static_cast<guint32>(*used) - time) > 0;
}

}  // namespace

void note_launch_time(GdkDisplay* display) {
  if (noted() || !display || !GDK_IS_X11_DISPLAY(display)) return;
  // Listening first: a press made while the time is asked still counts.
  input_since_launch().watch = UserInputWatch::start(display);
  const auto from_launcher = time_in_startup_id(gdk_x11_display_get_startup_notification_id(display));
  noted() = from_launcher ? *from_launcher : server_time(display);
}

guint32 launch_time(GdkDisplay* display) {
  note_launch_time(display);
  return noted().value_or(GDK_CURRENT_TIME);
}

bool user_input_since_launch(GdkDisplay* display) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  InputSinceLaunch& input = input_since_launch();
  if (input.watch && input.watch->seen()) input.seen = true;
  return input.seen || active_window_used_since(display, launch_time(display));
}

void stop_watching_input_since_launch() { input_since_launch().watch.reset(); }

}  // namespace shell::gtk
