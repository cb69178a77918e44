#pragma once

#include <string_view>
#include <vector>

#include "quillfern_version.h"
#include "shell/config.h"

namespace quillfern {

inline constexpr std::string_view kProductName = "Quillfern";
inline constexpr std::string_view kIdentifier = "org.quillfern.desktop";

// "overlay" first, then "settings": the shell creates them in this order.
std::vector<shell::WindowDefinition> window_definitions();

// The whole compiled-in configuration.
shell::AppConfig app_config();

}  // namespace quillfern
