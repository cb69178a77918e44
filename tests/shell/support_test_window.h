#pragma once

// A plain GTK toplevel for tests of the X layer, and a marker another
// connection sets on it to know when our process has caught up.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <memory>

#include "support_main_loop.h"

namespace bridge_support {

struct WidgetDestroyer {
  void operator()(GtkWidget* widget) const {
    if (widget) gtk_widget_destroy(widget);
  }
};
using WidgetPtr = std::unique_ptr<GtkWidget, WidgetDestroyer>;

// Counts the changes of one property on a window. The server delivers events
// in order, so once a change sent by another connection has been seen, every
// event it sent us before that change has been handled too.
class PropertyMarker {
 public:
  explicit PropertyMarker(GtkWidget* window) : window_(window) {
    gtk_widget_add_events(window, GDK_PROPERTY_CHANGE_MASK);
    handler_ = g_signal_connect(window, "property-notify-event", G_CALLBACK(on_property), this);
  }
  ~PropertyMarker() { g_signal_handler_disconnect(window_, handler_); }
  PropertyMarker(const PropertyMarker&) = delete;
  PropertyMarker& operator=(const PropertyMarker&) = delete;

  // Changes the property from `other`'s connection; the window must be realized.
  void send(Display* other) const {
    const unsigned char value = 1;
    XChangeProperty(other, GDK_WINDOW_XID(gtk_widget_get_window(window_)), XInternAtom(other, kName, False),
                    XA_INTEGER, 8, PropModeReplace, &value, 1);
    XSync(other, False);
  }
  int seen() const { return seen_; }
  // Sends a change and waits until our process has handled it.
  bool round_trip(Display* other) {
    const int wanted = seen_ + 1;
    send(other);
    return pump_until([&] { return seen_ >= wanted; });
  }

 private:
  static constexpr const char* kName = "QUILLFERN_TEST_MARK";
  static gboolean on_property(GtkWidget*, GdkEventProperty* event, gpointer self) {
    auto* marker = static_cast<PropertyMarker*>(self);
    if (event->atom == gdk_atom_intern_static_string(kName)) ++marker->seen_;
    return FALSE;
  }

  GtkWidget* window_;
  gulong handler_ = 0;
  int seen_ = 0;
};

}  // namespace bridge_support
