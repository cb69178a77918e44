/*
 * Implements a StatusNotifierWatcher object for tests. Items call RegisterStatusNotifierItem, each
 * registration becomes an Entry kept in arrival order, and a bus-name watch removes the entry once
 * that name loses its owner. Every add and remove emits the matching watcher signal and then runs
 * the on_change callback, which is how the host learns that the list changed. Nothing is reachable
 * until export_object registers the object. Host presence is a flag that set_host flips, with a
 * signal only on a real change.
 */
#include "watcher_service.h"

#include <algorithm>
#include <string_view>

namespace tray_host {

using shell::gtk::GObjectPtr;

namespace {

constexpr const char* kInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kPath = "/StatusNotifierWatcher";
// Object path assumed for an item that registers by bus name alone.
constexpr const char* kItemPath = "/StatusNotifierItem";

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)xml";

GDBusInterfaceInfo* interface_info() {
  // Parsed once and kept for the life of the process. A parse failure leaves a null node, and
  // every later lookup then returns null.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node ? g_dbus_node_info_lookup_interface(node, kInterface) : nullptr;
}

// The bus name followed directly by the object path: ":1.42" and "/StatusNotifierItem" give
// ":1.42/StatusNotifierItem". This key is what the property and the signals publish.
std::string item_key(const RegisteredItem& item) { return item.bus_name + item.object_path; }

}  // namespace

// Heap-held so its address stays fixed while entries_ grows. That address is the user data of the
// name watch, which is how on_item_vanished reaches its owner.
struct WatcherService::Entry {
  WatcherService* owner;
  RegisteredItem item;
  shell::gtk::BusNameWatchId watch;
};

WatcherService::WatcherService(GDBusConnection* connection, Changed on_change)
    : connection_(shell::gtk::ref_object(connection)), on_change_(std::move(on_change)) {}

WatcherService::~WatcherService() = default;

bool WatcherService::export_object(std::string& error, bool with_host) {
  // The set_property slot is null, so every property is read-only.
  static const GDBusInterfaceVTable vtable = {&WatcherService::method_call, &WatcherService::get_property, nullptr, {}};
  GError* raw_error = nullptr;
  const guint id =
      g_dbus_connection_register_object(connection_.get(), kPath, interface_info(), &vtable, this, nullptr, &raw_error);
  shell::gtk::GErrorPtr owned(raw_error);
  // A zero id means registration failed, for example because an object is already exported at this
  // path on the connection.
  if (id == 0) {
    error = owned ? owned->message : "cannot export the watcher";
    return false;
  }
  registration_ = shell::gtk::DBusObjectRegistration(connection_.get(), id);
  // Without a host, IsStatusNotifierHostRegistered stays false until set_host(true) is called.
  if (with_host) set_host(true);
  return true;
}

void WatcherService::set_host(bool present) {
  // Repeating the current value emits nothing, so two calls to set_host(true) give a single
  // HostRegistered signal.
  if (host_ == present) return;
  host_ = present;
  emit(present ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr);
}

std::vector<RegisteredItem> WatcherService::items() const {
  std::vector<RegisteredItem> out;
  for (const auto& entry : entries_) out.push_back(entry->item);
  return out;
}

void WatcherService::method_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                 const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                 gpointer self) {
  auto* service = static_cast<WatcherService*>(self);
  const gchar* argument = nullptr;
  // Both methods take one string. &s borrows it from parameters, and add copies it into a
  // std::string.
  g_variant_get(parameters, "(&s)", &argument);
  if (std::string_view(method) == "RegisterStatusNotifierItem") {
    // The reply is sent before add runs, so the caller is answered ahead of the Registered signal
    // and the on_change callback.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // A null sender becomes empty; add then drops the registration only if the service is an
    // object path.
    service->add(sender ? sender : "", argument);
    return;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);  // RegisterStatusNotifierHost: we are the host
}

GVariant* WatcherService::get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                       GError** error, gpointer self) {
  auto* service = static_cast<WatcherService*>(self);
  const std::string_view property(name);
  if (property == "RegisteredStatusNotifierItems") {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    // Each item is listed under its key, in registration order.
    for (const auto& entry : service->entries_) g_variant_builder_add(&list, "s", item_key(entry->item).c_str());
    return g_variant_builder_end(&list);
  }
  if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(service->host_);
  if (property == "ProtocolVersion") return g_variant_new_int32(0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property: %s", name);
  return nullptr;
}

void WatcherService::add(const std::string& sender, const std::string& service) {
  // An item names either its bus name (object at the usual path) or, as some
  // toolkits do, an object path on the caller's own connection.
  RegisteredItem item = service.starts_with('/') ? RegisteredItem{sender, service} : RegisteredItem{service, kItemPath};
  // An empty bus name is dropped silently. It comes from an empty service string, or from a path
  // registration with no sender.
  if (item.bus_name.empty()) return;
  // Each bus name registers at most once. Registering again removes the older entry, with an
  // Unregistered signal and an on_change call, and appends the item as the newest.
  remove(item.bus_name);
  auto entry = std::make_unique<Entry>(Entry{this, item, {}});
  Entry* raw = entry.get();
  entries_.push_back(std::move(entry));
  emit("StatusNotifierItemRegistered", g_variant_new("(s)", item_key(item).c_str()));
  // Reports a name that has no owner at once, so a registration for a
  // process that already left is dropped again.
  raw->watch.reset(g_bus_watch_name_on_connection(connection_.get(), item.bus_name.c_str(),
                                                  G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                                  &WatcherService::on_item_vanished, raw, nullptr));
  if (on_change_) on_change_();
}

void WatcherService::on_item_vanished(GDBusConnection*, const gchar* name, gpointer entry) {
  // The watched name equals the entry's bus name, so remove finds and erases this very entry.
  static_cast<Entry*>(entry)->owner->remove(name);
}

void WatcherService::remove(const std::string& bus_name) {
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [&](const auto& entry) { return entry->item.bus_name == bus_name; });
  if (found == entries_.end()) return;
  // The key is copied before erase, because erasing destroys the Entry that holds the item.
  const std::string key = item_key((*found)->item);
  entries_.erase(found);
  emit("StatusNotifierItemUnregistered", g_variant_new("(s)", key.c_str()));
  if (on_change_) on_change_();
}

void WatcherService::emit(const char* signal, GVariant* parameters) {
  // A null destination broadcasts the signal to every listener on the bus.
  g_dbus_connection_emit_signal(connection_.get(), nullptr, kPath, kInterface, signal, parameters, nullptr);
}

}  // namespace tray_host
