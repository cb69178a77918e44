#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data_folder.h"
#include "raii.h"
#include "shell/app.h"
#include "shell/builder.h"
#include "shell/context.h"

namespace shell::gtk {

class WebWindow;
class PageBridge;
class SniTray;
class GtkTrayIcon;
class X11HotkeyService;
class SingleInstanceGuard;
class ZoneNotice;
class ZoneStorage;
class CompositingNotice;

// The application on the GTK main loop: owns the windows, their web views
// and page bridges, the tray icons and the plugins' services.
class GtkShellApp final : public shell::App {
 public:
  // Fails when the context's grant names what this shell does not serve.
  static shell::Result<std::unique_ptr<GtkShellApp>> create(shell::AppContext context,
                                                            std::vector<shell::WindowEventListener> listeners);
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
  const std::vector<std::shared_ptr<WebWindow>>& windows() const { return windows_; }
  std::shared_ptr<WebWindow> window_by_label(std::string_view label) const;

  // Checked once, on first use; a problem is reported once the engine's
  // storage is set up.
  const DataFolder& data_folder();

  // The pages may be about to store a change of the zones: a data folder
  // that failed while running is said before the change is lost.
  void zones_may_change();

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
  GtkShellApp(shell::AppContext context, shell::ResolvedGrant grant, std::vector<shell::WindowEventListener> listeners);
  static gboolean on_first_ready(gpointer self);
  static gboolean on_exit_requested(gpointer self);
  void dispatch_window_event(WebWindow& window, const shell::WindowEvent& event);
  void clean_up();
  GObjectPtr<WebKitWebContext> make_web_context();
  void tell_user_about_storage(std::string headline, std::string details);
  void show_pending_notices();
  void watch_compositing(WebWindow& window);
  void say_whether_zones_show();
  static void on_composited_changed(GdkScreen* screen, gpointer self);
  static gboolean on_transparent_map(GtkWidget* widget, GdkEvent*, gpointer self);

  shell::AppContext context_;
  shell::ResolvedGrant grant_;
  std::optional<shell::Icon> default_icon_;
  std::vector<shell::WindowEventListener> listeners_;
  shell::SetupHook setup_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::vector<std::shared_ptr<WebWindow>> windows_;
  std::vector<std::unique_ptr<PageBridge>> bridges_;
  std::vector<std::shared_ptr<GtkTrayIcon>> tray_icons_;
  std::unique_ptr<X11HotkeyService> hotkeys_;
  std::unique_ptr<SingleInstanceGuard> instance_guard_;
  std::optional<DataFolder> data_folder_;
  std::vector<std::pair<std::string, std::string>> pending_notices_;  // headline, details
  std::vector<std::unique_ptr<ZoneNotice>> storage_notices_;
  std::unique_ptr<ZoneStorage> zone_storage_;
  std::unique_ptr<CompositingNotice> compositing_notice_;
  // Transparent windows hidden because no compositing manager runs; they
  // come back when one starts.
  std::vector<std::weak_ptr<WebWindow>> transparent_windows_;
  std::vector<std::weak_ptr<WebWindow>> hidden_for_compositing_;
  gulong composited_handler_ = 0;
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;
  bool exit_queued_ = false;
};

}  // namespace shell::gtk
