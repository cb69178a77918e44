#pragma once

#include <string_view>

#include "shell/config.h"
#include "shell/types.h"

namespace quillfern {

// Semantic Versioning 2.0.0: MAJOR.MINOR.PATCH[-PRE][+BUILD], no leading
// zeros in numeric parts, non-empty dot-separated identifiers.
shell::Result<shell::SemVer> parse_app_version(std::string_view text);

}  // namespace quillfern
