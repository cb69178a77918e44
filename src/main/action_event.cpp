/*
 * Emits an action name, quoted as JSON, to the overlay window only.
 */
#include "action_event.h"

#include "shell/json_text.h"

namespace quillfern {

void send_action(shell::App& app, std::string_view action) {
  shell::emit_event_to_window(app, "overlay", "action", shell::json_quote(action));
}

}  // namespace quillfern
