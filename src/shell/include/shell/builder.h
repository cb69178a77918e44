#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "shell/app.h"
#include "shell/context.h"
#include "shell/problems.h"

namespace shell {

using SecondInstanceCallback =
    std::function<void(App&, std::vector<std::string> args, std::string working_directory)>;
using ShortcutHandler = std::function<void(App&, const Shortcut&, const ShortcutEvent&)>;
using SetupHook = std::function<Result<>(App&)>;
using WindowEventListener = std::function<void(Window&, const WindowEvent&)>;
// Hears each problem the shell reports, once it is said, and each one that
// is over, before the shell shows again what it had hidden.
using ProblemListener = std::function<void(App&, const Problem&, ProblemState)>;

// The plugins the shell offers, as plain settings: the backend knows each
// kind and starts them in the order they were added.
struct SingleInstancePlugin {
  // Called in the running copy for every later launch with the same data folder.
  SecondInstanceCallback on_second_instance;
};
struct GlobalShortcutPlugin {
  std::vector<Shortcut> initial;  // registered while the shell is built
  ShortcutHandler handler;        // every press and release of every shortcut
};
using Plugin = std::variant<SingleInstancePlugin, GlobalShortcutPlugin>;

struct AppBuilder {
  std::vector<Plugin> plugins;
  SetupHook setup;
  std::vector<WindowEventListener> window_event_listeners;
  // The application's words for what the shell could not do; plain ones
  // when it gives none.
  ProblemWriter problem_words = default_problem_words;
  std::vector<ProblemListener> problem_listeners;
};

AppBuilder create_app_builder();
void add_plugin(AppBuilder& builder, Plugin plugin);
void set_setup_hook(AppBuilder& builder, SetupHook hook);
void add_window_event_listener(AppBuilder& builder, WindowEventListener listener);
void set_problem_words(AppBuilder& builder, ProblemWriter words);
void add_problem_listener(AppBuilder& builder, ProblemListener listener);

Plugin build_single_instance_plugin(SecondInstanceCallback on_second_instance);
Plugin build_global_shortcut_plugin(std::vector<Shortcut> initial, ShortcutHandler handler);

// Runs the event loop on the calling thread. Does not return once the shell
// is built: the process ends with the exit code requested by the program
// (or 101 after "Failed to setup app: ..."). Returns only the error that kept
// the shell from being built.
Error run_app(AppBuilder builder, AppContext context);

}  // namespace shell
