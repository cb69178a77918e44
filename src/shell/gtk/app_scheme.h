#pragma once

#include <webkit2/webkit2.h>

#include "shell/assets.h"

namespace shell::gtk {

// Serves the compiled-in pages under the application's own origin. The
// provider must outlive the web context.
void register_app_scheme(WebKitWebContext* context, const shell::AssetProvider& provider);

}  // namespace shell::gtk
