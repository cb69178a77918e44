#include "setup.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "routing.h"
#include "shell/shortcuts.h"
#include "shell/tray.h"
#include "shortcut_modifiers.h"
#include "shortcut_table.h"
#include "tray_menu.h"

namespace quillfern {

namespace {

shell::Result<> register_shortcuts(std::uint32_t modifiers, shell::App& app) {
  for (const auto& entry : kShortcutActions) {
    shell::GlobalShortcutService* service = app.global_shortcut_service();
    if (service == nullptr) return shell::fail("the global shortcut service is not available");
    // A conflict stops here on purpose: the shortcuts before it stay
    // registered (the process is about to end anyway) and later ones are
    // not tried, so the error names the first key that is taken.
    if (auto registered = shell::register_global_shortcut(*service, {modifiers, std::string(entry.key)});
        !registered) {
      return registered;
    }
  }
  return {};
}

shell::Result<shell::Menu> build_tray_menu(shell::App& app) {
  std::vector<shell::MenuItem> items;
  items.reserve(kTrayMenu.size());
  for (const auto& entry : kTrayMenu) {
    auto item = shell::create_menu_item(app, std::string(entry.id), std::string(entry.label), true, std::nullopt);
    if (!item) return std::unexpected(std::move(item.error()));
    items.push_back(std::move(*item));
  }
  return shell::create_menu(app, std::move(items));
}

shell::Result<> build_tray(shell::App& app, shell::Menu menu) {
  shell::TrayIconDescription description = shell::new_tray_icon_builder();
  // A missing icon resource is no reason to refuse to start: without an
  // image the tray host shows its generic icon, and the menu, the left click
  // and the hover text all still work.
  if (std::optional<shell::Icon> icon = shell::get_default_window_icon(app)) {
    shell::set_tray_icon_image(description, std::move(*icon));
  }
  shell::set_tray_tooltip(description, "Quillfern");
  shell::set_tray_menu(description, std::move(menu));
  // The left click opens the settings window instead.
  shell::set_tray_menu_on_left_click(description, false);
  shell::set_tray_event_handler(description, handle_tray_icon_event);
  shell::set_tray_menu_event_handler(description, handle_tray_menu_event);

  // The application keeps the icon alive; our handle can go.
  auto tray = shell::build_tray_icon(std::move(description), app);
  if (!tray) return std::unexpected(std::move(tray.error()));
  return {};
}

}  // namespace

shell::Result<> setup_app(shell::App& app) {
  show_overlay(app);

  if (auto registered = register_shortcuts(shell::normalize_modifiers(SHORTCUT_MODIFIERS), app); !registered) {
    return registered;
  }

  auto menu = build_tray_menu(app);
  if (!menu) return std::unexpected(std::move(menu.error()));

  return build_tray(app, std::move(*menu));
}

}  // namespace quillfern
