#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "shell/assets.h"
#include "shell/config.h"
#include "shell/grant.h"
#include "shell/types.h"

namespace shell {

struct AppContext {
  AppConfig config;
  PackageInfo package;
  std::optional<Icon> default_window_icon;
  ResolvedGrant grant;
  AssetProvider assets;
  std::vector<std::string_view> global_page_scripts;
};

// The scripts every page of the application's origin gets before its own.
std::vector<std::string_view> platform_global_page_scripts();

// The application icon at the system's large-icon size, or none.
std::optional<Icon> load_default_window_icon();

}  // namespace shell
