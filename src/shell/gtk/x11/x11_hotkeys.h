#pragma once

// Global shortcuts on X11: passive key grabs on the root window, so a shortcut
// reaches us whatever window has the focus.

#include <gdk/gdk.h>

#include <functional>
#include <memory>

#include "shell/shortcuts.h"

namespace shell::gtk {

class X11HotkeyService final : public shell::GlobalShortcutService {
 public:
  using Listener = std::function<void(const shell::Shortcut&, const shell::ShortcutEvent&)>;

  // `display` must be an X11 GdkDisplay; GTK must be initialised. Events are
  // delivered on the thread that runs the GTK main loop.
  X11HotkeyService(GdkDisplay* display, Listener listener);
  ~X11HotkeyService() override;

  X11HotkeyService(const X11HotkeyService&) = delete;
  X11HotkeyService& operator=(const X11HotkeyService&) = delete;

  // The listener later receives the shortcut in its normalised form (Meta
  // registered as Super), which is also what the error text describes.
  shell::Result<> register_shortcut(const shell::Shortcut& shortcut) override;

 private:
  struct State;
  // Heap-allocated so the address handed to GDK callbacks never moves.
  std::unique_ptr<State> state_;
};

}  // namespace shell::gtk
