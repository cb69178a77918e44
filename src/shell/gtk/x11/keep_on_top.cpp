#include "keep_on_top.h"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

#include "guarded_call.h"
#include "root_window_list.h"

namespace shell::gtk {
namespace {

// More restacks than this within one period means another program keeps
// putting a window of its own on top; the checks then rest for a pause.
constexpr int kRestacksPerPeriod = 20;
constexpr gint64 kPeriodMicroseconds = G_USEC_PER_SEC;
constexpr guint kPauseMilliseconds = 2000;

// The event's subject, when it reports a change among the root window's
// children (the events SubstructureNotify on the root brings).
std::optional<::Window> root_child_change(const XEvent& event, ::Window root) {
  switch (event.type) {
    case ConfigureNotify:
      if (event.xconfigure.event == root && event.xconfigure.window != root) return event.xconfigure.window;
      break;
    case MapNotify:
      if (event.xmap.event == root) return event.xmap.window;
      break;
    case UnmapNotify:
      if (event.xunmap.event == root) return event.xunmap.window;
      break;
    case CirculateNotify:
      if (event.xcirculate.event == root) return event.xcirculate.window;
      break;
    case ReparentNotify:
      if (event.xreparent.event == root) return event.xreparent.window;
      break;
    case DestroyNotify:
      if (event.xdestroywindow.event == root) return event.xdestroywindow.window;
      break;
    case CreateNotify:
      if (event.xcreatewindow.parent == root) return event.xcreatewindow.window;
      break;
    case GravityNotify:
      if (event.xgravity.event == root) return event.xgravity.window;
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace

KeepOnTop::KeepOnTop(GdkWindow* window)
    : window_(window),
      xid_(GDK_WINDOW_XID(window)),
      root_(GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(window)))) {
  GdkDisplay* display = gdk_window_get_display(window);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  // Added to what this client already listens for on the root window: GDK
  // relies on its property changes.
  XWindowAttributes attributes{};
  XGetWindowAttributes(xdisplay, root_, &attributes);
  XSelectInput(xdisplay, root_, attributes.your_event_mask | SubstructureNotifyMask);
  gdk_window_add_filter(gdk_screen_get_root_window(gdk_window_get_screen(window)), on_root_event, this);
}

KeepOnTop::~KeepOnTop() {
  gdk_window_remove_filter(gdk_screen_get_root_window(gdk_window_get_screen(window_)), on_root_event, this);
  if (idle_) g_source_remove(idle_);
  if (pause_) g_source_remove(pause_);
}

void KeepOnTop::let_above(XWindowId client) {
  if (client == allowed_client_) return;
  allowed_client_ = client;
  check();
}

GdkFilterReturn KeepOnTop::on_root_event(GdkXEvent* raw, GdkEvent*, gpointer data) {
  auto* self = static_cast<KeepOnTop*>(data);
  const auto& event = *static_cast<XEvent*>(raw);
  const auto subject = root_child_change(event, self->root_);
  if (!subject) return GDK_FILTER_CONTINUE;
  if (event.type == ReparentNotify || event.type == DestroyNotify) self->tops_.clear();
  self->queue_check();
  // GDK asked for none of these and would take a child's configuration
  // for the screen's.
  return GDK_FILTER_REMOVE;
}

void KeepOnTop::queue_check() {
  if (idle_ || pause_) return;
  // After the events already queued, which often come in a burst.
  idle_ = g_idle_add_full(G_PRIORITY_DEFAULT, on_idle, this, nullptr);
}

gboolean KeepOnTop::on_idle(gpointer data) {
  auto* self = static_cast<KeepOnTop*>(data);
  self->idle_ = 0;
  guarded_call("keeping the overlay on top", [self] { self->check(); });
  return G_SOURCE_REMOVE;
}

gboolean KeepOnTop::on_pause_over(gpointer data) {
  auto* self = static_cast<KeepOnTop*>(data);
  self->pause_ = 0;
  guarded_call("keeping the overlay on top", [self] { self->check(); });
  return G_SOURCE_REMOVE;
}

XWindowId KeepOnTop::top_of(XWindowId client) {
  if (auto known = tops_.find(client); known != tops_.end()) return known->second;
  Display* xdisplay = GDK_WINDOW_XDISPLAY(window_);
  ::Window window = client, top = 0;
  for (int depth = 0; depth < 16 && window; ++depth) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(xdisplay, window, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root_) {
      top = window;
      break;
    }
    window = parent;
  }
  tops_[client] = top;
  return top;
}

bool KeepOnTop::too_many_restacks() {
  const gint64 now = g_get_monotonic_time();
  if (now - window_start_ > kPeriodMicroseconds) {
    window_start_ = now;
    restacks_in_window_ = 0;
  }
  if (++restacks_in_window_ <= kRestacksPerPeriod) return false;
  if (!pause_) pause_ = g_timeout_add(kPauseMilliseconds, on_pause_over, this);
  return true;
}

void KeepOnTop::check() {
  if (!gdk_window_is_visible(window_)) return;
  GdkDisplay* display = gdk_window_get_display(window_);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  std::vector<::Window> stack;  // bottom to top
  if (XQueryTree(xdisplay, root_, &root, &parent, &children, &count) && children)
    stack.assign(children, children + count);
  if (children) XFree(children);
  const auto position = [&stack](::Window w) { return std::find(stack.begin(), stack.end(), w) - stack.begin(); };
  const std::ptrdiff_t self = position(xid_);
  if (self == static_cast<std::ptrdiff_t>(stack.size())) {
    gdk_x11_display_error_trap_pop_ignored(display);
    return;
  }
  const ::Window allowed = allowed_client_ ? top_of(allowed_client_) : 0;
  const std::ptrdiff_t allowed_at = allowed ? position(allowed) : -1;
  const bool allowed_present = allowed && allowed_at < static_cast<std::ptrdiff_t>(stack.size());
  // Managed windows that must not stand above this one: with a window let
  // above, those between the two, else all above it.
  const std::ptrdiff_t ceiling = allowed_present ? allowed_at : static_cast<std::ptrdiff_t>(stack.size());
  ::Window highest_offender = 0;
  std::ptrdiff_t highest_at = -1;
  for (::Window client : root_window_list(xdisplay, "_NET_CLIENT_LIST")) {
    const ::Window top = top_of(client);
    if (!top || top == allowed || top == xid_) continue;
    const std::ptrdiff_t at = position(top);
    if (at > self && at < ceiling && at > highest_at) {
      highest_offender = top;
      highest_at = at;
    }
  }
  const bool allowed_below = allowed_present && allowed_at < self;
  if ((highest_offender || allowed_below) && !too_many_restacks()) {
    XWindowChanges changes{};
    if (allowed_present) {
      changes.sibling = allowed;
      changes.stack_mode = Below;
    } else {
      // Just above it: popups of other programs above that window stay
      // above this one.
      changes.sibling = highest_offender;
      changes.stack_mode = Above;
    }
    XConfigureWindow(xdisplay, xid_, CWSibling | CWStackMode, &changes);
  }
  XFlush(xdisplay);
  gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace shell::gtk
