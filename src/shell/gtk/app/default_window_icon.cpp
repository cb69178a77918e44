#include "default_window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "raii.h"

namespace embedded {
extern const std::span<const std::uint8_t> icon_group;
}

namespace shell::gtk {
namespace {

constexpr int kClassicLargeIcon = 32;

std::string size_text(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

struct GroupImage {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> bytes;
};

std::uint16_t read_u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t read_u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(read_u16(b, at)) | static_cast<std::uint32_t>(read_u16(b, at + 2)) << 16;
}

// The .ico layout: a 6-byte header, then one 16-byte entry per image naming
// its size and where its bytes lie in the file.
Result<std::vector<GroupImage>> read_group(std::span<const std::uint8_t> group) {
  constexpr std::size_t kHeader = 6, kEntry = 16;
  if (group.size() < kHeader) return fail("the icon group is empty or truncated");
  if (read_u16(group, 0) != 0 || read_u16(group, 2) != 1) return fail("the data is not an icon group");
  const std::size_t count = read_u16(group, 4);
  if (count == 0) return fail("the icon group has no images");
  if (group.size() < kHeader + count * kEntry) return fail("the icon group's directory is truncated");

  std::vector<GroupImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kHeader + i * kEntry;
    const std::uint64_t length = read_u32(group, entry + 8);
    const std::uint64_t offset = read_u32(group, entry + 12);
    if (length == 0 || offset + length > group.size())
      return fail("image " + std::to_string(i + 1) + " of the icon group lies outside it");
    // One byte per dimension: 256 does not fit and is written as 0.
    images.push_back({group[entry] ? group[entry] : 256, group[entry + 1] ? group[entry + 1] : 256,
                      group.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length))});
  }
  return images;
}

// The smallest image at least as large in both dimensions is the exact one
// when the group has it; failing any, the largest loses the least detail.
const GroupImage& best_fit(const std::vector<GroupImage>& images, int width, int height) {
  const auto area = [](const GroupImage& image) { return std::int64_t{image.width} * image.height; };
  const GroupImage* smallest_larger = nullptr;
  const GroupImage* largest = &images.front();
  for (const auto& image : images) {
    if (image.width >= width && image.height >= height && (!smallest_larger || area(image) < area(*smallest_larger)))
      smallest_larger = &image;
    if (area(image) > area(*largest)) largest = &image;
  }
  return smallest_larger ? *smallest_larger : *largest;
}

Result<GObjectPtr<GdkPixbuf>> decode_png(std::span<const std::uint8_t> png) {
  GError* raw_error = nullptr;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", &raw_error));
  GErrorPtr error(raw_error);
  if (!loader) return fail(std::string("no PNG decoder: ") + (error ? error->message : "unknown"));

  raw_error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &raw_error);
  error.reset(raw_error);
  // A loader must be closed even after a failed write, or it complains when freed.
  raw_error = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw_error : nullptr);
  if (written) error.reset(raw_error);
  if (!written || !closed)
    return fail(std::string("the image cannot be decoded: ") + (error ? error->message : "unknown"));

  auto pixbuf = ref_object(gdk_pixbuf_loader_get_pixbuf(loader.get()));
  if (!pixbuf) return fail("the image decoded to nothing");
  if (!gdk_pixbuf_get_has_alpha(pixbuf.get()))
    pixbuf.reset(gdk_pixbuf_add_alpha(pixbuf.get(), FALSE, 0, 0, 0));
  if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf.get()) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8 || gdk_pixbuf_get_n_channels(pixbuf.get()) != 4)
    return fail("the image is not 8-bit RGBA");
  return pixbuf;
}

Icon to_icon(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const std::size_t row = static_cast<std::size_t>(width) * 4;

  Icon icon{.rgba = {}, .width = static_cast<std::uint32_t>(width), .height = static_cast<std::uint32_t>(height)};
  icon.rgba.reserve(row * height);
  // gdk-pixbuf may pad its rows; the icon's rows are packed.
  for (int y = 0; y < height; ++y) {
    const guint8* start = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    icon.rgba.insert(icon.rgba.end(), start, start + row);
  }
  return icon;
}

}  // namespace

std::pair<int, int> large_icon_size(int reported_width, int reported_height) {
  return {reported_width > 0 ? reported_width : kClassicLargeIcon,
          reported_height > 0 ? reported_height : kClassicLargeIcon};
}

Result<Icon> load_icon_from_group(std::span<const std::uint8_t> group, int width, int height) {
  if (width <= 0 || height <= 0) return fail("no icon can be " + size_text(width, height));
  auto images = read_group(group);
  if (!images) return fail(images.error());

  const GroupImage& chosen = best_fit(*images, width, height);
  auto pixbuf = decode_png(chosen.bytes);
  if (!pixbuf) return fail(pixbuf.error());

  if (gdk_pixbuf_get_width(pixbuf->get()) != width || gdk_pixbuf_get_height(pixbuf->get()) != height) {
    GObjectPtr<GdkPixbuf> scaled(gdk_pixbuf_scale_simple(pixbuf->get(), width, height, GDK_INTERP_HYPER));
    if (!scaled) return fail("the image cannot be scaled to " + size_text(width, height));
    *pixbuf = std::move(scaled);
  }
  return to_icon(pixbuf->get());
}

std::optional<Icon> load_default_window_icon() {
  // X11 has no large-icon metric to ask; an unreported size takes the
  // fallback, so the icon keeps its unscaled size on every display scale.
  const auto [width, height] = large_icon_size(0, 0);
  auto icon = load_icon_from_group(embedded::icon_group, width, height);
  if (!icon) {
    // The diagnostic log has no output set up, so this stays quiet unless
    // G_MESSAGES_DEBUG asks for it; the program starts without an icon.
    g_debug("failed to load the default window icon from the application icon resource: %s",
            icon.error().c_str());
    return std::nullopt;
  }
  return std::move(*icon);
}

}  // namespace shell::gtk
