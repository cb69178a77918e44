#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "raii.h"
#include "shell/tray.h"
#include "tray_options.h"

namespace shell::gtk {

class DbusMenu;
class SniItem;
class SniWatcherRegistration;

// A tray icon as a StatusNotifierItem with its menu on the session bus. It
// shows in whatever tray host runs now or starts later.
//
// The item lives at the fixed path /StatusNotifierItem of the shared session
// connection: while one SniTray exists, creating another fails. Each one
// still takes a numbered bus name and menu path of its own, so that a host
// that has not yet dropped a removed tray never takes the next for it.
class SniTray {
 public:
  // Told, with the bus's own words, when the session bus goes away: the item
  // is gone for good, and the program keeps running.
  using BusClosed = std::function<void(const std::string& reason)>;

  // Fails only when the session bus cannot be reached or the item cannot be
  // exported; no tray host running yet is fine.
  static shell::Result<std::unique_ptr<SniTray>> create(TrayOptions options, BusClosed on_bus_closed = {});
  ~SniTray();  // the item disappears for hosts
  SniTray(const SniTray&) = delete;
  SniTray& operator=(const SniTray&) = delete;

  const std::string& bus_name() const { return bus_name_; }

  // Writes out everything queued on the connection; call before the process exits.
  void flush();

 private:
  SniTray(GObjectPtr<GDBusConnection> connection, std::string bus_name, BusClosed on_bus_closed);
  static void on_name_acquired(GDBusConnection*, const gchar* name, gpointer self);
  static void on_name_lost(GDBusConnection*, const gchar* name, gpointer self);
  static void on_bus_closed(GDBusConnection*, gboolean remote_peer_vanished, GError* error, gpointer self);

  // Members go in reverse order: stop registering, give up the name (hosts
  // drop the item), unexport the item, then the menu.
  GObjectPtr<GDBusConnection> connection_;
  SignalConnection closed_;
  BusClosed on_bus_closed_;
  std::string bus_name_;
  std::unique_ptr<DbusMenu> menu_;
  std::unique_ptr<SniItem> item_;
  BusNameOwnerId name_;
  std::unique_ptr<SniWatcherRegistration> registration_;
};

}  // namespace shell::gtk
