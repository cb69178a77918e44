#pragma once

// Tells the user something in a window of its own. Nothing waits for it: it
// is not modal, and it goes when the user closes it or its owner drops it.
// The text wraps, so that a long path never stretches it past the monitor.

#include <gtk/gtk.h>

#include <string>

namespace shell::gtk {

class NoticeWindow {
 public:
  NoticeWindow(GtkWindow* parent, const std::string& title, const std::string& headline, const std::string& details);
  ~NoticeWindow();
  NoticeWindow(const NoticeWindow&) = delete;
  NoticeWindow& operator=(const NoticeWindow&) = delete;

 private:
  GtkWidget* dialog_ = nullptr;  // cleared by GTK when the user closes it
};

}  // namespace shell::gtk
