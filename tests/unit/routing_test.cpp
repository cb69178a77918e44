/*
 * Table-driven tests of the routing functions that turn shell events into effects: overlay
 * placement, global shortcut presses, tray menu choices and icon clicks, compositing problem
 * reports, second-instance launches and window close requests. Each case builds a fresh FakeShell,
 * may arrange failures or missing windows on it, calls one routing function, and compares the
 * ordered list of recorded shell calls with the expected one. Shared sequences such as kPlacement
 * and kSettings are joined with operator+, so each case states the exact order of calls. An empty
 * expected list asserts that the shell was not touched at all.
 */
#include "routing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_shell.h"
#include "shortcut_modifiers.h"

namespace quillfern {
namespace {

using test::FakeShell;
using test::FakeTrayIcon;
using test::Calls;
using test::kPlacement;
using test::operator+;
using Arrange = std::function<void(FakeShell&)>;

// Short aliases for the modifier bits; the case tables OR them into one mask per row.
constexpr std::uint32_t kAlt = shell::modifier::kAlt;
constexpr std::uint32_t kControl = shell::modifier::kControl;
constexpr std::uint32_t kMeta = shell::modifier::kMeta;
constexpr std::uint32_t kShift = shell::modifier::kShift;
constexpr std::uint32_t kSuper = shell::modifier::kSuper;

// The calls that opening settings makes, in order: look up the window, show it, then focus it.
// Several tests below expect exactly this list.
const Calls kSettings{"get_window settings", "show settings", "focus settings"};

// Builds the single emit call for an overlay action. The payload is passed already JSON-encoded,
// so the id draw is written as the quoted string "draw".
Calls emit(std::string json_payload) { return {"emit overlay action " + json_payload}; }

TEST(ShowOverlay, PlacesOverWholePrimaryMonitorThenShowsWithoutFocus) {
  struct Case {
    const char* name;
    Arrange arrange;
    Calls expected;
  };
  // Expected when the monitor cannot be read. Fullscreen is still turned off and the monitor
  // queried, but the position and size steps are left out, and the overlay is still shown.
  const Calls unplaced{"get_window overlay", "set_fullscreen overlay false", "primary_monitor overlay",
                       "show overlay"};
  const std::vector<Case> cases{
      {"normal", [](FakeShell&) {}, kPlacement},
      {"no primary monitor", [](FakeShell& s) { s.monitor = std::optional<shell::Monitor>{}; }, unplaced},
      {"monitor query fails", [](FakeShell& s) { s.fail("primary_monitor"); }, unplaced},
      {"monitor query returns an error", [](FakeShell& s) { s.monitor = shell::fail("no screen"); }, unplaced},
      {"every step fails and the next still runs",
       [](FakeShell& s) {
         // Making every step fail still yields the full kPlacement list, so each step must be
         // attempted whatever the previous one returned.
         for (const char* op : {"set_fullscreen", "set_position", "set_size", "show"}) s.fail(op);
       },
       kPlacement},
      {"no overlay window", [](FakeShell& s) { s.remove_window("overlay"); }, {"get_window overlay"}},
  };
  // A fresh shell per case keeps one case's recorded calls and arranged failures out of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShell shell;
    c.arrange(shell);
    show_overlay(shell);
    EXPECT_EQ(shell.calls, c.expected);
  }
}

TEST(GlobalShortcut, PressRoutesMatchingRowReleaseAndOtherShortcutsDoNothing) {
  using enum shell::ShortcutState;
  struct Case {
    std::uint32_t modifiers;
    const char* key;
    shell::ShortcutState state;
    Calls expected;
  };
  // Only exactly Alt+Shift with KeyD, KeyZ, KeyC or KeyH on press routes anywhere. Release, an
  // added Super or Meta, Control instead of Shift, an unknown key or a lowercase code all give no
  // calls. Only draw is preceded by overlay placement; the other actions only emit.
  const std::vector<Case> cases{
      {kAlt | kShift, "KeyD", Pressed, kPlacement + emit(R"("draw")")},
      {kAlt | kShift, "KeyZ", Pressed, emit(R"("undo")")},
      {kAlt | kShift, "KeyC", Pressed, emit(R"("clear")")},
      {kAlt | kShift, "KeyH", Pressed, emit(R"("hide")")},
      {kAlt | kShift, "KeyD", Released, {}},
      {kAlt | kShift, "KeyH", Released, {}},
      {kAlt | kControl, "KeyD", Pressed, {}},
      {kAlt, "KeyZ", Pressed, {}},
      {kAlt | kShift | kSuper, "KeyC", Pressed, {}},
      {kAlt | kShift | kMeta, "KeyC", Pressed, {}},
      {kSuper | kShift, "KeyD", Pressed, {}},
      {kAlt | kShift, "KeyQ", Pressed, {}},
      {kAlt | kShift, "keyd", Pressed, {}},
  };
  for (const auto& c : cases) {
    const shell::Shortcut shortcut{c.modifiers, c.key};
    // The trace names the shortcut and its state, so a failing row can be identified in the
    // output.
    SCOPED_TRACE(shell::describe_shortcut(shortcut) + (c.state == Released ? " released" : " pressed"));
    FakeShell shell;
    // The event carries the id of the same shortcut that is passed in, so the rows differ only in
    // modifiers, key and state.
    handle_global_shortcut(shell, shortcut, {shell::shortcut_id(shortcut), c.state});
    EXPECT_EQ(shell.calls, c.expected);
  }
}

// Draw does not depend on the overlay window. With it removed, placement stops after the lookup,
// but the draw action is still emitted.
TEST(GlobalShortcut, DrawWithoutOverlayWindowStillSendsTheAction) {
  FakeShell shell;
  shell.remove_window("overlay");
  const shell::Shortcut shortcut{SHORTCUT_MODIFIERS, "KeyD"};
  handle_global_shortcut(shell, shortcut, {shell::shortcut_id(shortcut), shell::ShortcutState::Pressed});
  EXPECT_EQ(shell.calls, (Calls{"get_window overlay", R"(emit overlay action "draw")"}));
}

TEST(ShortcutMatches, ComparesOnlyAltControlShiftSuperOfTheHandlerSet) {
  struct Case {
    std::uint32_t handler;
    std::uint32_t shortcut;
    const char* key;
    bool matches;
  };
  // Rows read: handler mask, pressed mask, key, expected result. A Meta bit or the extra 0x10000
  // bit in the handler set is ignored, yet Super and Control must agree on both sides. For
  // example, handler Alt+Shift+Meta against pressed Alt+Shift+Super fails, because Meta in the
  // handler does not stand for Super. The third argument fixes the expected key to KeyD, so KeyZ
  // fails even with equal modifiers.
  const std::vector<Case> cases{
      {kAlt | kShift, kAlt | kShift, "KeyD", true},
      {kAlt | kShift, kAlt | kShift, "KeyZ", false},  // the row's key is KeyD
      {kAlt | kShift | kMeta, kAlt | kShift, "KeyD", true},
      {kAlt | kShift | kMeta, kAlt | kShift | kSuper, "KeyD", false},
      {kAlt | kShift | kSuper, kAlt | kShift | kSuper, "KeyD", true},
      {kAlt | kControl, kAlt | kControl, "KeyD", true},
      {kAlt | kShift | 0x10000, kAlt | kShift, "KeyD", true},
      {kAlt | kShift, kAlt | kShift | kControl, "KeyD", false},
      {kAlt | kShift, kShift, "KeyD", false},
  };
  for (const auto& c : cases) {
    // Masks are printed in hex so a failing row shows which bits differ.
    SCOPED_TRACE(testing::Message() << std::hex << "handler 0x" << c.handler << " shortcut 0x" << c.shortcut
                                    << " " << c.key);
    EXPECT_EQ(shortcut_matches(c.handler, {c.shortcut, c.key}, "KeyD"), c.matches);
  }
}

TEST(TrayMenu, EachIdReachesItsEffect) {
  struct Case {
    const char* name;
    std::string id;
    Arrange arrange;
    Calls expected;
  };
  const Arrange nothing = [](FakeShell&) {};
  const std::vector<Case> cases{
      {"settings", "settings", nothing, kSettings},
      {"settings when show fails", "settings", [](FakeShell& s) { s.fail("show settings"); }, kSettings},
      {"settings without its window", "settings", [](FakeShell& s) { s.remove_window("settings"); },
       {"get_window settings"}},
      {"quit", "quit", nothing, {"exit 0"}},
      {"quit when the exit request fails", "quit", [](FakeShell& s) { s.fail("exit"); }, {"exit 0"}},
      {"draw", "draw", nothing, kPlacement + emit(R"("draw")")},
      {"draw without overlay", "draw", [](FakeShell& s) { s.remove_window("overlay"); },
       Calls{"get_window overlay"} + emit(R"("draw")")},
      // No compositing: a page drawing on a window kept hidden would come
      // back in draw mode.
      {"draw while the overlay cannot be shown", "draw", [](FakeShell& s) { s.fail("show overlay"); }, kPlacement},
      {"undo", "undo", nothing, emit(R"("undo")")},
      {"clear", "clear", nothing, emit(R"("clear")")},
      {"hide", "hide", nothing, emit(R"("hide")")},
      {"ids are case-sensitive", "Settings", nothing, emit(R"("Settings")")},
      {"unknown id is escaped", R"(say "hi" \ bye)", nothing, emit(R"("say \"hi\" \\ bye")")},
      {"empty id", "", nothing, emit(R"("")")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShell shell;
    c.arrange(shell);
    handle_tray_menu_event(shell, {c.id});
    EXPECT_EQ(shell.calls, c.expected);
  }
}

TEST(TrayIconEvent, OnlyLeftButtonReleaseOpensSettings) {
  using Kind = shell::TrayEvent::Kind;
  // These loops cover all 30 combinations of the listed kinds, buttons and states. Only Click with
  // the left button going up should produce the settings calls.
  for (Kind kind : {Kind::Click, Kind::DoubleClick, Kind::Enter, Kind::Move, Kind::Leave}) {
    for (auto button : {shell::MouseButton::Left, shell::MouseButton::Right, shell::MouseButton::Middle}) {
      for (auto state : {shell::MouseButtonState::Up, shell::MouseButtonState::Down}) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << " button "
                                        << static_cast<int>(button) << " state " << static_cast<int>(state));
        FakeShell shell;
        // The icon is tied to the shell with id tray-1, and the event carries that same id.
        FakeTrayIcon icon(shell, "tray-1");
        handle_tray_icon_event(icon, {.kind = kind, .id = "tray-1", .position = {5, 5}, .button = button,
                                      .button_state = state});
        const bool left_release = kind == Kind::Click && button == shell::MouseButton::Left &&
                                  state == shell::MouseButtonState::Up;
        EXPECT_EQ(shell.calls, left_release ? kSettings : Calls{});
      }
    }
  }
}

TEST(ProblemListener, CompositingGoingOrComingBackCancelsDrawModeAndNothingElseDoes) {
  using State = shell::ProblemState;
  struct Case {
    const char* name;
    shell::Problem problem;
    State state;
    Calls expected;
  };
  // Both the report of a compositing problem and its end emit cancel. Storage and tray problems
  // leave the shell untouched.
  const std::vector<Case> cases{
      {"compositing gone", shell::CompositingProblem{}, State::Reported, emit(R"("cancel")")},
      {"compositing back", shell::CompositingProblem{}, State::Over, emit(R"("cancel")")},
      {"storage", shell::StorageProblem{}, State::Reported, {}},
      {"tray", shell::TrayProblem{}, State::Reported, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShell shell;
    leave_drawing_on_compositing_change(shell, c.problem, c.state);
    EXPECT_EQ(shell.calls, c.expected);
  }
}

TEST(SecondInstance, ShowsAndFocusesSettingsWhateverItWasStartedWith) {
  struct Case {
    std::vector<std::string> args;
    std::string working_directory;
  };
  // Both an empty start and one with flags, blanks and an empty argument must lead to the same
  // settings calls, since the arguments and working directory are not used.
  const std::vector<Case> cases{
      {{}, "/"},
      {{"--draw", "a b", ""}, "/tmp/elsewhere with blanks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.working_directory);
    FakeShell shell;
    on_second_instance(shell, c.args, c.working_directory);
    EXPECT_EQ(shell.calls, kSettings);
  }

  // Without a settings window, the lookup is the only call made.
  FakeShell without_settings;
  without_settings.remove_window("settings");
  on_second_instance(without_settings, {"x"}, "/");
  EXPECT_EQ(without_settings.calls, Calls{"get_window settings"});
}

TEST(CloseRequest, PreventedThenHiddenOtherWindowEventsIgnored) {
  using Kind = shell::WindowEvent::Kind;
  // The request is prevented in both cases, and the single recorded call is the hide marked as
  // coming after prevent, even when hide fails.
  for (bool hide_fails : {false, true}) {
    SCOPED_TRACE(hide_fails ? "hide fails" : "hide succeeds");
    FakeShell shell;
    if (hide_fails) shell.fail("hide");
    shell::CloseRequestApi request;
    auto& window = shell.window("settings");
    // The fake window is given this request so that its recorded hide can show whether prevent was
    // already called.
    window.watched_close_request = &request;
    hide_window_on_close_request(window, {Kind::CloseRequested, &request});
    EXPECT_TRUE(request.prevented());
    EXPECT_EQ(shell.calls, Calls{"hide settings after prevent"});
  }

  // Every other window event kind leaves the request unprevented and makes no call.
  for (Kind kind : {Kind::Destroyed, Kind::Focused, Kind::Unfocused, Kind::Moved, Kind::Resized, Kind::FileDrop}) {
    SCOPED_TRACE(static_cast<int>(kind));
    FakeShell shell;
    shell::CloseRequestApi request;
    hide_window_on_close_request(shell.window("overlay"), {kind, &request});
    EXPECT_FALSE(request.prevented());
    EXPECT_EQ(shell.calls, Calls{});
  }
}

}  // namespace
}  // namespace quillfern
