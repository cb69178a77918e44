#include <variant>

#include "action_event.h"
#include "routing.h"

namespace quillfern {

void hide_window_on_close_request(shell::Window& window, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::CloseRequested || event.close_request == nullptr) return;
  // Closing would destroy the page and its zones; the program lives in the
  // tray and ends only through its menu. Prevent first, so the window stays
  // even when hiding fails.
  shell::prevent_window_close(*event.close_request);
  (void)shell::hide_window(window);
}

void leave_drawing_on_compositing_change(shell::App& app, const shell::Problem& problem, shell::ProblemState) {
  if (std::holds_alternative<shell::CompositingProblem>(problem)) send_action(app, "cancel");
}

}  // namespace quillfern
