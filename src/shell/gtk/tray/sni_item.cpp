/*
 * Publishes one StatusNotifierItem object on a D-Bus connection and answers the host's property
 * reads and method calls from a single SniItemState. export_on parses the interface description,
 * registers the object with a vtable whose user data is that state, and gives both the state and
 * the registration to the SniItem it returns. get_property builds every value from the stored
 * SniItemProperties, with fixed values for what this item never varies. method_call replies to
 * each call first, then turns the three click methods into a TrayEvent.
 */
#include "sni_item.h"

#include <string_view>

#include "sni_pixmap.h"

namespace shell::gtk {

// The user data both vtable handlers receive; it is kept on the heap so its address stays the same
// after it moves into the SniItem.
struct SniItemState {
  SniItemProperties properties;
  std::function<void(const shell::TrayEvent&)> on_event;
};

namespace {

constexpr const char* kInterface = "org.kde.StatusNotifierItem";

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Deleter that lets a unique_ptr release the parsed node info, skipping null.
struct NodeInfoUnref {
  void operator()(GDBusNodeInfo* info) const {
    if (info) g_dbus_node_info_unref(info);
  }
};

GDBusInterfaceInfo* interface_info() {
  // Parsed once; the text is a constant, so a parse failure is a programming error.
  static const std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> node(g_dbus_node_info_new_for_xml(kIntrospection, nullptr));
  // A null result makes export_on fail instead of registering the object.
  return node ? g_dbus_node_info_lookup_interface(node.get(), kInterface) : nullptr;
}


// An empty a(iiay) array, built through sni_pixmap_variant with no icon; the reference is
// floating, so it can be returned or consumed by an "@" format.
GVariant* empty_pixmap() { return sni_pixmap_variant(std::nullopt); }

// GDBus calls this for each property a host reads; the returned value is floating, and an unknown
// name sets G_DBUS_ERROR_UNKNOWN_PROPERTY and returns null.
GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
                       gpointer user_data) {
  const auto& p = static_cast<SniItemState*>(user_data)->properties;
  const std::string_view property(name);
  // Category, Status and WindowId are the same for every item; only Id, Title, IconPixmap,
  // ToolTip, ItemIsMenu and Menu come from the properties.
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id") return g_variant_new_string(p.item_id.c_str());
  if (property == "Title") return g_variant_new_string(p.title.c_str());
  if (property == "Status") return g_variant_new_string("Active");
  if (property == "WindowId") return g_variant_new_int32(0);
  if (property == "IconPixmap") return sni_pixmap_variant(p.icon);
  if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return empty_pixmap();
  if (property == "IconThemePath" || property == "IconName" || property == "OverlayIconName" ||
      property == "AttentionIconName" || property == "AttentionMovieName")
    return g_variant_new_string("");
  // The tooltip text goes in the third field; the icon name, pixmap and last text field stay
  // empty.
  if (property == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", empty_pixmap(), p.tooltip.c_str(), "");
  if (property == "ItemIsMenu") return g_variant_new_boolean(p.item_is_menu);
  // menu_path must be a valid object path for this call; SniTray gives "/StatusNotifierMenu/<n>".
  if (property == "Menu") return g_variant_new_object_path(p.menu_path.c_str());
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property: %s", name);
  return nullptr;
}

std::optional<shell::MouseButton> clicked_button(std::string_view method) {
  if (method == "Activate") return shell::MouseButton::Left;
  // SecondaryActivate is reported as a middle-button click.
  if (method == "SecondaryActivate") return shell::MouseButton::Middle;
  if (method == "ContextMenu") return shell::MouseButton::Right;
  return std::nullopt;  // Scroll: nothing the program reacts to
}

// Scroll and any other method get an empty reply and produce no event.
void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                 GDBusMethodInvocation* invocation, gpointer user_data) {
  auto* state = static_cast<SniItemState*>(user_data);
  const auto button = clicked_button(method);
  shell::TrayEvent event;
  if (button) {
    gint32 x = 0, y = 0;
    // GDBus checks incoming arguments against the interface description, so the three click
    // methods always arrive as (ii).
    g_variant_get(parameters, "(ii)", &x, &y);
    event.kind = shell::TrayEvent::Kind::Click;
    // The event carries the tray's own id, not the Id hosts see.
    event.id = state->properties.id;
    event.position = {x, y};
    event.button = *button;
    // Hosts call these when the button has been released over the icon.
    event.button_state = shell::MouseButtonState::Up;
  }
  // Answer before acting, so a host never waits on whatever the program does next.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // An empty on_event is skipped; the reply has already gone out either way.
  if (button && state->on_event) state->on_event(event);
}

// No set_property handler, so every property stays read-only to hosts.
const GDBusInterfaceVTable kVTable = {method_call, get_property, nullptr, {}};

}  // namespace

SniItem::SniItem(std::unique_ptr<SniItemState> state, DBusObjectRegistration registration)
    : state_(std::move(state)), registration_(std::move(registration)) {}

SniItem::~SniItem() = default;

shell::Result<std::unique_ptr<SniItem>> SniItem::export_on(GDBusConnection* connection, SniItemProperties properties,
                                                           std::function<void(const shell::TrayEvent&)> on_event) {
  GDBusInterfaceInfo* info = interface_info();
  if (!info) return shell::fail("cannot export the tray item: bad interface description");
  // GDBus refuses calls that were queued before the object was unexported, so
  // the state may go with the SniItem.
  auto state = std::make_unique<SniItemState>(std::move(properties), std::move(on_event));
  GError* raw_error = nullptr;
  // Returns 0 on failure, for instance when an object with this interface is already registered at
  // kObjectPath on the same connection.
  const guint id =
      g_dbus_connection_register_object(connection, kObjectPath, info, &kVTable, state.get(), nullptr, &raw_error);
  GErrorPtr error(raw_error);
  if (id == 0) return shell::fail(std::string("cannot export the tray item: ") + (error ? error->message : "unknown error"));
  // state.get() was given to GDBus above and stays valid, since moving the unique_ptr does not
  // move the state.
  return std::unique_ptr<SniItem>(new SniItem(std::move(state), DBusObjectRegistration(connection, id)));
}

}  // namespace shell::gtk
