/*
 * Tests SniTray, a tray item exported on the D-Bus session bus, by driving a separate tray host
 * process through text commands and checking both what the host reads back and which callbacks
 * fire in this process. The fixture's options record click events into `events` and menu ids into
 * `chosen`, and the tests pump the main loop until those callbacks arrive. Other tests cover host
 * restarts, late or slow watchers, removal on destruction and refusal of a second item. The last
 * tests check the XEmbed fallback tray against a watcher with and without a host, and creation
 * without a reachable bus.
 */
#include "sni_tray.h"
#include "notification_area_tray.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support_main_loop.h"
#include "tray_host_client.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using shell::gtk::SniTray;
using shell::gtk::TrayOptions;
using tray_host::TrayHostProcess;

// Builds a menu entry with only id and label set; every other field keeps its default.
shell::MenuItem item(std::string id, std::string label) {
  shell::MenuItem entry;
  entry.id = std::move(id);
  entry.label = std::move(label);
  return entry;
}

// The host's "menu" and "click" commands work on these labels, while on_menu reports the ids.
const std::vector<shell::MenuItem> kMenu = {
    item("draw", "Draw blur zone  (Alt+Shift+D)"),
    item("undo", "Undo last zone  (Alt+Shift+Z)"),
    item("clear", "Clear all zones  (Alt+Shift+C)"),
    item("hide", "Hide / show zones  (Alt+Shift+H)"),
    item("settings", "Open settings  (click tray icon)"),
    item("quit", "Quit Quillfern"),
};

// 2x2, every channel of every pixel different, so a swapped or shifted channel shows.
const shell::Icon kIcon{
    {0x10, 0x20, 0x30, 0x40, 0x11, 0x21, 0x31, 0xff, 0x12, 0x22, 0x32, 0x00, 0xaa, 0xbb, 0xcc, 0x80}, 2, 2};
// The same pixels as ARGB32 in network byte order, written out by hand.
constexpr const char* kIconArgbHex = "40102030ff11213100122232" "80aabbcc";

// Asks the bus daemon NameHasOwner synchronously with a 2000 ms timeout; an unreachable bus, a
// failed call or a missing reply all yield false.
bool name_has_owner(const std::string& name) {
  shell::gtk::GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return false;
  shell::gtk::GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

class SniTrayTest : public ::testing::Test {
 protected:
  // Each test starts from these options; menu_on_left_click is false, so the item reports
  // ItemIsMenu as false. The callbacks capture this, so a tray must not outlive its test.
  TrayOptions options() {
    TrayOptions o;
    o.id = "tray-under-test";
    o.application_id = "org.example.tray-test";
    o.icon = kIcon;
    o.tooltip = "Quillfern";
    o.menu = kMenu;
    o.menu_on_left_click = false;
    o.on_event = [this](const shell::TrayEvent& event) { events.push_back(event); };
    o.on_menu = [this](const std::string& id) { chosen.push_back(id); };
    return o;
  }

  // On failure this records a nonfatal failure with the error text and returns null, so callers
  // must still ASSERT on the pointer.
  std::unique_ptr<SniTray> create_tray(TrayOptions o) {
    auto tray = SniTray::create(std::move(o));
    EXPECT_TRUE(tray.has_value()) << (tray ? "" : tray.error());
    return tray ? std::move(*tray) : nullptr;
  }

  // Launches the host binary with the given arguments; a failed start is reported here and null is
  // returned.
  static std::unique_ptr<TrayHostProcess> start_host(std::vector<std::string> args = {}) {
    auto host = TrayHostProcess::start(QUILLFERN_TRAY_HOST, std::move(args));
    EXPECT_TRUE(host) << "the tray host did not start";
    return host;
  }

  std::vector<shell::TrayEvent> events;
  std::vector<std::string> chosen;
};

TEST_F(SniTrayTest, HostReadsNameTooltipIconMenuAndProperties) {
  auto tray = create_tray(options());
  auto host = start_host();
  ASSERT_TRUE(tray && host);

  // wait-item answers with the bus name of the item the host saw register. The check below expects
  // the process id followed by a further suffix.
  const auto name = host->ask("wait-item");
  ASSERT_EQ(name, tray->bus_name());
  EXPECT_TRUE(name->starts_with("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-")) << *name;

  EXPECT_EQ(host->ask("tooltip"), "Quillfern"s);
  // The host answers with width and height, then the pixels as hex.
  EXPECT_EQ(host->ask("icon-hex"), "2 2 "s + kIconArgbHex);

  std::vector<std::string> labels;
  for (const auto& item : kMenu) labels.push_back(item.label);
  EXPECT_EQ(host->ask_list("menu"), labels);

  // Values come back in GVariant text form, which is why strings carry quotes and booleans and
  // numbers do not.
  const std::pair<const char*, const char*> properties[] = {
      {"ItemIsMenu", "false"},
      {"Status", "'Active'"},
      {"Category", "'ApplicationStatus'"},
      // Hosts remember the user's choices by it: it names the application.
      {"Id", "'org.example.tray-test'"},
      {"Title", "'Quillfern'"},
      {"IconName", "''"},
      {"WindowId", "0"},
  };
  for (const auto& [property, printed] : properties)
    EXPECT_EQ(host->ask("property "s + property), std::string(printed)) << property;
}

TEST_F(SniTrayTest, WithoutAUsableImageTheItemOffersNoPixmap) {
  // Two unusable images: none at all, and 3 bytes where a 2x2 image needs 16. Both must give
  // "none". Left-click menus must also flip ItemIsMenu to true.
  const std::optional<shell::Icon> images[] = {std::nullopt, shell::Icon{{1, 2, 3}, 2, 2}};
  for (const auto& image : images) {
    auto o = options();
    o.icon = image;
    o.menu_on_left_click = true;
    auto tray = create_tray(std::move(o));
    auto host = start_host();
    ASSERT_TRUE(tray && host);
    ASSERT_EQ(host->ask("wait-item"), tray->bus_name());
    EXPECT_EQ(host->ask("icon"), "none"s);
    EXPECT_EQ(host->ask("property ItemIsMenu"), "true"s);
  }
}

TEST_F(SniTrayTest, ClicksOnTheIconReachTheEventHandlerAsButtonReleases) {
  auto tray = create_tray(options());
  auto host = start_host();
  ASSERT_TRUE(tray && host);
  ASSERT_EQ(host->ask("wait-item"), tray->bus_name());

  // Each host command invokes one item method, and each must arrive as a release of the listed
  // button at the given position.
  const std::pair<const char*, shell::MouseButton> clicks[] = {
      {"activate", shell::MouseButton::Left},
      {"context-menu", shell::MouseButton::Right},
      {"secondary-activate", shell::MouseButton::Middle},
  };
  for (const auto& [command, button] : clicks) {
    // Cleared each round so the size check below counts only this click.
    events.clear();
    ASSERT_EQ(host->ask(std::string(command) + " 12 34"), "ok"s) << command;
    ASSERT_TRUE(bridge_support::pump_until([&] { return !events.empty(); }, 5s)) << command;
    ASSERT_EQ(events.size(), 1u) << command;
    const auto& event = events.front();
    EXPECT_EQ(event.kind, shell::TrayEvent::Kind::Click) << command;
    EXPECT_EQ(event.button, button) << command;
    EXPECT_EQ(event.button_state, shell::MouseButtonState::Up) << command;
    EXPECT_EQ(event.position, (shell::PhysicalPosition{12, 34})) << command;
    EXPECT_EQ(event.id, "tray-under-test") << command;
  }
  EXPECT_TRUE(chosen.empty()) << "a click on the icon is not a menu choice";
}

// The handler stops serving the event loop and waits for the host's answer:
// it only gets one if the reply was on its way before the handler ran, as a
// program that quits from this handler needs.
TEST_F(SniTrayTest, EachMenuChoiceRunsTheMenuHandlerAfterTheHostHasItsReply) {
  // Declared before the handler because the lambda captures it by reference; it is only assigned
  // after the tray exists.
  std::unique_ptr<TrayHostProcess> host;
  std::vector<std::optional<std::string>> host_answers;
  auto o = options();
  o.on_menu = [&](const std::string& id) {
    chosen.push_back(id);
    // With pump false the main loop does not run while waiting, so "ok" arrives only if the host's
    // reply was already sent before the handler ran.
    host_answers.push_back(host->read_line(/*pump=*/false, tray_host::deadline_in(5s)));
  };
  auto tray = create_tray(std::move(o));
  host = start_host();
  ASSERT_TRUE(tray && host);
  ASSERT_EQ(host->ask("wait-item"), tray->bus_name());

  for (const auto& item : kMenu) {
    chosen.clear();
    host_answers.clear();
    // send rather than ask, because the handler itself reads the host's answer.
    ASSERT_TRUE(host->send("click " + item.label));
    ASSERT_TRUE(bridge_support::pump_until([&] { return !chosen.empty(); }, 5s)) << item.label;
    EXPECT_EQ(chosen, std::vector<std::string>{item.id});
    EXPECT_EQ(host_answers, std::vector<std::optional<std::string>>{"ok"}) << item.label;
  }
}

TEST_F(SniTrayTest, TheItemRegistersAgainWhenTheTrayHostRestarts) {
  auto tray = create_tray(options());
  auto first = start_host();
  ASSERT_TRUE(tray && first);
  ASSERT_EQ(first->ask("wait-item"), tray->bus_name());
  // The second host starts with no record of the item, so finding it means the tray registered
  // again on its own.
  first->kill();

  auto second = start_host();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->ask("wait-item"), tray->bus_name());
  EXPECT_EQ(second->ask("tooltip"), "Quillfern"s);
}

TEST_F(SniTrayTest, AnItemCreatedWithoutATrayHostRegistersWhenOneStarts) {
  auto tray = create_tray(options());
  ASSERT_TRUE(tray);
  // The item owns its name (and so looks for a watcher) before any watcher exists.
  ASSERT_TRUE(bridge_support::pump_until([&] { return name_has_owner(tray->bus_name()); }, 5s));
  auto host = start_host();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->ask("wait-item"), tray->bus_name());
}

TEST_F(SniTrayTest, RegistrationIsRetriedWhileTheWatcherCannotAnswerYet) {
  // The host delays exporting its watcher by 700 ms, so the tray's first registration attempts
  // fail and must be retried.
  auto host = start_host({"--export-delay-ms", "700"});
  ASSERT_TRUE(host);
  auto tray = create_tray(options());
  ASSERT_TRUE(tray);
  EXPECT_EQ(host->ask("wait-item"), tray->bus_name());
}

TEST_F(SniTrayTest, DestroyingTheTrayRemovesTheItemFromTheHost) {
  auto tray = create_tray(options());
  auto host = start_host();
  ASSERT_TRUE(tray && host);
  ASSERT_EQ(host->ask("wait-item"), tray->bus_name());

  // Destroying the tray must make the item leave the host, leaving the item list empty.
  tray.reset();
  EXPECT_EQ(host->ask("wait-gone"), "gone"s);
  EXPECT_EQ(host->ask_list("items"), std::vector<std::string>{});
}

TEST_F(SniTrayTest, ASecondTrayCannotBeExportedWhileTheFirstExists) {
  auto first = create_tray(options());
  ASSERT_TRUE(first);
  // The first tray still holds the export, so this create must fail with an error naming it, and
  // the first item must still register.
  auto second = SniTray::create(options());
  ASSERT_FALSE(second.has_value());
  EXPECT_NE(second.error().find("cannot export the tray item"), std::string::npos) << second.error();

  auto host = start_host();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->ask("wait-item"), first->bus_name());
}

// A watcher shows nothing by itself: the icon stays in the XEmbed tray until
// a host registers with the watcher, and goes back there when the host goes.
TEST_F(SniTrayTest, TheXembedIconGivesWayOnlyWhileTheWatcherHasAHost) {
  // Returns null when no X display is available.
  ASSERT_NE(bridge_support::start_gtk(), nullptr) << "no X display";
  // --no-host starts a watcher with no host registered to it.
  auto host = start_host({"--no-host"});
  ASSERT_TRUE(host);
  auto created = shell::gtk::NotificationAreaTray::create(options());
  ASSERT_TRUE(created.has_value()) << created.error();
  auto& tray = **created;
  // The host answers with text starting "error" when no item registered.
  ASSERT_FALSE(host->ask("wait-item")->starts_with("error"));

  struct Step {
    const char* command;  // to the tray host
    bool xembed_icon;     // offered afterwards
  };
  // Each command is sent in order, and the XEmbed icon state is then checked against the expected
  // value; the first step only checks the starting state.
  const Step steps[] = {
      {nullptr, true},  // the watcher alone
      {"host on", false},
      {"host off", true},
      {"host on", false},
      {"quit", true},  // the watcher goes with its host
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command ? step.command : "watcher without host");
    if (step.command) {
      ASSERT_TRUE(host->ask(step.command).has_value());
    }
    // EXPECT rather than ASSERT, so a wrong state still lets the later steps run.
    EXPECT_TRUE(bridge_support::pump_until([&] { return tray.offers_xembed_icon() == step.xembed_icon; }, 5s));
  }
}

// The child sets an unreachable bus address and exits 1 if create succeeds. Otherwise it prints
// the error and exits 0, and gtest matches the printed text against the message. _Exit skips
// destructors and atexit handlers in the child.
TEST(SniTrayDeathTest, CreateFailsWhenTheSessionBusCannotBeReached) {
  // A fresh process, so no session connection has been made yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillfern-no-bus", 1);
        auto tray = SniTray::create(TrayOptions{});
        if (tray) std::_Exit(1);
        std::fprintf(stderr, "%s\n", tray.error().c_str());
        std::fflush(stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "cannot reach the session bus");
}

}  // namespace
