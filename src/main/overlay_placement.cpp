#include "routing.h"

namespace quillfern {

bool show_overlay(shell::App& app) {
  const shell::WindowHandle overlay = shell::get_window(app, "overlay");
  if (!overlay) return true;

  // A full-screen window ignores moves and resizes, so leave that state first.
  (void)shell::set_window_fullscreen(*overlay, false);

  // The whole monitor, not its work area: zones may cover the taskbar too.
  // Without a monitor the overlay stays where it was rather than guessing.
  if (auto monitor = shell::get_primary_monitor(*overlay); monitor && *monitor) {
    (void)shell::set_window_position(*overlay, (*monitor)->position);
    (void)shell::set_window_size(*overlay, (*monitor)->size);
  }

  // Never focus_window here: the overlay takes the focus itself, and only
  // while drawing, so a stray show must not steal it from the user's app.
  return shell::show_window(*overlay).has_value();
}

}  // namespace quillfern
