/*
 * Tests setup_app against a FakeShell and checks the exact order of start-up calls: overlay
 * placement, registration of the four global shortcuts, six menu items, the menu, then the tray
 * icon. The handlers stored in the recorded tray description are invoked directly to show that
 * they route clicks and menu choices. Failure cases check that a failed shortcut, menu or tray
 * step stops set-up and returns the shell's error text unchanged. A missing overlay window,
 * monitor or default icon lets start-up finish.
 */
#include "setup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_shell.h"
#include "shortcut_modifiers.h"

namespace quillfern {
namespace {

using test::FakeShell;
using test::Calls;
using test::kPlacement;
using test::operator+;

// Each registration is preceded by its own shortcut_service lookup, so each shortcut takes two
// calls; first(kShortcuts, 2n) therefore covers n registrations.
const Calls kShortcuts{"shortcut_service", "register Alt+Shift+KeyD", "shortcut_service", "register Alt+Shift+KeyZ",
                       "shortcut_service", "register Alt+Shift+KeyC", "shortcut_service", "register Alt+Shift+KeyH"};
const Calls kMenuItems{
    "menu_item draw Draw blur zone  (Alt+Shift+D)",   "menu_item undo Undo last zone  (Alt+Shift+Z)",
    "menu_item clear Clear all zones  (Alt+Shift+C)", "menu_item hide Hide / show zones  (Alt+Shift+H)",
    "menu_item settings Open settings  (click tray icon)", "menu_item quit Quit Quillfern",
};
const Calls kMenu{"menu draw,undo,clear,hide,settings,quit"};
// The tray gets the six menu ids, does not open the menu on left click, and is handed both event
// handlers.
const Calls kTray{"default_icon",
                  "tray_icon image=2x1 tooltip=Quillfern menu=draw,undo,clear,hide,settings,quit "
                  "menu_on_left_click=false on_event on_menu_event"};

// Returns the first n calls; n must not exceed calls.size().
Calls first(const Calls& calls, std::size_t n) { return Calls(calls.begin(), calls.begin() + n); }

TEST(Setup, PlacesOverlayRegistersShortcutsThenBuildsMenuAndTray) {
  FakeShell shell;
  ASSERT_TRUE(setup_app(shell));
  EXPECT_EQ(shell.calls, kPlacement + kShortcuts + kMenuItems + kMenu + kTray);

  // Exactly one icon is created. Its description carries the shell's default icon and a non-empty
  // id, and the created icon reports the same id.
  ASSERT_EQ(shell.tray_icons.size(), 1u);
  ASSERT_EQ(shell.tray_descriptions.size(), 1u);
  const auto& description = shell.tray_descriptions.front();
  EXPECT_EQ(description.icon, shell.default_icon);
  EXPECT_EQ(shell.tray_icons.front()->id(), description.id);
  EXPECT_FALSE(description.id.empty());
}

// The handlers are only visible as std::function, so check them by what
// they do: they must be the routing's, not something that merely exists.
TEST(Setup, TrayHandlersRouteClicksAndMenuChoices) {
  FakeShell shell;
  ASSERT_TRUE(setup_app(shell));
  const auto& description = shell.tray_descriptions.front();
  auto& icon = *shell.tray_icons.front();

  // Earlier set-up calls are cleared so only the handler's calls are compared.
  shell.calls.clear();
  description.on_event(icon, {.kind = shell::TrayEvent::Kind::Click, .id = icon.id(), .position = {}, .button = shell::MouseButton::Left,
                              .button_state = shell::MouseButtonState::Up});
  EXPECT_EQ(shell.calls, (Calls{"get_window settings", "show settings", "focus settings"}));

  shell.calls.clear();
  description.on_event(icon, {.kind = shell::TrayEvent::Kind::Click, .id = icon.id(), .position = {}, .button = shell::MouseButton::Right,
                              .button_state = shell::MouseButtonState::Up});
  // A right click on the same icon must do nothing.
  EXPECT_EQ(shell.calls, Calls{});

  shell.calls.clear();
  // The menu handler receives the shell itself. Undo emits and quit exits, recorded in that order.
  description.on_menu_event(shell, {"undo"});
  description.on_menu_event(shell, {"quit"});
  EXPECT_EQ(shell.calls, (Calls{R"(emit overlay action "undo")", "exit 0"}));
}

// Set-up registers its modifier set normalised: the service knows Meta only as Super.
TEST(Setup, MetaIsRegisteredAsSuper) {
  using namespace shell::modifier;
  const struct {
    std::uint32_t given, registered;
  } cases[] = {
      {SHORTCUT_MODIFIERS, SHORTCUT_MODIFIERS},
      {kAlt | kShift | kMeta, kAlt | kShift | kSuper},
      {kMeta | kSuper, kSuper},
      {kControl | kMeta, kControl | kSuper},
      {kControl, kControl},
  };
  // On failure the given mask is printed in hex.
  for (const auto& c : cases) EXPECT_EQ(shell::normalize_modifiers(c.given), c.registered) << std::hex << c.given;
}

TEST(Setup, StopsAtFirstFailureAndReturnsItsErrorUnchanged) {
  struct Case {
    const char* failing_call;
    Calls expected;
  };
  // The failing call is still recorded, and nothing after it runs. For example, failing the KeyZ
  // registration records placement plus four shortcut calls: the lookup and registration for KeyD,
  // then for KeyZ.
  const std::vector<Case> cases{
      {"register Alt+Shift+KeyD", kPlacement + first(kShortcuts, 2)},
      {"register Alt+Shift+KeyZ", kPlacement + first(kShortcuts, 4)},
      {"register Alt+Shift+KeyC", kPlacement + first(kShortcuts, 6)},
      {"register Alt+Shift+KeyH", kPlacement + kShortcuts},
      {"menu_item draw", kPlacement + kShortcuts + first(kMenuItems, 1)},
      {"menu_item settings", kPlacement + kShortcuts + first(kMenuItems, 5)},
      {"menu_item quit", kPlacement + kShortcuts + kMenuItems},
      {"menu", kPlacement + kShortcuts + kMenuItems + kMenu},
      {"tray_icon", kPlacement + kShortcuts + kMenuItems + kMenu + kTray},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing_call);
    FakeShell shell;
    // The quotes in the error text would expose any reformatting of the message by setup_app.
    const std::string error = std::string("HotKey already registered: ") + c.failing_call + " \"quoted\"";
    shell.fail(c.failing_call, error);
    const auto result = setup_app(shell);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), error);
    EXPECT_EQ(shell.calls, c.expected);
    // Even when tray_icon itself fails, no icon is kept.
    EXPECT_TRUE(shell.tray_icons.empty());
  }
}

TEST(Setup, FailsWithoutShortcutService) {
  FakeShell shell;
  // Without a shortcut service, set-up fails right after the first lookup, with some non-empty
  // error text.
  shell.has_shortcut_service = false;
  const auto result = setup_app(shell);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_EQ(shell.calls, kPlacement + Calls{"shortcut_service"});
}

TEST(Setup, MissingOverlayOrMonitorOrIconDoesNotStopStartUp) {
  struct Case {
    const char* name;
    std::function<void(FakeShell&)> arrange;
    Calls expected;
  };
  // Without a default icon the tray is still built, with image=none.
  const Calls tray_without_image{
      "default_icon",
      "tray_icon image=none tooltip=Quillfern menu=draw,undo,clear,hide,settings,quit "
      "menu_on_left_click=false on_event on_menu_event"};
  const std::vector<Case> cases{
      {"no overlay window", [](FakeShell& s) { s.remove_window("overlay"); },
       Calls{"get_window overlay"} + kShortcuts + kMenuItems + kMenu + kTray},
      {"no primary monitor", [](FakeShell& s) { s.monitor = std::optional<shell::Monitor>{}; },
       Calls{"get_window overlay", "set_fullscreen overlay false", "primary_monitor overlay", "show overlay"} +
           kShortcuts + kMenuItems + kMenu + kTray},
      {"showing the overlay fails", [](FakeShell& s) { s.fail("show overlay"); },
       kPlacement + kShortcuts + kMenuItems + kMenu + kTray},
      {"no default icon", [](FakeShell& s) { s.default_icon.reset(); },
       kPlacement + kShortcuts + kMenuItems + kMenu + tray_without_image},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShell shell;
    c.arrange(shell);
    // Each of these cases still succeeds and builds exactly one tray icon.
    EXPECT_TRUE(setup_app(shell));
    EXPECT_EQ(shell.calls, c.expected);
    EXPECT_EQ(shell.tray_icons.size(), 1u);
  }
}

}  // namespace
}  // namespace quillfern
