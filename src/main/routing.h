#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/problems.h"
#include "shell/shortcuts.h"
#include "shell/tray.h"
#include "shell/window.h"

namespace quillfern {

// The routines the shell calls with the user's commands. They keep no state
// and ignore every failure of the shell operations they call: a command that
// cannot take effect is simply dropped.

// Puts the overlay over the whole primary monitor and shows it without focus.
// False when the overlay exists but the shell keeps it hidden for now (no
// compositing manager runs): a page drawing on it then would draw unseen,
// and come back in draw mode.
bool show_overlay(shell::App& app);

void handle_menu_id(shell::App& app, std::string_view id);

bool shortcut_matches(std::uint32_t handler_modifiers, const shell::Shortcut& shortcut, std::string_view key);

// Runs the command of a press of one of the program's shortcuts.
void handle_global_shortcut(shell::App& app, const shell::Shortcut& shortcut, const shell::ShortcutEvent& event);

void handle_tray_menu_event(shell::App& app, const shell::MenuEvent& event);

void handle_tray_icon_event(shell::TrayIcon& icon, const shell::TrayEvent& event);

void on_second_instance(shell::App& app, std::vector<std::string> args, std::string working_directory);

void hide_window_on_close_request(shell::Window& window, const shell::WindowEvent& event);

// The overlay leaves draw mode when the shell takes it away for want of
// compositing, and again when it brings it back: it must not come back
// taking the user's clicks and keys.
void leave_drawing_on_compositing_change(shell::App& app, const shell::Problem& problem, shell::ProblemState state);

}  // namespace quillfern
