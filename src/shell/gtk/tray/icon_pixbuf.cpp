/*
 * Turns an RGBA icon into a pixbuf and scales it so its longer side equals the requested size.
 */
#include "icon_pixbuf.h"

#include <algorithm>

namespace shell::gtk {

GObjectPtr<GdkPixbuf> icon_pixbuf_at_size(const shell::Icon& icon, int size) {
  // The G_MAXINT / 4 bounds keep width * 4, the row stride, within int, and the byte count must
  // equal width * height * 4 exactly.
  if (size < 1 || icon.width == 0 || icon.height == 0 || icon.width > G_MAXINT / 4 || icon.height > G_MAXINT / 4 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
    return nullptr;
  const int width = static_cast<int>(icon.width);
  const int height = static_cast<int>(icon.height);
  GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  GObjectPtr<GdkPixbuf> original(
      gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4));
  // An image whose longer side already equals size is returned unscaled.
  if (!original || (width == size && height <= size) || (height == size && width <= size)) return original;

  // For 64x32 at size 24: scale is 0.375, giving 24x12.
  const double scale = static_cast<double>(size) / std::max(width, height);
  const int scaled_width = std::max(1, static_cast<int>(width * scale + 0.5));
  const int scaled_height = std::max(1, static_cast<int>(height * scale + 0.5));
  return GObjectPtr<GdkPixbuf>(
      gdk_pixbuf_scale_simple(original.get(), scaled_width, scaled_height, GDK_INTERP_HYPER));
}

}  // namespace shell::gtk
