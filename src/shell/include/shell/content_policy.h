#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shell/assets.h"

namespace shell {

// Adds a page's own script and style hashes to a content security policy, so
// that the configured policy admits the compiled-in scripts it was written
// for. A directive is only ever narrowed to what it already allowed plus the
// hashes: where adding a hash would take something away (a list holding
// 'unsafe-inline', which a hash switches off, or a lone 'none'), or where no
// directive restricts that kind at all, the policy is left as it is there.
std::string complete_content_security_policy(std::string_view policy, std::span<const HashSource> hashes);

}  // namespace shell
