#include "backend_plugins.h"

// Before any X11 header: Xlib defines macros such as Status.
#include "single_instance.h"
#include "x11_hotkeys.h"

#include <gdk/gdkx.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "gtk_app.h"

namespace shell::gtk {
namespace {

// The command line as the kernel has it: main ignores argv, yet a later
// launch still hands its arguments over.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    const std::size_t end = raw.find('\0', start);
    args.push_back(raw.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

std::string working_directory() {
  std::string path(4096, '\0');
  if (!getcwd(path.data(), path.size())) return {};
  path.resize(path.find('\0'));
  return path;
}

}  // namespace

shell::Result<std::unique_ptr<SingleInstanceGuard>> start_single_instance(GtkShellApp& app,
                                                                          shell::SingleInstancePlugin& plugin) {
  GdkDisplay* display = gdk_display_get_default();
  const std::string display_name = display ? gdk_display_get_name(display) : "";
  // An unusable data folder is one the engine never writes to: no second
  // writer to fear there.
  const DataFolder& data = app.data_folder();
  return SingleInstanceGuard::acquire(
      app.context().config.identifier, display_name, data.usable() ? data.path : std::string(),
      LaunchInfo{own_arguments(), working_directory()},
      // The listener guards the call: nothing it throws reaches the main loop.
      [&app, callback = std::move(plugin.on_second_instance)](LaunchInfo launch) {
        callback(app, std::move(launch.args), std::move(launch.working_directory));
      },
      [&app](const shell::InstanceProblem& problem) { return app.problems().describe(problem); });
}

shell::Result<std::unique_ptr<X11HotkeyService>> start_global_shortcuts(GtkShellApp& app,
                                                                        shell::GlobalShortcutPlugin& plugin) {
  auto service = std::make_unique<X11HotkeyService>(
      gdk_display_get_default(),
      // The service guards the call: nothing it throws unwinds into its X event filter.
      [&app, handler = std::move(plugin.handler)](const shell::Shortcut& s, const shell::ShortcutEvent& e) {
        handler(app, s, e);
      });
  for (const auto& shortcut : plugin.initial)
    if (auto registered = service->register_shortcut(shortcut); !registered) return shell::fail(registered.error());
  return service;
}

}  // namespace shell::gtk
