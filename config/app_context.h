#pragma once

#include "shell/assets.h"
#include "shell/context.h"

namespace quillfern {

// Builds everything the shell runs from. Throws std::runtime_error when the
// compiled-in configuration is unusable (a version text that is no semantic
// version); the caller treats that as a fatal start failure.
shell::AppContext build_app_context(shell::EmbeddedAssetRecord record);

}  // namespace quillfern
