#include "web_window.h"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <tuple>
#include <cmath>
#include <vector>

#include "full_opacity.h"
#include "keyboard_grab_focus.h"
#include "launch_time.h"
#include "navigation_policy.h"
#include "x11_server_time.h"

namespace shell::gtk {
namespace {

// The largest size X11 knows; a definition with only one maximum leaves the
// other side free.
constexpr int kNoLimit = 32767;

GdkPixbuf* pixbuf_from_icon(const shell::Icon& icon) {
  auto* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width) * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

void make_transparent(GtkWindow* window, WebKitWebView* view) {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window), rgba);
  gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
}

// Asks the window manager to put the window at the top of its layer, as a
// pager would; managers honour that for windows that are not focused, where a
// plain XRaiseWindow may be refused.
void restack_above(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = GDK_WINDOW_XID(gdk_window);
  event.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_RESTACK_WINDOW");
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // source: pager
  event.xclient.data.l[1] = 0;  // no sibling
  event.xclient.data.l[2] = Above;
  const ::Window root = GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(gdk_window)));
  XSendEvent(xdisplay, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XRaiseWindow(xdisplay, GDK_WINDOW_XID(gdk_window));
  XFlush(xdisplay);
}

// The running window manager's own name, as it gives it on its check window;
// empty without one.
std::string window_manager_name() {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen || !GDK_IS_X11_SCREEN(screen)) return {};
  const char* name = gdk_x11_screen_get_window_manager_name(screen);
  return name ? name : "";
}

// Marks a window that set_topmost made transient for another only to stack
// it above that one; the value is the other window.
constexpr const char* kKeptAboveKey = "quillfern-kept-above";

// The local paths among a drop's addresses.
std::vector<std::string> local_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  std::unique_ptr<gchar*, decltype(&g_strfreev)> uris(gtk_selection_data_get_uris(data), &g_strfreev);
  if (!uris) return paths;
  for (gchar** uri = uris.get(); *uri; ++uri) {
    gchar* host = nullptr;
    GCharPtr path(g_filename_from_uri(*uri, &host, nullptr));
    const GCharPtr host_text(host);
    if (path && (!host || std::string_view(host) == "localhost")) paths.emplace_back(path.get());
  }
  return paths;
}

}  // namespace

WebWindow::WebWindow(std::string label, bool focus_on_map) : label_(std::move(label)), focus_on_map_(focus_on_map) {}

std::shared_ptr<WebWindow> WebWindow::create(const shell::WindowDefinition& d, WebKitWebContext* context,
                                             const std::optional<shell::Icon>& icon, const DesktopScale& scale,
                                             EventSink sink) {
  std::shared_ptr<WebWindow> self(new WebWindow(d.label, d.focused));
  self->sink_ = std::move(sink);
  self->scale_ = scale;
  self->window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  self->content_manager_.reset(webkit_user_content_manager_new());
  self->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                             self->content_manager_.get(), nullptr));

  WebKitSettings* settings = webkit_web_view_get_settings(self->view_);
  // An opaque page gains nothing from GPU compositing, and without a GPU the
  // software GL path costs start-up time and idle wake-ups. A transparent
  // window keeps it: without compositing, its unpainted area goes stale.
  if (!d.transparent)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_javascript(settings, !d.page_scripts_disabled);
  webkit_settings_set_enable_developer_extras(settings, d.devtools.value_or(false));
  if (d.user_agent) webkit_settings_set_user_agent(settings, d.user_agent->c_str());
  // GDK's window scale reaches the page as its device pixel ratio; the rest
  // of the desktop's scale has to come from zooming the page, so that a page
  // laid out in logical pixels fills the larger window the same way.
  if (scale.zoom != 1.0) webkit_web_view_set_zoom_level(self->view_, scale.zoom);

  GtkWindow* w = self->window_;
  gtk_window_set_title(w, d.title.c_str());
  gtk_window_set_decorated(w, d.decorations);
  gtk_window_set_keep_above(w, d.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, d.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, d.skip_taskbar);
  gtk_window_set_focus_on_map(w, d.focused);
  gtk_window_set_accept_focus(w, d.focusable);
  gtk_window_set_deletable(w, d.closable);
  if (d.centered) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  if (d.position) gtk_window_move(w, scale.to_gtk_units(d.position->first), scale.to_gtk_units(d.position->second));
  const int width = scale.to_gtk_units(d.width), height = scale.to_gtk_units(d.height);
  gtk_window_set_default_size(w, width, height);
  if (!d.resizable) self->fixed_size_ = {width, height};
  if (d.min_width || d.min_height)
    self->min_size_ = {scale.to_gtk_units(d.min_width.value_or(0)), scale.to_gtk_units(d.min_height.value_or(0))};
  if (d.max_width || d.max_height)
    self->max_size_ = {d.max_width ? scale.to_gtk_units(*d.max_width) : kNoLimit,
                       d.max_height ? scale.to_gtk_units(*d.max_height) : kNoLimit};
  self->fullscreen_ = d.fullscreen;
  self->apply_size_limits();
  self->transparent_ = d.transparent;
  self->focusable_ = d.focusable;
  // metacity keeps its own windows below any window it does not manage, so
  // no window of the program could rise above an unmanaged overlay there;
  // it frames, places and dims nothing, and manages the overlay as before.
  self->unmanaged_ = d.transparent && !d.decorations && window_manager_name() != "Metacity";
  if (d.transparent) make_transparent(w, self->view_);
  keep_on_app_origin(self->view_);
  // Left to the web view, a dropped file would be opened in place of the
  // page. The window takes drops of addresses instead and reports them.
  gtk_drag_dest_unset(GTK_WIDGET(self->view_));
  GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_dest_set(GTK_WIDGET(w), GTK_DEST_DEFAULT_ALL, &uri_list, 1, GDK_ACTION_COPY);
  if (icon && icon->width && icon->height) {
    GObjectPtr<GdkPixbuf> pixbuf(pixbuf_from_icon(*icon));
    gtk_window_set_icon(w, pixbuf.get());
  }
  gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(self->view_));

  g_signal_connect(w, "realize", G_CALLBACK(on_realize), self.get());
  g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), self.get());
  g_signal_connect(w, "map-event", G_CALLBACK(on_map), self.get());
  g_signal_connect(w, "unmap-event", G_CALLBACK(on_unmap), self.get());
  g_signal_connect(w, "configure-event", G_CALLBACK(on_configure), self.get());
  g_signal_connect(w, "focus-in-event", G_CALLBACK(on_focus_in), self.get());
  g_signal_connect(w, "focus-out-event", G_CALLBACK(on_focus_out), self.get());
  g_signal_connect(w, "window-state-event", G_CALLBACK(on_window_state), self.get());
  g_signal_connect(w, "drag-data-received", G_CALLBACK(on_drop_received), self.get());
  g_signal_connect(self->view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), self.get());
  g_signal_connect(self->view_, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness), self.get());
  if (d.transparent) {
    WebWindow* raw = self.get();
    self->answer_watch_ = std::make_unique<AnswerWatch>(self->view_, [raw](bool) { raw->refresh_answering(); });
  }
  self->update_page_control();

  gtk_widget_show(GTK_WIDGET(self->view_));
  if (d.fullscreen) gtk_window_fullscreen(w);
  if (d.maximized) gtk_window_maximize(w);
  return self;
}

WebWindow::~WebWindow() { destroy(); }

void WebWindow::destroy() {
  if (!window_) return;
  answer_watch_.reset();
  keep_on_top_.reset();
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
  window_ = nullptr;
  view_ = nullptr;
}

void WebWindow::load_page(const std::string& url) {
  page_url_ = url;
  webkit_web_view_load_uri(view_, url.c_str());
}

void WebWindow::show_at_start(const char* startup_id) {
  if (!window_) return;
  if (visibility_gate_ && !visibility_gate_(true)) return;
  if (!focus_on_map_) {
    gtk_widget_show(GTK_WIDGET(window_));
    return;
  }
  gtk_widget_realize(GTK_WIDGET(window_));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) {
    gtk_window_present(window_);
    return;
  }
  if (startup_id && *startup_id) gdk_window_set_startup_id(gdk_window, startup_id);
  // The keys belong where the user typed since the launch: the window is
  // shown without taking them. Later showings are asked for by the user.
  if (user_input_since_launch(gdk_window_get_display(gdk_window))) {
    stop_watching_input_since_launch();
    gtk_window_set_focus_on_map(window_, FALSE);
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_set_focus_on_map(window_, TRUE);
    return;
  }
  // Set before the map: managers compare it with the focused window's time
  // when they decide whether the new window may take the focus. A time taken
  // now, or at the map, would be later than keys the user typed elsewhere
  // after launching, and take the focus from under them.
  const guint32 launched = launch_time(gdk_window_get_display(gdk_window));
  gdk_x11_window_set_user_time(gdk_window, launched);
  // metacity still maps a new window without the focus when an always-on-top
  // window (the overlay) overlaps it; asking again once it is mapped works.
  activate_on_map_at_ = launched;
  gtk_window_present_with_time(window_, launched);
}

shell::Result<> WebWindow::set_fullscreen(bool fullscreen) {
  if (!window_) return shell::fail("window destroyed");
  if (unmanaged_) return set_unmanaged_fullscreen(fullscreen);
  if (fullscreen == fullscreen_ && fullscreen == is_fullscreen_now()) return {};
  fullscreen_ = fullscreen;
  // Managers refuse full screen to a window pinned to one size; the pin
  // comes back when the window leaves full screen.
  if (fullscreen) apply_size_limits();
  fullscreen ? gtk_window_fullscreen(window_) : gtk_window_unfullscreen(window_);
  if (!fullscreen) apply_size_limits();
  return {};
}

shell::Result<> WebWindow::set_unmanaged_fullscreen(bool fullscreen) {
  // No manager makes it full screen: it covers its monitor itself, and
  // goes back to where it was asked to stand.
  if (fullscreen == fullscreen_) return {};
  fullscreen_ = fullscreen;
  apply_size_limits();
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkRectangle place{};
  if (fullscreen) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                     : gdk_display_get_primary_monitor(display);
    if (!monitor) return shell::fail("no monitor to fill");
    gdk_monitor_get_geometry(monitor, &place);
  } else {
    gtk_window_get_position(window_, &place.x, &place.y);
    gtk_window_get_size(window_, &place.width, &place.height);
    if (asked_position_) std::tie(place.x, place.y) = *asked_position_;
    if (asked_size_) std::tie(place.width, place.height) = *asked_size_;
    if (fixed_size_) std::tie(place.width, place.height) = *fixed_size_;
  }
  gtk_window_move(window_, place.x, place.y);
  gtk_window_resize(window_, place.width, place.height);
  if (gdk_window && gtk_widget_get_mapped(GTK_WIDGET(window_)))
    gdk_window_move_resize(gdk_window, place.x, place.y, place.width, place.height);
  return {};
}

void WebWindow::apply_size_limits() {
  // GTK would derive a fixed-size window's size from its content, and a web
  // view's content is the page it already shows, so such a window could
  // never shrink. The size hints hold it instead, and the user still cannot
  // resize it.
  GdkGeometry limits{};
  int hints = 0;
  if (fixed_size_ && !fullscreen_) {
    limits.min_width = limits.max_width = fixed_size_->first;
    limits.min_height = limits.max_height = fixed_size_->second;
    hints = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
  } else if (!fullscreen_) {
    if (min_size_) {
      limits.min_width = min_size_->first;
      limits.min_height = min_size_->second;
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (max_size_) {
      limits.max_width = max_size_->first;
      limits.max_height = max_size_->second;
      hints |= GDK_HINT_MAX_SIZE;
    }
  }
  gtk_window_set_geometry_hints(window_, nullptr, &limits, static_cast<GdkWindowHints>(hints));
  // GTK sends its hints with the next layout; a full-screen request sent
  // before that would still meet the old ones.
  if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_)))
    gdk_window_set_geometry_hints(gdk_window, &limits, static_cast<GdkWindowHints>(hints));
}

shell::Result<std::optional<shell::Monitor>> WebWindow::primary_monitor() {
  if (!window_) return shell::fail("window destroyed");
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) return std::optional<shell::Monitor>{};
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  // GDK measures in its units; X pixels are that many times as many.
  const int units = std::max(1, gdk_monitor_get_scale_factor(monitor));
  shell::Monitor m;
  m.position = {geometry.x * units, geometry.y * units};
  m.size = {static_cast<std::uint32_t>(geometry.width * units), static_cast<std::uint32_t>(geometry.height * units)};
  m.work_area_position = {work.x * units, work.y * units};
  m.work_area_size = {static_cast<std::uint32_t>(work.width * units), static_cast<std::uint32_t>(work.height * units)};
  m.scale_factor = units * scale_.zoom;
  return std::optional<shell::Monitor>{m};
}

int WebWindow::gtk_units_per_window() const { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_))); }

shell::Result<> WebWindow::set_position(shell::PhysicalPosition position) {
  if (!window_) return shell::fail("window destroyed");
  const double units = gtk_units_per_window();
  const std::pair<int, int> asked{static_cast<int>(std::floor(position.x / units)),
                                  static_cast<int>(std::floor(position.y / units))};
  // Only an undecorated window's own origin is where a move puts it; a frame
  // would stand between them.
  std::pair<int, int> now{};
  if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_)))
    gdk_window_get_position(gdk_window, &now.first, &now.second);
  if (!gtk_window_get_decorated(window_) && already_at(asked_position_, asked, now)) return {};
  asked_position_ = asked;
  gtk_window_move(window_, asked.first, asked.second);
  return {};
}

shell::Result<> WebWindow::set_size(shell::PhysicalSize size) {
  if (!window_) return shell::fail("window destroyed");
  if (size.width == 0 || size.height == 0) return shell::fail("window size must be positive");
  // Rounded up: a window sized to a monitor must cover all of it.
  const std::uint32_t units = static_cast<std::uint32_t>(gtk_units_per_window());
  const int width = static_cast<int>((size.width + units - 1) / units);
  const int height = static_cast<int>((size.height + units - 1) / units);
  if (width <= 0 || height <= 0) return shell::fail("window size is too large");
  std::pair<int, int> now{};
  if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_)))
    now = {gdk_window_get_width(gdk_window), gdk_window_get_height(gdk_window)};
  if (already_at(asked_size_, {width, height}, now) && (!fixed_size_ || *fixed_size_ == now)) return {};
  asked_size_ = {width, height};
  if (fixed_size_) {
    fixed_size_ = {width, height};
    apply_size_limits();
  }
  gtk_window_resize(window_, width, height);
  // GTK leaves the size of a mapped window to the window manager's answer,
  // and an unmanaged window gets none: the program sizes it itself.
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (unmanaged_ && gdk_window && gtk_widget_get_mapped(GTK_WIDGET(window_))) gdk_window_resize(gdk_window, width, height);
  return {};
}

bool WebWindow::is_fullscreen_now() const {
  if (unmanaged_) return fullscreen_;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  return gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN);
}

bool WebWindow::already_at(const std::optional<std::pair<int, int>>& last, std::pair<int, int> asked,
                           std::pair<int, int> now) const {
  // A request still on its way would move the window after this one.
  if (last && *last != asked) return false;
  return placed_by_manager_ && gtk_widget_get_mapped(GTK_WIDGET(window_)) && !fullscreen_ && !is_fullscreen_now() &&
         now == asked;
}

shell::Result<> WebWindow::show() {
  if (!window_) return shell::fail("window destroyed");
  if (visibility_gate_ && !visibility_gate_(true)) return shell::fail("the window cannot be shown now");
  gtk_widget_show(GTK_WIDGET(window_));
  // A minimised window is not shown to the user; nothing else would ever
  // bring back a window without a taskbar entry.
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED)) {
    unminimise_asked_ = true;
    gtk_window_deiconify(window_);
  }
  return {};
}

void WebWindow::show_in_place() {
  if (!window_) return;
  if (asked_position_) gtk_window_move(window_, asked_position_->first, asked_position_->second);
  gtk_widget_show(GTK_WIDGET(window_));
}

shell::Result<> WebWindow::hide() {
  if (!window_) return shell::fail("window destroyed");
  if (visibility_gate_) visibility_gate_(false);
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

shell::Result<> WebWindow::focus() {
  if (!window_) return shell::fail("window destroyed");
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) return {};
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window) return {};
  if ((gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) && !unminimise_asked_) return {};
  // A fresh server timestamp makes focus-stealing prevention treat the
  // request as a direct user action, also when another program is active.
  // No manager judges an unmanaged window's request.
  present_and_focus(unmanaged_ ? GDK_CURRENT_TIME : server_time(gdk_window));
  return {};
}

void WebWindow::present_and_focus(guint32 time) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window) return;
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  const XWindowId focused = focused_window(display);
  GdkWindow* ours = focused ? gdk_x11_window_lookup_for_display(display, focused) : nullptr;
  // Asked again while it holds the keys, the window keeps the one it took
  // them from. The keys never go back to a window of ours, which may be
  // hidden by then, nor to one from an earlier draw mode.
  if (!ours)
    focus_before_ = focused;
  else if (gdk_window_get_toplevel(ours) != gdk_window)
    focus_before_ = 0;
  if (unmanaged_) {
    gtk_widget_show(GTK_WIDGET(window_));
    take_keys();
    return;
  }
  gtk_window_present_with_time(window_, time);
  gdk_window_focus(gdk_window, time);
}

void WebWindow::take_keys() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
  if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    take_keys_on_map_ = true;
    return;
  }
  take_keys_on_map_ = false;
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  // The map may still be on its way to the server, which refuses the focus
  // to a window not yet viewable: trapped, and asked again at the map.
  // Dated now: it answers the user's own step (a shortcut, a button), and a
  // time worked out from earlier events may fall before the focus change
  // the user made last, which the server would then ignore in silence.
  gdk_x11_display_error_trap_push(display);
  XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk_window), RevertToParent, CurrentTime);
  if (gdk_x11_display_error_trap_pop(display) != 0) take_keys_on_map_ = true;
}

void WebWindow::hand_back_focus() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  if (give_focus_back(display, focus_before_)) return;
  if (keys_given_to_front_window_) return;
  keys_given_to_front_window_ = true;
  if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_))) give_focus_to_front_window(gdk_window);
}

void WebWindow::release_windows_kept_above() {
  if (keep_on_top_) keep_on_top_->let_above(0);
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    GtkWindow* other = GTK_WINDOW(item->data);
    if (g_object_get_data(G_OBJECT(other), kKeptAboveKey) != window_) continue;
    g_object_set_data(G_OBJECT(other), kKeptAboveKey, nullptr);
    // Left in place, the hint makes window managers treat the other window
    // as this one's dialog: minimised, stacked and listed with it.
    if (gtk_window_get_transient_for(other) == window_) gtk_window_set_transient_for(other, nullptr);
  }
  g_list_free(toplevels);
}

shell::Result<> WebWindow::set_click_through(bool on, const WebWindow* sender) {
  if (!window_) return shell::fail("window destroyed");
  click_through_requested_ = on;
  if (sender == this) page_has_asked_ = true;
  update_page_control();
  gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window_)));
  return {};
}

void WebWindow::update_page_control() {
  // Only a transparent window can hide from the user that it takes their
  // clicks; an opaque one shows its (unanswering) page and can be moved away.
  const bool in_control = !transparent_ || page_in_control();
  const bool click_through = click_through_requested_ || !in_control;
  if (click_through != click_through_) {
    click_through_ = click_through;
    apply_input_shape();
    if (!click_through_) keys_given_to_front_window_ = false;
    if (click_through_) take_keys_on_map_ = false;
    if (transparent_ && click_through_) release_windows_kept_above();
  }
  if (transparent_ && focusable_) gtk_window_set_accept_focus(window_, in_control);
  // Keys typed into a window nobody can see or click would be lost.
  if (transparent_ && click_through_ && gtk_window_is_active(window_)) hand_back_focus();
}

void WebWindow::apply_input_shape() {
  if (click_through_) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), nullptr);
  }
}

shell::Result<> WebWindow::set_topmost(bool on, const WebWindow* sender) {
  if (!window_) return shell::fail("window destroyed");
  gtk_window_set_keep_above(window_, on);
  // A window manager lifts a focused window that covers its monitor (the
  // overlay while drawing) into its full-screen layer, above every
  // always-on-top window, and no restack crosses layers. A transient window
  // stays above its parent in whatever layer the parent is.
  // A sender that lets clicks through is in no such layer, and lets go of
  // the windows it holds above it (see update_page_control).
  const bool keep_above_sender = on && sender && sender != this && !sender->click_through_;
  // An unmanaged sender is in no layer of the manager's: it lets this
  // window above it itself, for as long as the window is on top. (Kept
  // through an off-and-on, metacity and the overlay took turns below each
  // other.)
  if (sender && sender->keep_on_top_) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (keep_above_sender && gdk_window) sender->keep_on_top_->let_above(GDK_WINDOW_XID(gdk_window));
    if (!keep_above_sender) sender->keep_on_top_->let_above(0);
  } else {
    GtkWindow* parent = keep_above_sender ? sender->gtk_window() : nullptr;
    gtk_window_set_transient_for(window_, parent);
    g_object_set_data(G_OBJECT(window_), kKeptAboveKey, parent);
  }
  if (on) restack_above(window_);
  gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window_)));
  return {};
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  shell::CloseRequestApi request;
  shell::WindowEvent event{shell::WindowEvent::Kind::CloseRequested, &request};
  if (self->sink_) self->sink_(*self, event);
  return request.prevented() ? TRUE : FALSE;
}

gboolean WebWindow::on_map(GtkWidget*, GdkEvent*, gpointer data) {
  // Some window managers drop the input shape when a window is mapped again.
  auto* self = static_cast<WebWindow*>(data);
  if (self->click_through_) self->apply_input_shape();
  if (self->take_keys_on_map_ && !self->click_through_) self->take_keys();
  if (self->activate_on_map_at_) {
    const guint32 launched = *self->activate_on_map_at_;
    self->activate_on_map_at_.reset();
    // Some managers grant any application's activation request, whatever its
    // time: the check the map itself got is made here again.
    const bool user_busy = user_input_since_launch(gtk_widget_get_display(GTK_WIDGET(self->window_)));
    stop_watching_input_since_launch();
    if (!user_busy) self->present_and_focus(launched);
  }
  return FALSE;
}

gboolean WebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) static_cast<WebWindow*>(data)->unminimise_asked_ = false;
  return FALSE;
}

gboolean WebWindow::on_unmap(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WebWindow*>(data)->placed_by_manager_ = false;
  return FALSE;
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WebWindow*>(data)->placed_by_manager_ = true;
  return FALSE;
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // The focus can arrive after the window let clicks through: a request for
  // it still on its way, or a window manager's own choice.
  if (self->transparent_ && self->click_through_) self->hand_back_focus();
  if (self->sink_) self->sink_(*self, shell::WindowEvent{shell::WindowEvent::Kind::Focused});
  return FALSE;
}

gboolean WebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (self->sink_) self->sink_(*self, shell::WindowEvent{shell::WindowEvent::Kind::Unfocused});
  return FALSE;
}

void WebWindow::on_realize(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  follow_focus_through_keyboard_grabs(gdk_window);
  if (gtk_window_get_decorated(GTK_WINDOW(widget)) || !gdk_window) return;
  if (self->transparent_ && GDK_IS_X11_WINDOW(gdk_window)) keep_fully_opaque(gdk_window);
  if (self->unmanaged_ && GDK_IS_X11_WINDOW(gdk_window)) {
    gdk_window_set_override_redirect(gdk_window, TRUE);
    self->keep_on_top_ = std::make_unique<KeepOnTop>(gdk_window);
    return;
  }
  // metacity and mutter take an undecorated window that asks for exactly its
  // monitor's rectangle for a legacy full-screen program and make it full
  // screen, which puts it above the always-on-top windows whenever it has the
  // focus. Declaring frame extents (empty ones) marks the window as drawing
  // its own frame, which those managers exempt.
  gdk_window_set_shadow_width(gdk_window, 0, 0, 0, 0);
}

void WebWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  // The page that comes back starts over: it is in control once it asks.
  auto* self = static_cast<WebWindow*>(data);
  self->page_has_asked_ = false;
  self->page_answers_ = true;
  self->update_page_control();
  if (!self->page_url_.empty()) webkit_web_view_load_uri(view, self->page_url_.c_str());
}

void WebWindow::on_responsiveness(GObject*, GParamSpec*, gpointer data) {
  static_cast<WebWindow*>(data)->refresh_answering();
}

void WebWindow::refresh_answering() {
  page_answers_ =
      webkit_web_view_get_is_web_process_responsive(view_) && (!answer_watch_ || answer_watch_->answers());
  update_page_control();
  gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window_)));
}

void WebWindow::on_drop_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                                 gpointer self_data) {
  auto* self = static_cast<WebWindow*>(self_data);
  shell::WindowEvent event{shell::WindowEvent::Kind::FileDrop, nullptr, local_paths(data)};
  if (!event.paths.empty() && self->sink_) self->sink_(*self, event);
}

}  // namespace shell::gtk
