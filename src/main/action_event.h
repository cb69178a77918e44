#pragma once

#include <string_view>

#include "shell/app.h"

namespace quillfern {

// Sends `action` to the overlay page as the "action" event. The sender never
// learns whether the page received it.
void send_action(shell::App& app, std::string_view action);

}  // namespace quillfern
