#include "action_event.h"
#include "routing.h"
#include "shortcut_modifiers.h"
#include "shortcut_table.h"

namespace quillfern {

bool shortcut_matches(std::uint32_t handler_modifiers, const shell::Shortcut& shortcut, std::string_view key) {
  // Meta is left out: the service registers it as Super, so no reported
  // shortcut ever carries it.
  constexpr std::uint32_t kComparable =
      shell::modifier::kAlt | shell::modifier::kControl | shell::modifier::kShift | shell::modifier::kSuper;
  return shortcut.modifiers == (handler_modifiers & kComparable) && shortcut.key == key;
}

void handle_global_shortcut(shell::App& app, const shell::Shortcut& shortcut, const shell::ShortcutEvent& event) {
  // The service reports releases too, on the main loop like the presses;
  // acting on them would run every command twice.
  if (event.state == shell::ShortcutState::Released) return;

  for (const auto& [key, action] : kShortcutActions) {
    if (!shortcut_matches(SHORTCUT_MODIFIERS, shortcut, key)) continue;
    if (action == "draw" && !show_overlay(app)) return;
    send_action(app, action);
    return;
  }
}

}  // namespace quillfern
