#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/context.h"

namespace shell {

// A plugin's behaviour lives in the backend; the program only orders them.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
};
using PluginHandle = std::unique_ptr<Plugin>;

using SecondInstanceCallback =
    std::function<void(App&, std::vector<std::string> args, std::string working_directory)>;
using ShortcutHandler = std::function<void(App&, const Shortcut&, const ShortcutEvent&)>;
using SetupHook = std::function<Result<>(App&)>;
using WindowEventListener = std::function<void(Window&, const WindowEvent&)>;

struct AppBuilder {
  std::vector<PluginHandle> plugins;
  SetupHook setup;
  std::vector<WindowEventListener> window_event_listeners;
};

AppBuilder create_app_builder();
void add_plugin(AppBuilder& builder, PluginHandle plugin);
void set_setup_hook(AppBuilder& builder, SetupHook hook);
void add_window_event_listener(AppBuilder& builder, WindowEventListener listener);

PluginHandle build_single_instance_plugin(SecondInstanceCallback on_second_instance);
Result<PluginHandle> build_global_shortcut_plugin(std::vector<Shortcut> initial, ShortcutHandler handler);

// Runs the event loop on the calling thread. Does not return once the shell
// is built: the process ends with the exit code requested by the program
// (or 101 after "Failed to setup app: ..."). Returns only the error that kept
// the shell from being built.
Error run_app(AppBuilder builder, AppContext context);

}  // namespace shell
