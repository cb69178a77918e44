#pragma once

#include <memory>

#include "shell/builder.h"
#include "shell/types.h"

namespace shell::gtk {

class GtkShellApp;
class SingleInstanceGuard;
class X11HotkeyService;

// The plugins as this backend runs them, each started on the UI thread
// before the event loop runs.

// Null when another copy with the same data folder runs: this launch has
// been handed over to it.
shell::Result<std::unique_ptr<SingleInstanceGuard>> start_single_instance(GtkShellApp& app,
                                                                          shell::SingleInstancePlugin& plugin);

shell::Result<std::unique_ptr<X11HotkeyService>> start_global_shortcuts(GtkShellApp& app,
                                                                        shell::GlobalShortcutPlugin& plugin);

}  // namespace shell::gtk
