#pragma once

#include <cstdint>

#include "shell/shortcuts.h"

namespace quillfern {

// Every shortcut of the program is Alt+Shift+<letter>: the handler and the
// set-up routine each keep their own copy of this set.
inline constexpr std::uint32_t SHORTCUT_MODIFIERS = shell::modifier::kAlt | shell::modifier::kShift;

}  // namespace quillfern
