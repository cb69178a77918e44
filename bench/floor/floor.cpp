// The bare-engine floor: two GTK windows, each with one web view showing a
// trivial page, and nothing else. Prints "ready" on stdout once both pages
// have finished loading, so a driver can time the engine's own start-up cost.
// Flags switch the engine settings under study one at a time.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "raii.h"

namespace {

using shell::gtk::GObjectPtr;

struct Options {
  bool shared_process = false;  // second view related to the first
  std::optional<WebKitCacheModel> cache_model;
  std::optional<WebKitHardwareAccelerationPolicy> acceleration;
  guint memory_limit_mb = 0;
  double pressure_poll_s = 0;
  bool lean = false;         // switch off engine features the pages never use
  bool transparent = false;  // first window like the overlay: RGBA, view background clear
  bool private_data = false; // own data folder, as the program has
  bool tint_on_key = false;  // "t" on the first window toggles a tint over its page, as drawing does
  bool key_places = false;   // ...after placing and showing the window again, as the shortcut does
  bool key_shapes = false;   // ...and after switching the window's input shape, as the page does
};

constexpr char kOpaquePage[] =
    "<!doctype html><html><body style=\"margin:0;background:#facc15\">floor</body></html>";
// Transparent, with one opaque bar so a pixel probe still sees it paint.
constexpr char kClearPage[] =
    "<!doctype html><html><style>html,body{margin:0;height:100%;background:transparent}"
    "body.tint{background:rgba(15,23,42,.15)}</style><body>"
    "<div style=\"position:fixed;left:0;top:0;width:100%;height:100%;background:linear-gradient(#facc15,#facc15) "
    "center/8px 100% no-repeat\"></div></body></html>";

int pending_loads = 2;

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (--pending_loads == 0) {
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
  }
}

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--shared") {
      o.shared_process = true;
    } else if (a == "--lean") {
      o.lean = true;
    } else if (a == "--transparent") {
      o.transparent = true;
    } else if (a == "--private-data") {
      o.private_data = true;
    } else if (a == "--tint-on-key") {
      o.tint_on_key = true;
    } else if (a == "--key-places") {
      o.key_places = true;
    } else if (a == "--key-shapes") {
      o.key_shapes = true;
    } else if (a == "--cache-model" && value) {
      const std::string v = value;
      ++i;
      if (v == "viewer") o.cache_model = WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER;
      else if (v == "browser") o.cache_model = WEBKIT_CACHE_MODEL_WEB_BROWSER;
      else if (v == "local") o.cache_model = WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER;
      else return std::nullopt;
    } else if (a == "--acceleration" && value) {
      const std::string v = value;
      ++i;
      if (v == "always") o.acceleration = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
      else if (v == "never") o.acceleration = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
      else if (v == "on-demand") o.acceleration = WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
      else return std::nullopt;
    } else if (a == "--memory-limit-mb" && value) {
      o.memory_limit_mb = static_cast<guint>(std::atoi(value));
      ++i;
    } else if (a == "--pressure-poll-s" && value) {
      o.pressure_poll_s = std::atof(value);
      ++i;
    } else {
      return std::nullopt;
    }
  }
  return o;
}

using PressureSettingsPtr = std::unique_ptr<WebKitMemoryPressureSettings, decltype(&webkit_memory_pressure_settings_free)>;

PressureSettingsPtr pressure_settings(const Options& o) {
  if (o.memory_limit_mb == 0 && o.pressure_poll_s <= 0) return {nullptr, webkit_memory_pressure_settings_free};
  PressureSettingsPtr s(webkit_memory_pressure_settings_new(), webkit_memory_pressure_settings_free);
  if (o.memory_limit_mb > 0) webkit_memory_pressure_settings_set_memory_limit(s.get(), o.memory_limit_mb);
  if (o.pressure_poll_s > 0) webkit_memory_pressure_settings_set_poll_interval(s.get(), o.pressure_poll_s);
  return s;
}

GObjectPtr<WebKitWebContext> make_context(const Options& o) {
  auto pressure = pressure_settings(o);
  // The network process reads its settings when it starts, so they go in first.
  if (pressure) webkit_website_data_manager_set_memory_pressure_settings(pressure.get());
  GObjectPtr<WebKitWebsiteDataManager> manager;
  if (o.private_data) {
    const std::string data = std::string(g_get_user_data_dir()) + "/bench-floor";
    const std::string cache = std::string(g_get_user_cache_dir()) + "/bench-floor";
    manager.reset(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                           data.c_str(), "base-cache-directory", cache.c_str(),
                                                           nullptr)));
  }
  std::vector<const char*> names;
  std::vector<GValue> values;
  values.reserve(2);
  if (manager) {
    names.push_back("website-data-manager");
    values.push_back(G_VALUE_INIT);
    g_value_init(&values.back(), WEBKIT_TYPE_WEBSITE_DATA_MANAGER);
    g_value_set_object(&values.back(), manager.get());
  }
  if (pressure) {
    names.push_back("memory-pressure-settings");
    values.push_back(G_VALUE_INIT);
    g_value_init(&values.back(), WEBKIT_TYPE_MEMORY_PRESSURE_SETTINGS);
    g_value_set_boxed(&values.back(), pressure.get());
  }
  GObjectPtr<WebKitWebContext> context(WEBKIT_WEB_CONTEXT(
      g_object_new_with_properties(WEBKIT_TYPE_WEB_CONTEXT, static_cast<guint>(names.size()), names.data(), values.data())));
  for (auto& v : values) g_value_unset(&v);
  if (o.cache_model) webkit_web_context_set_cache_model(context.get(), *o.cache_model);
  return context;
}

// One settings object for both views, given at construction, so a view never
// changes policy after its web process has started.
GObjectPtr<WebKitSettings> make_settings(const Options& o) {
  GObjectPtr<WebKitSettings> owned(webkit_settings_new());
  WebKitSettings* s = owned.get();
  if (o.acceleration) webkit_settings_set_hardware_acceleration_policy(s, *o.acceleration);
  if (!o.lean) return owned;
  webkit_settings_set_enable_page_cache(s, FALSE);
  webkit_settings_set_enable_webgl(s, FALSE);
  webkit_settings_set_enable_webaudio(s, FALSE);
  webkit_settings_set_enable_media(s, FALSE);
  webkit_settings_set_enable_mediasource(s, FALSE);
  webkit_settings_set_enable_media_stream(s, FALSE);
  webkit_settings_set_enable_encrypted_media(s, FALSE);
  webkit_settings_set_enable_webrtc(s, FALSE);
  webkit_settings_set_enable_smooth_scrolling(s, FALSE);
  webkit_settings_set_enable_site_specific_quirks(s, FALSE);
  webkit_settings_set_enable_html5_database(s, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  return owned;
}

struct KeyTarget {
  WebKitWebView* view;
  GdkRectangle area;
  bool places;
  bool shapes;
  bool tinted = false;
};

// The shortest road from a native event to the page: one script call, with
// none of the program's own steps, to set the cost of painting the tint.
// The two options add the window work the program does on the same road.
gboolean on_key(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  if (event->keyval != GDK_KEY_t) return FALSE;
  auto* target = static_cast<KeyTarget*>(data);
  GtkWindow* window = GTK_WINDOW(widget);
  if (target->places) {
    gtk_window_unfullscreen(window);
    gtk_window_move(window, target->area.x, target->area.y);
    gtk_widget_set_size_request(GTK_WIDGET(target->view), target->area.width, target->area.height);
    gtk_window_resize(window, target->area.width, target->area.height);
    gtk_widget_show(widget);
  }
  target->tinted = !target->tinted;
  if (target->shapes) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(widget, target->tinted ? nullptr : empty);
    cairo_region_destroy(empty);
    gdk_display_flush(gtk_widget_get_display(widget));
  }
  webkit_web_view_evaluate_javascript(target->view, "document.body.classList.toggle('tint')", -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return TRUE;
}

// The first window stands where the overlay would: undecorated over the
// whole monitor. The second is an ordinary centred window.
GtkWidget* open_window(const char* title, const GdkRectangle& area, bool first, WebKitWebView* view,
                       bool transparent) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), area.width, area.height);
  if (first) {
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_move(GTK_WINDOW(window), area.x, area.y);
  } else {
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  }
  if (transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_widget_show_all(window);
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: %s [--shared] [--lean] [--transparent] [--private-data] [--tint-on-key [--key-places] [--key-shapes]]\n"
                 "          [--cache-model viewer|local|browser]\n"
                 "          [--acceleration always|never|on-demand] [--memory-limit-mb N] [--pressure-poll-s S]\n",
                 argv[0]);
    return 2;
  }
  g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);

  auto context = make_context(*options);
  auto settings = make_settings(*options);
  auto* first = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "settings", settings.get(), nullptr));
  auto* second = WEBKIT_WEB_VIEW(
      options->shared_process
          ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, "settings", settings.get(), nullptr)
          : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "settings", settings.get(), nullptr));

  GdkRectangle screen{0, 0, 1280, 800};
  if (GdkMonitor* m = gdk_display_get_primary_monitor(gdk_display_get_default())) gdk_monitor_get_geometry(m, &screen);
  GtkWidget* one = open_window("floor one", screen, true, first, options->transparent || options->tint_on_key);
  static KeyTarget target{first, screen, options->key_places, options->key_shapes};
  if (options->tint_on_key) g_signal_connect(one, "key-press-event", G_CALLBACK(on_key), &target);
  open_window("floor two", GdkRectangle{0, 0, 420, 640}, false, second, false);
  webkit_web_view_load_html(first, options->transparent || options->tint_on_key ? kClearPage : kOpaquePage,
                            "about:blank");
  webkit_web_view_load_html(second, kOpaquePage, "about:blank");
  gtk_main();
  return 0;
}
