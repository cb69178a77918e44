/*
 * Keeps an item's bus name registered with the watcher. A name watch calls start when a watcher
 * appears and stop when it vanishes. start resets the attempt count and sends
 * RegisterStatusNotifierItem asynchronously; each failure schedules a retry until kMaxAttempts is
 * reached. call_ and retry_ hold whichever is pending, the call or the timer, and stop clears
 * both.
 */
#include "sni_watcher_registration.h"

namespace shell::gtk {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Eight attempts 250 ms apart: at most seven waits, about 1.75 s, plus up to 2 s for each call.
constexpr int kMaxAttempts = 8;
constexpr guint kRetryDelayMs = 250;
constexpr int kCallTimeoutMs = 2000;

}  // namespace

SniWatcherRegistration::SniWatcherRegistration(GDBusConnection* connection, std::string item_bus_name)
    : connection_(ref_object(connection)), item_bus_name_(std::move(item_bus_name)) {
  watch_.reset(g_bus_watch_name_on_connection(connection_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                              &SniWatcherRegistration::on_watcher_appeared,
                                              &SniWatcherRegistration::on_watcher_vanished, this, nullptr));
}

SniWatcherRegistration::~SniWatcherRegistration() {
  // The watch goes first so start cannot run again; stop then cancels a pending call, whose
  // callback returns on the cancellation without touching this object.
  watch_.reset();
  stop();
}

void SniWatcherRegistration::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
  static_cast<SniWatcherRegistration*>(self)->start();
}

void SniWatcherRegistration::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
  static_cast<SniWatcherRegistration*>(self)->stop();
}

void SniWatcherRegistration::start() {
  // Drops a call or timer left from an earlier watcher before starting over.
  stop();
  attempts_ = 0;
  attempt();
}

void SniWatcherRegistration::stop() {
  retry_.reset();
  if (call_) g_cancellable_cancel(call_.get());
  call_.reset();
}

void SniWatcherRegistration::attempt() {
  ++attempts_;
  call_.reset(g_cancellable_new());
  // NO_AUTO_START: the name watch has already seen a watcher, so none is launched by activation.
  g_dbus_connection_call(connection_.get(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", item_bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                         kCallTimeoutMs, call_.get(), &SniWatcherRegistration::on_registered, this);
}

void SniWatcherRegistration::on_registered(GObject* source, GAsyncResult* result, gpointer self) {
  GError* raw_error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
  GErrorPtr error(raw_error);
  // A cancelled call belongs to a registration that has stopped or is gone:
  // `self` may no longer exist.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* registration = static_cast<SniWatcherRegistration*>(self);
  registration->call_.reset();
  // Success: nothing more to do until the next watcher appears.
  if (!error) return;
  // After the eighth failure, gives up with a warning; the count resets on the next start.
  if (registration->attempts_ >= kMaxAttempts) {
    g_warning("tray: the status notifier watcher refused the item %s: %s", registration->item_bus_name_.c_str(),
              error->message);
    return;
  }
  // The timer runs in the thread-default context and is kept in retry_, which stop and on_retry
  // reset.
  GSource* timer = g_timeout_source_new(kRetryDelayMs);
  g_source_set_callback(timer, &SniWatcherRegistration::on_retry, registration, nullptr);
  g_source_attach(timer, g_main_context_get_thread_default());
  registration->retry_.reset(timer);
}

gboolean SniWatcherRegistration::on_retry(gpointer self) {
  auto* registration = static_cast<SniWatcherRegistration*>(self);
  registration->retry_.reset();
  registration->attempt();
  // One-shot: a later retry gets a new timer from on_registered.
  return G_SOURCE_REMOVE;
}

}  // namespace shell::gtk
