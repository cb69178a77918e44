/*
 * Sets up a tray icon on the session bus. create connects, picks a numbered bus name and menu
 * path, exports the item and menu, and then asks for the name. Once the name is owned, an
 * SniWatcherRegistration keeps the item registered with any watcher. Losing the name or the bus
 * drops that registration; a closed bus is also reported to the caller.
 */
#include "sni_tray.h"

#include <unistd.h>

#include <atomic>

#include "dbus_menu.h"
#include "guarded_call.h"
#include "sni_item.h"
#include "sni_watcher_registration.h"

namespace shell::gtk {

SniTray::SniTray(GObjectPtr<GDBusConnection> connection, std::string bus_name, BusClosed on_bus_closed)
    : connection_(std::move(connection)), on_bus_closed_(std::move(on_bus_closed)), bus_name_(std::move(bus_name)) {}

SniTray::~SniTray() = default;

shell::Result<std::unique_ptr<SniTray>> SniTray::create(TrayOptions options, BusClosed on_bus_closed) {
  GError* raw_error = nullptr;
  GObjectPtr<GDBusConnection> connection(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!connection) return shell::fail(std::string("cannot reach the session bus: ") + (error ? error->message : "unknown error"));

  // Numbers keep rising for the life of the process: the second tray of process 4242 is
  // "org.kde.StatusNotifierItem-4242-2" with menu "/StatusNotifierMenu/2".
  static std::atomic<unsigned> next_instance{1};
  const unsigned instance = next_instance++;
  const std::string bus_name =
      "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(instance);
  const std::string menu_path = "/StatusNotifierMenu/" + std::to_string(instance);

  // GLib ends the whole process by default when the shared session bus goes
  // away; only the tray depends on the bus, so the rest keeps working.
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  std::unique_ptr<SniTray> tray(new SniTray(std::move(connection), bus_name, std::move(on_bus_closed)));
  GDBusConnection* bus = tray->connection_.get();
  tray->closed_ = SignalConnection(bus, g_signal_connect(bus, "closed", G_CALLBACK(&SniTray::on_bus_closed), tray.get()));

  // item_id falls back to the tray id when no application id is given; the tooltip text serves as
  // both title and tooltip.
  SniItemProperties properties{
      .id = options.id,
      .item_id = options.application_id.empty() ? options.id : options.application_id,
      .title = options.tooltip,
      .icon = std::move(options.icon),
      .tooltip = options.tooltip,
      .item_is_menu = options.menu_on_left_click,
      .menu_path = menu_path,
  };
  auto item = SniItem::export_on(bus, std::move(properties), std::move(options.on_event));
  // On failure the half-built tray is destroyed with the returned error.
  if (!item) return std::unexpected(item.error());
  tray->item_ = std::move(*item);
  tray->menu_ = std::make_unique<DbusMenu>(bus, menu_path, options.menu, std::move(options.on_menu));

  // Registered with a watcher only once the name is ours: a watcher may
  // check that the name it is given has an owner.
  tray->name_.reset(g_bus_own_name_on_connection(bus, bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                 &SniTray::on_name_acquired, &SniTray::on_name_lost, tray.get(),
                                                 nullptr));
  // The name is usually not owned yet; on_name_acquired runs later from the main context.
  return tray;
}

void SniTray::on_name_acquired(GDBusConnection*, const gchar*, gpointer self) {
  auto* tray = static_cast<SniTray*>(self);
  // Replaces any earlier registration with a fresh one for the current name owner.
  tray->registration_ = std::make_unique<SniWatcherRegistration>(tray->connection_.get(), tray->bus_name_);
}

void SniTray::on_name_lost(GDBusConnection* connection, const gchar* name, gpointer self) {
  auto* tray = static_cast<SniTray*>(self);
  // GLib also reports a lost name when the connection closes, which is why the warning below is
  // skipped for a closed bus.
  tray->registration_.reset();
  // A closed bus has been reported already, once.
  if (connection && !g_dbus_connection_is_closed(connection))
    g_warning("tray: lost the bus name %s; the tray icon is not shown", name);
}

void SniTray::on_bus_closed(GDBusConnection*, gboolean, GError* error, gpointer self) {
  auto* tray = static_cast<SniTray*>(self);
  tray->registration_.reset();
  // Uses the bus error's message, or "closed" when none is given.
  const std::string reason = error ? error->message : "closed";
  if (tray->on_bus_closed_) {
    guarded_call("the session bus going away", [&] { tray->on_bus_closed_(reason); });
  } else {
    g_warning("the session bus went away (%s): the tray item is gone", reason.c_str());
  }
}

// Blocks until queued messages are written; errors are ignored.
void SniTray::flush() { g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr); }

}  // namespace shell::gtk
