#include "compositing_guard.h"

#include "guarded_call.h"
#include "problem_reporter.h"
#include "web_window.h"

namespace shell::gtk {

CompositingGuard::CompositingGuard(ProblemReporter& reporter) : reporter_(reporter) {}

CompositingGuard::~CompositingGuard() {
  if (composited_handler_) g_signal_handler_disconnect(gdk_screen_get_default(), composited_handler_);
}

void CompositingGuard::guard(const std::shared_ptr<WebWindow>& window) {
  guarded_.push_back(window);
  g_signal_connect(window->gtk_window(), "map-event", G_CALLBACK(on_map), this);
  if (!composited_handler_) {
    composited_handler_ =
        g_signal_connect(gdk_screen_get_default(), "composited-changed", G_CALLBACK(on_composited_changed), this);
  }
}

void CompositingGuard::report_now() {
  if (!guarded_.empty()) say(gdk_screen_is_composited(gdk_screen_get_default()));
}

gboolean CompositingGuard::on_map(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* self = static_cast<CompositingGuard*>(data);
  if (gdk_screen_is_composited(gtk_widget_get_screen(widget))) return FALSE;
  for (const auto& weak : self->guarded_) {
    auto window = weak.lock();
    if (window && GTK_WIDGET(window->gtk_window()) == widget) {
      self->hidden_.push_back(window);
      gtk_widget_hide(widget);
    }
  }
  return FALSE;
}

void CompositingGuard::on_composited_changed(GdkScreen* screen, gpointer data) {
  auto* self = static_cast<CompositingGuard*>(data);
  guarded_call("compositing change", [&] { self->composited_changed(gdk_screen_is_composited(screen)); });
}

void CompositingGuard::composited_changed(bool composited) {
  say(composited);
  if (composited) {
    auto hidden = std::move(hidden_);
    hidden_.clear();
    for (const auto& weak : hidden)
      if (auto window = weak.lock()) window->show_in_place();
    return;
  }
  for (const auto& weak : guarded_) {
    auto window = weak.lock();
    if (!window || !window->gtk_window() || !gtk_widget_get_visible(GTK_WIDGET(window->gtk_window()))) continue;
    hidden_.push_back(window);
    gtk_widget_hide(GTK_WIDGET(window->gtk_window()));
  }
}

// Only a change is said: one line and one notice each time compositing goes.
void CompositingGuard::say(bool composited) {
  if (composited) {
    said_ = false;
    reporter_.withdraw_compositing();
    return;
  }
  if (said_) return;
  said_ = true;
  reporter_.report(shell::CompositingProblem{});
}

}  // namespace shell::gtk
