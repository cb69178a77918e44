#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "shell/assets.h"

namespace shell::gtk {

// Serves the compiled-in pages under the application's own origin, pages with
// `content_security_policy` completed by their hashes when one is given. The
// provider must outlive the web context.
void register_app_scheme(WebKitWebContext* context, const shell::AssetProvider& provider,
                         std::optional<std::string> content_security_policy);

}  // namespace shell::gtk
