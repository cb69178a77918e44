#pragma once

#include <cstdint>

#include "shell/shortcuts.h"

namespace quillfern {

// Every shortcut of the program is Alt+Shift+<letter>: set-up registers this
// set and the shortcut handler matches it.
inline constexpr std::uint32_t SHORTCUT_MODIFIERS = shell::modifier::kAlt | shell::modifier::kShift;

}  // namespace quillfern
