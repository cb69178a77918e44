#include "sni_host_watch.h"

#include <string_view>

#include "guarded_call.h"

namespace shell::gtk {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kHostProperty = "IsStatusNotifierHostRegistered";
// A watcher may own its name a moment before it answers on its object.
constexpr int kMaxAttempts = 8;
constexpr guint kRetryDelayMs = 250;
constexpr int kCallTimeoutMs = 2000;

}  // namespace

SniHostWatch::SniHostWatch(GDBusConnection* connection, Changed on_change)
    : connection_(ref_object(connection)), on_change_(std::move(on_change)) {
  watch_.reset(g_bus_watch_name_on_connection(connection_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                              &SniHostWatch::on_watcher_appeared, &SniHostWatch::on_watcher_vanished,
                                              this, nullptr));
}

SniHostWatch::~SniHostWatch() {
  watch_.reset();
  forget_owner();
}

void SniHostWatch::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
  auto* watch = static_cast<SniHostWatch*>(self);
  guarded_call("watching the tray host", [&] { watch->watch_owner(owner ? owner : ""); });
}

void SniHostWatch::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
  auto* watch = static_cast<SniHostWatch*>(self);
  guarded_call("watching the tray host", [&] {
    watch->forget_owner();
    watch->set(false);
  });
}

void SniHostWatch::watch_owner(const std::string& owner) {
  forget_owner();
  owner_ = owner;
  // Hosts come and go while the watcher stays: its signals say so, and
  // some watchers announce the property's change instead.
  signals_ = g_dbus_connection_signal_subscribe(connection_.get(), owner_.c_str(), kWatcherName, nullptr,
                                                kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                &SniHostWatch::on_watcher_signal, this, nullptr);
  property_signals_ = g_dbus_connection_signal_subscribe(
      connection_.get(), owner_.c_str(), "org.freedesktop.DBus.Properties", "PropertiesChanged", kWatcherPath,
      kWatcherName, G_DBUS_SIGNAL_FLAGS_NONE, &SniHostWatch::on_watcher_signal, this, nullptr);
  attempts_ = 0;
  ask();
}

void SniHostWatch::forget_owner() {
  retry_.reset();
  if (call_) g_cancellable_cancel(call_.get());
  call_.reset();
  if (signals_) g_dbus_connection_signal_unsubscribe(connection_.get(), signals_);
  if (property_signals_) g_dbus_connection_signal_unsubscribe(connection_.get(), property_signals_);
  signals_ = property_signals_ = 0;
  owner_.clear();
}

void SniHostWatch::on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                     GVariant*, gpointer self) {
  auto* watch = static_cast<SniHostWatch*>(self);
  const std::string_view name(signal);
  // Items registering say nothing about hosts. A host that goes may leave
  // others: the property has the last word either way.
  if (name != "StatusNotifierHostRegistered" && name != "StatusNotifierHostUnregistered" &&
      name != "PropertiesChanged")
    return;
  guarded_call("watching the tray host", [&] {
    watch->attempts_ = 0;
    watch->ask();
  });
}

void SniHostWatch::ask() {
  retry_.reset();
  if (call_) g_cancellable_cancel(call_.get());
  ++attempts_;
  call_.reset(g_cancellable_new());
  g_dbus_connection_call(connection_.get(), owner_.c_str(), kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherName, kHostProperty), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, call_.get(), &SniHostWatch::on_property,
                         this);
}

void SniHostWatch::on_property(GObject* source, GAsyncResult* result, gpointer self) {
  GError* raw_error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
  GErrorPtr error(raw_error);
  // A cancelled call belongs to a question asked again or to a watch that
  // is gone: `self` may no longer exist.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* watch = static_cast<SniHostWatch*>(self);
  guarded_call("watching the tray host", [&] {
    watch->call_.reset();
    if (reply) {
      GVariant* raw_value = nullptr;
      g_variant_get(reply.get(), "(v)", &raw_value);
      const GVariantPtr value(raw_value);
      watch->set(g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get()));
      return;
    }
    if (watch->attempts_ >= kMaxAttempts) {
      // A watcher that cannot say it has a host is taken to have none: the
      // icon stays where the user can see it.
      watch->set(false);
      return;
    }
    GSource* timer = g_timeout_source_new(kRetryDelayMs);
    g_source_set_callback(timer, &SniHostWatch::on_retry, watch, nullptr);
    g_source_attach(timer, g_main_context_get_thread_default());
    watch->retry_.reset(timer);
  });
}

gboolean SniHostWatch::on_retry(gpointer self) {
  auto* watch = static_cast<SniHostWatch*>(self);
  guarded_call("watching the tray host", [&] {
    watch->retry_.reset();
    watch->ask();
  });
  return G_SOURCE_REMOVE;
}

void SniHostWatch::set(bool present) {
  if (present_ == present) return;
  present_ = present;
  if (on_change_) on_change_(present);
}

}  // namespace shell::gtk
