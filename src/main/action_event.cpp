#include "action_event.h"

#include "json_string.h"

namespace quillfern {

void send_action(shell::App& app, std::string_view action) {
  (void)shell::emit_event_to_window(app, "overlay", "action", json_string(action));
}

}  // namespace quillfern
