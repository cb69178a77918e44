/*
 * Builds tray icon descriptions: each new one gets a fresh id, and the setters store their values,
 * checking an image before storing it.
 */
#include "shell/tray.h"

#include <atomic>

namespace shell {

TrayIconDescription new_tray_icon_builder() {
  // One counter for the whole process, atomic so that concurrent builds still get distinct ids:
  // "tray-1", "tray-2" and so on.
  static std::atomic<unsigned> next{1};
  TrayIconDescription description;
  description.id = "tray-" + std::to_string(next++);
  return description;
}

// A 2 by 2 image needs exactly 16 bytes. Any other count, or a zero side, clears the image already
// set.
void set_tray_icon_image(TrayIconDescription& d, Icon icon) {
  // An image whose byte count does not match its size cannot be shown.
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
    d.icon.reset();
    return;
  }
  d.icon = std::move(icon);
}
void set_tray_tooltip(TrayIconDescription& d, std::string tooltip) { d.tooltip = std::move(tooltip); }
void set_tray_menu(TrayIconDescription& d, Menu menu) { d.menu = std::move(menu); }
void set_tray_menu_on_left_click(TrayIconDescription& d, bool on) { d.menu_on_left_click = on; }
void set_tray_event_handler(TrayIconDescription& d, TrayEventHandler h) { d.on_event = std::move(h); }
void set_tray_menu_event_handler(TrayIconDescription& d, MenuEventHandler h) { d.on_menu_event = std::move(h); }

}  // namespace shell
