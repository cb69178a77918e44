// A window's focus against the real X server and window manager while other
// clients grab the keyboard: a grab alone moves no focus, and a focus change
// made while a grab lasts is still seen.

// gtest before Xlib: Xlib's `None` macro breaks gtest's headers.
#include <gtest/gtest.h>

#include "keyboard_grab_focus.h"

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

// Each test gets a mapped, focused GTK toplevel that follows focus through keyboard grabs, plus a
// second X connection acting as another program whose grabs and key presses it watches.
class KeyboardGrabFocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = bridge_support::start_gtk();
    ASSERT_NE(display_, nullptr) << "no X display";
    other_.reset(XOpenDisplay(nullptr));
    ASSERT_TRUE(other_);
    window_.reset(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_default_size(GTK_WINDOW(window_.get()), 200, 120);
    marker_ = std::make_unique<PropertyMarker>(window_.get());
    g_signal_connect(window_.get(), "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer count) -> gboolean {
                       ++*static_cast<int*>(count);
                       return FALSE;
                     }),
                     &focus_outs_);
    // Realizing first gives the widget a GdkWindow, which the focus follower needs before the
    // window is shown.
    gtk_widget_realize(window_.get());
    shell::gtk::follow_focus_through_keyboard_grabs(gtk_widget_get_window(window_.get()));
    gtk_widget_show(window_.get());
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window_.get()); }));
    gtk_window_present_with_time(GTK_WINDOW(window_.get()), gdk_x11_get_server_time(gdk_window()));
    ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(window_.get())); })) << "never focused";
    // Any focus-outs seen while getting focus are discarded, so the count covers only the test.
    focus_outs_ = 0;
  }

  // Releases the keyboard in case a case stopped partway, so no grab is left for later tests.
  void TearDown() override {
    if (other_) {
      XUngrabKeyboard(other_.get(), CurrentTime);
      XSync(other_.get(), False);
    }
  }

  GdkWindow* gdk_window() const { return gtk_widget_get_window(window_.get()); }
  Display* other() const { return other_.get(); }
  bool active() const { return gtk_window_is_active(GTK_WINDOW(window_.get())); }

  // Everything the server sent our process before this point has been handled.
  void settle() { ASSERT_TRUE(marker_->round_trip(other())); }

  // Sends the key through XTest on the other connection, and XSync makes sure the server has
  // handled it before returning.
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(other(), XKeysymToKeycode(other(), sym), down ? True : False, CurrentTime);
    XSync(other(), False);
  }

  GdkDisplay* display_ = nullptr;
  XConnection other_;  // another program's connection
  WidgetPtr window_;
  std::unique_ptr<PropertyMarker> marker_;  // before the window goes
  // Raised by the focus-out-event handler, which is given this field's address.
  int focus_outs_ = 0;
};

TEST_F(KeyboardGrabFocusTest, AGrabOfTheKeyboardMovesNoFocus) {
  const Window root = DefaultRootWindow(other());
  const KeyCode f12 = XKeysymToKeycode(other(), XK_F12);
  struct Case {
    const char* what;
    std::function<void()> grab;
    std::function<void()> release;
  };
  const Case cases[] = {
      {"a program grabs the whole keyboard",
       [&] {
         ASSERT_EQ(XGrabKeyboard(other(), root, False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
         XSync(other(), False);
       },
       [&] {
         XUngrabKeyboard(other(), CurrentTime);
         XSync(other(), False);
       }},
      {"a hot key held by another program is pressed",
       [&] {
         // A passive grab of F12 on the root under any modifier; pressing the key turns it into an
         // active keyboard grab until the release.
         XGrabKey(other(), f12, AnyModifier, root, True, GrabModeAsync, GrabModeAsync);
         key(XK_F12, true);
       },
       [&] {
         key(XK_F12, false);
         XUngrabKey(other(), f12, AnyModifier, root);
         XSync(other(), False);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.grab();
    // Focus events caused by the grab are handled before the window's state is read.
    settle();
    EXPECT_TRUE(active()) << "the grab was taken for a focus change";
    c.release();
    settle();
    EXPECT_TRUE(active());
    // The count adds up over both cases, so it stays 0 only if neither grab nor release caused a
    // focus-out.
    EXPECT_EQ(focus_outs_, 0);
  }
}

TEST_F(KeyboardGrabFocusTest, AFocusChangeDuringAGrabStillCounts) {
  // A window of the other program that the window manager leaves alone.
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask = StructureNotifyMask;
  const Window root = DefaultRootWindow(other());
  const Window theirs = XCreateWindow(other(), root, 0, 0, 10, 10, 0, CopyFromParent, InputOutput, CopyFromParent,
                                      CWOverrideRedirect | CWEventMask, &attributes);
  XMapWindow(other(), theirs);
  XEvent event{};
  // Waits for MapNotify because X rejects an input focus set on a window that is not yet viewable.
  do XWindowEvent(other(), theirs, StructureNotifyMask, &event);
  while (event.type != MapNotify);

  ASSERT_EQ(XGrabKeyboard(other(), root, False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
  // The focus moves while the other connection still holds the keyboard grab.
  XSetInputFocus(other(), theirs, RevertToParent, CurrentTime);
  XUngrabKeyboard(other(), CurrentTime);
  XSync(other(), False);
  settle();
  EXPECT_FALSE(active()) << "the focus left during the grab, unseen";
  // Exactly one focus-out: the move was seen once, even though a grab was active at the time.
  EXPECT_EQ(focus_outs_, 1);
  XDestroyWindow(other(), theirs);
  XSync(other(), False);
}

}  // namespace
