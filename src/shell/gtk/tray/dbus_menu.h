#pragma once

#include <gio/gio.h>
#include <libdbusmenu-glib/server.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "menu_choice_queue.h"
#include "raii.h"
#include "shell/tray.h"

namespace shell::gtk {

// A flat menu of plain items served with com.canonical.dbusmenu, the menu
// protocol tray hosts read. Item n (from 1) keeps the dbusmenu id n for the
// life of the menu.
class DbusMenu {
 public:
  using Activated = std::function<void(const std::string& item_id)>;

  // `connection` must be the shared session bus connection: the server exports
  // itself on that one. on_activated runs from an idle source, after the
  // replies queued on the connection have been written, so a host has its
  // answer before the program acts on the choice (even when that is quitting).
  DbusMenu(GDBusConnection* connection, std::string object_path, const std::vector<shell::MenuItem>& items,
           Activated on_activated);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  const std::string& object_path() const { return object_path_; }

 private:
  static void on_item_activated(DbusmenuMenuitem* item, guint timestamp, gpointer self);

  GObjectPtr<GDBusConnection> connection_;
  std::string object_path_;
  std::vector<std::string> item_ids_;
  GObjectPtr<DbusmenuMenuitem> root_;
  GObjectPtr<DbusmenuServer> server_;
  std::vector<SignalConnection> activations_;
  MenuChoiceQueue choices_;
};

}  // namespace shell::gtk
