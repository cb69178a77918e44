/*
 * Wraps one X connection for measuring other programs' windows and for driving them with synthetic
 * input. Top-level windows are tracked only if they are created after open, through CreateNotify
 * on the root; pump must be called to update their map, input-shape and property-change times and
 * the active-window time. Queries reset the shared last_error, make a request and check it, so a
 * window that vanished reads as absent instead of ending the process. Input goes through XTest and
 * needs flush before it leaves; pixels are read from one-pixel images.
 */
#include "x_probe.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include <cstdlib>

#include "clock.h"

namespace bench {
namespace {

// Windows vanish under us all the time (menus, the programs ending); an
// error is recorded for the caller to look at, never fatal.
int last_error = 0;
// Returning 0 lets Xlib carry on; the code is reliable only after calls that wait for a reply,
// which is how the queries use it.
int record_error(Display*, XErrorEvent* event) {
  last_error = event->error_code;
  return 0;
}

// Scales each channel from its mask width to 0 to 255. Example: red mask 0xF800 gives shift 11 and
// max 31, so a field of 16 becomes 16 * 255 / 31 = 131.
Rgb decode(XImage* image, unsigned long pixel) {
  auto channel = [pixel](unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
  };
  return {channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
}

}  // namespace

// Every channel must be within the tolerance, inclusive.
bool looks_like(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// If a check fails, the half-built probe is destroyed, which closes the display. The root
// selection brings CreateNotify for new top-level windows and _NET_ACTIVE_WINDOW changes; XSync
// makes it active before the probe is used.
std::unique_ptr<XProbe> XProbe::open(std::string& error) {
  std::unique_ptr<XProbe> x(new XProbe);
  x->display_ = XOpenDisplay(nullptr);
  if (!x->display_) {
    error = "cannot open the X display";
    return nullptr;
  }
  XSetErrorHandler(record_error);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XShapeQueryExtension(x->display_, &x->shape_event_base_, &error_base)) {
    error = "the X server has no SHAPE extension";
    return nullptr;
  }
  if (!XTestQueryExtension(x->display_, &event_base, &error_base, &major, &minor)) {
    error = "the X server has no XTEST extension";
    return nullptr;
  }
  x->root_ = DefaultRootWindow(x->display_);
  x->width_ = DisplayWidth(x->display_, DefaultScreen(x->display_));
  x->height_ = DisplayHeight(x->display_, DefaultScreen(x->display_));
  XSelectInput(x->display_, x->root_, SubstructureNotifyMask | PropertyChangeMask);
  x->active_window_atom_ = XInternAtom(x->display_, "_NET_ACTIVE_WINDOW", False);
  XSync(x->display_, False);
  return x;
}

XProbe::~XProbe() {
  if (display_) XCloseDisplay(display_);
}

int XProbe::fd() const { return ConnectionNumber(display_); }

// try_emplace keeps the first creation time; a repeated call does nothing.
void XProbe::watch(Window w, double now) {
  auto [it, fresh] = windows_.try_emplace(w);
  if (!fresh) return;
  it->second.created = now;
  XSelectInput(display_, w, StructureNotifyMask | PropertyChangeMask);
  XShapeSelectInput(display_, w, ShapeNotifyMask);
  // A map that came before our selection reached the server is lost; say so.
  XWindowAttributes attributes;
  last_error = 0;
  // A window already viewable when selected is stamped now and flagged as a map that was not seen.
  if (XGetWindowAttributes(display_, w, &attributes) && !last_error && attributes.map_state == IsViewable) {
    it->second.mapped = now;
    it->second.mapped_unseen = true;
  }
}

// Drains only queued events and never blocks; each is stamped when processed, not with server
// time.
void XProbe::pump() {
  while (XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
    const double now = now_ms();
    if (event.type == CreateNotify && event.xcreatewindow.parent == root_) {
      watch(event.xcreatewindow.window, now);
    } else if (event.type == MapNotify) {
      auto it = windows_.find(event.xmap.window);
      // Only the first map is kept, so an unmap and remap do not move it.
      if (it != windows_.end() && it->second.mapped < 0) it->second.mapped = now;
    } else if (event.type == PropertyNotify && event.xproperty.window == root_) {
      if (event.xproperty.atom == active_window_atom_) active_window_changed_ = now;
    } else if (event.type == PropertyNotify) {
      auto it = windows_.find(event.xproperty.window);
      // A changed property makes find_window reread the pid and title.
      if (it != windows_.end()) it->second.properties_read = false;
    } else if (event.type == DestroyNotify) {
      // After destruction times returns nullptr for that window.
      windows_.erase(event.xdestroywindow.window);
    } else if (event.type == shape_event_base_ + ShapeNotify) {
      const auto& shape = reinterpret_cast<const XShapeEvent&>(event);
      auto it = windows_.find(shape.window);
      if (it != windows_.end() && shape.kind == ShapeInput) it->second.input_shape_changed = now;
    }
  }
}

std::optional<pid_t> XProbe::window_pid(Window w) {
  // Interned on the first call and reused afterwards.
  static const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  last_error = 0;
  // One 32-bit item is asked for; Xlib returns format-32 data as longs, hence the unsigned long
  // read.
  if (XGetWindowProperty(display_, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
          Success ||
      last_error || !data || count != 1 || format != 32) {
    if (data) XFree(data);
    return std::nullopt;
  }
  const pid_t pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
  XFree(data);
  return pid;
}

std::string XProbe::window_title(Window w) {
  // Up to 256 32-bit units, so titles longer than 1024 bytes are cut.
  static const Atom name_atom = XInternAtom(display_, "_NET_WM_NAME", False);
  static const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  last_error = 0;
  std::string title;
  if (XGetWindowProperty(display_, w, name_atom, 0, 256, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      !last_error && data && format == 8) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data) XFree(data);
  return title;
}

// Only windows that pump has seen created are searched; the first in window-id order that matches
// both pid and title is returned.
std::optional<Window> XProbe::find_window(pid_t pid, const std::string& title) {
  for (auto& [w, times] : windows_) {
    // Reading properties is a round trip; only a property change makes it worth repeating.
    if (!times.properties_read) {
      times.pid = window_pid(w).value_or(0);
      times.title = window_title(w);
      times.properties_read = true;
    }
    if (times.pid == pid && times.title == title) return w;
  }
  return std::nullopt;
}

const WindowTimes* XProbe::times(Window w) const {
  auto it = windows_.find(w);
  return it == windows_.end() ? nullptr : &it->second;
}

// An empty input shape means clicks pass through; an error, such as a vanished window, counts as
// not empty.
bool XProbe::input_shape_empty(Window w) {
  int count = -1, ordering = 0;
  last_error = 0;
  XRectangle* rectangles = XShapeGetRectangles(display_, w, ShapeInput, &count, &ordering);
  if (rectangles) XFree(rectangles);
  return !last_error && count == 0;
}

std::optional<Rgb> XProbe::root_pixel(int x, int y) {
  last_error = 0;
  XImage* image = XGetImage(display_, root_, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  const Rgb rgb = decode(image, XGetPixel(image, 0, 0));
  XDestroyImage(image);
  return rgb;
}

// The size comes from the attributes and the position from translating the window's origin into
// root coordinates.
std::optional<XProbe::Geometry> XProbe::geometry(Window w) {
  XWindowAttributes attributes;
  last_error = 0;
  if (!XGetWindowAttributes(display_, w, &attributes) || last_error) return std::nullopt;
  Window child = 0;
  Geometry g{0, 0, attributes.width, attributes.height};
  XTranslateCoordinates(display_, w, root_, 0, 0, &g.x, &g.y, &child);
  if (last_error) return std::nullopt;
  return g;
}

// Scans a one-pixel column at the window's horizontal middle, top to bottom, stopping at the first
// match; an unmapped window shows nothing.
bool XProbe::column_shows(Window w, const Rgb& colour, int tolerance) {
  XWindowAttributes attributes;
  last_error = 0;
  if (!XGetWindowAttributes(display_, w, &attributes) || last_error || attributes.map_state != IsViewable) return false;
  XImage* image = XGetImage(display_, w, attributes.width / 2, 0, 1, attributes.height, AllPlanes, ZPixmap);
  if (!image) return false;
  bool seen = false;
  for (int y = 0; y < attributes.height && !seen; ++y) seen = looks_like(decode(image, XGetPixel(image, 0, y)), colour, tolerance);
  XDestroyImage(image);
  return seen;
}

// BadAccess means another client already grabs the key with these modifiers. The XSync before
// clears errors from earlier requests, and a grab that succeeds is released at once so the probe
// holds nothing.
XProbe::Grab XProbe::probe_grab(unsigned long keysym, unsigned modifiers) {
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  if (code == 0) return Grab::Failed;
  XSync(display_, False);
  last_error = 0;
  XGrabKey(display_, code, modifiers, root_, False, GrabModeAsync, GrabModeAsync);
  XSync(display_, False);
  if (last_error == BadAccess) return Grab::Held;
  if (last_error) return Grab::Failed;
  XUngrabKey(display_, code, modifiers, root_);
  XSync(display_, False);
  return Grab::Free;
}

void XProbe::focus(Window w) {
  XRaiseWindow(display_, w);
  XSetInputFocus(display_, w, RevertToParent, CurrentTime);
  XSync(display_, False);
}

void XProbe::key(unsigned long keysym, bool down) {
  // Events are only queued here; flush sends them, and CurrentTime means no delay.
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), down ? True : False, CurrentTime);
}

void XProbe::button(unsigned number, bool down) {
  XTestFakeButtonEvent(display_, number, down ? True : False, CurrentTime);
}

// Screen -1 moves the pointer on the current screen.
void XProbe::move(int x, int y) { XTestFakeMotionEvent(display_, -1, x, y, CurrentTime); }

void XProbe::flush() { XFlush(display_); }

}  // namespace bench
