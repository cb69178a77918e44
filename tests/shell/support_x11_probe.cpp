/*
 * Reads X server and window manager state over GDK's own X connection, using GDK error traps
 * around calls on windows that may already be gone, and drives input through the xdotool program.
 * Properties come through one reader that keeps only 32-bit list data. Stacking and containment
 * checks climb from a window through its manager frames up to the root's child. ClickTarget is a
 * local GTK window that counts presses, while ForeignWindow maps a plain window on a separate
 * connection of its own.
 */
#include "support_x11_probe.h"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

namespace bridge_support {
namespace {

Display* xdisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

Atom atom(const char* name) { return gdk_x11_get_xatom_by_name_for_display(gdk_display_get_default(), name); }

// Returns an empty list when the property is missing, has another type, is not 32-bit, or the
// window is gone; the trap swallows the resulting error.
std::vector<unsigned long> window_list_property(XWindowId window, const char* name, Atom type) {
  Atom actual_type = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  // Asks for up to 4096 32-bit items from offset 0, without deleting the property.
  const int status = XGetWindowProperty(xdisplay(), window, atom(name), 0, 4096, False, type, &actual_type, &format,
                                        &count, &remaining, &data);
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  if (status == Success && data && format == 32) {
    // Xlib returns 32-bit property items as an array of long, so they are read as unsigned long.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    values.assign(items, items + count);
  }
  if (data) XFree(data);
  return values;
}

}  // namespace

XWindowId xid_of(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk_window ? GDK_WINDOW_XID(gdk_window) : 0;
}

std::vector<XWindowId> client_stacking() {
  return window_list_property(DefaultRootWindow(xdisplay()), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
}

bool stacked_below(XWindowId lower, XWindowId upper) {
  // The root window's children, bottom to top: frames stand for their
  // clients, and windows no manager manages are among them too.
  const auto lower_chain = self_and_frames(lower), upper_chain = self_and_frames(upper);
  // A zero id, or the root itself, yields an empty chain, which cannot be compared.
  if (lower_chain.empty() || upper_chain.empty()) return false;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(xdisplay(), DefaultRootWindow(xdisplay()), &root, &parent, &children, &count)) return false;
  const std::vector<::Window> stack(children, children + count);
  if (children) XFree(children);
  // The last chain entry is the root's direct child: a client C inside a frame F gives the chain
  // [C, F], so F is searched. XQueryTree lists the children bottom to top, so an earlier position
  // means lower in the stack.
  const auto low = std::ranges::find(stack, lower_chain.back()), high = std::ranges::find(stack, upper_chain.back());
  return low != stack.end() && high != stack.end() && low < high;
}

XWindowId input_focus() {
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(xdisplay(), &focus, &revert);
  return focus;
}

std::vector<XWindowId> self_and_frames(XWindowId window) {
  std::vector<XWindowId> chain;
  const ::Window root = DefaultRootWindow(xdisplay());
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  // Climbs parent by parent up to the root; a failed query, as on a destroyed window, stops the
  // walk with that window already in the chain.
  for (::Window current = window; current && current != root;) {
    chain.push_back(current);
    ::Window root_return = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(xdisplay(), current, &root_return, &parent, &children, &count)) break;
    // Only the parent is wanted, but Xlib allocates the child list, and it must be freed.
    if (children) XFree(children);
    current = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  return chain;
}

bool is_within(XWindowId window, XWindowId ancestor) {
  if (!window || !ancestor) return false;
  const auto chain = self_and_frames(window);
  return std::ranges::find(chain, ancestor) != chain.end();
}

std::optional<RootRect> root_rect(XWindowId window) {
  XWindowAttributes attributes{};
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  const bool known = XGetWindowAttributes(xdisplay(), window, &attributes) != 0;
  int x = 0, y = 0;
  ::Window child = 0;
  const bool placed =
      known && XTranslateCoordinates(xdisplay(), window, DefaultRootWindow(xdisplay()), 0, 0, &x, &y, &child);
  // The trap catches errors from both calls; any error, or a failed translation, gives no
  // rectangle.
  const bool failed = gdk_x11_display_error_trap_pop(gdk_display_get_default()) != 0;
  if (!placed || failed) return std::nullopt;
  // The origin is the window's inner top-left corner in root coordinates, and the width and height
  // exclude its border.
  return RootRect{x, y, attributes.width, attributes.height};
}

bool is_viewable(XWindowId window) {
  XWindowAttributes attributes{};
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  const bool known = XGetWindowAttributes(xdisplay(), window, &attributes) != 0;
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  // A window that is mapped but has an unmapped ancestor reports IsUnviewable, so it counts as
  // false here; an unknown window is false too.
  return known && attributes.map_state == IsViewable;
}

XWindowId active_window() {
  const auto active = window_list_property(DefaultRootWindow(xdisplay()), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  // An empty read, as when no window manager sets the property, gives 0.
  return active.empty() ? 0 : active.front();
}

bool has_wm_state(XWindowId window, const char* state_atom) {
  const auto states = window_list_property(window, "_NET_WM_STATE", XA_ATOM);
  // A window without _NET_WM_STATE reads as an empty list, so the result is false.
  return std::ranges::find(states, atom(state_atom)) != states.end();
}

bool xdotool(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::string program = "xdotool";
  argv.push_back(program.data());
  // argv needs writable char pointers, so the caller's strings are copied first.
  std::vector<std::string> copies(arguments);
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int status = 0;
  GError* error = nullptr;
  const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                                &status, &error);
  if (error) g_error_free(error);
  // True only when xdotool was found and started, and its wait status shows a normal exit with
  // status 0.
  return ran && g_spawn_check_wait_status(status, nullptr);
}

ClickTarget::ClickTarget(int x, int y, int width, int height)
    : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))) {
  gtk_window_set_title(window_, "click target");
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_default_size(window_, width, height);
  // Moved before being shown, so the requested position applies from the first map.
  gtk_window_move(window_, x, y);
  gtk_widget_add_events(GTK_WIDGET(window_), GDK_BUTTON_PRESS_MASK);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(on_press), this);
  gtk_widget_show(GTK_WIDGET(window_));
}

ClickTarget::~ClickTarget() { gtk_widget_destroy(GTK_WIDGET(window_)); }

bool ClickTarget::mapped() const {
  const XWindowId id = xid();
  return id && is_viewable(id);
}

gboolean ClickTarget::on_press(GtkWidget*, GdkEventButton*, gpointer self) {
  ++static_cast<ClickTarget*>(self)->presses_;
  // TRUE stops any further handlers of the press.
  return TRUE;
}

ForeignWindow::ForeignWindow(int x, int y, int width, int height) : display_(XOpenDisplay(nullptr)) {
  auto* display = static_cast<Display*>(display_);
  // Without a display the object stays empty: xid() is 0 and viewable() is false.
  if (!display) return;
  const int screen = DefaultScreen(display);
  window_ = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, BlackPixel(display, screen),
                                WhitePixel(display, screen));
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(display, window_, &hints);
  XSizeHints placement{};
  // A user-specified position and size ask the window manager to keep the given placement.
  placement.flags = USPosition | USSize;
  placement.x = x;
  placement.y = y;
  placement.width = width;
  placement.height = height;
  XSetWMNormalHints(display, window_, &placement);
  XStoreName(display, window_, "foreign window");
  XMapWindow(display, window_);
  // Waits until the server has handled the map request before the constructor returns.
  XSync(display, False);
}

ForeignWindow::~ForeignWindow() {
  // Closing the connection makes the server destroy the window this client created.
  if (auto* display = static_cast<Display*>(display_)) XCloseDisplay(display);
}

bool ForeignWindow::viewable() const {
  auto* display = static_cast<Display*>(display_);
  XWindowAttributes attributes{};
  return display && XGetWindowAttributes(display, window_, &attributes) && attributes.map_state == IsViewable;
}

}  // namespace bridge_support
