#pragma once

// Tells the user, in a window of its own, that zones are not being kept,
// that stored ones had to be set aside, or that zones cannot be shown. Nothing waits for it: it is not
// modal, and it goes when the user closes it or the program ends.

#include <gtk/gtk.h>

#include <string>

namespace shell::gtk {

class ZoneNotice {
 public:
  ZoneNotice(GtkWindow* parent, const std::string& headline, const std::string& details);
  ~ZoneNotice();
  ZoneNotice(const ZoneNotice&) = delete;
  ZoneNotice& operator=(const ZoneNotice&) = delete;

 private:
  GtkWidget* dialog_ = nullptr;  // cleared by GTK when the user closes it
};

}  // namespace shell::gtk
