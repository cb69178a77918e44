#pragma once

// A window the window manager does not manage (override-redirect) is never
// framed, placed, tiled or dimmed by it, but nor is it kept above the windows
// the manager raises. This keeps such a window above every managed window,
// watching the stacking of the root window's children, and lets only the
// windows it is told of stand above it.
//
// Windows that no manager manages either (menus, tooltips, other overlays)
// are left where they are: racing them for the top would never end.

#include <gdk/gdk.h>

#include <map>
#include <optional>

#include "focus_hand_back.h"

namespace shell::gtk {

class KeepOnTop {
 public:
  // `window` is an override-redirect toplevel of ours; it must outlive this.
  explicit KeepOnTop(GdkWindow* window);
  ~KeepOnTop();
  KeepOnTop(const KeepOnTop&) = delete;
  KeepOnTop& operator=(const KeepOnTop&) = delete;

  // Lets `client` (a managed toplevel, framed or not) stand directly above
  // the window; 0 lets none.
  void let_above(XWindowId client);

 private:
  static GdkFilterReturn on_root_event(GdkXEvent* raw, GdkEvent*, gpointer self);
  static gboolean on_idle(gpointer self);
  static gboolean on_pause_over(gpointer self);
  void queue_check();
  void check();
  // The root window's child that holds `client`: its frame, or itself.
  XWindowId top_of(XWindowId client);
  // Whether restacking has happened so often lately that another program
  // is likely fighting for the top; then checks wait a while.
  bool too_many_restacks();

  GdkWindow* window_;
  XWindowId xid_;
  XWindowId root_;
  XWindowId allowed_client_ = 0;
  // Managed clients' root children, looked up once per client; forgotten
  // whenever a window is reparented or destroyed.
  std::map<XWindowId, XWindowId> tops_;
  guint idle_ = 0;
  guint pause_ = 0;
  gint64 window_start_ = 0;
  int restacks_in_window_ = 0;
};

}  // namespace shell::gtk
