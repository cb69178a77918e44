#include "notification_area_tray.h"

#include "guarded_call.h"
#include "sni_host_watch.h"
#include "sni_tray.h"
#include "xembed_tray.h"

namespace shell::gtk {

NotificationAreaTray::NotificationAreaTray(TrayOptions options)
    : options_(std::move(options)), xembed_choices_(nullptr, options_.on_menu) {}

NotificationAreaTray::~NotificationAreaTray() {
  host_watch_.reset();
  xembed_.reset();
  sni_.reset();
}

shell::Result<std::unique_ptr<NotificationAreaTray>> NotificationAreaTray::create(TrayOptions options) {
  std::unique_ptr<NotificationAreaTray> tray(new NotificationAreaTray(options));
  GError* raw_error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!bus) {
    const std::string reason = error ? error->message : "unknown error";
    // An icon no notification area can show would leave the program with
    // no menu and so no Quit.
    if (!XembedTray::manager_runs())
      return shell::fail("cannot reach the session bus (" + reason + ") and no XEmbed notification area runs");
    tray->offer_xembed_icon();
    tray->tell(shell::TrayProblem::Kind::NoBusAtStart, reason);
    return tray;
  }
  NotificationAreaTray* raw = tray.get();
  auto sni = SniTray::create(std::move(options), [raw](const std::string& reason) { raw->bus_closed(reason); });
  if (!sni) return std::unexpected(sni.error());
  tray->sni_ = std::move(*sni);
  // The item stays on the bus throughout: a watcher that comes finds it
  // registering itself. Only the XEmbed icon comes and goes. Until the bus
  // has said whether a host runs, neither shows.
  tray->host_watch_ = std::make_unique<SniHostWatch>(bus.get(), [raw](bool present) { raw->host_changed(present); });
  return tray;
}

void NotificationAreaTray::host_changed(bool host_present) {
  if (host_present) {
    xembed_.reset();
  } else {
    offer_xembed_icon();
  }
}

void NotificationAreaTray::bus_closed(const std::string& reason) {
  // No host can reach the item any more; the XEmbed icon needs no bus.
  host_watch_.reset();
  offer_xembed_icon();
  tell(shell::TrayProblem::Kind::BusGone, reason);
}

void NotificationAreaTray::offer_xembed_icon() {
  if (xembed_) return;
  guarded_call("docking the tray icon",
               [&] { xembed_ = std::make_unique<XembedTray>(options_, xembed_choices_); });
}

void NotificationAreaTray::tell(shell::TrayProblem::Kind kind, const std::string& reason) {
  if (!options_.on_problem) return;
  options_.on_problem(shell::TrayProblem{
      .kind = kind, .reason = reason, .notification_area = xembed_ && XembedTray::manager_runs()});
}

void NotificationAreaTray::flush() {
  if (sni_) sni_->flush();
}

}  // namespace shell::gtk
