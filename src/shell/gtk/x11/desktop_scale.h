#pragma once

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <string_view>

namespace shell::gtk {

// The DPI of logical pixels: a font DPI of 96 means text at its CSS size.
inline constexpr int kLogicalDpi = 96;

// How much larger than logical pixels the desktop draws. GDK carries the
// integer part of it (its window scale: GTK units are that many X pixels);
// what it cannot carry is left to the web views' zoom.
struct DesktopScale {
  int window_scale = 1;
  double zoom = 1.0;

  double factor() const { return window_scale * zoom; }
  // A logical length in GTK units of this desktop.
  int to_gtk_units(double logical) const;
};

// The desktop's scale: GDK's window scale (GDK_SCALE, or the settings
// daemon's), or the text scale of the X resources (Xft.dpi, as desktops
// write it, already includes the window scale), whichever is larger.
DesktopScale desktop_scale(GdkDisplay* display);

// WebKit enlarges a page's text, and only its text, by the font DPI; the
// desktop's text scale already reaches the pages through their zoom, which
// enlarges everything alike. So the font DPI goes back to logical, and GTK's
// own text (a page's drop-down lists) keeps its size through a font that is
// that much larger instead.
void keep_font_dpi_logical(GtkSettings* settings);

// Xft.dpi as a scale: 96 is 1, 144 is 1.5. Text that is no positive number
// gives 1, and the scale stays within what a screen can show.
double scale_from_xft_dpi(std::string_view dpi);

}  // namespace shell::gtk
