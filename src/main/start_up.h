#pragma once

#include <functional>

#include "shell/assets.h"
#include "shell/builder.h"
#include "shell/context.h"

namespace quillfern {

// What the start-up takes from outside: how the application context is
// built and the set-up routine. The program passes the real ones; tests pass
// failing ones to see every exit path.
struct StartUpParts {
  std::function<shell::AppContext(shell::EmbeddedAssetRecord)> build_context;
  shell::SetupHook setup;
  shell::EmbeddedAssetRecord assets;
};

// Assembles and runs the application. Returns the exit code only when the
// start failed before the event loop ran (101); otherwise the process ends
// inside the shell.
int start_quillfern(StartUpParts parts);

}  // namespace quillfern
