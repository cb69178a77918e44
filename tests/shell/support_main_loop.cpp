/*
 * Starts GTK on X11 once per process, and runs any main-loop work already queued without blocking.
 */
#include "support_main_loop.h"

#include <gdk/gdkx.h>

namespace bridge_support {

GdkDisplay* start_gtk() {
  // Initialized only once, so a failed start stays null for every later call.
  static GdkDisplay* const display = []() -> GdkDisplay* {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    GdkDisplay* d = gdk_display_get_default();
    if (!d || !GDK_IS_X11_DISPLAY(d)) return nullptr;
    return d;
  }();
  return display;
}

void drain_main_loop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace bridge_support
