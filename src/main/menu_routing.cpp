#include "action_event.h"
#include "routing.h"

namespace quillfern {

namespace {

void show_settings(shell::App& app) {
  const shell::WindowHandle settings = shell::get_window(app, "settings");
  if (!settings) return;
  (void)shell::show_window(*settings);
  // Focus even when show reported a failure: the window may well be visible
  // already, and the user asked to have it in front.
  (void)shell::focus_window(*settings);
}

}  // namespace

void handle_menu_id(shell::App& app, std::string_view id) {
  if (id == "settings") {
    show_settings(app);
    return;
  }
  // The overlay must cover the monitor before the page starts drawing on it.
  if (id == "draw" && !show_overlay(app)) return;
  // Any other id goes through as is; the overlay page ignores what it does
  // not know.
  send_action(app, id);
}

void handle_tray_menu_event(shell::App& app, const shell::MenuEvent& event) {
  if (event.id == "quit") {
    shell::exit_application(app, 0);
    return;
  }
  handle_menu_id(app, event.id);
}

void handle_tray_icon_event(shell::TrayIcon& icon, const shell::TrayEvent& event) {
  // Only the left button's release opens the settings: a tray that reports
  // presses too would otherwise open them twice per click, and the right
  // button belongs to the menu. (Our tray reports releases only.)
  if (event.kind == shell::TrayEvent::Kind::Click && event.button == shell::MouseButton::Left &&
      event.button_state == shell::MouseButtonState::Up) {
    handle_menu_id(icon.app(), "settings");
  }
}

void on_second_instance(shell::App& app, std::vector<std::string> /*args*/, std::string /*working_directory*/) {
  // Starting the program again is how users look for a window they lost.
  handle_menu_id(app, "settings");
}

}  // namespace quillfern
