#pragma once

// Without a compositing manager the overlay stays hidden, and every zone
// with it. The user is told, on standard error and in a notice, each time
// compositing goes; the notice goes when compositing comes back.

#include <gtk/gtk.h>

#include <memory>

namespace shell::gtk {

class ZoneNotice;

class CompositingNotice {
 public:
  CompositingNotice();
  ~CompositingNotice();
  CompositingNotice(const CompositingNotice&) = delete;
  CompositingNotice& operator=(const CompositingNotice&) = delete;

  // The screen's state now; only a change is acted on.
  void update(bool composited, GtkWindow* parent);

 private:
  std::unique_ptr<ZoneNotice> notice_;
  bool said_ = false;
};

}  // namespace shell::gtk
