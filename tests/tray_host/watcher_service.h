#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "raii.h"

namespace tray_host {

struct RegisteredItem {
  std::string bus_name;
  std::string object_path;
};

// org.kde.StatusNotifierWatcher as a tray host runs it: items register with
// it, and it forgets an item as soon as the item's bus name goes away.
class WatcherService {
 public:
  using Changed = std::function<void()>;

  WatcherService(GDBusConnection* connection, Changed on_change);
  ~WatcherService();
  WatcherService(const WatcherService&) = delete;
  WatcherService& operator=(const WatcherService&) = delete;

  // Makes the object reachable; a watcher name owned before this has been
  // called refuses every call, as a slow real watcher does. `with_host`:
  // this process is also the host that shows the items; without, it is a
  // watcher alone, as some desktops' daemons leave running.
  bool export_object(std::string& error, bool with_host = true);

  // A host registers (true) or goes (false), with the watcher's signal.
  void set_host(bool present);

  // Oldest first.
  std::vector<RegisteredItem> items() const;

 private:
  struct Entry;
  static void method_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                GError** error, gpointer self);
  static void on_item_vanished(GDBusConnection*, const gchar* name, gpointer entry);

  void add(const std::string& sender, const std::string& service);
  void remove(const std::string& bus_name);
  void emit(const char* signal, GVariant* parameters);

  shell::gtk::GObjectPtr<GDBusConnection> connection_;
  Changed on_change_;
  std::vector<std::unique_ptr<Entry>> entries_;
  bool host_ = false;
  shell::gtk::DBusObjectRegistration registration_;
};

}  // namespace tray_host
