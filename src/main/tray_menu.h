#pragma once

#include <array>
#include <string_view>

namespace quillfern {

struct TrayMenuEntry {
  std::string_view id;
  std::string_view label;
};

// The key combinations in the labels are text for the user, not accelerators:
// the global shortcuts work without the menu being open.
inline constexpr std::array<TrayMenuEntry, 6> kTrayMenu{{
    {"draw", "Draw blur zone  (Alt+Shift+D)"},
    {"undo", "Undo last zone  (Alt+Shift+Z)"},
    {"clear", "Clear all zones  (Alt+Shift+C)"},
    {"hide", "Hide / show zones  (Alt+Shift+H)"},
    {"settings", "Open settings  (click tray icon)"},
    {"quit", "Quit Quillfern"},
}};

}  // namespace quillfern
