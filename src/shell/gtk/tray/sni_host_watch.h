#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>

#include "raii.h"

namespace shell::gtk {

// Tells whether a StatusNotifierItem would be seen: a StatusNotifierWatcher
// runs on the bus and says a host is registered with it. A watcher alone (as
// some desktops' daemons leave running) shows no item. The answer follows the
// watcher's host signals and its property; until the first answer, none is
// given.
class SniHostWatch {
 public:
  using Changed = std::function<void(bool host_present)>;

  // on_change runs on the UI thread each time the answer changes, also for
  // the first answer.
  SniHostWatch(GDBusConnection* connection, Changed on_change);
  ~SniHostWatch();
  SniHostWatch(const SniHostWatch&) = delete;
  SniHostWatch& operator=(const SniHostWatch&) = delete;

  std::optional<bool> host_present() const { return present_; }

 private:
  static void on_watcher_appeared(GDBusConnection*, const gchar* name, const gchar* owner, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar* name, gpointer self);
  static void on_watcher_signal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                                const gchar* signal, GVariant* parameters, gpointer self);
  static void on_property(GObject* source, GAsyncResult* result, gpointer self);
  static gboolean on_retry(gpointer self);

  void watch_owner(const std::string& owner);
  void forget_owner();
  void ask();
  void set(bool present);

  GObjectPtr<GDBusConnection> connection_;
  Changed on_change_;
  std::optional<bool> present_;
  std::string owner_;
  guint signals_ = 0;
  guint property_signals_ = 0;
  int attempts_ = 0;
  GObjectPtr<GCancellable> call_;
  GSourcePtr retry_;
  BusNameWatchId watch_;  // declared last: no watcher callback after the rest is gone
};

}  // namespace shell::gtk
