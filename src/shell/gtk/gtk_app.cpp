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
#include "compositing_notice.h"
#include "default_window_icon.h"
#include "desktop_scale.h"
#include "gtk_tray_icon.h"
#include "guarded_call.h"
#include "page_bridge.h"
#include "page_commands.h"
#include "sni_tray.h"
#include "web_window.h"
#include "x11_server_time.h"
#include "zone_notice.h"
#include "zone_storage.h"

namespace shell::gtk {

// Resolves the grant before anything is built, so an unusable grant fails without creating windows
// or icons.
shell::Result<std::unique_ptr<GtkShellApp>> GtkShellApp::create(shell::AppContext context,
                                                                  std::vector<shell::WindowEventListener> listeners) {
  auto grant = resolve_grant(context.grant);
  if (!grant) return shell::fail(grant.error());
  // The constructor is private, so make_unique cannot reach it and new is called here.
  return std::unique_ptr<GtkShellApp>(new GtkShellApp(std::move(context), std::move(*grant), std::move(listeners)));
}

GtkShellApp::GtkShellApp(shell::AppContext context, shell::ResolvedGrant grant,
                         std::vector<shell::WindowEventListener> listeners)
    : context_(std::move(context)),
      grant_(std::move(grant)),
      default_icon_(load_default_window_icon()),
      listeners_(std::move(listeners)) {}

// clean_up() also runs at the end of run(); it zeroes the handler and empties every container, so
// a second call does nothing.
GtkShellApp::~GtkShellApp() { clean_up(); }

shell::WindowHandle GtkShellApp::find_window(std::string_view label) { return window_by_label(label); }

// Linear search: returns the first window with that label, or nullptr when there is none.
std::shared_ptr<WebWindow> GtkShellApp::window_by_label(std::string_view label) const {
  for (const auto& window : windows_)
    if (window->label() == label) return window;
  return nullptr;
}

void GtkShellApp::emit_event(std::string_view target_label, std::string_view event, std::string_view json_payload) {
  // An event may change the zones (an action), and the page then stores them.
  zones_may_change();
  // Every bridge whose window has the target label gets the event; when no label matches, it is
  // dropped.
  for (const auto& bridge : bridges_)
    if (bridge->window().label() == target_label) bridge->deliver(event, json_payload);
}

void GtkShellApp::request_exit(int exit_code) {
  // The first request decides the exit code; the loop is already on its way out.
  if (exit_queued_) return;
  exit_queued_ = true;
  exit_code_ = exit_code;
  // The quit is deferred to a high-priority idle callback, so the caller's own handler finishes
  // before the loop stops.
  g_idle_add_full(G_PRIORITY_HIGH, on_exit_requested, this, nullptr);
}

gboolean GtkShellApp::on_exit_requested(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

shell::GlobalShortcutService* GtkShellApp::global_shortcut_service() { return hotkeys_.get(); }

std::optional<shell::Icon> GtkShellApp::default_window_icon() const { return default_icon_; }

shell::Result<shell::MenuItem> GtkShellApp::make_menu_item(std::string id, std::string label, bool enabled,
                                                           std::optional<std::string> accelerator) {
  // An empty id is refused; label and accelerator are not checked.
  if (id.empty()) return shell::fail("a menu item needs an id");
  return shell::MenuItem{std::move(id), std::move(label), enabled, std::move(accelerator)};
}

shell::Result<shell::Menu> GtkShellApp::make_menu(std::vector<shell::MenuItem> items) {
  return shell::Menu{std::move(items)};
}

shell::Result<std::shared_ptr<shell::TrayIcon>> GtkShellApp::make_tray_icon(shell::TrayIconDescription description) {
  auto icon = GtkTrayIcon::create(*this, std::move(description));
  if (!icon) return shell::fail(icon.error());
  // The app keeps its own reference, so clean_up() can remove every icon even after the caller has
  // dropped theirs.
  tray_icons_.push_back(*icon);
  return std::shared_ptr<shell::TrayIcon>(*icon);
}

const DataFolder& GtkShellApp::data_folder() {
  // Checked on the first call and cached in the optional; later calls return the same result, even
  // a failed one.
  if (!data_folder_) data_folder_ = check_data_folder(data_folder_path(context_.config.identifier));
  return *data_folder_;
}

void GtkShellApp::zones_may_change() {
  // zone_storage_ is null until make_web_context() runs; earlier calls do nothing.
  if (zone_storage_) zone_storage_->zones_may_change();
}

// Once the windows exist the notice shows at once; before, it waits for them.
void GtkShellApp::tell_user_about_storage(std::string headline, std::string details) {
  pending_notices_.emplace_back(std::move(headline), std::move(details));
  // Before the windows exist the notice stays queued; create_configured_windows() shows the queue
  // once it has made them.
  if (!windows_.empty()) show_pending_notices();
}

void GtkShellApp::show_pending_notices() {
  // Notices are parented to the window labelled "settings", or to none if there is no such window.
  auto settings = window_by_label("settings");
  for (auto& [title, text] : pending_notices_)
    storage_notices_.push_back(
        std::make_unique<ZoneNotice>(settings ? settings->gtk_window() : nullptr, title, text));
  // Cleared so that each queued notice is shown only once.
  pending_notices_.clear();
}

// One data folder for both windows: the pages share one origin and so one
// local storage, kept across runs.
GObjectPtr<WebKitWebContext> GtkShellApp::make_web_context() {
  // The storage is built before the context because the context's data manager comes from it; its
  // callback captures this, so the storage must go before the app does.
  zone_storage_ = std::make_unique<ZoneStorage>(
      data_folder(), context_.config.identifier,
      [this](std::string headline, std::string details) { tell_user_about_storage(headline, details); });
  GObjectPtr<WebKitWebsiteDataManager> manager = zone_storage_->make_data_manager();
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(manager.get()));
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

shell::Result<GtkShellApp::PluginsOutcome> GtkShellApp::start_plugins(std::vector<shell::Plugin>& plugins) {
  for (auto& plugin : plugins) {
    if (auto* settings = std::get_if<shell::SingleInstancePlugin>(&plugin)) {
      auto guard = start_single_instance(*this, *settings);
      if (!guard) return shell::fail("plugin \"single-instance\" failed to initialise: " + guard.error());
      // A guard that is null but not an error means this launch was handed to the copy already
      // running.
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
  // A start-up notification id is only read on an X11 display; on any other display there is none.
  const char* startup_id =
      display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_startup_notification_id(display) : nullptr;
  // Automatic notification is turned off so that gdk_notify_startup_complete() below marks the
  // launch complete after every window is shown.
  gtk_window_set_auto_startup_notification(FALSE);
  watch_server_time(display);
  // The context must exist before any window, since every window is created on it and the app
  // scheme is registered on it.
  web_context_ = make_web_context();
  register_app_scheme(web_context_.get(), context_.assets, context_.config.app.security.csp);
  const DesktopScale scale = desktop_scale(display);
  keep_font_dpi_logical(gtk_settings_get_default());
  for (const auto& definition : context_.config.app.windows) {
    if (!definition.create_at_start) continue;
    // A duplicate label stops the start-up; windows created earlier in the loop stay.
    if (window_by_label(definition.label))
      return shell::fail("a window labelled \"" + definition.label + "\" already exists");
    auto window = WebWindow::create(definition, web_context_.get(), default_icon_, scale,
                                    [this](WebWindow& w, const shell::WindowEvent& e) { dispatch_window_event(w, e); });
    if (!window) return shell::fail("could not create the window \"" + definition.label + "\"");
    windows_.push_back(window);
    bridges_.push_back(std::make_unique<PageBridge>(*this, *window));
    std::string page = definition.page;
    // One leading slash is dropped so the URL is not doubled: "/index.html" and "index.html" both
    // become kAppOrigin + "/index.html".
    if (!page.empty() && page.front() == '/') page.erase(0, 1);
    window->load_page(std::string(kAppOrigin) + "/" + page);
    if (definition.transparent) watch_compositing(*window);
    if (definition.visible) {
      window->show_at_start(definition.focused ? startup_id : nullptr);
      // Only the first visible, focused window gets the start-up id; any later one is shown
      // without it.
      if (definition.focused) startup_id = nullptr;
    }
  }
  gdk_notify_startup_complete();
  show_pending_notices();
  // The compositing state is checked only when some window is transparent.
  if (!transparent_windows_.empty()) say_whether_zones_show();
  return {};
}

// Without a compositing manager a transparent window paints black wherever
// its page paints nothing: the overlay would blind the whole monitor. Such a
// window stays hidden until compositing is back.
void GtkShellApp::watch_compositing(WebWindow& window) {
  // Stored as a weak pointer found by label; labels are unique, so this is the window just
  // created.
  transparent_windows_.push_back(window_by_label(window.label()));
  g_signal_connect(window.gtk_window(), "map-event", G_CALLBACK(on_transparent_map), this);
  // One composited-changed handler on the default screen serves every transparent window.
  if (!composited_handler_) {
    composited_handler_ = g_signal_connect(gdk_screen_get_default(), "composited-changed",
                                           G_CALLBACK(on_composited_changed), this);
  }
}

gboolean GtkShellApp::on_transparent_map(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkShellApp*>(data);
  // Returning FALSE lets other map-event handlers still run, whether or not the window is hidden.
  if (gdk_screen_is_composited(gtk_widget_get_screen(widget))) return FALSE;
  for (const auto& weak : self->transparent_windows_) {
    auto window = weak.lock();
    if (window && GTK_WIDGET(window->gtk_window()) == widget) {
      self->hidden_for_compositing_.push_back(window);
      gtk_widget_hide(widget);
    }
  }
  return FALSE;
}

void GtkShellApp::say_whether_zones_show() {
  // Made on first use and kept, so its said-once flag holds across compositing changes.
  if (!compositing_notice_) compositing_notice_ = std::make_unique<CompositingNotice>();
  auto settings = window_by_label("settings");
  compositing_notice_->update(gdk_screen_is_composited(gdk_screen_get_default()),
                              settings ? settings->gtk_window() : nullptr);
}

void GtkShellApp::on_composited_changed(GdkScreen* screen, gpointer data) {
  auto* self = static_cast<GtkShellApp*>(data);
  // Guarded so that an exception from the notice cannot unwind into GTK and cannot stop the
  // windows being shown or hidden below.
  guarded_call("compositing notice", [self] { self->say_whether_zones_show(); });
  if (gdk_screen_is_composited(screen)) {
    // Moved out and explicitly cleared, since a moved-from vector's state is unspecified; the list
    // is then empty for any window hidden again later.
    auto hidden = std::move(self->hidden_for_compositing_);
    self->hidden_for_compositing_.clear();
    for (const auto& weak : hidden)
      if (auto window = weak.lock()) window->show_in_place();
    return;
  }
  for (const auto& weak : self->transparent_windows_) {
    auto window = weak.lock();
    // Windows that are gone, have no GTK window or are already hidden are skipped, so none is
    // listed twice for one loss.
    if (!window || !window->gtk_window() || !gtk_widget_get_visible(GTK_WIDGET(window->gtk_window()))) continue;
    self->hidden_for_compositing_.push_back(window);
    gtk_widget_hide(GTK_WIDGET(window->gtk_window()));
  }
}

void GtkShellApp::dispatch_window_event(WebWindow& window, const shell::WindowEvent& event) {
  for (const auto& listener : listeners_) {
    // A listener's failure must not stop the others or unwind into GTK.
    guarded_call("window-event listener", [&] { listener(window, event); });
  }
}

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
    // Assets are set up only after the windows were created without error.
    self->context_.assets.setup();
    if (self->setup_) {
      auto setup = std::move(self->setup_);
      // The hook is taken out and cleared before it runs, so it can run only once.
      self->setup_ = nullptr;
      if (auto result = setup(*self); !result) fatal("error encountered during setup hook: " + result.error());
    }
  } catch (const std::exception& e) {
    fatal(e.what());
  }
  // One-shot: the idle source runs once, at the first pass of the loop.
  return G_SOURCE_REMOVE;
}

int GtkShellApp::run(shell::SetupHook setup) {
  setup_ = std::move(setup);
  // Windows and the set-up hook wait for this idle callback, so they run inside the loop that
  // gtk_main() starts.
  g_idle_add_full(G_PRIORITY_DEFAULT, on_first_ready, this, nullptr);
  gtk_main();
  // Resources are released here, while GTK is still usable, before the exit code is returned.
  clean_up();
  return exit_code_;
}

void GtkShellApp::clean_up() {
  if (composited_handler_) {
    g_signal_handler_disconnect(gdk_screen_get_default(), composited_handler_);
    composited_handler_ = 0;
  }
  // Each icon is removed explicitly, because a caller may still hold a shared pointer to it.
  for (auto& tray : tray_icons_) tray->remove();
  tray_icons_.clear();
  hotkeys_.reset();
  storage_notices_.clear();
  compositing_notice_.reset();
  // Bridges are built on windows, so they go before the windows are destroyed.
  bridges_.clear();
  for (auto& window : windows_) window->destroy();
  windows_.clear();
  web_context_.reset();
  // After the engine's context: the copy it worked on goes with it.
  zone_storage_.reset();
  // The single-instance guard goes last, after everything else is released.
  instance_guard_.reset();
}

}  // namespace shell::gtk
