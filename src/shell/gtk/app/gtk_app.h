#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compositing_guard.h"
#include "data_folder.h"
#include "problem_reporter.h"
#include "raii.h"
#include "shell/app.h"
#include "shell/builder.h"
#include "shell/context.h"
#include "window_set.h"

namespace shell::gtk {

class WebWindow;
class GtkTrayIcon;
class X11HotkeyService;
class SingleInstanceGuard;
class PageStorage;

// The application on the GTK main loop. It ties the layers together: the web
// windows (window set), their storage, what is reported to the user, the
// compositing guard, the tray icons and the plugins' services; and it runs
// the loop with the program's set-up and window-event listeners.
class GtkShellApp final : public shell::App {
 public:
  // Fails when the context's grant names what this shell does not serve.
  static shell::Result<std::unique_ptr<GtkShellApp>> create(shell::AppContext context,
                                                            std::vector<shell::WindowEventListener> listeners,
                                                            shell::ProblemWriter problem_words = nullptr,
                                                            std::vector<shell::ProblemListener> problem_listeners = {});
  ~GtkShellApp() override;

  // shell::App
  shell::WindowHandle find_window(std::string_view label) override;
  void emit_event(std::string_view target_label, std::string_view event, std::string_view json_payload) override;
  void request_exit(int exit_code) override;
  shell::GlobalShortcutService* global_shortcut_service() override;
  std::optional<shell::Icon> default_window_icon() const override;
  shell::Result<shell::MenuItem> make_menu_item(std::string id, std::string label, bool enabled,
                                                std::optional<std::string> accelerator) override;
  shell::Result<shell::Menu> make_menu(std::vector<shell::MenuItem> items) override;
  shell::Result<std::shared_ptr<shell::TrayIcon>> make_tray_icon(shell::TrayIconDescription description) override;

  const shell::AppContext& context() const { return context_; }
  const shell::ResolvedGrant& grant() const { return grant_; }
  const std::vector<std::shared_ptr<WebWindow>>& windows() const { return windows_.windows(); }
  std::shared_ptr<WebWindow> window_by_label(std::string_view label) const { return windows_.window_by_label(label); }
  const ProblemReporter& problems() const { return problems_; }

  // Checked once, on first use; a problem is reported once the engine's
  // storage is set up.
  const DataFolder& data_folder();

  // Starts the program's plugins in the order it added them, before the
  // loop runs. ExitNow: this launch was handed over to the copy already
  // running, and the process ends with exit code 0.
  enum class PluginsOutcome { Continue, ExitNow };
  shell::Result<PluginsOutcome> start_plugins(std::vector<shell::Plugin>& plugins);

  // Runs the loop: windows and set-up at the first ready event, then every
  // event until an exit is requested. Returns the exit code.
  int run(shell::SetupHook setup);

  // Creates the configured windows and starts loading their pages; run()
  // does this at the first ready event. Public for tests of the backend.
  shell::Result<> create_configured_windows();

 private:
  GtkShellApp(shell::AppContext context, shell::ResolvedGrant grant, std::vector<shell::WindowEventListener> listeners,
              shell::ProblemWriter problem_words, std::vector<shell::ProblemListener> problem_listeners);
  static gboolean on_first_ready(gpointer self);
  static gboolean on_exit_requested(gpointer self);
  void dispatch_window_event(WebWindow& window, const shell::WindowEvent& event);
  void clean_up();
  GObjectPtr<WebKitWebContext> make_web_context();
  void check_storage_before_change();

  // Members go in reverse order at the end; clean_up() takes them down in the
  // order the engine needs: windows before the context, the context before
  // the storage it worked on.
  shell::AppContext context_;
  shell::ResolvedGrant grant_;
  std::optional<shell::Icon> default_icon_;
  std::vector<shell::WindowEventListener> listeners_;
  shell::SetupHook setup_;
  std::vector<shell::ProblemListener> problem_listeners_;
  ProblemReporter problems_;
  CompositingGuard compositing_{problems_};
  std::optional<DataFolder> data_folder_;
  std::unique_ptr<PageStorage> storage_;
  GObjectPtr<WebKitWebContext> web_context_;
  WindowSet windows_{context_.config, grant_};
  std::vector<std::shared_ptr<GtkTrayIcon>> tray_icons_;
  std::unique_ptr<X11HotkeyService> hotkeys_;
  std::unique_ptr<SingleInstanceGuard> instance_guard_;
  int exit_code_ = 0;
  bool exit_queued_ = false;
};

}  // namespace shell::gtk
