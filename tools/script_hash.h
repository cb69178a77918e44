#pragma once

#include <string>
#include <string_view>

namespace quillfern::tools {

// The content-security-policy hash source of a script: "'sha256-<base64>'".
// Line ends are folded from CR LF to LF first, so a checkout with either
// line ending yields the same hash.
std::string script_hash_source(std::string_view script_text);

}  // namespace quillfern::tools
