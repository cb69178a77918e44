#pragma once

// Tells the user, in a window of its own, that zones are not being kept (or
// that stored ones had to be set aside). Nothing waits for it: it is not
// modal, and it goes when the user closes it or the program ends.

#include <gtk/gtk.h>

#include <string>

namespace shell::gtk {

class StorageNotice {
 public:
  StorageNotice(GtkWindow* parent, const std::string& headline, const std::string& details);
  ~StorageNotice();
  StorageNotice(const StorageNotice&) = delete;
  StorageNotice& operator=(const StorageNotice&) = delete;

 private:
  GtkWidget* dialog_ = nullptr;  // cleared by GTK when the user closes it
};

}  // namespace shell::gtk
