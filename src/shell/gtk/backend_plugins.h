#pragma once

#include "shell/builder.h"
#include "shell/types.h"

namespace shell::gtk {

class GtkShellApp;

// A plugin as the backend runs it: initialised in the order the program
// added it, on the UI thread, before the event loop starts.
class BackendPlugin : public shell::Plugin {
 public:
  enum class Outcome { Continue, ExitNow };
  virtual shell::Result<Outcome> initialize(GtkShellApp& app) = 0;
};

}  // namespace shell::gtk
