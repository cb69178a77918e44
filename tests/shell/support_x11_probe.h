#pragma once

// What the X server and the window manager say about windows, read the way
// another program on the desktop would see it. No Xlib types here: Xlib's
// macros clash with gtest's headers.

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

namespace bridge_support {

using XWindowId = unsigned long;

struct RootRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const RootRect&) const = default;
};

XWindowId xid_of(GtkWindow* window);
// Client windows bottom to top, as the window manager stacks them.
std::vector<XWindowId> client_stacking();
// True when `lower` (or its frame) stands below `upper` (or its frame) among
// the root window's children.
bool stacked_below(XWindowId lower, XWindowId upper);
XWindowId input_focus();
// The window the window manager says is active (_NET_ACTIVE_WINDOW); 0 if none.
XWindowId active_window();
bool is_within(XWindowId window, XWindowId ancestor);
// The window's own area (without frame) in root coordinates.
std::optional<RootRect> root_rect(XWindowId window);
bool is_viewable(XWindowId window);
bool has_wm_state(XWindowId window, const char* state_atom);
// The window and its ancestors below the root (frames of the window manager).
std::vector<XWindowId> self_and_frames(XWindowId window);

// Runs xdotool with the arguments; true when it exits with 0.
bool xdotool(const std::vector<std::string>& arguments);

// A plain window of the test's own that counts the button presses it gets.
class ClickTarget {
 public:
  ClickTarget(int x, int y, int width, int height);
  ~ClickTarget();
  ClickTarget(const ClickTarget&) = delete;
  ClickTarget& operator=(const ClickTarget&) = delete;

  GtkWindow* window() const { return window_; }
  XWindowId xid() const { return xid_of(window_); }
  int presses() const { return presses_; }
  bool mapped() const;

 private:
  static gboolean on_press(GtkWidget*, GdkEventButton*, gpointer self);

  GtkWindow* window_;
  int presses_ = 0;
};

// A plain window of another X client (a connection of its own), that takes
// the keyboard as a user's window does: nothing of this process's.
class ForeignWindow {
 public:
  ForeignWindow(int x, int y, int width, int height);
  ~ForeignWindow();
  ForeignWindow(const ForeignWindow&) = delete;
  ForeignWindow& operator=(const ForeignWindow&) = delete;

  XWindowId xid() const { return window_; }
  bool viewable() const;

 private:
  void* display_;  // Display*, kept out of this header
  XWindowId window_ = 0;
};

}  // namespace bridge_support
