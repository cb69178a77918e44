/*
 * Declares the client side of the tray test host: plain value types for an item's pixmaps and menu
 * entries, and ItemClient, whose calls each return a Reply holding either a value or an error
 * string. ItemClient keeps only the connection pointer and the registered item's bus name and
 * object path, so every query goes to the bus afresh.
 */
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "raii.h"
#include "watcher_service.h"

namespace tray_host {

template <class T>
using Reply = std::expected<T, std::string>;

struct Pixmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> argb;
};

struct MenuEntry {
  std::int32_t id = 0;
  std::string label;
};

// What a tray host asks of a StatusNotifierItem and of its dbusmenu, as
// blocking calls with a timeout.
class ItemClient {
 public:
  // The connection pointer is stored as given, with no reference taken.
  ItemClient(GDBusConnection* connection, RegisteredItem item) : connection_(connection), item_(std::move(item)) {}

  Reply<shell::gtk::GVariantPtr> property(const std::string& name) const;
  Reply<std::string> tooltip_title() const;
  Reply<std::vector<Pixmap>> icon() const;
  Reply<std::vector<MenuEntry>> menu() const;
  Reply<void> call(const std::string& method, GVariant* parameters) const;
  Reply<void> menu_event(std::int32_t id, const std::string& event) const;

 private:
  Reply<std::string> menu_path() const;
  Reply<shell::gtk::GVariantPtr> call_on(const std::string& path, const char* interface, const char* method,
                                         GVariant* parameters, const GVariantType* reply_type) const;

  GDBusConnection* connection_;
  RegisteredItem item_;
};

}  // namespace tray_host
