#pragma once

#include <gio/gio.h>

#include <memory>

#include "raii.h"
#include "shell/types.h"
#include "tray_options.h"

namespace shell::gtk {

class SniTray;
class XembedTray;

// The tray icon in an X11 notification area, which speaks one of two
// protocols: a StatusNotifierItem while a StatusNotifierWatcher is on the
// session bus, otherwise an icon docked by the XEmbed system tray protocol
// (waiting for a tray manager if none runs yet). It moves whenever the
// watcher comes or goes, and is never shown by both at once.
class NotificationAreaTray {
 public:
  // Fails as SniTray::create fails.
  static shell::Result<std::unique_ptr<NotificationAreaTray>> create(TrayOptions options);
  ~NotificationAreaTray();
  NotificationAreaTray(const NotificationAreaTray&) = delete;
  NotificationAreaTray& operator=(const NotificationAreaTray&) = delete;

  // Writes out everything queued on the session bus; call before the process exits.
  void flush();

 private:
  explicit NotificationAreaTray(TrayOptions options);
  static void on_watcher_appeared(GDBusConnection*, const gchar* name, const gchar* owner, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar* name, gpointer self);

  TrayOptions options_;
  std::unique_ptr<SniTray> sni_;
  std::unique_ptr<XembedTray> xembed_;
  BusNameWatchId watcher_;  // declared last: no callback once the rest is gone
};

}  // namespace shell::gtk
