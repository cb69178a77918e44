#pragma once

// Without a compositing manager a transparent window paints black wherever
// its page paints nothing: the overlay would blind the whole monitor. Such a
// window is never mapped while compositing is absent: a showing asked for
// meanwhile waits, one already shown steps aside (letting go of the input
// it took first), and both come back with compositing unless the program
// hid the window meanwhile. The user is told, at start and each time
// compositing goes; the notice goes when it comes back.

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
  static void on_composited_changed(GdkScreen* screen, gpointer self);
  bool allow(const std::shared_ptr<WebWindow>& window, bool show);
  void composited_changed(bool composited);
  void say(bool composited);
  void forget_waiting(const WebWindow& window);

  ProblemReporter& reporter_;
  std::vector<std::weak_ptr<WebWindow>> guarded_;
  // Windows the program wants shown, kept hidden until compositing is back.
  std::vector<std::weak_ptr<WebWindow>> waiting_;
  gulong composited_handler_ = 0;
  bool said_ = false;
};

}  // namespace shell::gtk
