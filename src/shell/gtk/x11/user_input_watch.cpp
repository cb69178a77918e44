#include "user_input_watch.h"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <vector>

namespace shell::gtk {
namespace {

constexpr int kPresses[] = {XI_RawKeyPress, XI_RawButtonPress};

// Sets or clears the presses in this client's root-window selection for the
// master devices, keeping whatever else it holds: a selection replaces the
// one before it. GDK's own (device changes) is made for all devices, a
// selection of its own.
void select_presses(Display* xdisplay, ::Window root, bool on) {
  std::vector<unsigned char> bits(XIMaskLen(XI_LASTEVENT), 0);
  int count = 0;
  if (XIEventMask* masks = XIGetSelectedEvents(xdisplay, root, &count)) {
    for (int i = 0; i < count; ++i) {
      if (masks[i].deviceid != XIAllMasterDevices) continue;
      std::copy_n(masks[i].mask, std::min<std::size_t>(masks[i].mask_len, bits.size()), bits.begin());
    }
    XFree(masks);
  }
  for (int type : kPresses) on ? XISetMask(bits.data(), type) : XIClearMask(bits.data(), type);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
  XISelectEvents(xdisplay, root, &mask, 1);
}

::Window root_of(GdkDisplay* display) {
  return GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_display_get_default_screen(display)));
}

}  // namespace

std::unique_ptr<UserInputWatch> UserInputWatch::start(GdkDisplay* display) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  int opcode = 0, first_event = 0, first_error = 0;
  if (!XQueryExtension(xdisplay, "XInputExtension", &opcode, &first_event, &first_error)) return nullptr;
  // GDK agreed the XInput version with the server as it opened the display;
  // a server or agreement too old for raw events refuses the selection.
  gdk_x11_display_error_trap_push(display);
  select_presses(xdisplay, root_of(display), true);
  if (gdk_x11_display_error_trap_pop(display) != 0) return nullptr;
  std::unique_ptr<UserInputWatch> watch(new UserInputWatch(display, opcode));
  gdk_window_add_filter(nullptr, &UserInputWatch::on_event, watch.get());
  return watch;
}

UserInputWatch::UserInputWatch(GdkDisplay* display, int xinput_opcode)
    : display_(display), xinput_opcode_(xinput_opcode) {}

UserInputWatch::~UserInputWatch() { stop_listening(); }

bool UserInputWatch::is_press(const void* xevent) const {
  // Type, extension and event type are there before the event's data is
  // fetched, so events still in Xlib's queue can be told apart too.
  const auto* event = static_cast<const XEvent*>(xevent);
  return event->type == GenericEvent && event->xcookie.extension == xinput_opcode_ &&
         std::ranges::find(kPresses, event->xcookie.evtype) != std::end(kPresses);
}

GdkFilterReturn UserInputWatch::on_event(GdkXEvent* raw, GdkEvent*, gpointer data) {
  auto* self = static_cast<UserInputWatch*>(data);
  if (self->listening_ && self->is_press(raw)) {
    self->seen_ = true;
    self->stop_listening();
  }
  return GDK_FILTER_CONTINUE;
}

bool UserInputWatch::seen() {
  if (!listening_) return seen_;
  // The round trip brings in every event the server sent before it; they
  // are looked at where they wait and left there for GDK.
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display_);
  XSync(xdisplay, False);
  struct Look {
    const UserInputWatch* watch;
    bool found;
  } look{this, false};
  XEvent ignored;
  XCheckIfEvent(
      xdisplay, &ignored,
      [](Display*, XEvent* event, XPointer arg) -> Bool {
        auto* look = reinterpret_cast<Look*>(arg);
        if (look->watch->is_press(event)) look->found = true;
        return False;
      },
      reinterpret_cast<XPointer>(&look));
  if (look.found) {
    seen_ = true;
    stop_listening();
  }
  return seen_;
}

void UserInputWatch::stop_listening() {
  if (!listening_) return;
  listening_ = false;
  gdk_window_remove_filter(nullptr, &UserInputWatch::on_event, this);
  gdk_x11_display_error_trap_push(display_);
  select_presses(GDK_DISPLAY_XDISPLAY(display_), root_of(display_), false);
  gdk_x11_display_error_trap_pop_ignored(display_);
  XFlush(GDK_DISPLAY_XDISPLAY(display_));
}

}  // namespace shell::gtk
