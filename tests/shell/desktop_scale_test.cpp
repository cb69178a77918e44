/*
 * Checks that an Xft DPI string becomes DPI / 96 held between 1 and 8, with blank, zero, negative,
 * non-finite or trailing-text input giving 1; and that DesktopScale turns logical lengths into GTK
 * units by its second value only, while factor() multiplies both.
 */
#include <gtest/gtest.h>

#include "desktop_scale.h"

namespace {

TEST(DesktopScale, XftDpiBecomesAScaleAndNonsenseMeansNone) {
  struct Case {
    const char* dpi;
    double scale;
  };
  const Case cases[] = {
      {"96", 1.0},    {"144", 1.5},  {" 120\t", 1.25}, {"192.0", 2.0}, {"72", 1.0},  // never below logical
      {"100000", 8.0},                                                                // nor beyond any screen
      {"", 1.0},      {"0", 1.0},    {"-144", 1.0},    {"144dpi", 1.0}, {"abc", 1.0}, {"nan", 1.0}, {"inf", 1.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(shell::gtk::scale_from_xft_dpi(c.dpi), c.scale) << '"' << c.dpi << '"';
}

TEST(DesktopScale, LogicalLengthsBecomeGtkUnitsThroughTheZoomOnly) {
  // GDK multiplies by its window scale itself.
  EXPECT_EQ((shell::gtk::DesktopScale{1, 1.5}.to_gtk_units(420)), 630);
  EXPECT_EQ((shell::gtk::DesktopScale{2, 1.0}.to_gtk_units(420)), 420);
  // 641 * 1.25 = 801.25 comes out as 801; the window scale of 2 plays no part.
  EXPECT_EQ((shell::gtk::DesktopScale{2, 1.25}.to_gtk_units(641)), 801);
  EXPECT_DOUBLE_EQ((shell::gtk::DesktopScale{2, 1.25}.factor()), 2.5);
}

}  // namespace
