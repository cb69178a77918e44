// The program's own grant, resolved against this shell's catalogue: what
// each window's pages may send, and what they may not.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>

#include "page_command_grant.h"
#include "page_commands.h"
#include "shell/grant.h"
#include "gate_verdict_print.h"

namespace {

using namespace std::string_view_literals;
using shell::GateVerdict;
using shell::PageOrigin;

// Default origin for check: a local page at the application's own address.
const PageOrigin kLocal{.local = true, .url = "quillfern://localhost/index.html"};
// The two window labels the grant names, in the order the resolved entries list them.
constexpr std::string_view kWindows[] = {"overlay", "settings"};

shell::ResolvedGrant program_grant() {
  // Resolving can fail. EXPECT_TRUE then records a failure with the resolver's message, and the
  // fixture falls back to an empty grant, so the later checks run against nothing allowed.
  auto resolved = shell::gtk::resolve_grant(quillfern::page_command_grant());
  EXPECT_TRUE(resolved) << resolved.error();
  return resolved.value_or(shell::ResolvedGrant{});
}

// The 100 commands the program's pages may send, written out so that a
// command dropped from or added to the grant or the shell's catalogue fails.
constexpr std::string_view kAdmitted[] = {
    "app.bundle_type", "app.identifier", "app.name", "app.register_listener", "app.remove_listener",
    "app.shell_version", "app.supports_multiple_windows", "app.version",
    "event.emit", "event.send_to", "event.subscribe", "event.unsubscribe",
    "image.from_bytes", "image.from_path", "image.new", "image.rgba", "image.size",
    "menu.append", "menu.create_default", "menu.get", "menu.insert", "menu.is_checked", "menu.is_enabled",
    "menu.items", "menu.new", "menu.popup", "menu.prepend", "menu.remove", "menu.remove_at", "menu.set_accelerator",
    "menu.set_as_app_help_menu", "menu.set_as_app_menu", "menu.set_as_app_windows_menu", "menu.set_as_window_menu",
    "menu.set_checked", "menu.set_enabled", "menu.set_icon", "menu.set_text", "menu.text",
    "path.basename", "path.dirname", "path.extname", "path.is_absolute", "path.join", "path.normalize",
    "path.resolve", "path.resolve_directory",
    "resources.close",
    "tray.get_by_id", "tray.new", "tray.remove_by_id", "tray.set_icon", "tray.set_icon_as_template",
    "tray.set_icon_with_template_flag", "tray.set_menu", "tray.set_show_menu_on_left_click",
    "tray.set_temp_dir_path", "tray.set_title", "tray.set_tooltip", "tray.set_visible",
    "webview.list", "webview.position", "webview.size", "webview.toggle_devtools",
    "window.activity_name", "window.available_monitors", "window.current_monitor", "window.cursor_position",
    "window.focus", "window.hide", "window.inner_position", "window.inner_size", "window.internal_toggle_maximize",
    "window.is_always_on_top", "window.is_closable", "window.is_decorated", "window.is_enabled", "window.is_focused",
    "window.is_fullscreen", "window.is_maximizable", "window.is_maximized", "window.is_minimizable",
    "window.is_minimized", "window.is_resizable", "window.is_visible", "window.list", "window.monitor_from_point",
    "window.outer_position", "window.outer_size", "window.primary_monitor", "window.scale_factor",
    "window.scene_identifier", "window.set_click_through", "window.set_fullscreen", "window.set_position",
    "window.set_size", "window.set_topmost", "window.show", "window.theme", "window.title",
};
// Ties the list to the count in the comment above; adding or dropping a name without updating the
// count fails at compile time.
static_assert(std::size(kAdmitted) == 100);

class ApplicationGrant : public ::testing::Test {
 protected:
  // In this shell every web view bears its window's label.
  GateVerdict check(std::string_view command, std::string_view window, const PageOrigin& origin = kLocal) const {
    return shell::check_page_command(grant_, command, window, window, origin);
  }

  // gtest builds a fresh fixture for each TEST_F, so the grant is resolved once per test.
  const shell::ResolvedGrant grant_ = program_grant();
};

TEST_F(ApplicationGrant, IsOneLocalEntryNamingBothWindowsPerCommand) {
  // The resolved grant must hold exactly as many allowed commands as kAdmitted, no denied ones,
  // and app_command_check unset.
  EXPECT_EQ(grant_.allowed.size(), std::size(kAdmitted));
  EXPECT_TRUE(grant_.denied.empty());
  EXPECT_FALSE(grant_.app_command_check);
  for (const auto& [command, entries] : grant_.allowed) {
    // Together with the size check above, finding every allowed command in kAdmitted means a
    // command added to the grant but missing here fails.
    EXPECT_NE(std::ranges::find(kAdmitted, command), std::end(kAdmitted)) << command << " is admitted, but not listed";
    // ASSERT ends the test at the first command with a different number of entries, so front()
    // below is never called on an empty list.
    ASSERT_EQ(entries.size(), 1u) << command;
    const shell::ResolvedEntry& entry = entries.front();
    EXPECT_TRUE(entry.local) << command;
    // Order matters: overlay first, then settings, matching kWindows.
    ASSERT_EQ(entry.windows.size(), 2u) << command;
    EXPECT_EQ(entry.windows[0].text(), "overlay") << command;
    EXPECT_EQ(entry.windows[1].text(), "settings") << command;
    // Every entry is scoped by window labels alone, with no web-view labels listed.
    EXPECT_TRUE(entry.webviews.empty()) << command;
  }
}

// Exactly the listed commands are admitted, from both windows alike; every
// other command the shell knows, the global shortcuts among them, is refused.
TEST_F(ApplicationGrant, AdmitsExactlyTheListedCommandsFromBothWindows) {
  // 100 commands from 2 windows each gives 200 checks, all expected Allowed.
  for (std::string_view command : kAdmitted)
    for (std::string_view window : kWindows)
      EXPECT_EQ(check(command, window), GateVerdict::Allowed) << command << " from " << window;
  // This half is driven by the shell's own catalogue rather than a hand-written list, so a newly
  // added shell command that is not listed must come back Refused.
  for (const auto& command : shell::gtk::page_commands()) {
    if (std::ranges::find(kAdmitted, command.name) != std::end(kAdmitted)) continue;
    for (std::string_view window : kWindows)
      EXPECT_EQ(check(command.name, window), GateVerdict::Refused) << command.name << " from " << window;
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
  // Each pair must be Allowed from the named window, whether or not a page would ever send it from
  // there.
  for (const auto& c : cases) EXPECT_EQ(check(c.command, c.sender), GateVerdict::Allowed) << c.command;
}

TEST_F(ApplicationGrant, RefusesShellCommandsOutsideTheGrantFromBothWindows) {
  // These belong to families the shell knows, so the expected verdict is Refused rather than
  // NotFound.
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
  // Near misses of the two labels: case changes, padding, extra or missing characters, the empty
  // label, a wildcard and a trailing NUL. "overlay\0"sv keeps the NUL and is 8 characters, one
  // more than "overlay", so matching must not stop at the NUL.
  constexpr std::string_view labels[] = {"Overlay", "SETTINGS", "overlay ", " settings", "overlay2", "setting",
                                         "",        "main",     "*",        "overlay\0"sv};
  // 10 labels times 100 commands gives 1000 checks, all expected Refused.
  for (std::string_view label : labels)
    for (std::string_view command : kAdmitted)
      EXPECT_EQ(check(command, label), GateVerdict::Refused) << command << " from \"" << label << "\"";
}

TEST_F(ApplicationGrant, RefusesEverythingToPagesOfAnotherOrigin) {
  const PageOrigin foreign[] = {
      {.local = false, .url = "https://example.com/index.html"},
      // A foreign page that borrows the application's address is still foreign.
      {.local = false, .url = "quillfern://localhost/index.html"},
      {.local = false, .url = ""},
  };
  // 3 non-local origins, 2 windows and 100 commands give 600 checks, all expected Refused.
  for (const PageOrigin& origin : foreign)
    for (std::string_view window : kWindows)
      for (std::string_view command : kAdmitted)
        EXPECT_EQ(check(command, window, origin), GateVerdict::Refused) << command << " at " << origin.url;
}

// NotFound marks a command outside every family the shell knows, as distinct from Refused for a
// known command that the grant leaves out.
TEST_F(ApplicationGrant, AnswersNotFoundOutsideTheShellFamilies) {
  // None of these starts with a known family and a dot. They are an unknown family, no dot at all,
  // the empty string, a plugin-style spelling, a capitalised family, an empty family name and a
  // near-miss family.
  constexpr std::string_view commands[] = {
      "quillfern.toggle_draw", "list", "", "plugin:window|list", "Window.list", ".list", "windows.list",
  };
  for (std::string_view window : kWindows)
    for (std::string_view command : commands)
      EXPECT_EQ(check(command, window), GateVerdict::NotFound) << "\"" << command << "\"";
}

}  // namespace
