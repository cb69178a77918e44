#include "notification_area_tray.h"

#include "guarded_call.h"
#include "sni_tray.h"
#include "xembed_tray.h"

namespace shell::gtk {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

}  // namespace

NotificationAreaTray::NotificationAreaTray(TrayOptions options) : options_(std::move(options)) {}

NotificationAreaTray::~NotificationAreaTray() {
  watcher_.reset();
  xembed_.reset();
  sni_.reset();
}

shell::Result<std::unique_ptr<NotificationAreaTray>> NotificationAreaTray::create(TrayOptions options) {
  std::unique_ptr<NotificationAreaTray> tray(new NotificationAreaTray(options));
  auto sni = SniTray::create(std::move(options));
  if (!sni) return std::unexpected(sni.error());
  tray->sni_ = std::move(*sni);
  // The item stays on the bus throughout: a watcher that comes finds it
  // registering itself. Only the XEmbed icon comes and goes. Until the bus
  // has said whether a watcher runs, neither shows.
  tray->watcher_.reset(g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                        &NotificationAreaTray::on_watcher_appeared,
                                        &NotificationAreaTray::on_watcher_vanished, tray.get(), nullptr));
  return tray;
}

void NotificationAreaTray::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
  static_cast<NotificationAreaTray*>(self)->xembed_.reset();
}

void NotificationAreaTray::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
  // Also reached when the bus itself goes away: the XEmbed icon needs no bus.
  auto* tray = static_cast<NotificationAreaTray*>(self);
  if (tray->xembed_) return;
  guarded_call("docking the tray icon", [&] { tray->xembed_ = std::make_unique<XembedTray>(tray->options_); });
}

void NotificationAreaTray::flush() {
  if (sni_) sni_->flush();
}

}  // namespace shell::gtk
