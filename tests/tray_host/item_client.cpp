/*
 * Reads one registered StatusNotifierItem over D-Bus the way a tray host would, and sends it
 * activation calls and dbusmenu events. Every request goes through call_on, a synchronous call to
 * the item's bus name that turns a missing reply into an error string prefixed with the method
 * name. Properties are fetched with org.freedesktop.DBus.Properties.Get, unwrapped from their
 * variant and type-checked before parsing. Menu work first reads the Menu property to find the
 * dbusmenu object path, so each menu call costs one extra round trip.
 */
#include "item_client.h"

namespace tray_host {

using shell::gtk::GErrorPtr;
using shell::gtk::GVariantPtr;

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// Each blocking call waits at most five seconds, so an item that stopped answering yields an error
// instead of stalling the host.
constexpr int kTimeoutMs = 5000;

}  // namespace

Reply<GVariantPtr> ItemClient::call_on(const std::string& path, const char* interface, const char* method,
                                       GVariant* parameters, const GVariantType* reply_type) const {
  GError* raw_error = nullptr;
  // NO_AUTO_START keeps the bus from launching a service for a bus name that has no owner, so such
  // a call fails instead.
  GVariantPtr reply(g_dbus_connection_call_sync(connection_, item_.bus_name.c_str(), path.c_str(), interface, method,
                                                parameters, reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs,
                                                nullptr, &raw_error));
  // Wrapping the error at once frees it on both return paths, success included.
  GErrorPtr error(raw_error);
  // With a non-null reply_type, a reply of another type also comes back null with an error. A
  // failed GetLayout, for example, reads "GetLayout: " followed by the GDBus message.
  if (!reply) return std::unexpected(std::string(method) + ": " + (error ? error->message : "no reply"));
  return reply;
}

Reply<GVariantPtr> ItemClient::property(const std::string& name) const {
  // Get takes the interface name and property name and answers with a single variant, hence the
  // (v) reply type.
  auto reply = call_on(item_.object_path, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", kItemInterface, name.c_str()), G_VARIANT_TYPE("(v)"));
  if (!reply) return std::unexpected(reply.error());
  GVariant* value = nullptr;
  // Extracting with (v) yields a new reference to the inner value, which the returned pointer
  // takes over.
  g_variant_get(reply->get(), "(v)", &value);
  return GVariantPtr(value);
}

Reply<std::string> ItemClient::tooltip_title() const {
  auto value = property("ToolTip");
  if (!value) return std::unexpected(value.error());
  // The tooltip is icon name, icon pixmaps, title and description. Any other shape is reported
  // with its actual type string instead of being parsed.
  if (!g_variant_is_of_type(value->get(), G_VARIANT_TYPE("(sa(iiay)ss)")))
    return std::unexpected(std::string("ToolTip has type ") + g_variant_get_type_string(value->get()));
  const gchar* title = nullptr;
  // Child 2 is the title. &s borrows the string from value, so it is copied into a std::string
  // before value is released on return.
  g_variant_get_child(value->get(), 2, "&s", &title);
  return std::string(title);
}

Reply<std::vector<Pixmap>> ItemClient::icon() const {
  auto value = property("IconPixmap");
  if (!value) return std::unexpected(value.error());
  if (!g_variant_is_of_type(value->get(), G_VARIANT_TYPE("a(iiay)")))
    return std::unexpected(std::string("IconPixmap has type ") + g_variant_get_type_string(value->get()));
  std::vector<Pixmap> pixmaps;
  for (gsize i = 0; i < g_variant_n_children(value->get()); ++i) {
    Pixmap pixmap;
    GVariant* bytes = nullptr;
    // @ay takes each byte array out as its own GVariant, a new reference owned on the next line,
    // so its bytes can be read as one block.
    g_variant_get_child(value->get(), i, "(ii@ay)", &pixmap.width, &pixmap.height, &bytes);
    GVariantPtr owned(bytes);
    gsize size = 0;
    // Element size 1 matches ay, and size comes back as the byte count. A well-formed 2x2 ARGB
    // pixmap, for instance, carries 16 bytes.
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
    pixmap.argb.assign(data, data + size);
    pixmaps.push_back(std::move(pixmap));
  }
  return pixmaps;
}

Reply<std::string> ItemClient::menu_path() const {
  auto value = property("Menu");
  if (!value) return std::unexpected(value.error());
  // Menu must be an object path (type o); a plain string is rejected with its type.
  if (!g_variant_is_of_type(value->get(), G_VARIANT_TYPE_OBJECT_PATH))
    return std::unexpected(std::string("Menu has type ") + g_variant_get_type_string(value->get()));
  return std::string(g_variant_get_string(value->get(), nullptr));
}

Reply<std::vector<MenuEntry>> ItemClient::menu() const {
  auto path = menu_path();
  if (!path) return std::unexpected(path.error());
  // Hosts announce the menu before reading it; the answer does not matter here.
  (void)call_on(*path, kMenuInterface, "AboutToShow", g_variant_new("(i)", 0), nullptr);
  // GetLayout's third argument names the properties to return. An empty list, passed for ^as as a
  // null-terminated array, asks for all of them.
  const gchar* no_properties[] = {nullptr};
  // Parent id 0 is the root, and depth -1 asks for the whole tree.
  auto layout = call_on(*path, kMenuInterface, "GetLayout", g_variant_new("(ii^as)", 0, -1, no_properties),
                        G_VARIANT_TYPE("(u(ia{sv}av))"));
  if (!layout) return std::unexpected(layout.error());
  // The reply is (revision, layout), and child 1 is the root, shaped as (id, properties,
  // children).
  GVariantPtr root(g_variant_get_child_value(layout->get(), 1));
  GVariantPtr children(g_variant_get_child_value(root.get(), 2));
  std::vector<MenuEntry> entries;
  // Each child arrives boxed in a variant (av) and is unwrapped before its id and properties are
  // read. Only the root's direct children are listed; submenus are not walked.
  for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
    GVariantPtr boxed(g_variant_get_child_value(children.get(), i));
    GVariantPtr child(g_variant_get_variant(boxed.get()));
    MenuEntry entry;
    GVariantPtr properties(g_variant_get_child_value(child.get(), 1));
    g_variant_get_child(child.get(), 0, "i", &entry.id);
    const gchar* label = nullptr;
    // An entry with no label property keeps an empty label but still takes its place in the list.
    if (g_variant_lookup(properties.get(), "label", "&s", &label)) entry.label = label;
    entries.push_back(std::move(entry));
  }
  return entries;
}

Reply<void> ItemClient::call(const std::string& method, GVariant* parameters) const {
  // The reply is only checked for presence; no reply type is enforced, so any answer counts as
  // success.
  auto reply = call_on(item_.object_path, kItemInterface, method.c_str(), parameters, nullptr);
  if (!reply) return std::unexpected(reply.error());
  return {};
}

Reply<void> ItemClient::menu_event(std::int32_t id, const std::string& event) const {
  auto path = menu_path();
  if (!path) return std::unexpected(path.error());
  // Event takes the entry id, the event name, a data variant and a timestamp; here the data is an
  // int32 zero and the timestamp is zero.
  auto reply = call_on(*path, kMenuInterface, "Event",
                       g_variant_new("(isvu)", id, event.c_str(), g_variant_new_int32(0), 0u), nullptr);
  if (!reply) return std::unexpected(reply.error());
  return {};
}

}  // namespace tray_host
