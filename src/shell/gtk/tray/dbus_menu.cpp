/*
 * Builds a flat dbusmenu tree, a root with id 0 and one child per item with id index plus one, and
 * serves it at the object path. An activation maps the dbusmenu id back to the item's own id and
 * goes through a MenuChoiceQueue, which flushes the bus connection before handing each choice to
 * on_activated.
 */
#include "dbus_menu.h"

#include <libdbusmenu-glib/menuitem.h>

#include "guarded_call.h"

namespace shell::gtk {

DbusMenu::DbusMenu(GDBusConnection* connection, std::string object_path, const std::vector<shell::MenuItem>& items,
                   Activated on_activated)
    : connection_(ref_object(connection)),
      object_path_(std::move(object_path)),
      root_(dbusmenu_menuitem_new_with_id(0)),
      // The host has its answer before the program acts on the choice, even
      // when that is quitting.
      choices_([this] { g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr); },
               std::move(on_activated)) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Ids start at 1 because the root holds 0: item 0 gets id 1, item 2 gets id 3.
    GObjectPtr<DbusmenuMenuitem> entry(dbusmenu_menuitem_new_with_id(static_cast<gint>(i + 1)));
    dbusmenu_menuitem_property_set(entry.get(), DBUSMENU_MENUITEM_PROP_LABEL, items[i].label.c_str());
    dbusmenu_menuitem_property_set_bool(entry.get(), DBUSMENU_MENUITEM_PROP_ENABLED, items[i].enabled);
    dbusmenu_menuitem_property_set_bool(entry.get(), DBUSMENU_MENUITEM_PROP_VISIBLE, TRUE);
    const gulong handler = g_signal_connect(entry.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                                            G_CALLBACK(&DbusMenu::on_item_activated), this);
    activations_.emplace_back(entry.get(), handler);
    dbusmenu_menuitem_child_append(root_.get(), entry.get());
    item_ids_.push_back(items[i].id);
  }
  server_.reset(dbusmenu_server_new(object_path_.c_str()));
  dbusmenu_server_set_root(server_.get(), root_.get());
}

DbusMenu::~DbusMenu() {
  activations_.clear();
  // The server unexports the menu when it is finalised.
  server_.reset();
}

void DbusMenu::on_item_activated(DbusmenuMenuitem* item, guint, gpointer self) {
  auto* menu = static_cast<DbusMenu*>(self);
  const gint id = dbusmenu_menuitem_get_id(item);
  // Ids outside 1..size, such as the root's 0, are ignored; id 3 maps to item_ids_[2].
  if (id < 1 || static_cast<std::size_t>(id) > menu->item_ids_.size()) return;
  guarded_call("tray menu choice", [&] { menu->choices_.push(menu->item_ids_[static_cast<std::size_t>(id - 1)]); });
}

}  // namespace shell::gtk
