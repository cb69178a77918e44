#pragma once

// Without a compositing manager a transparent window paints black wherever
// its page paints nothing: the overlay would blind the whole monitor. Such a
// window stays hidden until compositing is back, and the user is told, at
// start and each time compositing goes; the notice goes when it comes back.

#include <gtk/gtk.h>

#include <memory>
#include <vector>

namespace shell::gtk {

class ProblemReporter;
class WebWindow;

class CompositingGuard {
 public:
  explicit CompositingGuard(ProblemReporter& reporter);
  ~CompositingGuard();
  CompositingGuard(const CompositingGuard&) = delete;
  CompositingGuard& operator=(const CompositingGuard&) = delete;

  void guard(const std::shared_ptr<WebWindow>& window);
  // Says whether the guarded windows can show, once their windows exist.
  void report_now();

 private:
  static gboolean on_map(GtkWidget* widget, GdkEvent*, gpointer self);
  static void on_composited_changed(GdkScreen* screen, gpointer self);
  void composited_changed(bool composited);
  void say(bool composited);

  ProblemReporter& reporter_;
  std::vector<std::weak_ptr<WebWindow>> guarded_;
  std::vector<std::weak_ptr<WebWindow>> hidden_;
  gulong composited_handler_ = 0;
  bool said_ = false;
};

}  // namespace shell::gtk
