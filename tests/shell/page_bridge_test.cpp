// The page bridge inside real WebKitGTK pages on a real X server: the
// program's own pages call `appHost`, and what the window manager and the X
// server then report is what the test checks.

// gtest before Xlib: Xlib's `None` macro breaks gtest's headers.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "page_commands.h"
#include "raii.h"
#include "shell/json_text.h"
#include "support_main_loop.h"
#include "support_page_script.h"
#include "support_shell_session.h"
#include "support_x11_probe.h"

namespace {

using bridge_support::LoadWatcher;
using bridge_support::PageOutcome;
using bridge_support::pump_until;
using bridge_support::RootRect;
using bridge_support::ShellSession;
using bridge_support::XWindowId;

std::string describe(const std::optional<RootRect>& rect);

std::unique_ptr<ShellSession> g_session;
std::string g_start_error;

class SessionEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { g_session = ShellSession::start(g_start_error); }
  void TearDown() override { g_session.reset(); }
};
[[maybe_unused]] const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

class PageBridge : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(g_session) << "shell did not start: " << g_start_error; }

  ShellSession& session() { return *g_session; }
  PageOutcome in_page(std::string_view label, std::string_view body,
                      const std::map<std::string, std::string>& strings = {}) {
    return bridge_support::run_in_page(session().view(label), body, strings);
  }
  XWindowId xid(std::string_view label) { return bridge_support::xid_of(session().window(label).gtk_window()); }

  // What the core's set-up does with the overlay: out of full screen, over
  // the whole monitor, shown without focus.
  void place_overlay_over_monitor() {
    auto& overlay = session().window("overlay");
    ASSERT_TRUE(overlay.set_fullscreen(false));
    ASSERT_TRUE(overlay.set_position({0, 0}));
    ASSERT_TRUE(overlay.set_size({kScreenWidth, kScreenHeight}));
    ASSERT_TRUE(overlay.show());
    const RootRect monitor{0, 0, kScreenWidth, kScreenHeight};
    ASSERT_TRUE(pump_until([&] { return bridge_support::root_rect(xid("overlay")) == monitor; }))
        << "the overlay never covered the monitor; it stands at " << describe(bridge_support::root_rect(xid("overlay")));
  }

  static constexpr int kScreenWidth = 1280;
  static constexpr int kScreenHeight = 800;
};

std::vector<int> input_shape_counts(XWindowId window) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  std::vector<int> counts;
  for (XWindowId w : bridge_support::self_and_frames(window)) {
    int count = -1, ordering = 0;
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    XRectangle* rectangles = XShapeGetRectangles(display, w, ShapeInput, &count, &ordering);
    if (gdk_x11_display_error_trap_pop(gdk_display_get_default()) != 0) count = -1;
    if (rectangles) XFree(rectangles);
    counts.push_back(count);
  }
  return counts;
}

std::string describe(const std::optional<RootRect>& rect) {
  if (!rect) return "no such window";
  return std::to_string(rect->width) + "x" + std::to_string(rect->height) + "+" + std::to_string(rect->x) + "+" +
         std::to_string(rect->y);
}

std::string describe(const PageOutcome& outcome) {
  switch (outcome.state) {
    case PageOutcome::State::Resolved: return "resolved with " + outcome.text;
    case PageOutcome::State::Rejected: return "rejected: " + outcome.text;
    case PageOutcome::State::TimedOut: return "never settled";
  }
  return "?";
}

TEST_F(PageBridge, PagesComeFromTheAppOriginWithThePageApi) {
  struct Page {
    const char* label;
    const char* uri;
  };
  for (const Page page : {Page{"overlay", "quillfern://localhost/index.html"},
                          Page{"settings", "quillfern://localhost/settings.html"}}) {
    SCOPED_TRACE(page.label);
    EXPECT_STREQ(webkit_web_view_get_uri(session().view(page.label)), page.uri);
    const auto facts = in_page(page.label,
                               "return [location.origin, document.contentType, document.characterSet,"
                               "        typeof appHost, appHost.window.current().label];");
    EXPECT_EQ(describe(facts), std::string("resolved with [\"quillfern://localhost\",\"text/html\",\"UTF-8\",") +
                                   "\"object\",\"" + page.label + "\"]");
  }
}

TEST_F(PageBridge, AppSchemeServesOnlyItsOwnHost) {
  WebKitWebContext* context = webkit_web_view_get_context(session().view("overlay"));
  GtkWidget* holder = gtk_offscreen_window_new();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  gtk_container_add(GTK_CONTAINER(holder), GTK_WIDGET(view));
  gtk_widget_show_all(holder);
  {
    LoadWatcher loads(view);
    auto mark = loads.mark();
    webkit_web_view_load_uri(view, "quillfern://localhost/settings.html");
    EXPECT_EQ(loads.wait_for_load(mark), LoadWatcher::LoadEnd::Loaded) << loads.last_error();

    mark = loads.mark();
    webkit_web_view_load_uri(view, "quillfern://elsewhere/settings.html");
    EXPECT_EQ(loads.wait_for_load(mark), LoadWatcher::LoadEnd::Failed) << "a page of another host was served";
  }
  gtk_widget_destroy(holder);
}

TEST_F(PageBridge, WindowListNamesBothWindows) {
  const auto listed = in_page("overlay", "return (await appHost.window.all()).map((w) => w.label);");
  EXPECT_EQ(describe(listed), "resolved with [\"overlay\",\"settings\"]");
}

TEST_F(PageBridge, ClickThroughDecidesWhichWindowGetsTheClick) {
  place_overlay_over_monitor();
  bridge_support::ClickTarget beneath(40, 40, 300, 200);
  ASSERT_TRUE(pump_until([&] { return beneath.mapped(); }));
  ASSERT_TRUE(bridge_support::stacked_below(beneath.xid(), xid("overlay")));
  ASSERT_TRUE(in_page("overlay", "window.__downs = 0; addEventListener('mousedown', () => ++window.__downs);").resolved());
  const auto downs_in_overlay = [&] { return in_page("overlay", "return window.__downs;").text; };

  // On: the empty input shape lets the press fall through to the window beneath.
  auto switched = in_page("overlay", "return appHost.window.current().setClickThrough(true);");
  ASSERT_TRUE(switched.resolved()) << describe(switched);
  EXPECT_EQ(input_shape_counts(xid("overlay")).front(), 0);
  ASSERT_TRUE(bridge_support::xdotool({"mousemove", "--sync", "140", "120", "click", "1"}));
  EXPECT_TRUE(pump_until([&] { return beneath.presses() == 1; })) << "frames' input rectangles: "
      << testing::PrintToString(input_shape_counts(xid("overlay")));
  EXPECT_EQ(downs_in_overlay(), "0");

  // Off: the overlay's page gets the press and the window beneath nothing.
  switched = in_page("overlay", "return appHost.window.current().setClickThrough(false);");
  ASSERT_TRUE(switched.resolved()) << describe(switched);
  EXPECT_NE(input_shape_counts(xid("overlay")).front(), 0);
  ASSERT_TRUE(bridge_support::xdotool({"click", "1"}));
  EXPECT_TRUE(pump_until([&] { return downs_in_overlay() == "1"; }));
  EXPECT_EQ(beneath.presses(), 1);

  ASSERT_TRUE(in_page("overlay", "return appHost.window.current().setClickThrough(true);").resolved());
}

TEST_F(PageBridge, TakeFocusTakesTheInputFocusFromAnotherWindow) {
  place_overlay_over_monitor();
  bridge_support::ClickTarget other(60, 60, 200, 150);
  ASSERT_TRUE(pump_until([&] { return other.mapped(); }));
  GdkWindow* other_gdk = gtk_widget_get_window(GTK_WIDGET(other.window()));
  gtk_window_present_with_time(other.window(), gdk_x11_get_server_time(other_gdk));
  // The manager's own word, not only the server's: after a window let the
  // focus follow the pointer (the test before hands it on so), the pointer
  // alone can put it in this window before the manager has acted.
  ASSERT_TRUE(pump_until([&] {
    return bridge_support::is_within(bridge_support::input_focus(), other.xid()) &&
           bridge_support::active_window() == other.xid();
  })) << "the test's own window never got the focus";

  const auto focused = in_page("overlay", "const win = appHost.window.current();"
                                          "await win.setClickThrough(false);"
                                          "return win.takeFocus();");
  ASSERT_TRUE(focused.resolved()) << describe(focused);
  EXPECT_TRUE(pump_until([&] { return bridge_support::is_within(bridge_support::input_focus(), xid("overlay")); }))
      << "focus stayed on " << bridge_support::input_focus();
  ASSERT_TRUE(in_page("overlay", "return appHost.window.current().setClickThrough(true);").resolved());
}

// Compositors dim windows without the focus unless the window's own opacity
// says otherwise: the overlay says fully opaque, says it again when another
// client changes it, and is otherwise quiet about it.
TEST_F(PageBridge, TheOverlayStaysMarkedFullyOpaque) {
  place_overlay_over_monitor();
  std::unique_ptr<Display, int (*)(Display*)> other(XOpenDisplay(nullptr), XCloseDisplay);
  ASSERT_TRUE(other);
  const Atom opacity = XInternAtom(other.get(), "_NET_WM_WINDOW_OPACITY", False);
  const auto read_opacity = [&]() -> std::optional<unsigned long> {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(other.get(), xid("overlay"), opacity, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &remaining, &data) == Success && data && count == 1)
      value = *reinterpret_cast<unsigned long*>(data) & 0xffffffffUL;
    if (data) XFree(data);
    return value;
  };
  EXPECT_EQ(read_opacity(), 0xffffffffUL);
  XSelectInput(other.get(), xid("overlay"), PropertyChangeMask);
  const unsigned long half = 0x7fffffffUL;
  XChangeProperty(other.get(), xid("overlay"), opacity, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&half), 1);
  XSync(other.get(), False);
  EXPECT_TRUE(pump_until([&] { return read_opacity() == 0xffffffffUL; })) << "the overlay stayed at half opacity";

  // Then nothing more: a mark that answers its own change never rests.
  int changes = 0;
  const auto count_changes = [&] {
    for (int pending = XPending(other.get()); pending > 0; --pending) {
      XEvent event;
      XNextEvent(other.get(), &event);
      if (event.type == PropertyNotify && event.xproperty.atom == opacity) ++changes;
    }
    return false;
  };
  pump_until(count_changes, std::chrono::milliseconds(300));
  changes = 0;
  pump_until(count_changes, std::chrono::milliseconds(500));
  EXPECT_EQ(changes, 0);
}

// Draw mode asks for the keyboard more than once; what the overlay holds
// itself must never be taken for the user's window to give it back to.
TEST_F(PageBridge, KeysGoBackToTheUsersWindowAfterTheOverlayAskedTwice) {
  place_overlay_over_monitor();
  bridge_support::ForeignWindow user(60, 60, 200, 150);
  ASSERT_TRUE(pump_until([&] { return user.viewable(); }));
  ASSERT_TRUE(bridge_support::xdotool({"mousemove", "--sync", "160", "135", "click", "1"}));
  ASSERT_TRUE(pump_until([&] { return bridge_support::is_within(bridge_support::input_focus(), user.xid()); }))
      << "the user's window never got the focus; it is on " << bridge_support::input_focus();

  const auto focused = in_page("overlay", "const win = appHost.window.current();"
                                          "await win.setClickThrough(false);"
                                          "await win.takeFocus();"
                                          "return win.takeFocus();");
  ASSERT_TRUE(focused.resolved()) << describe(focused);
  ASSERT_TRUE(pump_until([&] { return bridge_support::is_within(bridge_support::input_focus(), xid("overlay")); }));
  ASSERT_TRUE(in_page("overlay", "return appHost.window.current().setClickThrough(true);").resolved());
  EXPECT_TRUE(pump_until([&] { return bridge_support::is_within(bridge_support::input_focus(), user.xid()); }))
      << "the keys stayed on " << bridge_support::input_focus();
}

// Entering draw mode: the focused, monitor-sized overlay must not cover the
// settings window's buttons, and raising those must not take the focus away.
TEST_F(PageBridge, SetTopmostOffThenOnRaisesSettingsAboveTheFocusedOverlay) {
  place_overlay_over_monitor();
  // As in draw mode: a window that lets clicks through does not keep the focus.
  const auto focused = in_page("overlay", "const win = appHost.window.current();"
                                          "await win.setClickThrough(false);"
                                          "return win.takeFocus();");
  ASSERT_TRUE(focused.resolved()) << describe(focused);
  ASSERT_TRUE(pump_until([&] { return bridge_support::is_within(bridge_support::input_focus(), xid("overlay")); }));
  ASSERT_TRUE(pump_until([&] { return bridge_support::stacked_below(xid("settings"), xid("overlay")); }))
      << "the focused overlay never rose above the settings window, so the test would prove nothing";

  const auto settings_rect = bridge_support::root_rect(xid("settings"));
  const auto raised = in_page("overlay",
                              "const settings = (await appHost.window.all()).find((w) => w.label === 'settings');"
                              "await settings.setTopmost(false);"
                              "await settings.setTopmost(true);");
  ASSERT_TRUE(raised.resolved()) << describe(raised);
  // The manager restacks in steps of its own, and the overlay answers each:
  // what counts is where they come to rest.
  const auto settings_above = [&] { return bridge_support::stacked_below(xid("overlay"), xid("settings")); };
  pump_until(settings_above);
  pump_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(pump_until(settings_above, std::chrono::seconds(2))) << "settings stayed beneath the overlay";
  EXPECT_TRUE(bridge_support::is_within(bridge_support::input_focus(), xid("overlay")))
      << "the focus moved to " << bridge_support::input_focus();
  EXPECT_TRUE(bridge_support::has_wm_state(xid("settings"), "_NET_WM_STATE_ABOVE"));
  EXPECT_EQ(describe(bridge_support::root_rect(xid("settings"))), describe(settings_rect)) << "settings moved";
  ASSERT_TRUE(in_page("overlay", "return appHost.window.current().setClickThrough(true);").resolved());
}

TEST_F(PageBridge, SubscriberGetsEachLaterEventOnceWithItsPayloadDecoded) {
  auto& app = session().app();
  app.emit_event("overlay", "probe", R"("before")");
  const auto subscribed = in_page("overlay", "window.__got = [];"
                                             "return appHost.event.subscribe('probe', (e) => window.__got.push(e));");
  ASSERT_TRUE(subscribed.resolved()) << describe(subscribed);
  const std::string id = subscribed.text;

  // Text that must survive being carried into page source.
  const std::string tricky = R"({"text":"quote \" backslash \\ </script> \u2028 end\n","list":[1,2.5,null]})";
  app.emit_event("overlay", "probe", tricky);
  app.emit_event("overlay", "other", R"("unsubscribed event")");
  app.emit_event("settings", "probe", R"("other window")");
  app.emit_event("overlay", "probe", R"("last")");
  ASSERT_TRUE(pump_until([&] {
    return in_page("overlay", "return window.__got.some((e) => e.payload === 'last');").text == "true";
  })) << in_page("overlay", "return window.__got;").text;

  const auto same = in_page("overlay",
                            "const expected = [JSON.parse(tricky), 'last'].map("
                            "    (payload) => ({ event: 'probe', id: Number(id), payload: payload }));"
                            "const got = JSON.stringify(window.__got);"
                            "return got === JSON.stringify(expected) ? 'as sent' : got;",
                            {{"tricky", tricky}, {"id", id}});
  EXPECT_EQ(same.text, R"("as sent")");
}

// Sends "early" to the overlay right after the shell has answered a page's
// subscription, before anything else the main loop has to do.
struct EarlyEvent {
  shell::gtk::GtkShellApp* app;
  bool sent = false;
};

gboolean send_after_subscribe_answer(GSignalInvocationHint*, guint count, const GValue* params, gpointer data) {
  if (count < 2) return TRUE;
  auto* message = static_cast<JSCValue*>(g_value_get_object(&params[1]));
  if (!message || !jsc_value_is_object(message)) return TRUE;
  shell::gtk::GObjectPtr<JSCValue> command(jsc_value_object_get_property(message, "command"));
  shell::gtk::GCharPtr name(command && jsc_value_is_string(command.get()) ? jsc_value_to_string(command.get()) : nullptr);
  if (!name || std::string_view(name.get()) != "event.subscribe") return TRUE;
  g_idle_add_full(G_PRIORITY_HIGH, +[](gpointer early) -> gboolean {
    auto* e = static_cast<EarlyEvent*>(early);
    e->app->emit_event("overlay", "early", R"("first")");
    e->sent = true;
    return G_SOURCE_REMOVE;
  }, data, nullptr);
  return TRUE;
}

TEST_F(PageBridge, EventSentAsSoonAsTheSubscriptionIsAnsweredReachesTheListener) {
  EarlyEvent early{&session().app()};
  const guint signal = g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
  const gulong hook = g_signal_add_emission_hook(signal, 0, send_after_subscribe_answer, &early, nullptr);
  const auto subscribed = in_page("overlay", "window.__early = [];"
                                             "await appHost.event.subscribe('early', (e) => window.__early.push(e.payload));");
  g_signal_remove_emission_hook(signal, hook);
  ASSERT_TRUE(subscribed.resolved()) << describe(subscribed);
  ASSERT_TRUE(early.sent);
  EXPECT_TRUE(pump_until([&] { return in_page("overlay", "return window.__early;").text == R"(["first"])"; }))
      << in_page("overlay", "return window.__early;").text;
}

TEST_F(PageBridge, SendToFromTheSettingsPageReachesTheOverlaySubscriber) {
  ASSERT_TRUE(in_page("overlay", "window.__relayed = [];"
                                 "await appHost.event.subscribe('relay', (e) => window.__relayed.push(e.payload));")
                  .resolved());
  const auto sent = in_page("settings", "return appHost.event.sendTo('overlay', 'relay', { from: 'settings', n: 1 });");
  EXPECT_EQ(describe(sent), "resolved with undefined");
  const auto to_nobody = in_page("settings", "return appHost.event.sendTo('nobody', 'relay', 'lost');");
  EXPECT_EQ(describe(to_nobody), "resolved with undefined");
  EXPECT_TRUE(pump_until([&] { return in_page("overlay", "return window.__relayed.length;").text == "1"; }));
  EXPECT_EQ(in_page("overlay", "return window.__relayed;").text, R"([{"from":"settings","n":1}])");
}

TEST_F(PageBridge, CommandsOutsideTheGrantRejectAndDoNothing) {
  const char* const refused[] = {
      "appHost.invoke('window.close', { label: 'settings' })",
      "appHost.invoke('window.destroy', { label: 'settings' })",
      "appHost.invoke('app.exit', { code: 0 })",
      "appHost.globalShortcut.register('Alt+Shift+KeyQ')",
      "appHost.globalShortcut.unregisterAll()",
      "appHost.invoke('nosuchfamily.anything', {})",
      "appHost.invoke('window', {})",
  };
  for (const char* page : {"overlay", "settings"}) {
    for (const char* call : refused) {
      SCOPED_TRACE(std::string(page) + ": " + call);
      const auto outcome = in_page(page, std::string("return ") + call + ";");
      EXPECT_TRUE(outcome.rejected()) << describe(outcome);
    }
  }
  EXPECT_TRUE(bridge_support::is_viewable(xid("settings"))) << "a refused close was carried out";
}

// The grant and the dispatch come from one catalogue: every command the
// grant admits gets past the gate and is either carried out (here it rejects
// the empty arguments, or runs) or answered as not available on this platform.
TEST_F(PageBridge, EveryAdmittedCommandPassesTheGateAndReachesTheCatalogue) {
  std::string commands = "[";
  for (const auto& command : shell::gtk::page_commands()) {
    if (!session().app().grant().allowed.contains(command.name)) continue;
    if (commands.size() > 1) commands += ',';
    commands += shell::json_quote(command.name);
  }
  commands += "]";
  ASSERT_NE(commands, "[]");
  for (const char* page : {"overlay", "settings"}) {
    const auto outcome = in_page(page,
                                 "const stopped = [];"
                                 "let unavailable = 0;"
                                 "for (const command of JSON.parse(commands)) {"
                                 "  try { await appHost.invoke(command, {}); }"
                                 "  catch (e) {"
                                 "    const message = String(e && e.message);"
                                 "    if (/ not (allowed|found)$/.test(message)) stopped.push(message);"
                                 "    if (message === command + ' is not available on this platform') ++unavailable;"
                                 "  }"
                                 "}"
                                 "return { stopped: stopped, someUnavailable: unavailable > 0 };",
                                 {{"commands", commands}});
    EXPECT_EQ(describe(outcome), R"(resolved with {"stopped":[],"someUnavailable":true})") << page;
  }
}

TEST_F(PageBridge, MalformedCallsRejectWithoutHarm) {
  const char* const malformed[] = {
      // wrong or missing fields
      "appHost.invoke('window.set_click_through', { label: 'overlay', value: 'yes' })",
      "appHost.invoke('window.set_click_through', { label: 'overlay' })",
      "appHost.invoke('window.focus', {})",
      "appHost.invoke('window.focus', { label: 7 })",
      "appHost.invoke('window.focus', { label: 'nobody' })",
      "appHost.invoke('window.set_position', { label: 'overlay', x: 1.5, y: 0 })",
      "appHost.invoke('window.set_size', { label: 'overlay', width: 0, height: 10 })",
      "appHost.invoke('event.subscribe', { event: '' })",
      "appHost.invoke('event.send_to', { label: 'overlay', event: 'probe' })",
      "appHost.invoke('window.' + 'x'.repeat(300), {})",
      // arguments that are no plain object
      "appHost.invoke('window.list', 5)",
      "appHost.invoke('window.list', null)",
      "appHost.invoke('window.list', 'label')",
      "appHost.invoke('window.list', ['overlay'])",
      "appHost.invoke('window.list', { f: () => 1 })",
      // more than 1 MiB of payload
      "appHost.event.sendTo('overlay', 'probe', 'x'.repeat((1 << 20) + 1))",
      // straight to the channel, past `appHost`: no token, a forged one, no envelope
      "window.webkit.messageHandlers.appHost.postMessage({ command: 'window.list', args: {} })",
      "window.webkit.messageHandlers.appHost.postMessage({ token: '0'.repeat(32), command: 'window.list', args: {} })",
      "window.webkit.messageHandlers.appHost.postMessage({ token: 5, command: 'window.list', args: {} })",
      "window.webkit.messageHandlers.appHost.postMessage('window.list')",
      "window.webkit.messageHandlers.appHost.postMessage(null)",
  };
  for (const char* call : malformed) {
    SCOPED_TRACE(call);
    // A synchronous throw would escape a page's `.catch()`.
    const auto outcome = in_page("overlay", std::string("let p;"
                                                        "try { p = ") + call + "; }"
                                                        "catch (e) { return 'threw: ' + e.message; }"
                                                        "return p;");
    EXPECT_TRUE(outcome.rejected()) << describe(outcome);
  }
  for (const char* page : {"overlay", "settings"}) {
    EXPECT_EQ(describe(in_page(page, "return (await appHost.window.all()).length;")), "resolved with 2")
        << page << " lost its bridge";
  }
}

// Every navigation the views are asked to decide on, in order.
gboolean record_navigation(GSignalInvocationHint*, guint count, const GValue* params, gpointer seen) {
  if (count < 3 || g_value_get_enum(&params[2]) != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return TRUE;
  auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&params[1]));
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  static_cast<std::vector<std::string>*>(seen)->push_back(
      webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return TRUE;
}

TEST_F(PageBridge, NavigationsAwayFromTheAppOriginAreRefused) {
  std::vector<std::string> seen;
  const guint decide_policy = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  const gulong hook = g_signal_add_emission_hook(decide_policy, 0, record_navigation, &seen, nullptr);
  const char* const starts[] = {
      "location.href = target;",
      "const f = document.createElement('iframe'); f.id = 'probe'; f.src = target; document.body.append(f);",
      // As the web view itself opens a file dropped on it.
      "native",
  };
  // What a page can still see of itself afterwards: its address, its bridge,
  // and the probe frame's address (null when there is none).
  const char* const look =
      "const f = document.getElementById('probe');"
      "let inner = null;"
      "try { inner = f ? f.contentWindow.location.href : null; } catch (e) { inner = 'foreign'; }"
      "f?.remove();"
      "return [location.href, (await appHost.window.all()).length, inner];";
  const char* const targets[] = {
      "http://foreign.example/", "quillfern://elsewhere/index.html", "quillfern://localhost:8080/index.html",
      "quillfern://user@localhost/index.html", "about:blank", "data:text/html,<p>data</p>",
  };
  for (const char* start : starts) {
    const bool framed = std::string_view(start).find("iframe") != std::string_view::npos;
    const bool native = std::string_view(start) == "native";
    std::vector<std::string> tried(std::begin(targets), std::end(targets));
    // Pages cannot even ask for files; WebKit stops them first.
    if (native) tried.push_back("file:///etc/hostname");
    for (const std::string& target : tried) {
      SCOPED_TRACE(std::string(start) + " " + target);
      seen.clear();
      if (native)
        webkit_web_view_load_uri(session().view("settings"), target.c_str());
      else
        ASSERT_TRUE(in_page("settings", start, {{"target", target}}).resolved());
      EXPECT_TRUE(pump_until([&] { return !seen.empty(); })) << "never asked";
      const auto after = in_page("settings", look);
      EXPECT_EQ(describe(after), std::string("resolved with [\"quillfern://localhost/settings.html\",2,") +
                                     (framed ? "\"about:blank\"" : "null") + "]");
    }
  }
  g_signal_remove_emission_hook(decide_policy, hook);

  // The refusals are the app's, not the harness's: its own pages still load.
  const auto own = in_page("settings",
                           "const f = document.createElement('iframe');"
                           "const loaded = new Promise((done) => f.addEventListener('load', done));"
                           "f.src = 'quillfern://localhost/index.html'; document.body.append(f); await loaded;"
                           "const where = f.contentWindow.location.href; f.remove(); return where;");
  EXPECT_EQ(describe(own), "resolved with \"quillfern://localhost/index.html\"");
}

// tests/drag_source in a process of its own, offering `uri` to a drag that
// starts on its window.
class DragSource {
 public:
  DragSource(int x, int y, const std::string& uri) : x_(x + 40), y_(y + 30) {
    const std::string xs = std::to_string(x), ys = std::to_string(y);
    process_.reset(g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE |
                                                                  G_SUBPROCESS_FLAGS_STDOUT_PIPE),
                                    nullptr, DRAG_SOURCE, xs.c_str(), ys.c_str(), "80", "60", uri.c_str(), nullptr));
    if (!process_) return;
    shell::gtk::GObjectPtr<GDataInputStream> out(g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_.get())));
    shell::gtk::GCharPtr line(g_data_input_stream_read_line(out.get(), nullptr, nullptr, nullptr));
    ready_ = line && std::string_view(line.get()) == "ready";
  }
  ~DragSource() {
    if (!process_) return;
    g_output_stream_close(g_subprocess_get_stdin_pipe(process_.get()), nullptr, nullptr);
    g_subprocess_wait(process_.get(), nullptr, nullptr);
  }
  bool ready() const { return ready_; }
  // Presses on the source and moves far enough for the drag to begin.
  bool begin() {
    const std::string x = std::to_string(x_), y = std::to_string(y_);
    return bridge_support::xdotool({"mousemove", "--sync", x, y, "mousedown", "1"}) &&
           bridge_support::xdotool({"mousemove", "--sync", std::to_string(x_ + 20), std::to_string(y_ + 20)}) &&
           bridge_support::xdotool({"mousemove", "--sync", std::to_string(x_ + 40), std::to_string(y_ + 40)});
  }

 private:
  shell::gtk::GObjectPtr<GSubprocess> process_;
  int x_, y_;
  bool ready_ = false;
};

bool drag_in_progress() {
  GdkDisplay* display = gdk_display_get_default();
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  return XGetSelectionOwner(xdisplay, gdk_x11_get_xatom_by_name_for_display(display, "XdndSelection")) != 0;
}

TEST_F(PageBridge, FileDroppedOnAWindowBecomesItsWindowEventAndThePageStays) {
  place_overlay_over_monitor();
  const std::string path = "/tmp/dropped file #1.txt";
  shell::gtk::GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  const auto settings = bridge_support::root_rect(xid("settings"));
  ASSERT_TRUE(settings);
  const auto drops_since = [&](std::size_t first) {
    std::vector<std::string> drops;
    const auto& events = session().window_events();
    for (std::size_t i = first; i < events.size(); ++i) {
      if (events[i].kind != shell::WindowEvent::Kind::FileDrop) continue;
      std::string text = events[i].label + ":";
      for (const auto& dropped : events[i].paths) text += " " + dropped;
      drops.push_back(text);
    }
    return drops;
  };
  struct Drop {
    const char* label;
    int x, y;
  };
  for (const Drop drop : {Drop{"settings", settings->x + settings->width / 2, settings->y + settings->height / 2},
                          Drop{"overlay", kScreenWidth - 100, kScreenHeight - 100}}) {
    SCOPED_TRACE(drop.label);
    // The overlay, above every window, takes a drop only while it takes
    // input; the settings window beneath it gets one only while it does not.
    const bool to_overlay = std::string_view(drop.label) == "overlay";
    ASSERT_TRUE(in_page("overlay", std::string("return appHost.window.current().setClickThrough(") +
                                       (to_overlay ? "false" : "true") + ");")
                    .resolved());
    XWindowAttributes overlay_attributes{};
    XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), xid("overlay"), &overlay_attributes);
    if (to_overlay && overlay_attributes.override_redirect) {
      // Above every window, and taking input, it would take the press that
      // starts the drag too. (A managed one has the drag's window above it.)
      auto& overlay = session().window("overlay");
      // Smaller first: a manager keeps a window that fills the screen from
      // being pushed partly off it.
      ASSERT_TRUE(overlay.set_size({kScreenWidth - 200, kScreenHeight}));
      ASSERT_TRUE(overlay.set_position({200, 0}));
      ASSERT_TRUE(pump_until([&] {
        const auto rect = bridge_support::root_rect(xid("overlay"));
        return rect && rect->x >= 120 && rect->x + rect->width > kScreenWidth - 100;
      })) << "the overlay stands at " << describe(bridge_support::root_rect(xid("overlay")));
    }
    const char* page_before = webkit_web_view_get_uri(session().view(drop.label));
    const std::string page(page_before ? page_before : "");
    int motions = 0;
    GtkWindow* target = session().window(drop.label).gtk_window();
    const gulong watch = g_signal_connect(target, "drag-motion", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint,
                                                                               gint, guint, gpointer count) {
                                            ++*static_cast<int*>(count);
                                            return FALSE;
                                          }),
                                          &motions);
    const std::size_t events_before = session().window_events().size();
    {
      DragSource source(20, 20, uri.get());
      ASSERT_TRUE(source.ready());
      ASSERT_TRUE(source.begin());
      ASSERT_TRUE(pump_until(drag_in_progress)) << "the drag never began";
      const std::string x = std::to_string(drop.x), y = std::to_string(drop.y);
      ASSERT_TRUE(bridge_support::xdotool({"mousemove", "--sync", std::to_string(drop.x - 10), y}));
      ASSERT_TRUE(bridge_support::xdotool({"mousemove", "--sync", x, y}));
      EXPECT_TRUE(pump_until([&] { return motions > 0; })) << "the drag never reached the window";
      // The window's answer (it accepts the drop) reaches the source before the release.
      gdk_display_sync(gdk_display_get_default());
      ASSERT_TRUE(bridge_support::xdotool({"mouseup", "1"}));
      EXPECT_TRUE(pump_until([&] { return !drops_since(events_before).empty(); }));
    }
    g_signal_handler_disconnect(target, watch);
    EXPECT_EQ(drops_since(events_before), std::vector<std::string>{std::string(drop.label) + ": " + path});
    // The page stays, and still answers.
    EXPECT_EQ(describe(in_page(drop.label, "return [location.href, (await appHost.window.all()).length];")),
              "resolved with [\"" + page + "\",2]");
  }
  ASSERT_TRUE(in_page("overlay", "return appHost.window.current().setClickThrough(true);").resolved());
  place_overlay_over_monitor();
}

TEST_F(PageBridge, LocalStorageIsSharedBetweenThePages) {
  ASSERT_TRUE(in_page("overlay", "window.__changes = [];"
                                 "addEventListener('storage', (e) => window.__changes.push([e.key, e.newValue]));")
                  .resolved());
  ASSERT_TRUE(in_page("settings", "localStorage.setItem('bridge.shared', 'written by settings');").resolved());
  EXPECT_TRUE(pump_until([&] { return in_page("overlay", "return window.__changes.length;").text == "1"; }));
  EXPECT_EQ(in_page("overlay", "return [localStorage.getItem('bridge.shared'), window.__changes];").text,
            R"(["written by settings",[["bridge.shared","written by settings"]]])");
  ASSERT_TRUE(in_page("settings", "localStorage.removeItem('bridge.shared');").resolved());
}

TEST_F(PageBridge, WindowCommandsTakeEffect) {
  place_overlay_over_monitor();
  const auto on_overlay = [&](const std::string& call) {
    return in_page("settings", "return (await appHost.window.all()).find((w) => w.label === 'overlay')." + call + ";");
  };
  const auto overlay = xid("overlay");

  // Smaller first: a manager may keep a window that fills the screen from
  // being pushed partly off it.
  ASSERT_TRUE(on_overlay("setSize(640, 360)").resolved());
  ASSERT_TRUE(on_overlay("setPosition(40, 30)").resolved());
  EXPECT_TRUE(pump_until([&] { return bridge_support::root_rect(overlay) == RootRect{40, 30, 640, 360}; }))
      << describe(bridge_support::root_rect(overlay));

  // No window manager manages the overlay: full screen is its monitor's
  // rectangle, and leaving it goes back to where it stood.
  ASSERT_TRUE(on_overlay("setFullscreen(true)").resolved());
  EXPECT_TRUE(pump_until([&] { return bridge_support::root_rect(overlay) == RootRect{0, 0, kScreenWidth, kScreenHeight}; }))
      << "full screen at " << describe(bridge_support::root_rect(overlay));
  ASSERT_TRUE(on_overlay("setFullscreen(false)").resolved());
  EXPECT_TRUE(pump_until([&] { return bridge_support::root_rect(overlay) == RootRect{40, 30, 640, 360}; }))
      << "left full screen at " << describe(bridge_support::root_rect(overlay));

  ASSERT_TRUE(on_overlay("hide()").resolved());
  EXPECT_TRUE(pump_until([&] { return !bridge_support::is_viewable(overlay); }));
  ASSERT_TRUE(on_overlay("show()").resolved());
  EXPECT_TRUE(pump_until([&] { return bridge_support::is_viewable(overlay); }));

  place_overlay_over_monitor();
}


TEST_F(PageBridge, PlacingTheOverlayWhereItStandsAsksNothingOfTheWindowManager) {
  // Every Alt+Shift+D places the overlay; a manager answers every placement
  // request, a no-op included, and a compositor then repaints the overlay.
  place_overlay_over_monitor();
  auto& overlay = session().window("overlay");
  GdkWindow* placed = gtk_widget_get_window(GTK_WIDGET(overlay.gtk_window()));
  ASSERT_TRUE(pump_until([&] {
    int x = -1, y = -1;
    gdk_window_get_position(placed, &x, &y);
    return x == 0 && y == 0 && gdk_window_get_width(placed) == kScreenWidth &&
           gdk_window_get_height(placed) == kScreenHeight;
  })) << "GTK never learnt where the overlay stands";
  const auto id = xid("overlay");
  // Shown again by the test before, the overlay may have been given the
  // focus and handed it on: the manager's answer to that (a restack) must
  // have come before the watch starts, or it is taken for an answer to a
  // request made here.
  ASSERT_TRUE(pump_until([&] {
    return !bridge_support::is_within(bridge_support::input_focus(), id) &&
           !bridge_support::has_wm_state(id, "_NET_WM_STATE_FOCUSED") &&
           !gtk_window_is_active(overlay.gtk_window());
  })) << "the overlay kept the focus";
  std::unique_ptr<Display, int (*)(Display*)> watcher(XOpenDisplay(nullptr), XCloseDisplay);
  ASSERT_TRUE(watcher);
  XSelectInput(watcher.get(), id, StructureNotifyMask);
  XSync(watcher.get(), False);

  ASSERT_TRUE(overlay.set_fullscreen(false));
  ASSERT_TRUE(overlay.set_position({0, 0}));
  ASSERT_TRUE(overlay.set_size({kScreenWidth, kScreenHeight}));
  ASSERT_TRUE(overlay.show());
  bridge_support::drain_main_loop();
  // A real change after them: the manager answers requests in order, so
  // the first configuration it reports is this one unless it was asked
  // anything before.
  ASSERT_TRUE(overlay.set_size({640, 360}));
  XEvent event{};
  bool reported = false;
  ASSERT_TRUE(pump_until([&] {
    while (!reported && XPending(watcher.get())) {
      XNextEvent(watcher.get(), &event);
      // The server's own reports of restacking carry the old size too.
      reported = event.type == ConfigureNotify && (event.xconfigure.send_event || event.xconfigure.width != kScreenWidth);
    }
    return reported;
  })) << "the resize was never reported";
  EXPECT_EQ(event.xconfigure.width, 640);
  EXPECT_EQ(event.xconfigure.height, 360);

  place_overlay_over_monitor();
}

}  // namespace
