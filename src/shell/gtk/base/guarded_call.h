#pragma once

// Callbacks of ours run inside C frames (GLib, GDK, Xlib, D-Bus) that an
// exception must never unwind through. What one throws is logged where it is
// caught, so the failure is seen, and the main loop goes on.

#include <glib.h>

#include <exception>
#include <utility>

namespace shell::gtk {

template <class Body>
void guarded_call(const char* what, Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (const std::exception& e) {
    g_warning("%s failed: %s", what, e.what());
  } catch (...) {
    g_warning("%s failed with an unknown exception", what);
  }
}

}  // namespace shell::gtk
