/*
 * Turns an RGBA icon into the a(iiay) array tray hosts read, reordering each pixel's bytes to
 * ARGB; a missing or inconsistent icon gives an empty array.
 */
#include "sni_pixmap.h"

#include <cstdint>
#include <vector>

namespace shell::gtk {

namespace {

bool usable(const shell::Icon& icon) {
  // The buffer must hold exactly four bytes per pixel: a 16×16 icon needs 1024 bytes.
  return icon.width > 0 && icon.height > 0 && icon.width <= G_MAXINT32 && icon.height <= G_MAXINT32 &&
         icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4;
}

}  // namespace

GVariant* sni_pixmap_variant(const std::optional<shell::Icon>& icon) {
  GVariantBuilder images;
  g_variant_builder_init(&images, G_VARIANT_TYPE("a(iiay)"));
  if (icon && usable(*icon)) {
    std::vector<std::uint8_t> argb(icon->rgba.size());
    // Moves alpha to the front of each pixel: RGBA bytes (10, 20, 30, 255) become (255, 10, 20,
    // 30).
    for (std::size_t i = 0; i < argb.size(); i += 4) {
      argb[i] = icon->rgba[i + 3];
      argb[i + 1] = icon->rgba[i];
      argb[i + 2] = icon->rgba[i + 1];
      argb[i + 3] = icon->rgba[i + 2];
    }
    // GLib copies the bytes, so argb may go out of scope afterwards.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&images, "(ii@ay)", static_cast<gint32>(icon->width), static_cast<gint32>(icon->height), bytes);
  }
  return g_variant_builder_end(&images);
}

}  // namespace shell::gtk
