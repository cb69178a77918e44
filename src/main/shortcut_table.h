#pragma once

#include <array>
#include <string_view>

namespace quillfern {

struct ShortcutAction {
  std::string_view key;     // W3C UI Events `code`
  std::string_view action;  // payload of the "action" event
};

// One table for both sides, so the keys the handler routes are exactly the
// keys set-up registers (in this order).
inline constexpr std::array<ShortcutAction, 4> kShortcutActions{{
    {"KeyD", "draw"},
    {"KeyZ", "undo"},
    {"KeyC", "clear"},
    {"KeyH", "hide"},
}};

}  // namespace quillfern
