// The default window icon, cut from the compiled-in icon group by the real
// gdk-pixbuf decoder and scaler.

#include "default_window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "raii.h"

namespace embedded {
// Bytes of the compiled-in .ico group; the tests find its images by reading its directory
// directly, not through the loader.
extern const std::span<const std::uint8_t> icon_group;
}

namespace {

using shell::Icon;
using shell::gtk::GObjectPtr;
using shell::gtk::large_icon_size;
using shell::gtk::load_icon_from_group;
using Bytes = std::vector<std::uint8_t>;

// Reads a little-endian 32-bit value at `at`, which needs at + 3 inside `b`; the top byte is
// widened to uint32 before the 24-bit shift so a byte of 0x80 or more cannot overflow the promoted
// int.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Image n (1-based) of an .ico file, read straight from its directory.
std::span<const std::uint8_t> ico_image(std::span<const std::uint8_t> ico, int n) {
  // A 6-byte header, then 16 bytes per directory entry, so image 3's entry starts at 6 + 32 = 38;
  // within an entry, bytes 8..11 hold the image length and bytes 12..15 its offset, as make_ico
  // writes them.
  const std::size_t entry = 6 + 16 * (n - 1);
  return ico.subspan(le32(ico, entry + 12), le32(ico, entry + 8));
}

// An independent decode: gdk_pixbuf_new_from_stream rather than the loader.
Icon decode(std::span<const std::uint8_t> png) {
  // No destroy function is given, so the stream never frees the bytes, and `png` has to outlive
  // it.
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(png.data(), png.size(), nullptr));
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr));
  // A PNG that fails to decode gives an Icon of 0 x 0 with no pixels.
  if (!pixbuf) return {};
  Icon icon{{}, static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf.get())),
            static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf.get()))};
  // Rows are copied one at a time because the rowstride may carry padding past width * 4 bytes;
  // the 4 bytes per pixel assume the decoded pixbuf has an alpha channel.
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  for (std::uint32_t y = 0; y < icon.height; ++y) {
    const guint8* row = pixels + y * gdk_pixbuf_get_rowstride(pixbuf.get());
    icon.rgba.insert(icon.rgba.end(), row, row + icon.width * 4);
  }
  return icon;
}

TEST(DefaultWindowIcon, IsImageThreeOfTheGroupUnscaledAt32) {
  const std::optional<Icon> icon = shell::gtk::load_default_window_icon();
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  // 32 * 32 pixels * 4 bytes = 4096.
  ASSERT_EQ(icon->rgba.size(), 4096u);

  const Icon image3 = decode(ico_image(embedded::icon_group, 3));
  ASSERT_EQ(image3.width, 32u) << "image 3 is the 32 px one";
  // Comparing bytes with an independent decode shows the loader took image 3 as it stands and did
  // not scale it.
  EXPECT_TRUE(icon->rgba == image3.rgba) << "the pixels are image 3's, not a rescale of another image";
}

TEST(DefaultWindowIcon, EveryImageOfTheGroupDecodesAtItsOwnSize) {
  // The group's images in directory order, so sizes[i] belongs to image i + 1.
  const int sizes[] = {16, 24, 32, 48, 64, 256};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(sizes[i]);
    const auto icon = load_icon_from_group(embedded::icon_group, sizes[i], sizes[i]);
    ASSERT_TRUE(icon.has_value()) << icon.error();
    EXPECT_TRUE(icon->rgba == decode(ico_image(embedded::icon_group, i + 1)).rgba);
  }
}

TEST(DefaultWindowIcon, ASizeNoImageHasIsScaledToExactlyThatSize) {
  const std::pair<int, int> sizes[] = {{40, 20}, {20, 40}, {17, 17}, {300, 300}, {1, 1}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const auto icon = load_icon_from_group(embedded::icon_group, w, h);
    ASSERT_TRUE(icon.has_value()) << icon.error();
    EXPECT_EQ(icon->width, static_cast<std::uint32_t>(w));
    EXPECT_EQ(icon->height, static_cast<std::uint32_t>(h));
    // For example 40 x 20 gives 3200 bytes: rows packed with nothing between them.
    EXPECT_EQ(icon->rgba.size(), static_cast<std::size_t>(w) * h * 4) << "packed rows, no padding";
  }
}

TEST(DefaultWindowIcon, UnreportedDimensionsBecome32) {
  struct Case {
    int w, h;
    std::pair<int, int> expected;
  };
  const Case cases[] = {
      {0, 0, {32, 32}}, {-1, -48, {32, 32}}, {0, 48, {32, 48}}, {24, -5, {24, 32}}, {48, 48, {48, 48}}, {1, 1, {1, 1}},
  };
  // Each dimension is checked on its own: a zero or negative one becomes 32 and a positive one is
  // kept, so 24 x -5 gives 24 x 32.
  for (const auto& c : cases) EXPECT_EQ(large_icon_size(c.w, c.h), c.expected) << c.w << " x " << c.h;
}

// A tiny group of solid-colour images, so which one was used shows in the
// pixels even after scaling.
Bytes solid_png(int size, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size));
  // gdk_pixbuf_fill takes 0xRRGGBBAA; r is widened before the 24-bit shift, and 0xFF makes every
  // pixel opaque.
  gdk_pixbuf_fill(pixbuf.get(), static_cast<guint32>(r) << 24 | g << 16 | b << 8 | 0xFF);
  gchar* buffer = nullptr;
  gsize length = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &length, "png", nullptr, nullptr));
  // The PNG is copied out of the GLib buffer so the buffer can be freed here.
  Bytes png(buffer, buffer + length);
  g_free(buffer);
  return png;
}

void put16(Bytes& b, std::uint16_t v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
// Low half first, then high half, giving a little-endian 32-bit value.
void put32(Bytes& b, std::uint32_t v) { put16(b, std::uint16_t(v)), put16(b, std::uint16_t(v >> 16)); }

// Writes the header (reserved 0, type 1 for an icon, image count), then one 16-byte entry per
// image, then the PNGs in the same order; the first PNG's offset is 6 + 16 * count, which is 70
// for four images.
Bytes make_ico(const std::vector<std::pair<int, Bytes>>& images) {
  Bytes ico;
  put16(ico, 0), put16(ico, 1), put16(ico, static_cast<std::uint16_t>(images.size()));
  std::uint32_t offset = 6 + 16 * images.size();
  for (const auto& [size, png] : images) {
    // A directory byte cannot hold 256, so 256 is written as 0; colour count and reserved are 0.
    ico.push_back(size == 256 ? 0 : size), ico.push_back(size == 256 ? 0 : size), ico.push_back(0), ico.push_back(0);
    put16(ico, 1), put16(ico, 32), put32(ico, png.size()), put32(ico, offset);
    offset += png.size();
  }
  for (const auto& [size, png] : images) ico.insert(ico.end(), png.begin(), png.end());
  return ico;
}

TEST(DefaultWindowIcon, PicksTheExactImageElseTheSmallestLargerElseTheLargest) {
  // Listed out of order, so "first" or "last" is no accidental right answer.
  const Bytes ico = make_ico({{48, solid_png(48, 0, 200, 0)},
                              {16, solid_png(16, 200, 0, 0)},
                              {256, solid_png(256, 0, 0, 200)},
                              {24, solid_png(24, 200, 200, 0)}});
  struct Case {
    int w, h;
    std::uint8_t r, g, b;
  };
  const Case cases[] = {
      {16, 16, 200, 0, 0},    // exact
      {24, 24, 200, 200, 0},  // exact
      {20, 20, 200, 200, 0},  // smallest at least as large: 24
      {32, 32, 0, 200, 0},    // 48
      {40, 20, 0, 200, 0},    // both dimensions must fit: 48
      {8, 8, 200, 0, 0},      // 16, scaled down
      {256, 256, 0, 0, 200},  // exact, written as 0 in the directory
      {300, 300, 0, 0, 200},  // none large enough: the largest
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const auto icon = load_icon_from_group(ico, c.w, c.h);
    ASSERT_TRUE(icon.has_value()) << icon.error();
    ASSERT_EQ(icon->rgba.size(), static_cast<std::size_t>(c.w) * c.h * 4);
    // Byte index of the centre pixel, e.g. 40 x 20: (10 * 40 + 20) * 4 = 1680; a single solid
    // colour there shows which image was used.
    const std::size_t centre = ((c.h / 2) * c.w + c.w / 2) * 4;
    EXPECT_THAT(std::vector<int>(icon->rgba.begin() + centre, icon->rgba.begin() + centre + 4),
                ::testing::ElementsAre(c.r, c.g, c.b, 255));
  }
}

TEST(DefaultWindowIcon, ABrokenGroupGivesNoIcon) {
  const Bytes png = solid_png(16, 1, 2, 3);
  const Bytes good = make_ico({{16, png}});
  // Returns a copy of the good group with a little-endian 32-bit value written at byte `at`.
  auto with32 = [&](std::size_t at, std::uint32_t value) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return b;
  };
  // The one entry starts at 6, so its length field sits at 14 and its offset field at 18.
  constexpr std::size_t kLength = 6 + 8, kOffset = 6 + 12;

  const std::pair<const char*, Bytes> cases[] = {
      {"empty", {}},
      {"header cut short", Bytes(good.begin(), good.begin() + 4)},
      {"cursor file, not icon", [&] { Bytes b = good; b[2] = 2; return b; }()},
      {"no images", [&] { Bytes b = good; b[4] = 0; return b; }()},
      {"directory cut short", Bytes(good.begin(), good.begin() + 12)},
      {"image offset past the end", with32(kOffset, 0x7F000000)},
      {"image length past the end", with32(kLength, png.size() + 1)},
      {"zero-length image", with32(kLength, 0)},
      {"image is not a PNG", make_ico({{16, Bytes(png.size(), 0x5A)}})},
      {"PNG cut short", make_ico({{16, Bytes(png.begin(), png.begin() + png.size() / 2)}})},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    // Every broken form must fail, whatever is asked for.
    EXPECT_FALSE(load_icon_from_group(bytes, 32, 32).has_value());
  }
  // The unbroken group loads, so each failure above comes from its own breakage.
  EXPECT_TRUE(load_icon_from_group(good, 32, 32).has_value()) << "the unbroken fixture loads";
  // A zero dimension here is refused, unlike large_icon_size, which turns 0 into 32.
  EXPECT_FALSE(load_icon_from_group(good, 0, 16).has_value()) << "a zero-size request";
}

}  // namespace
