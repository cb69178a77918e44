#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shortcuts.h"
#include "shell/tray.h"
#include "shell/types.h"
#include "shell/window.h"

namespace shell {

// The running application as the program's routines see it. All calls are
// made on the UI thread.
class App {
 public:
  virtual ~App() = default;
  virtual WindowHandle find_window(std::string_view label) = 0;
  // Queues the event for the pages of every window with that label. Nothing
  // is acknowledged: an event for a label no window carries, or for a page
  // that has not subscribed to it, is dropped.
  virtual void emit_event(std::string_view target_label, std::string_view event,
                          std::string_view json_payload) = 0;
  // Queues the exit; it happens after the current handler returns. The first
  // request's exit code wins.
  virtual void request_exit(int exit_code) = 0;
  // Null unless the global shortcut plugin was added.
  virtual GlobalShortcutService* global_shortcut_service() = 0;
  virtual std::optional<Icon> default_window_icon() const = 0;
  virtual Result<MenuItem> make_menu_item(std::string id, std::string label, bool enabled,
                                          std::optional<std::string> accelerator) = 0;
  virtual Result<Menu> make_menu(std::vector<MenuItem> items) = 0;
  virtual Result<std::shared_ptr<TrayIcon>> make_tray_icon(TrayIconDescription description) = 0;
};

inline WindowHandle get_window(App& app, std::string_view label) { return app.find_window(label); }
inline void emit_event_to_window(App& app, std::string_view label, std::string_view event,
                                 std::string_view json_payload) {
  app.emit_event(label, event, json_payload);
}
inline void exit_application(App& app, int exit_code) { app.request_exit(exit_code); }
inline std::optional<Icon> get_default_window_icon(App& app) { return app.default_window_icon(); }
inline Result<MenuItem> create_menu_item(App& app, std::string id, std::string label, bool enabled,
                                         std::optional<std::string> accelerator) {
  return app.make_menu_item(std::move(id), std::move(label), enabled, std::move(accelerator));
}
inline Result<Menu> create_menu(App& app, std::vector<MenuItem> items) { return app.make_menu(std::move(items)); }
inline Result<std::shared_ptr<TrayIcon>> build_tray_icon(TrayIconDescription description, App& app) {
  return app.make_tray_icon(std::move(description));
}

}  // namespace shell
