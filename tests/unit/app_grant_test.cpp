// The program's own grant, resolved against this shell's catalogue: what
// each window's pages may send, and what they may not.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "page_command_grant.h"
#include "page_commands.h"
#include "shell/grant.h"
#include "gate_verdict_print.h"

namespace {

using namespace std::string_view_literals;
using shell::GateVerdict;
using shell::PageOrigin;

const PageOrigin kLocal{.local = true, .url = "quillfern://localhost/index.html"};
constexpr std::string_view kWindows[] = {"overlay", "settings"};

shell::ResolvedGrant program_grant() {
  auto resolved = shell::gtk::resolve_grant(quillfern::page_command_grant());
  EXPECT_TRUE(resolved) << resolved.error();
  return resolved.value_or(shell::ResolvedGrant{});
}

// The commands the program's grant admits, in catalogue order.
std::vector<std::string_view> admitted_commands(const shell::ResolvedGrant& grant) {
  std::vector<std::string_view> admitted;
  for (const auto& command : shell::gtk::page_commands())
    if (grant.allowed.contains(command.name)) admitted.push_back(command.name);
  return admitted;
}

class ApplicationGrant : public ::testing::Test {
 protected:
  // In this shell every web view bears its window's label.
  GateVerdict check(std::string_view command, std::string_view window, const PageOrigin& origin = kLocal) const {
    return shell::check_page_command(grant_, command, window, window, origin);
  }

  const shell::ResolvedGrant grant_ = program_grant();
  const std::vector<std::string_view> admitted_ = admitted_commands(grant_);
};

TEST_F(ApplicationGrant, IsOneLocalEntryNamingBothWindowsPerCommand) {
  EXPECT_EQ(grant_.allowed.size(), admitted_.size()) << "every admitted command is one of the catalogue";
  EXPECT_TRUE(grant_.denied.empty());
  EXPECT_FALSE(grant_.app_command_check);
  for (const auto& [command, entries] : grant_.allowed) {
    ASSERT_EQ(entries.size(), 1u) << command;
    const shell::ResolvedEntry& entry = entries.front();
    EXPECT_TRUE(entry.local) << command;
    ASSERT_EQ(entry.windows.size(), 2u) << command;
    EXPECT_EQ(entry.windows[0].text(), "overlay") << command;
    EXPECT_EQ(entry.windows[1].text(), "settings") << command;
    EXPECT_TRUE(entry.webviews.empty()) << command;
  }
}

// Every command of a default set is admitted from both windows; outside the
// default sets, only the window operations the grant names.
TEST_F(ApplicationGrant, AdmitsEveryDefaultCommandAndTheNamedWindowOperationsFromBothWindows) {
  constexpr std::string_view named[] = {"window.show",           "window.hide",           "window.set_topmost",
                                        "window.focus",          "window.set_fullscreen", "window.set_click_through",
                                        "window.set_position",   "window.set_size"};
  for (const auto& command : shell::gtk::page_commands()) {
    const bool global_shortcut = command.name.starts_with("global_shortcut.");
    const bool expected = (command.in_default_set && !global_shortcut) || std::ranges::find(named, command.name) != std::end(named);
    for (std::string_view window : kWindows)
      EXPECT_EQ(check(command.name, window), expected ? GateVerdict::Allowed : GateVerdict::Refused)
          << command.name << " from " << window;
  }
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
    for (std::string_view command : admitted_)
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
      for (std::string_view command : admitted_)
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

}  // namespace
