#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "raii.h"
#include "shell/tray.h"

namespace shell::gtk {

struct SniItemState;

struct SniItemProperties {
  std::string id;       // the tray icon's, for its events
  std::string item_id;  // the item's Id, what hosts remember it by
  std::string title;
  std::optional<shell::Icon> icon;
  std::string tooltip;
  bool item_is_menu = true;
  std::string menu_path;
};

// The org.kde.StatusNotifierItem object at /StatusNotifierItem. Hosts read its
// properties and call it to report clicks; each click is answered first and
// then handed to on_event.
class SniItem {
 public:
  static constexpr const char* kObjectPath = "/StatusNotifierItem";

  static shell::Result<std::unique_ptr<SniItem>> export_on(GDBusConnection* connection, SniItemProperties properties,
                                                           std::function<void(const shell::TrayEvent&)> on_event);

 private:
  SniItem(std::unique_ptr<SniItemState> state, DBusObjectRegistration registration);

 public:
  ~SniItem();

 private:
  std::unique_ptr<SniItemState> state_;
  DBusObjectRegistration registration_;  // declared last: unexported before the state goes
};

}  // namespace shell::gtk
