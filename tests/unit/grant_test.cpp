#include "shell/grant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "page_command_grant.h"

namespace shell {
// Lets failures name the verdict instead of dumping its bytes.
void PrintTo(GateVerdict v, std::ostream* os) {
  *os << (v == GateVerdict::Allowed ? "Allowed" : v == GateVerdict::Refused ? "Refused" : "NotFound");
}
}  // namespace shell

namespace {

using namespace std::string_view_literals;
using shell::GateVerdict;
using shell::PageOrigin;

const PageOrigin kLocal{.local = true, .url = "quillfern://localhost/index.html"};
constexpr std::string_view kWindows[] = {"overlay", "settings"};

// ---- the grant's data -------------------------------------------------------

TEST(AdmittedPageCommands, HoldsTheFamilyCountsOfTheGrant) {
  const auto admitted = quillfern::admitted_page_commands();
  std::map<std::string, int> per_family;
  for (std::string_view command : admitted) {
    const auto dot = command.find('.');
    ASSERT_NE(dot, std::string_view::npos) << command;
    ++per_family[std::string(command.substr(0, dot))];
  }
  const std::map<std::string, int> expected{
      {"app", 8},  {"event", 4},     {"image", 5},   {"menu", 22},  {"path", 8},
      {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 36},
  };
  EXPECT_EQ(per_family, expected);
  EXPECT_EQ(admitted.size(), 100u);
}

TEST(ResolvedGrant, IsOneLocalEntryNamingBothWindowsPerCommand) {
  const shell::ResolvedGrant grant = quillfern::build_resolved_grant();
  EXPECT_EQ(grant.allowed.size(), quillfern::admitted_page_commands().size());
  EXPECT_TRUE(grant.denied.empty());
  EXPECT_TRUE(grant.command_scopes.empty());
  EXPECT_TRUE(grant.global_scopes.empty());
  EXPECT_FALSE(grant.app_command_check);
  for (const auto& [command, entries] : grant.allowed) {
    ASSERT_EQ(entries.size(), 1u) << command;
    const shell::ResolvedEntry& entry = entries.front();
    EXPECT_TRUE(entry.local) << command;
    ASSERT_EQ(entry.windows.size(), 2u) << command;
    EXPECT_EQ(entry.windows[0].text(), "overlay") << command;
    EXPECT_EQ(entry.windows[1].text(), "settings") << command;
    EXPECT_TRUE(entry.webviews.empty()) << command;
    EXPECT_FALSE(entry.scope.has_value()) << command;
  }
}

// ---- the gate with the application's grant ----------------------------------

class ApplicationGrant : public ::testing::Test {
 protected:
  // In this shell every web view bears its window's label.
  GateVerdict check(std::string_view command, std::string_view window, const PageOrigin& origin = kLocal) const {
    return shell::check_page_command(grant_, command, window, window, origin);
  }

  const shell::ResolvedGrant grant_ = quillfern::build_resolved_grant();
};

TEST_F(ApplicationGrant, AdmitsEveryListedCommandFromBothWindows) {
  for (std::string_view window : kWindows)
    for (std::string_view command : quillfern::admitted_page_commands())
      EXPECT_EQ(check(command, window), GateVerdict::Allowed) << command << " from " << window;
}

// The spellings the page bridge and the native side rely on. A command a page
// never sends is still admitted from it, whatever window it would aim at.
TEST_F(ApplicationGrant, AdmitsTheCommandsThePagesAndShellRelyOn) {
  const struct {
    std::string_view command;
    std::string_view sender;
  } cases[] = {
      {"window.list", "overlay"},           {"window.set_click_through", "overlay"},
      {"window.focus", "overlay"},          {"window.set_topmost", "overlay"},
      {"event.subscribe", "overlay"},       {"event.send_to", "settings"},
      {"window.set_click_through", "settings"}, {"event.unsubscribe", "overlay"},
      {"window.show", "settings"},          {"window.hide", "settings"},
      {"window.set_fullscreen", "overlay"}, {"window.set_position", "overlay"},
      {"window.set_size", "overlay"},       {"window.internal_toggle_maximize", "settings"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.command, c.sender), GateVerdict::Allowed) << c.command;
}

TEST_F(ApplicationGrant, RefusesShellCommandsOutsideTheGrantFromBothWindows) {
  constexpr std::string_view refused[] = {
      "window.close", "window.destroy", "window.create", "window.center", "window.minimize", "window.maximize",
      "window.unmaximize", "window.set_title", "window.set_icon", "window.set_decorations", "window.set_shadow",
      "window.set_min_size", "window.set_max_size", "window.set_resizable", "window.set_skip_taskbar",
      "window.set_always_on_bottom", "window.start_dragging",
      "app.exit", "app.hide", "app.show", "app.default_window_icon", "app.set_app_theme",
      "app.set_dock_visibility", "app.fetch_data_store_identifiers",
      "webview.create", "webview.close", "webview.show", "webview.hide", "webview.set_position",
      "webview.set_size", "webview.set_zoom", "webview.set_focus", "webview.print", "webview.reparent",
      "webview.clear_all_browsing_data", "webview.set_background_color", "webview.set_auto_resize",
      "global_shortcut.is_registered", "global_shortcut.register", "global_shortcut.register_all",
      "global_shortcut.unregister", "global_shortcut.unregister_all",
      // A known family with a command name that is empty or padded is no admitted identity.
      "window.", "window.list ", "window.list.extra",
  };
  for (std::string_view window : kWindows)
    for (std::string_view command : refused)
      EXPECT_EQ(check(command, window), GateVerdict::Refused) << command << " from " << window;
}

TEST_F(ApplicationGrant, RefusesEverythingToOtherLabels) {
  constexpr std::string_view labels[] = {"Overlay", "SETTINGS", "overlay ", " settings", "overlay2", "setting",
                                         "",        "main",     "*",        "overlay\0"sv};
  for (std::string_view label : labels)
    for (std::string_view command : quillfern::admitted_page_commands())
      EXPECT_EQ(check(command, label), GateVerdict::Refused) << command << " from \"" << label << "\"";
}

TEST_F(ApplicationGrant, RefusesEverythingToPagesOfAnotherOrigin) {
  const PageOrigin foreign[] = {
      {.local = false, .url = "https://example.com/index.html"},
      // A foreign page that borrows the application's address is still foreign.
      {.local = false, .url = "quillfern://localhost/index.html"},
      {.local = false, .url = ""},
  };
  for (const PageOrigin& origin : foreign)
    for (std::string_view window : kWindows)
      for (std::string_view command : quillfern::admitted_page_commands())
        EXPECT_EQ(check(command, window, origin), GateVerdict::Refused) << command << " at " << origin.url;
}

TEST_F(ApplicationGrant, AnswersNotFoundOutsideTheShellFamilies) {
  constexpr std::string_view commands[] = {
      "quillfern.toggle_draw", "list", "", "plugin:window|list", "Window.list", ".list", "windows.list",
  };
  for (std::string_view window : kWindows)
    for (std::string_view command : commands)
      EXPECT_EQ(check(command, window), GateVerdict::NotFound) << "\"" << command << "\"";
}

// ---- the gate's rules, on a grant built for them ------------------------------

shell::LabelPattern pattern(std::string_view text) {
  auto compiled = shell::build_page_command_grant(text);
  EXPECT_TRUE(compiled.has_value()) << text;
  return compiled.value_or(shell::LabelPattern{});
}

shell::ResolvedEntry local_entry(std::vector<std::string_view> windows, std::vector<std::string_view> webviews = {}) {
  shell::ResolvedEntry entry;
  for (auto w : windows) entry.windows.push_back(pattern(w));
  for (auto v : webviews) entry.webviews.push_back(pattern(v));
  return entry;
}

shell::ResolvedEntry remote_entry(std::string_view url, std::vector<std::string_view> windows) {
  shell::ResolvedEntry entry = local_entry(std::move(windows));
  entry.local = false;
  entry.remote_url_pattern = pattern(url);
  return entry;
}

TEST(PageCommandGate, AppliesDenialsOriginsAndLabelPatterns) {
  shell::ResolvedGrant grant;
  grant.allowed["window.show"] = {local_entry({"main"})};
  grant.allowed["window.hide"] = {local_entry({"main"})};
  grant.denied["window.hide"] = {local_entry({})};
  grant.allowed["window.set_size"] = {local_entry({"main"}), remote_entry("*", {"main"})};
  grant.denied["window.set_size"] = {remote_entry("*", {})};
  grant.allowed["window.focus"] = {remote_entry("https://trusted.example/*", {"main"})};
  grant.allowed["window.title"] = {local_entry({"main"}, {"panel-?"})};
  grant.allowed["window.theme"] = {local_entry({"tool-*"})};
  grant.allowed["window.list"] = {local_entry({"a"}), local_entry({"b"})};
  grant.allowed["window.close"] = {local_entry({})};
  grant.allowed["custom.run"] = {local_entry({"main"})};
  grant.app_command_check = true;

  const PageOrigin trusted{.local = false, .url = "https://trusted.example/page.html"};
  const PageOrigin lookalike{.local = false, .url = "https://trusted.example.evil/page.html"};
  const struct {
    std::string_view command, window, webview;
    PageOrigin origin;
    GateVerdict expected;
  } cases[] = {
      {"window.show", "main", "x", kLocal, GateVerdict::Allowed},
      {"window.show", "other", "main", kLocal, GateVerdict::Refused},  // a window pattern matches the window only
      {"window.hide", "main", "main", kLocal, GateVerdict::Refused},   // denial beats admission
      {"window.set_size", "main", "main", kLocal, GateVerdict::Allowed},  // a remote denial spares local pages
      {"window.set_size", "main", "main", trusted, GateVerdict::Refused},
      {"window.focus", "main", "main", trusted, GateVerdict::Allowed},
      {"window.focus", "main", "main", lookalike, GateVerdict::Refused},
      {"window.focus", "main", "main", kLocal, GateVerdict::Refused},  // a remote entry admits no local page
      {"window.title", "other", "panel-1", kLocal, GateVerdict::Allowed},  // the web view's label alone suffices
      {"window.title", "other", "panel-12", kLocal, GateVerdict::Refused},
      {"window.theme", "tool-7", "", kLocal, GateVerdict::Allowed},
      {"window.theme", "Tool-7", "", kLocal, GateVerdict::Refused},
      {"window.list", "b", "", kLocal, GateVerdict::Allowed},  // any entry may match, not only the first
      {"window.list", "c", "", kLocal, GateVerdict::Refused},
      {"window.close", "main", "main", kLocal, GateVerdict::Refused},  // an entry naming no label admits nobody
      {"window.center", "main", "main", kLocal, GateVerdict::Refused},
      // With the check on, an application command must pass the grant and
      // then still finds no handler.
      {"custom.run", "main", "main", kLocal, GateVerdict::NotFound},
      {"custom.run", "other", "other", kLocal, GateVerdict::Refused},
      {"custom.other", "main", "main", kLocal, GateVerdict::Refused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::check_page_command(grant, c.command, c.window, c.webview, c.origin), c.expected)
        << c.command << " window=" << c.window << " webview=" << c.webview << " url=" << c.origin.url;
  }
}

// ---- label patterns -----------------------------------------------------------

TEST(LabelPattern, MatchesWholeLabelsCaseSensitively) {
  const struct {
    std::string_view pattern, label;
    bool matches;
  } cases[] = {
      {"overlay", "overlay", true},    {"overlay", "Overlay", false},   {"overlay", "overlay2", false},
      {"overlay", "over", false},      {"overlay", "", false},          {"", "", true},
      {"", "x", false},                {"*", "", true},                 {"*", "any label", true},
      {"**", "x", true},               {"over*", "overlay", true},      {"*lay", "overlay", true},
      {"*lay", "overlays", false},     {"o*l*y", "overlay", true},      {"*ab", "aab", true},
      {"a*b", "aXbXc", false},         {"*a*a*b", "aaaa", false},       {"a*b*c", "abxbxc", true},
      {"?", "a", true},                {"?", "", false},                {"?", "ab", false},
      {"?", "\xC3\xA9", true},         {"??", "\xC3\xA9", false},       {"caf?", "caf\xC3\xA9", true},
      {"[abc]", "b", true},            {"[abc]", "d", false},           {"[abc]", "ab", false},
      {"[a-c]x", "bx", true},          {"[A-Z]", "a", false},           {"[!a-c]", "d", true},
      {"[!a-c]", "b", false},          {"[^a-c]", "b", false},          {"[^a-c]", "", false},
      {"[]]", "]", true},              {"[!]]", "]", false},            {"[!]]", "a", true},
      {"[a-]", "-", true},             {"[-a]", "-", true},             {"[-a]", "b", false},
      {"[*]", "*", true},              {"[*]", "x", false},             {"[?]", "?", true},
      {"[[]", "[", true},              {"]", "]", true},                {"\\*", "\\x", true},
      {"settings[0-9]", "settings7", true}, {"win-*-[0-9]", "win-a-b-3", true}, {"win-*-[0-9]", "win-a-b-x", false},
      // A stray byte matches only itself, never a character that contains it.
      {"?", "\xFF", true},             {"\xC3", "\xC3\xA9", false},     {"\xC3*", "\xC3\xA9", false},
      {"*\xA9", "\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    auto compiled = shell::LabelPattern::compile(c.pattern);
    ASSERT_TRUE(compiled.has_value()) << c.pattern << ": " << compiled.error();
    EXPECT_EQ(compiled->matches(c.label), c.matches) << "\"" << c.pattern << "\" vs \"" << c.label << "\"";
    EXPECT_EQ(compiled->text(), c.pattern);
  }
}

TEST(LabelPattern, RejectsMalformedPatterns) {
  constexpr std::string_view malformed[] = {"[", "over[lay", "[abc", "[!]", "[]", "[^", "[z-a]", "ok[b-a]*"};
  for (std::string_view text : malformed) {
    auto compiled = shell::build_page_command_grant(text);
    ASSERT_FALSE(compiled.has_value()) << text;
    EXPECT_NE(compiled.error().find(std::string(text)), std::string::npos) << compiled.error();
  }
}

}  // namespace
