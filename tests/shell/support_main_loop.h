#pragma once

// GTK start-up and main-loop pumping for tests of the real backend.

#include <gtk/gtk.h>

#include <chrono>

namespace bridge_support {

// GTK on X11, as the program itself starts it.
// Null when no X display can be opened.
GdkDisplay* start_gtk();

// Runs the default main context until `done` holds or `limit` passes;
// returns `done()` at the end. Never sleeps: it blocks in the main loop.
template <class Condition>
bool pump_until(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  bool expired = false;
  const guint timer = g_timeout_add(
      static_cast<guint>(limit.count()),
      +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timer);
  return done();
}

// Lets whatever is already queued run, without waiting for anything new.
void drain_main_loop();

}  // namespace bridge_support
