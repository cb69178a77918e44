#pragma once

#include <gio/gio.h>

#include <string>

#include "raii.h"

namespace shell::gtk {

// Keeps an item registered with org.kde.StatusNotifierWatcher: registers it
// each time a watcher appears on the bus, so the icon comes back when the tray
// host restarts. A watcher may take its name before it exports its object,
// so a refused registration is retried a few times, a moment apart.
class SniWatcherRegistration {
 public:
  SniWatcherRegistration(GDBusConnection* connection, std::string item_bus_name);
  ~SniWatcherRegistration();
  SniWatcherRegistration(const SniWatcherRegistration&) = delete;
  SniWatcherRegistration& operator=(const SniWatcherRegistration&) = delete;

 private:
  static void on_watcher_appeared(GDBusConnection*, const gchar* name, const gchar* owner, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar* name, gpointer self);
  static void on_registered(GObject* source, GAsyncResult* result, gpointer self);
  static gboolean on_retry(gpointer self);

  void start();
  void stop();
  void attempt();

  GObjectPtr<GDBusConnection> connection_;
  std::string item_bus_name_;
  int attempts_ = 0;
  GObjectPtr<GCancellable> call_;
  GSourcePtr retry_;
  BusNameWatchId watch_;  // declared last: no watcher callback after the rest is gone
};

}  // namespace shell::gtk
