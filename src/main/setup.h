#pragma once

#include "shell/app.h"
#include "shell/types.h"

namespace quillfern {

// Runs once, when both windows exist: places the overlay, registers the
// shortcuts and puts the tray icon with its menu up. Any error it returns
// ends the program, so it stops at the first one.
shell::Result<> setup_app(shell::App& app);

}  // namespace quillfern
