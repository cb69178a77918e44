// The XEmbed tray icon in a real tray manager (trayer, as Debian ships it),
// clicked through XTest as a user clicks it.

#include <gtest/gtest.h>

#include <optional>
#include <string>

// X11's macros (None, Bool) break GoogleTest's headers: Xlib comes after them.
#include "xembed_tray.h"
#include "notification_area_tray.h"
#include "support_main_loop.h"
#include "support_trayer.h"
#include "support_x_connection.h"

#include <X11/extensions/XTest.h>

namespace {

using bridge_support::Trayer;

using namespace std::chrono_literals;
using bridge_support::pump_until;
using shell::gtk::MenuChoiceQueue;
using shell::gtk::NotificationAreaTray;
using shell::gtk::TrayOptions;
using shell::gtk::XembedTray;

const std::vector<std::string> kIds = {"draw", "undo", "clear", "hide", "settings", "quit"};
const std::vector<std::string> kLabels = {
    "Draw blur zone  (Alt+Shift+D)",    "Undo last zone  (Alt+Shift+Z)",    "Clear all zones  (Alt+Shift+C)",
    "Hide / show zones  (Alt+Shift+H)", "Open settings  (click tray icon)", "Quit Quillfern"};

// The tray's menu while it is open.
GtkMenu* open_menu() {
  GtkMenu* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* it = toplevels; it; it = it->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(it->data));
    if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(GTK_WIDGET(it->data))) found = GTK_MENU(child);
  }
  g_list_free(toplevels);
  return found;
}

std::vector<GtkWidget*> menu_items(GtkMenu* menu) {
  std::vector<GtkWidget*> items;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* it = children; it; it = it->next) items.push_back(GTK_WIDGET(it->data));
  g_list_free(children);
  return items;
}

// The item labelled `label` of a tray menu, open or not.
GtkMenuItem* menu_item_labelled(const std::string& label) {
  GtkMenuItem* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* it = toplevels; it && !found; it = it->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(it->data));
    if (!child || !GTK_IS_MENU(child)) continue;
    for (GtkWidget* item : menu_items(GTK_MENU(child)))
      if (gtk_menu_item_get_label(GTK_MENU_ITEM(item)) == label) found = GTK_MENU_ITEM(item);
  }
  g_list_free(toplevels);
  return found;
}

// Sets an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = g_getenv(name)) old_ = old;
    g_setenv(name, value, TRUE);
  }
  ~ScopedEnv() {
    if (old_) g_setenv(name_, old_->c_str(), TRUE);
    else g_unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class XembedTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(bridge_support::start_gtk(), nullptr) << "no X display";
    pointer_ = bridge_support::open_connection();
    ASSERT_TRUE(pointer_);
    ASSERT_TRUE(trayer_.started()) << "trayer did not start";
  }

  TrayOptions options() {
    TrayOptions o;
    o.id = "tray-under-test";
    o.icon = shell::Icon{std::vector<std::uint8_t>(32 * 32 * 4, 0x80), 32, 32};
    o.tooltip = "Quillfern";
    for (std::size_t i = 0; i < kIds.size(); ++i) o.menu.push_back(shell::MenuItem{kIds[i], kLabels[i], true, {}});
    o.menu_on_left_click = false;
    o.on_event = [this](const shell::TrayEvent& event) { events.push_back(event); };
    o.on_menu = [this](const std::string& id) {
      chosen.push_back(id);
      menu_open_at_choice = open_menu() != nullptr;
    };
    return o;
  }

  void click(int x, int y, unsigned button) {
    XTestFakeMotionEvent(pointer_.get(), -1, x, y, CurrentTime);
    XTestFakeButtonEvent(pointer_.get(), button, True, CurrentTime);
    XTestFakeButtonEvent(pointer_.get(), button, False, CurrentTime);
    XFlush(pointer_.get());
  }

  void click_middle_of(const GdkRectangle& r, unsigned button) { click(r.x + r.width / 2, r.y + r.height / 2, button); }

  Trayer trayer_;
  bridge_support::XConnection pointer_;
  std::vector<shell::TrayEvent> events;
  std::vector<std::string> chosen;
  bool menu_open_at_choice = true;
};

TEST_F(XembedTrayTest, DocksAndAnswersClicksAndTheMenuAsTheItemDoes) {
  const TrayOptions o = options();
  shell::gtk::MenuChoiceQueue choices(nullptr, o.on_menu);
  XembedTray tray(o, choices);
  ASSERT_TRUE(pump_until([&] { return tray.embedded() && tray.area() && tray.area()->width > 1; }, 15s))
      << "the icon never docked in trayer";
  const GdkRectangle icon = *tray.area();

  // The left button acts on its release and opens no menu.
  click_middle_of(icon, 1);
  ASSERT_TRUE(pump_until([&] { return !events.empty(); }));
  EXPECT_EQ(events[0].button, shell::MouseButton::Left);
  EXPECT_EQ(events[0].button_state, shell::MouseButtonState::Up);
  EXPECT_EQ(events[0].id, "tray-under-test");
  bridge_support::drain_main_loop();
  EXPECT_EQ(open_menu(), nullptr);

  // The right button opens the menu: the same labels in the same order.
  click_middle_of(icon, 3);
  ASSERT_TRUE(pump_until([&] { return open_menu() != nullptr; })) << "no menu opened";
  GtkMenu* menu = open_menu();
  std::vector<std::string> labels;
  for (GtkWidget* item : menu_items(menu)) labels.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item)));
  EXPECT_EQ(labels, kLabels);

  // A choice reaches the program once the menu has gone.
  GtkWidget* last = menu_items(menu).back();
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(last) && gtk_widget_get_allocated_height(last) > 1; }));
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(last), &x, &y);
  GtkAllocation at{};
  gtk_widget_get_allocation(last, &at);
  click(x + at.x + at.width / 2, y + at.y + at.height / 2, 1);
  ASSERT_TRUE(pump_until([&] { return !chosen.empty(); })) << "the choice never arrived";
  EXPECT_EQ(chosen, std::vector<std::string>{"quit"});
  EXPECT_FALSE(menu_open_at_choice);
}

// A choice is delivered from idle; an icon that goes before then (the
// tray host came, say) must not take the choice with it.
TEST_F(XembedTrayTest, AChoiceMadeJustBeforeTheIconGoesIsDelivered) {
  const TrayOptions o = options();
  MenuChoiceQueue choices(nullptr, o.on_menu);
  {
    XembedTray tray(o, choices);
    GtkMenuItem* quit = menu_item_labelled(kLabels.back());
    ASSERT_NE(quit, nullptr);
    gtk_menu_item_activate(quit);
    EXPECT_TRUE(chosen.empty()) << "the choice came before the menu could close";
  }
  ASSERT_TRUE(pump_until([&] { return !chosen.empty(); }, 5s)) << "the choice was lost with the icon";
  EXPECT_EQ(chosen, std::vector<std::string>{"quit"});
}

// Without a session bus the icon can only dock in an XEmbed tray: with a
// tray manager running it does, and the program hears where the icon is;
// with none the icon could never show, and the tray fails.
TEST(NotificationAreaWithoutBus, DocksInARunningTrayManagerElseFails) {
  ASSERT_NE(bridge_support::start_gtk(), nullptr) << "no X display";
  ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillfern-no-bus");
  for (const bool manager : {false, true}) {
    SCOPED_TRACE(manager ? "trayer runs" : "no tray manager");
    std::optional<Trayer> trayer;
    if (manager) trayer.emplace();
    ASSERT_TRUE(pump_until([&] { return XembedTray::manager_runs() == manager; }, 15s));

    std::vector<shell::TrayProblem> problems;
    TrayOptions o;
    o.id = "tray-under-test";
    o.menu.push_back(shell::MenuItem{"quit", "Quit Quillfern", true, {}});
    o.on_problem = [&](const shell::TrayProblem& problem) { problems.push_back(problem); };
    auto tray = NotificationAreaTray::create(o);
    if (!manager) {
      ASSERT_FALSE(tray.has_value());
      EXPECT_NE(tray.error().find("no XEmbed notification area runs"), std::string::npos) << tray.error();
      EXPECT_TRUE(problems.empty());
      continue;
    }
    ASSERT_TRUE(tray.has_value()) << tray.error();
    EXPECT_TRUE((*tray)->offers_xembed_icon());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, shell::TrayProblem::Kind::NoBusAtStart);
    EXPECT_TRUE(problems[0].notification_area);
    EXPECT_NE(problems[0].reason, "");
  }
}

}  // namespace
