#include "compositing_guard.h"

#include <algorithm>

#include "guarded_call.h"
#include "problem_reporter.h"
#include "web_window.h"

namespace shell::gtk {

namespace {

bool composited_now() {
  GdkScreen* screen = gdk_screen_get_default();
  return screen && gdk_screen_is_composited(screen);
}

}  // namespace

CompositingGuard::CompositingGuard(ProblemReporter& reporter) : reporter_(reporter) {}

CompositingGuard::~CompositingGuard() {
  if (composited_handler_) g_signal_handler_disconnect(gdk_screen_get_default(), composited_handler_);
  for (const auto& weak : guarded_)
    if (auto window = weak.lock()) window->set_visibility_gate(nullptr);
}

void CompositingGuard::guard(const std::shared_ptr<WebWindow>& window) {
  guarded_.push_back(window);
  std::weak_ptr<WebWindow> weak = window;
  window->set_visibility_gate([this, weak](bool show) {
    auto locked = weak.lock();
    return !locked || allow(locked, show);
  });
  if (!composited_handler_) {
    composited_handler_ =
        g_signal_connect(gdk_screen_get_default(), "composited-changed", G_CALLBACK(on_composited_changed), this);
  }
}

void CompositingGuard::report_now() {
  if (!guarded_.empty()) say(composited_now());
}

bool CompositingGuard::allow(const std::shared_ptr<WebWindow>& window, bool show) {
  forget_waiting(*window);
  if (!show || composited_now()) return true;
  waiting_.push_back(window);
  return false;
}

void CompositingGuard::forget_waiting(const WebWindow& window) {
  std::erase_if(waiting_, [&](const std::weak_ptr<WebWindow>& weak) {
    auto locked = weak.lock();
    return !locked || locked.get() == &window;
  });
}

void CompositingGuard::on_composited_changed(GdkScreen* screen, gpointer data) {
  auto* self = static_cast<CompositingGuard*>(data);
  guarded_call("compositing change", [&] { self->composited_changed(gdk_screen_is_composited(screen)); });
}

void CompositingGuard::composited_changed(bool composited) {
  if (composited) {
    // Told first: the program may have its pages leave whatever they did
    // while their windows were away.
    say(true);
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (const auto& weak : waiting) {
      auto window = weak.lock();
      if (!window) continue;
      // Back letting clicks through: its page asks for input again when it
      // wants it, not by what it asked before it was hidden.
      (void)window->set_click_through(true);
      window->show_in_place();
    }
    return;
  }
  for (const auto& weak : guarded_) {
    auto window = weak.lock();
    if (!window || !window->gtk_window() || !gtk_widget_get_visible(GTK_WIDGET(window->gtk_window()))) continue;
    // Input is let go of while the window is still mapped: the keys go back
    // to the window that had them before, as when its page stops answering.
    (void)window->set_click_through(true);
    gtk_widget_hide(GTK_WIDGET(window->gtk_window()));
    waiting_.push_back(window);
  }
  say(false);
}

// Only a change is said: one line and one notice each time compositing goes.
void CompositingGuard::say(bool composited) {
  if (composited) {
    if (!said_) return;
    said_ = false;
    reporter_.withdraw_compositing();
    return;
  }
  if (said_) return;
  said_ = true;
  reporter_.report(shell::CompositingProblem{});
}

}  // namespace shell::gtk
