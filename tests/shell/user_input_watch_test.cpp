// The user's presses anywhere on the screen, as the watch sees them through
// the real X server's XInput 2 raw events: a press still waiting in the
// queue counts, and the watch leaves the root window's selections as it
// found them (GDK's own among them) once it has seen one or ends.

// gtest before Xlib: Xlib's `None` macro breaks gtest's headers.
#include <gtest/gtest.h>

#include "user_input_watch.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <vector>

#include "support_main_loop.h"
#include "support_x_connection.h"

namespace {

// This client's XInput 2 selections on the root window: device id to the
// event types selected.
std::map<int, std::vector<int>> root_selections(Display* xdisplay) {
  std::map<int, std::vector<int>> selections;
  int count = 0;
  XIEventMask* masks = XIGetSelectedEvents(xdisplay, DefaultRootWindow(xdisplay), &count);
  for (int i = 0; masks && i < count; ++i)
    for (int type = 0; type < masks[i].mask_len * 8; ++type)
      if (XIMaskIsSet(masks[i].mask, type)) selections[masks[i].deviceid].push_back(type);
  if (masks) XFree(masks);
  std::erase_if(selections, [](const auto& entry) { return entry.second.empty(); });
  return selections;
}

TEST(UserInputWatchTest, APressAnywhereCountsBeforeGdkHandlesIt) {
  GdkDisplay* display = bridge_support::start_gtk();
  ASSERT_NE(display, nullptr) << "no X display";
  const bridge_support::XConnection other = bridge_support::open_connection();
  ASSERT_TRUE(other);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  bridge_support::drain_main_loop();
  const auto before = root_selections(xdisplay);
  ASSERT_TRUE(before.contains(XIAllDevices)) << "GDK keeps no selection of its own on the root window";

  Display* user = other.get();
  struct Case {
    const char* what;
    std::function<void()> act;
    bool seen;
  };
  const Case cases[] = {
      {"nothing pressed", [] {}, false},
      {"a key typed into another program's window",
       [&] {
         XTestFakeKeyEvent(user, XKeysymToKeycode(user, XK_x), True, CurrentTime);
         XTestFakeKeyEvent(user, XKeysymToKeycode(user, XK_x), False, CurrentTime);
       },
       true},
      {"a click on the desktop",
       [&] {
         XTestFakeMotionEvent(user, -1, 5, 5, CurrentTime);
         XTestFakeButtonEvent(user, 1, True, CurrentTime);
         XTestFakeButtonEvent(user, 1, False, CurrentTime);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto watch = shell::gtk::UserInputWatch::start(display);
    ASSERT_TRUE(watch) << "the server offers no raw events";
    c.act();
    XSync(user, False);
    // GDK has not run since: the press, if any, still waits in the queue.
    EXPECT_EQ(watch->seen(), c.seen);
    if (c.seen) {
      EXPECT_EQ(root_selections(xdisplay), before) << "still listening after the press it waited for";
    }
    watch.reset();
    EXPECT_EQ(root_selections(xdisplay), before);
    bridge_support::drain_main_loop();
  }
}

}  // namespace
