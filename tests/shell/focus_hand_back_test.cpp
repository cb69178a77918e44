// The keyboard handed on when no window is known to have had it, against the
// real X server, window manager and a dock (trayer): it goes to the window in
// front that the user can type in, never to a panel or a window that takes
// no input, however high they stand.

// gtest before Xlib: Xlib's `None` macro breaks gtest's headers.
#include <gtest/gtest.h>

#include "focus_hand_back.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include "support_main_loop.h"
#include "support_test_window.h"
#include "support_trayer.h"
#include "support_x11_probe.h"
#include "support_x_connection.h"

namespace {

using bridge_support::client_stacking;
using bridge_support::pump_until;
using bridge_support::WidgetPtr;
using bridge_support::xid_of;

// A managed window of another program that says it takes no input and
// offers no WM_TAKE_FOCUS, as an on-screen keyboard does.
Window map_window_taking_no_input(Display* other) {
  const Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 300, 300, 200, 100, 0, 0, 0);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = False;
  XSetWMHints(other, window, &hints);
  XMapWindow(other, window);
  XSync(other, False);
  return window;
}

// A toplevel of ours that counts the keys it gets once shown and focused.
WidgetPtr focused_window(int* keys) {
  WidgetPtr window(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_default_size(GTK_WINDOW(window.get()), 240, 160);
  g_signal_connect(window.get(), "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer count) -> gboolean {
                     ++*static_cast<int*>(count);
                     return FALSE;
                   }),
                   keys);
  gtk_widget_show(window.get());
  pump_until([&] { return gtk_widget_get_mapped(window.get()); });
  gtk_window_present_with_time(GTK_WINDOW(window.get()), gdk_x11_get_server_time(gtk_widget_get_window(window.get())));
  pump_until([&] { return gtk_window_is_active(GTK_WINDOW(window.get())); });
  return window;
}

TEST(FocusHandBackTest, TheKeysGoToTheWindowInFrontThatTakesThemNeverToADock) {
  ASSERT_NE(bridge_support::start_gtk(), nullptr) << "no X display";
  const bridge_support::XConnection other = bridge_support::open_connection();
  ASSERT_TRUE(other);
  bridge_support::Trayer trayer(/*as_dock=*/true);
  ASSERT_TRUE(trayer.started()) << "trayer did not start";

  int user_keys = 0, own_keys = 0;
  const WidgetPtr user = focused_window(&user_keys);
  // Ours, above the user's window, holding the keys it is to hand on.
  const WidgetPtr own = focused_window(&own_keys);
  ASSERT_TRUE(gtk_window_is_active(GTK_WINDOW(own.get())));
  const Window no_input = map_window_taking_no_input(other.get());
  const auto known = [&](unsigned long w) {
    return w == xid_of(GTK_WINDOW(user.get())) || w == xid_of(GTK_WINDOW(own.get())) || w == no_input;
  };
  // trayer's dock is the one client that is none of these, and stands in
  // its own layer above them all, where the fallback looks first.
  ASSERT_TRUE(pump_until([&] {
    const auto stack = client_stacking();
    return stack.size() == 4 && !known(stack.back()) && bridge_support::is_viewable(stack.back()) &&
           std::ranges::find(stack, no_input) != stack.end();
  })) << "trayer's dock and the window taking no input are not both on top";
  ASSERT_TRUE(bridge_support::stacked_below(xid_of(GTK_WINDOW(user.get())), no_input));
  ASSERT_TRUE(bridge_support::stacked_below(xid_of(GTK_WINDOW(user.get())), xid_of(GTK_WINDOW(own.get()))));

  shell::gtk::give_focus_to_front_window(gtk_widget_get_window(own.get()));
  EXPECT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(user.get())); }))
      << "the keys went to 0x" << std::hex << bridge_support::input_focus() << ", not to the user's window";
  Display* typist = other.get();
  XTestFakeKeyEvent(typist, XKeysymToKeycode(typist, XK_a), True, CurrentTime);
  XTestFakeKeyEvent(typist, XKeysymToKeycode(typist, XK_a), False, CurrentTime);
  XSync(typist, False);
  EXPECT_TRUE(pump_until([&] { return user_keys == 1; })) << "a key typed then did not reach the user's window";
  EXPECT_EQ(own_keys, 0);
  XDestroyWindow(typist, no_input);
  XSync(typist, False);
}

}  // namespace
