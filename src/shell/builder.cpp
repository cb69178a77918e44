/*
 * Free functions that fill an AppBuilder. Plugins and both listener kinds are appended in call
 * order, while the setup hook and the problem writer replace whatever was set before. The two
 * plugin factories wrap their callbacks into plugin values.
 */
#include "shell/builder.h"

namespace shell {

AppBuilder create_app_builder() { return AppBuilder{}; }
// Plugins are kept in the order they were added.
void add_plugin(AppBuilder& builder, Plugin plugin) { builder.plugins.push_back(std::move(plugin)); }
void set_setup_hook(AppBuilder& builder, SetupHook hook) { builder.setup = std::move(hook); }
void add_window_event_listener(AppBuilder& builder, WindowEventListener listener) {
  builder.window_event_listeners.push_back(std::move(listener));
}
void set_problem_words(AppBuilder& builder, ProblemWriter words) { builder.problem_words = std::move(words); }
void add_problem_listener(AppBuilder& builder, ProblemListener listener) {
  builder.problem_listeners.push_back(std::move(listener));
}

Plugin build_single_instance_plugin(SecondInstanceCallback on_second_instance) {
  return SingleInstancePlugin{std::move(on_second_instance)};
}

Plugin build_global_shortcut_plugin(std::vector<Shortcut> initial, ShortcutHandler handler) {
  return GlobalShortcutPlugin{std::move(initial), std::move(handler)};
}

}  // namespace shell
