/*
 * Tray icons are described as plain values. new_tray_icon_builder starts a TrayIconDescription
 * with its id, and the set_tray_ functions fill in the image, tooltip, menu, left-click behaviour
 * and the two handlers. A TrayEventHandler is called with the TrayIcon the event concerns, which
 * gives back its App and its id. A MenuEventHandler is called with the App and a MenuEvent that
 * carries only an id.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/types.h"

namespace shell {

class App;

struct MenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
  std::optional<std::string> accelerator;
  bool operator==(const MenuItem&) const = default;
};

struct Menu {
  std::vector<MenuItem> items;
  // The defaulted comparison checks the items in order, field by field, so the same items in
  // another order make an unequal menu.
  bool operator==(const Menu&) const = default;
};

struct MenuEvent {
  std::string id;
};

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

struct TrayEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  std::string id;
  PhysicalPosition position;
  MouseButton button = MouseButton::Left;
  MouseButtonState button_state = MouseButtonState::Up;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual App& app() = 0;
  virtual const std::string& id() const = 0;
};

using TrayEventHandler = std::function<void(TrayIcon&, const TrayEvent&)>;
using MenuEventHandler = std::function<void(App&, const MenuEvent&)>;

struct TrayIconDescription {
  std::string id;
  std::optional<Icon> icon;
  std::optional<std::string> tooltip;
  std::optional<Menu> menu;
  bool menu_on_left_click = true;
  TrayEventHandler on_event;
  MenuEventHandler on_menu_event;
};

TrayIconDescription new_tray_icon_builder();
void set_tray_icon_image(TrayIconDescription& description, Icon icon);
void set_tray_tooltip(TrayIconDescription& description, std::string tooltip);
void set_tray_menu(TrayIconDescription& description, Menu menu);
void set_tray_menu_on_left_click(TrayIconDescription& description, bool on);
void set_tray_event_handler(TrayIconDescription& description, TrayEventHandler handler);
void set_tray_menu_event_handler(TrayIconDescription& description, MenuEventHandler handler);

}  // namespace shell
