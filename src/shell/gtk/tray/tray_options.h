#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/problems.h"
#include "shell/tray.h"

namespace shell::gtk {

// What a tray icon shows and whom it tells, whichever protocol carries it.
struct TrayOptions {
  std::string id;              // the tray icon's own id, unique within the process; events carry it
  std::string application_id;  // names the application to hosts, which keep the user's choices by it
  std::optional<shell::Icon> icon;  // RGBA rows top to bottom
  std::string tooltip;
  std::vector<shell::MenuItem> menu;
  bool menu_on_left_click = true;
  std::function<void(const shell::TrayEvent&)> on_event;    // UI thread
  std::function<void(const std::string& item_id)> on_menu;  // UI thread, from idle, once the menu has closed
  std::function<void(const shell::TrayProblem&)> on_problem;  // UI thread: where the icon went without a bus
};

}  // namespace shell::gtk
