#pragma once

#include "shell/builder.h"
#include "shell/types.h"

namespace shell::gtk {

class GtkShellApp;

// Starts the program's plugins in the order it added them, on the UI thread,
// before the event loop runs. ExitNow: this process handed its launch over
// to the copy already running and must end with exit code 0.
enum class PluginsOutcome { Continue, ExitNow };
shell::Result<PluginsOutcome> start_plugins(GtkShellApp& app, std::vector<shell::Plugin>& plugins);

}  // namespace shell::gtk
