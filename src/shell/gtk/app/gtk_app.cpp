// Before any X11 header: Xlib defines macros such as Status.
#include "single_instance.h"
#include "x11_hotkeys.h"

#include "gtk_app.h"

#include <gdk/gdkx.h>

#include <cstdio>
#include <exception>

#include "app_origin.h"
#include "app_scheme.h"
#include "backend_plugins.h"
#include "default_window_icon.h"
#include "desktop_scale.h"
#include "gtk_tray_icon.h"
#include "guarded_call.h"
#include "page_commands.h"
#include "page_storage.h"
#include "web_window.h"
#include "x11_server_time.h"

namespace shell::gtk {

// The grant is resolved before anything is built, so a refused grant constructs no app. The
// constructor is private, which is why this uses new instead of std::make_unique.
shell::Result<std::unique_ptr<GtkShellApp>> GtkShellApp::create(shell::AppContext context,
                                                                  std::vector<shell::WindowEventListener> listeners,
                                                                  shell::ProblemWriter problem_words,
                                                                  std::vector<shell::ProblemListener> problem_listeners) {
  auto grant = resolve_grant(context.grant);
  if (!grant) return shell::fail(grant.error());
  return std::unique_ptr<GtkShellApp>(new GtkShellApp(std::move(context), std::move(*grant), std::move(listeners),
                                                      std::move(problem_words), std::move(problem_listeners)));
}

// Members initialise in declaration order, so problem_listeners_ exists before problems_ takes the
// lambdas that read it. The default icon is loaded once, here, and is handed to every window
// created later.
GtkShellApp::GtkShellApp(shell::AppContext context, shell::ResolvedGrant grant,
                         std::vector<shell::WindowEventListener> listeners, shell::ProblemWriter problem_words,
                         std::vector<shell::ProblemListener> problem_listeners)
    : context_(std::move(context)),
      grant_(std::move(grant)),
      default_icon_(load_default_window_icon()),
      listeners_(std::move(listeners)),
      problem_listeners_(std::move(problem_listeners)),
      problems_(
          std::move(problem_words),
          [this](std::string_view label) -> GtkWindow* {
            // With no window of that label, the notice gets a null parent and opens on its own.
            auto window = window_by_label(label);
            return window ? window->gtk_window() : nullptr;
          },
          [this](const shell::Problem& problem, shell::ProblemState state) {
            // Each listener is guarded on its own, so one that throws does not keep the rest from
            // hearing the problem.
            for (const auto& listener : problem_listeners_)
              guarded_call("problem listener", [&] { listener(*this, problem, state); });
          }) {
  // The window set calls this hook before each page step, so page storage is checked first.
  windows_.set_before_page_step([this] { check_storage_before_change(); });
}

GtkShellApp::~GtkShellApp() { clean_up(); }

shell::WindowHandle GtkShellApp::find_window(std::string_view label) { return window_by_label(label); }

void GtkShellApp::emit_event(std::string_view target_label, std::string_view event, std::string_view json_payload) {
  // An event may change what the page stores (an action, say).
  check_storage_before_change();
  windows_.emit_event(target_label, event, json_payload);
}

void GtkShellApp::request_exit(int exit_code) {
  // The first request decides the exit code; the loop is already on its way out.
  if (exit_queued_) return;
  // exit_queued_ is never reset, so every later request is ignored, whatever code it carries.
  exit_queued_ = true;
  exit_code_ = exit_code;
  // Quitting from an idle source makes gtk_main_quit run inside the loop wherever the request came
  // from. High priority puts it ahead of pending default-priority idle work such as
  // on_first_ready.
  g_idle_add_full(G_PRIORITY_HIGH, on_exit_requested, this, nullptr);
}

// The exit code is already stored; quitting makes gtk_main() in run() return, and removing the
// source means it fires once.
gboolean GtkShellApp::on_exit_requested(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

// Null unless the global-shortcut plugin was started by start_plugins().
shell::GlobalShortcutService* GtkShellApp::global_shortcut_service() { return hotkeys_.get(); }

std::optional<shell::Icon> GtkShellApp::default_window_icon() const { return default_icon_; }

shell::Result<shell::MenuItem> GtkShellApp::make_menu_item(std::string id, std::string label, bool enabled,
                                                           std::optional<std::string> accelerator) {
  // Only the id is checked; an empty label or a missing accelerator is accepted.
  if (id.empty()) return shell::fail("a menu item needs an id");
  return shell::MenuItem{std::move(id), std::move(label), enabled, std::move(accelerator)};
}

shell::Result<shell::Menu> GtkShellApp::make_menu(std::vector<shell::MenuItem> items) {
  return shell::Menu{std::move(items)};
}

shell::Result<std::shared_ptr<shell::TrayIcon>> GtkShellApp::make_tray_icon(shell::TrayIconDescription description) {
  auto icon = GtkTrayIcon::create(*this, context_.config.identifier, std::move(description),
                                  [this](const shell::Problem& problem) { problems_.report(problem); });
  if (!icon) return shell::fail(icon.error());
  // The app keeps its own reference, so clean_up() can remove each tray icon even after the caller
  // has dropped its handle.
  tray_icons_.push_back(*icon);
  return std::shared_ptr<shell::TrayIcon>(*icon);
}

const DataFolder& GtkShellApp::data_folder() {
  // The folder is checked on the first call only; the result, good or bad, is cached for every
  // later call.
  if (!data_folder_) data_folder_ = check_data_folder(data_folder_path(context_.config.identifier));
  return *data_folder_;
}

void GtkShellApp::check_storage_before_change() {
  // A no-op until make_web_context() has created the storage, that is, before the configured
  // windows exist.
  if (storage_) storage_->check_before_change();
}

// One data folder for both windows: the pages share one origin and so one
// local storage, kept across runs.
GObjectPtr<WebKitWebContext> GtkShellApp::make_web_context() {
  // The storage is made from data_folder(), so the data folder is checked no later than here.
  storage_ = std::make_unique<PageStorage>(data_folder(), context_.config.identifier,
                                           [this](const shell::StorageProblem& problem) { problems_.report(problem); });
  GObjectPtr<WebKitWebsiteDataManager> manager = storage_->make_data_manager();
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(manager.get()));
  // WebKit's document-viewer cache model keeps the least in its memory cache.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

shell::Result<GtkShellApp::PluginsOutcome> GtkShellApp::start_plugins(std::vector<shell::Plugin>& plugins) {
  // Plugins start in order, and the first failure returns at once, so later plugins are never
  // started. A second plugin of the same kind replaces the first one's guard or service.
  for (auto& plugin : plugins) {
    if (auto* settings = std::get_if<shell::SingleInstancePlugin>(&plugin)) {
      auto guard = start_single_instance(*this, *settings);
      if (!guard) return shell::fail("plugin \"single-instance\" failed to initialise: " + guard.error());
      // A null guard means the launch was handed to the copy already running, so nothing else is
      // started.
      if (!*guard) return PluginsOutcome::ExitNow;
      instance_guard_ = std::move(*guard);
    } else if (auto* settings = std::get_if<shell::GlobalShortcutPlugin>(&plugin)) {
      auto service = start_global_shortcuts(*this, *settings);
      if (!service) return shell::fail("plugin \"global-shortcut\" failed to initialise: " + service.error());
      hotkeys_ = std::move(*service);
    }
  }
  return PluginsOutcome::Continue;
}

shell::Result<> GtkShellApp::create_configured_windows() {
  // A launcher's start-up id goes to the window that takes the focus, and the
  // launch counts as complete once the windows are shown, not at the first map.
  GdkDisplay* display = gdk_display_get_default();
  // The start-up id exists only on an X11 display; on any other display it stays null.
  const char* startup_id =
      display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_startup_notification_id(display) : nullptr;
  gtk_window_set_auto_startup_notification(FALSE);
  watch_server_time(display);
  // The web context, and with it the page storage, is created once, before any window, and is
  // shared by all of them.
  web_context_ = make_web_context();
  register_app_scheme(web_context_.get(), context_.assets, context_.config.app.security.csp);
  const DesktopScale scale = desktop_scale(display);
  keep_font_dpi_logical(gtk_settings_get_default());
  for (const auto& definition : context_.config.app.windows) {
    if (!definition.create_at_start) continue;
    // The check is against windows already added, so the second of two definitions with the same
    // label fails. Windows created earlier in the loop stay in the set, and start-up is then not
    // reported complete.
    if (window_by_label(definition.label))
      return shell::fail("a window labelled \"" + definition.label + "\" already exists");
    auto window = WebWindow::create(definition, web_context_.get(), default_icon_, scale,
                                    [this](WebWindow& w, const shell::WindowEvent& e) { dispatch_window_event(w, e); });
    if (!window) return shell::fail("could not create the window \"" + definition.label + "\"");
    std::string page = definition.page;
    // A leading slash is dropped: both "/index.html" and "index.html" load kAppOrigin +
    // "/index.html", and an empty page loads kAppOrigin + "/".
    if (!page.empty() && page.front() == '/') page.erase(0, 1);
    windows_.add(window, std::string(kAppOrigin) + "/" + page);
    if (definition.transparent) compositing_.guard(window);
    if (definition.visible) {
      window->show_at_start(definition.focused ? startup_id : nullptr);
      // Only the first visible, focused window gets the start-up id; clearing it hands nullptr to
      // any later focused window.
      if (definition.focused) startup_id = nullptr;
    }
  }
  gdk_notify_startup_complete();
  // Notices held back until now are shown here, when their named windows can be found as parents.
  problems_.windows_ready();
  // This comes after windows_ready(), so a notice reported now is shown at once rather than held.
  compositing_.report_now();
  return {};
}

void GtkShellApp::dispatch_window_event(WebWindow& window, const shell::WindowEvent& event) {
  for (const auto& listener : listeners_) {
    // A listener's failure must not stop the others or unwind into GTK.
    guarded_call("window-event listener", [&] { listener(window, event); });
  }
}

// This runs once, from the idle source that run() queues. It creates the windows, then sets up the
// assets, then calls the set-up hook. Any exception is caught here so it never unwinds into GLib.
gboolean GtkShellApp::on_first_ready(gpointer data) {
  auto* self = static_cast<GtkShellApp*>(data);
  auto fatal = [self](const std::string& message) {
    std::fprintf(stderr, "Failed to setup app: %s\n", message.c_str());
    std::fflush(stderr);
    // A failed start ends with 101 even if the set-up hook had already asked
    // for an exit of its own before it failed.
    self->exit_code_ = 101;
    self->request_exit(101);
  };
  try {
    if (auto created = self->create_configured_windows(); !created) {
      fatal(created.error());
      return G_SOURCE_REMOVE;
    }
    self->context_.assets.setup();
    if (self->setup_) {
      auto setup = std::move(self->setup_);
      // The moved-from std::function is left in an unspecified state, so setup_ is cleared
      // explicitly. The hook therefore runs at most once.
      self->setup_ = nullptr;
      if (auto result = setup(*self); !result) fatal("error encountered during setup hook: " + result.error());
    }
  } catch (const std::exception& e) {
    fatal(e.what());
  }
  return G_SOURCE_REMOVE;
}

int GtkShellApp::run(shell::SetupHook setup) {
  setup_ = std::move(setup);
  // Default priority lets a queued exit at high priority win. The windows are created only once
  // gtk_main() is running.
  g_idle_add_full(G_PRIORITY_DEFAULT, on_first_ready, this, nullptr);
  gtk_main();
  // The destructor calls clean_up() once more, when the containers are already empty and the
  // pointers already reset.
  clean_up();
  return exit_code_;
}

void GtkShellApp::clean_up() {
  // Tray icons, shortcuts and notice windows go before the web windows.
  for (auto& tray : tray_icons_) tray->remove();
  tray_icons_.clear();
  hotkeys_.reset();
  problems_.clear();
  windows_.clear();
  web_context_.reset();
  // After the engine's context: the copy it worked on goes with it.
  storage_.reset();
  // The single-instance guard is released last, so this copy holds its claim until everything else
  // is gone.
  instance_guard_.reset();
}

}  // namespace shell::gtk
