#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/types.h"

namespace quillfern {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // "" when absent
  std::string build;  // "" when absent
  bool operator==(const SemVer&) const = default;
};

// Semantic Versioning 2.0.0: MAJOR.MINOR.PATCH[-PRE][+BUILD], no leading
// zeros in numeric parts, non-empty dot-separated identifiers.
shell::Result<SemVer> parse_app_version(std::string_view text);

}  // namespace quillfern
