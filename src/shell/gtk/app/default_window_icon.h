#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "shell/types.h"

namespace shell::gtk {

// The system's large-icon size from what it reports; a dimension of 0 or
// less means it reported nothing usable, and the classic 32 stands in.
std::pair<int, int> large_icon_size(int reported_width, int reported_height);

// One image of an .ico file's directory of PNG images at exactly
// width x height: the image of that size when there is one, otherwise the
// best fit (the smallest at least as large, else the largest) scaled.
Result<Icon> load_icon_from_group(std::span<const std::uint8_t> group, int width, int height);

// The compiled-in application icon at the system's large-icon size, or none.
std::optional<Icon> load_default_window_icon();

}  // namespace shell::gtk
