/*
 * Works out how much larger than logical pixels the X desktop draws, splitting it into GDK's
 * integer window scale and a fractional web zoom taken from the Xft.dpi resource. It also sets
 * GTK's font DPI back to logical and enlarges GTK's default font by the same ratio.
 */
#include "desktop_scale.h"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace shell::gtk {
namespace {

constexpr double kMaxScale = 8.0;

// The X resources as the server held them when the display was opened; the
// desktop sets them (xrdb) before programs start.
std::string xft_dpi_resource(Display* xdisplay) {
  const char* resources = XResourceManagerString(xdisplay);
  if (!resources) return {};
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resources);
  if (!database) return {};
  char* type = nullptr;
  XrmValue value{};
  std::string dpi;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
    dpi.assign(value.addr, value.size ? value.size - 1 : 0);
  XrmDestroyDatabase(database);
  return dpi;
}

}  // namespace

int DesktopScale::to_gtk_units(double logical) const {
  // Zoom 1.25 turns 101 logical into 126.25, rounded to 126.
  return static_cast<int>(std::lround(logical * zoom));
}

double scale_from_xft_dpi(std::string_view dpi) {
  while (!dpi.empty() && (dpi.front() == ' ' || dpi.front() == '\t')) dpi.remove_prefix(1);
  while (!dpi.empty() && (dpi.back() == ' ' || dpi.back() == '\t')) dpi.remove_suffix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(dpi.data(), dpi.data() + dpi.size(), value);
  // The whole trimmed text must parse: '144x' or '0' give 1, and '1000' clamps to 8.
  if (error != std::errc{} || end != dpi.data() + dpi.size() || !std::isfinite(value) || value <= 0) return 1.0;
  return std::clamp(value / kLogicalDpi, 1.0, kMaxScale);
}

void keep_font_dpi_logical(GtkSettings* settings) {
  constexpr int kLogicalXftDpi = kLogicalDpi * 1024;  // GTK counts 1/1024 dots
  if (!settings) return;
  int xft_dpi = -1;
  g_object_get(settings, "gtk-xft-dpi", &xft_dpi, nullptr);
  // When the DPI is already logical there is nothing left to do, so a second call leaves the font
  // alone.
  if (xft_dpi <= 0 || xft_dpi == kLogicalXftDpi) return;
  const double text_scale = static_cast<double>(xft_dpi) / kLogicalXftDpi;
  g_object_set(settings, "gtk-xft-dpi", kLogicalXftDpi, nullptr);

  gchar* font_name = nullptr;
  g_object_get(settings, "gtk-font-name", &font_name, nullptr);
  PangoFontDescription* font = pango_font_description_from_string(font_name ? font_name : "");
  g_free(font_name);
  if (const int size = pango_font_description_get_size(font); size > 0) {
    // At 144 DPI, text_scale is 1.5 and an 11pt font (11264 Pango units) becomes 16896.
    const int scaled = static_cast<int>(std::lround(size * text_scale));
    if (pango_font_description_get_size_is_absolute(font))
      pango_font_description_set_absolute_size(font, scaled);
    else
      pango_font_description_set_size(font, scaled);
    gchar* scaled_name = pango_font_description_to_string(font);
    g_object_set(settings, "gtk-font-name", scaled_name, nullptr);
    g_free(scaled_name);
  }
  pango_font_description_free(font);
}

DesktopScale desktop_scale(GdkDisplay* display) {
  DesktopScale scale;
  if (!display || !GDK_IS_X11_DISPLAY(display)) return scale;
  if (GdkMonitor* monitor = gdk_display_get_primary_monitor(display))
    scale.window_scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  const double text_scale = scale_from_xft_dpi(xft_dpi_resource(GDK_DISPLAY_XDISPLAY(display)));
  // Xft.dpi already includes the window scale: 192 DPI at window scale 2 gives zoom 1, and 144 DPI
  // at scale 1 gives 1.5.
  scale.zoom = std::max(1.0, text_scale / scale.window_scale);
  return scale;
}

}  // namespace shell::gtk
