// The server clock read for focus requests, against the real X server: what
// the user just did must date the request without a round trip, and the date
// must never run ahead of the server's own clock.

// gtest before Xlib: Xlib's `None` macro breaks gtest's headers.
#include <gtest/gtest.h>

#include "x11_hotkeys.h"
#include "x11_server_time.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "support_main_loop.h"
#include "support_test_window.h"
#include "support_x_connection.h"

namespace {

using bridge_support::PropertyMarker;
using bridge_support::pump_until;
using bridge_support::WidgetPtr;
using bridge_support::XConnection;

class ServerTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = bridge_support::start_gtk();
    ASSERT_NE(display_, nullptr) << "no X display";
    shell::gtk::watch_server_time(display_);
    other_.reset(XOpenDisplay(nullptr));
    ASSERT_TRUE(other_);
    window_.reset(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    marker_ = std::make_unique<PropertyMarker>(window_.get());
    gtk_widget_show(window_.get());
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window_.get()); }));
  }

  GdkWindow* gdk_window() const { return gtk_widget_get_window(window_.get()); }
  Display* xdisplay() const { return GDK_DISPLAY_XDISPLAY(display_); }

  GdkDisplay* display_ = nullptr;
  XConnection other_;  // another program's connection
  WidgetPtr window_;
  std::unique_ptr<PropertyMarker> marker_;  // before the window goes
};

TEST_F(ServerTimeTest, WhatTheUserJustDidDatesTheRequestWithoutAskingTheServer) {
  // The hot key reaches its service through a grab on the root window, and
  // the service keeps the event to itself; a click on one of our windows
  // shows up as a property change (GTK notes the user's last action there).
  bool pressed = false;
  shell::gtk::X11HotkeyService hotkeys(display_, [&](const shell::Shortcut&, const shell::ShortcutEvent& event) {
    if (event.state == shell::ShortcutState::Pressed) pressed = true;
  });
  ASSERT_TRUE(hotkeys.register_shortcut({shell::modifier::kAlt | shell::modifier::kShift, "KeyD"}));
  struct Case {
    const char* what;
    std::function<void()> act;
    std::function<bool()> seen;
  };
  const Case cases[] = {
      {"a grabbed hot key",
       [&] {
         for (KeySym k : {XK_Alt_L, XK_Shift_L, XK_d})
           XTestFakeKeyEvent(other_.get(), XKeysymToKeycode(other_.get(), k), True, CurrentTime);
         for (KeySym k : {XK_d, XK_Shift_L, XK_Alt_L})
           XTestFakeKeyEvent(other_.get(), XKeysymToKeycode(other_.get(), k), False, CurrentTime);
         XSync(other_.get(), False);
       },
       [&] { return pressed; }},
      {"a property change on our window", [&] { marker_->send(other_.get()); }, [&] { return marker_->seen() > 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const guint32 before = gdk_x11_get_server_time(gdk_window());
    c.act();
    ASSERT_TRUE(pump_until(c.seen));

    const unsigned long next_request = XNextRequest(xdisplay());
    const guint32 dated = shell::gtk::server_time(gdk_window());
    EXPECT_EQ(XNextRequest(xdisplay()), next_request) << "the server was asked";
    EXPECT_GE(dated, before);
    EXPECT_LE(dated, gdk_x11_get_server_time(gdk_window())) << "the date runs ahead of the server";
  }
}

}  // namespace
