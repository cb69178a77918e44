/*
 * Tests the application's configuration. It checks the version parser's accept and reject rules,
 * the identity and settings the app reports, both window definitions field by field, and the
 * context assembled from the embedded assets. Boolean window fields are compared through a table
 * of pointers-to-member, so one loop checks each flag on both windows.
 */
#include <gtest/gtest.h>

#include "app_config.h"
#include "app_context.h"
#include "app_version.h"
#include "embedded_asset_record.h"

namespace {

// Each case holds an input, whether it should parse, and the parts expected when it does: three
// numbers, then prerelease, then build metadata, as the cases show.
struct VersionCase {
  const char* text;
  bool valid;
  quillfern::SemVer expected;
};

TEST(AppVersion, ParsesSemanticVersionsAndRejectsTheRest) {
  // Numbers reach 18446744073709551615 (2^64 - 1), and one more is rejected. Leading zeros are
  // refused in numbers and numeric prerelease parts ("01") but allowed in build metadata ("001").
  // Empty parts after "-", "+" or between dots are refused, as is "_".
  const VersionCase cases[] = {
      {"0.2.2", true, {0, 2, 2, "", ""}},
      {"10.20.30", true, {10, 20, 30, "", ""}},
      {"1.0.0-alpha.1", true, {1, 0, 0, "alpha.1", ""}},
      {"1.0.0-0.3.7", true, {1, 0, 0, "0.3.7", ""}},
      {"1.0.0-x-y-z.--", true, {1, 0, 0, "x-y-z.--", ""}},
      {"1.0.0+20130313144700", true, {1, 0, 0, "", "20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", true, {1, 0, 0, "beta", "exp.sha.5114f85"}},
      {"1.0.0+001", true, {1, 0, 0, "", "001"}},  // build metadata may lead with zeros
      {"18446744073709551615.0.0", true, {18446744073709551615ull, 0, 0, "", ""}},
      {"", false, {}},
      {"0.2", false, {}},
      {"0.2.2.0", false, {}},
      {"v0.2.2", false, {}},
      {"01.2.2", false, {}},
      {"0.2.2-", false, {}},
      {"0.2.2+", false, {}},
      {"0.2.2-01", false, {}},
      {"0.2.2-a..b", false, {}},
      {"0.2.2-a_b", false, {}},
      {"0.2.-2", false, {}},
      {" 0.2.2", false, {}},
      {"18446744073709551616.0.0", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = quillfern::parse_app_version(c.text);
    // The parser's error is printed only when parsing failed; parsed is never dereferenced on
    // failure.
    ASSERT_EQ(parsed.has_value(), c.valid) << (parsed ? "" : parsed.error());
    if (c.valid) {
      EXPECT_EQ(*parsed, c.expected);
    } else {
      // The error must quote the input. For "" any message passes, since find("") returns 0.
      EXPECT_NE(parsed.error().find(c.text), std::string::npos) << "the error names the text";
    }
  }
}

TEST(AppConfig, IdentityAndSections) {
  const shell::AppConfig config = quillfern::app_config();
  EXPECT_EQ(config.product_name, "Quillfern");
  EXPECT_EQ(config.version, "0.2.2");
  EXPECT_EQ(config.identifier, "org.quillfern.desktop");
  // No content security policy is configured for the app.
  EXPECT_FALSE(config.app.security.csp);
  EXPECT_TRUE(config.app.with_global_api);
}

TEST(AppConfig, TheTwoWindowsInOrder) {
  const auto windows = quillfern::window_definitions();
  ASSERT_EQ(windows.size(), 2u);
  const auto& overlay = windows[0];
  const auto& settings = windows[1];

  // member points at one bool field of WindowDefinition, applied to both windows with .* below.
  struct Row {
    const char* field;
    bool overlay_value, settings_value;
    bool shell::WindowDefinition::*member;
  };
  const Row rows[] = {
      {"centred", false, true, &shell::WindowDefinition::centered},
      {"resizable", false, false, &shell::WindowDefinition::resizable},
      {"focused", false, true, &shell::WindowDefinition::focused},
      {"transparent", true, false, &shell::WindowDefinition::transparent},
      {"decorations", false, true, &shell::WindowDefinition::decorations},
      {"always on top", true, true, &shell::WindowDefinition::always_on_top},
      {"skip taskbar", true, false, &shell::WindowDefinition::skip_taskbar},
      {"shadow", false, true, &shell::WindowDefinition::shadow},
      {"visible", true, true, &shell::WindowDefinition::visible},
      {"created at start", true, true, &shell::WindowDefinition::create_at_start},
      {"full screen", false, false, &shell::WindowDefinition::fullscreen},
      {"maximised", false, false, &shell::WindowDefinition::maximized},
      {"focusable", true, true, &shell::WindowDefinition::focusable},
      {"closable", true, true, &shell::WindowDefinition::closable},
      {"page scripts disabled", false, false, &shell::WindowDefinition::page_scripts_disabled},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.field);
    EXPECT_EQ(overlay.*row.member, row.overlay_value);
    EXPECT_EQ(settings.*row.member, row.settings_value);
  }
  EXPECT_EQ(overlay.label, "overlay");
  EXPECT_EQ(overlay.page, "index.html");
  EXPECT_EQ(overlay.title, "Quillfern overlay");
  EXPECT_EQ(overlay.width, 800);
  EXPECT_EQ(overlay.height, 600);
  EXPECT_EQ(settings.label, "settings");
  EXPECT_EQ(settings.page, "settings.html");
  EXPECT_EQ(settings.title, "Quillfern");
  EXPECT_EQ(settings.width, 420);
  EXPECT_EQ(settings.height, 640);
  for (const auto& w : windows) {
    EXPECT_FALSE(w.position);
    // None of the optional size limits is set on either window.
    EXPECT_FALSE(w.min_width || w.min_height || w.max_width || w.max_height);
    EXPECT_FALSE(w.devtools || w.user_agent);
  }
}

// The context is the application's alone: it builds without the backend
// (this test does not link it), and the backend adds what is its own.
TEST(AppContext, HoldsConfigurationGrantAndPages) {
  // Built from the embedded record alone, with no backend linked.
  const shell::AppContext context = quillfern::build_app_context(quillfern::embedded_asset_record());
  EXPECT_EQ(context.config.identifier, quillfern::app_config().identifier);
  EXPECT_EQ(context.config.app.windows.size(), 2u);
  // The grant lists window labels in definition order: overlay first, then settings.
  EXPECT_EQ(context.grant.windows, (std::vector<std::string>{"overlay", "settings"}));
  EXPECT_TRUE(context.assets.get("/index.html"));
  EXPECT_TRUE(context.assets.get("/settings.html"));
}

}  // namespace
