// X facts the end-to-end suite cannot get from xprop, xwininfo or xdotool,
// and an X client of its own to stand beside the program under test.
//
//   x_probe input-shape WINDOW   "rects N", then "x y w h" per input rectangle
//   x_probe focus                the focused window and its ancestors, up to the root
//   x_probe compositor           the owner of the compositing-manager selection, or "none"
//   x_probe popups               the mapped override-redirect windows (menus, lists), one a line
//   x_probe tray-icons PID       the XEmbed tray icons of process PID, one a line:
//                                "ID docked|loose X Y W H" (root coordinates); docked
//                                is inside a tray manager's window and viewable
//   x_probe stacked A B          "above" when the root window's child holding A stands
//                                above the one holding B, else "below"; frames count as
//                                their clients, so managed and unmanaged windows compare
//   x_probe close WINDOW         sends WINDOW a close request (WM_DELETE_WINDOW), as a
//                                window manager's close button does, without one
//   x_probe grab-key KEYSYM      grabs Alt+Shift+KEYSYM on the root window; prints
//                                "held" (or "refused") and holds it until stdin closes
//   x_probe target X Y W H       maps a window there that never takes the focus;
//                                prints "ready ID X Y W H" once it is on screen, then
//                                "press BUTTON X Y" for every button press it receives,
//                                until stdin closes
//   x_probe typist X Y W H       the same, but a window that takes the focus, as the
//                                terminal a user types in does: prints "key" for
//                                every key press and keeps its _NET_WM_USER_TIME
//                                at that key's time
//
// Window ids are read and written in hex ("0x..."). Exit code 2 on bad usage,
// 1 when the X server refuses.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct DisplayCloser {
  void operator()(Display* d) const {
    if (d) XCloseDisplay(d);
  }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct XFreer {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};
template <class T>
using XPtr = std::unique_ptr<T, XFreer>;

void say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string hex(unsigned long id) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", id);
  return text;
}

int usage() {
  std::fputs("usage: x_probe input-shape WINDOW | focus | compositor | popups | stacked A B | close WINDOW"
             " | grab-key KEYSYM | target X Y W H"
             " | typist X Y W H\n", stderr);
  return 2;
}

// Set by the error handler while a request whose refusal we expect is in flight.
int last_error_code = 0;
int remember_error(Display*, XErrorEvent* event) {
  last_error_code = event->error_code;
  return 0;
}

// Blocks until stdin reaches its end: the suite closes it to let the probe go.
void wait_for_stdin_end() {
  char buffer[256];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
}

int input_shape(Display* dpy, Window window) {
  int shape_event = 0, shape_error = 0;
  if (!XShapeQueryExtension(dpy, &shape_event, &shape_error)) {
    say("error no SHAPE extension");
    return 1;
  }
  XSetErrorHandler(remember_error);
  int count = 0, ordering = 0;
  XPtr<XRectangle> rects(XShapeGetRectangles(dpy, window, ShapeInput, &count, &ordering));
  XSync(dpy, False);
  if (last_error_code != 0) {
    say("error no such window");
    return 1;
  }
  say("rects " + std::to_string(count));
  for (int i = 0; i < count; ++i) {
    const XRectangle& r = rects.get()[i];
    say(std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) + " " +
        std::to_string(r.height));
  }
  return 0;
}

// The root window's child that holds `window` (its frame, or itself).
Window top_of(Display* dpy, Window window) {
  for (Window w = window; w != None;) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return None;
    XPtr<Window> owned(children);
    if (parent == root) return w;
    w = parent;
  }
  return None;
}

int stacked(Display* dpy, Window a, Window b) {
  XSetErrorHandler(remember_error);
  const Window top_a = top_of(dpy, a), top_b = top_of(dpy, b);
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!top_a || !top_b || !XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) {
    say("error no such window");
    return 1;
  }
  XPtr<Window> owned(children);
  int at_a = -1, at_b = -1;  // bottom to top
  for (unsigned int i = 0; i < n; ++i) {
    if (children[i] == top_a) at_a = static_cast<int>(i);
    if (children[i] == top_b) at_b = static_cast<int>(i);
  }
  say(at_a > at_b ? "above" : "below");
  return 0;
}

int close_request(Display* dpy, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSetErrorHandler(remember_error);
  XSendEvent(dpy, window, False, NoEventMask, &event);
  XSync(dpy, False);
  if (last_error_code != 0) {
    say("error no such window");
    return 1;
  }
  say("sent");
  return 0;
}

int focus(Display* dpy) {
  Window focused = None;
  int revert = 0;
  XGetInputFocus(dpy, &focused, &revert);
  if (focused == None) return say("none"), 0;
  if (focused == PointerRoot) return say("pointer-root"), 0;
  std::string chain;
  for (Window w = focused; w != None;) {
    chain += (chain.empty() ? "" : " ") + hex(w);
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) break;
    XPtr<Window> owned(children);
    if (w == root) break;
    w = parent;
  }
  say(chain);
  return 0;
}

int compositor(Display* dpy) {
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
  const Window owner = XGetSelectionOwner(dpy, XInternAtom(dpy, name.c_str(), False));
  say(owner == None ? "none" : hex(owner));
  return 0;
}

// Open menus and the lists of <select> elements are override-redirect
// windows straight under the root.
int popups(Display* dpy) {
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) return 1;
  XPtr<Window> owned(children);
  XSetErrorHandler(remember_error);  // a window may go away while we look
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy, children[i], &a) && a.override_redirect && a.map_state == IsViewable)
      say(hex(children[i]));
  }
  return 0;
}

unsigned long cardinal(Display* dpy, Window window, Atom property, unsigned long otherwise) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, window, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success)
    return otherwise;
  XPtr<unsigned char> owned(data);
  if (format != 32 || count < 1) return otherwise;
  return *reinterpret_cast<unsigned long*>(data);
}

// An XEmbed client carries _XEMBED_INFO; a tray icon is one that a tray
// manager has taken in (its parent is no longer the root).
void find_tray_icons(Display* dpy, Window window, Window root, unsigned long pid, Atom info, Atom wm_pid) {
  Window ignored_root = None, parent = None;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, window, &ignored_root, &parent, &children, &n)) return;
  XPtr<Window> owned(children);
  if (window != root && cardinal(dpy, window, wm_pid, 0) == pid && cardinal(dpy, window, info, ~0ul) != ~0ul) {
    XWindowAttributes a{};
    int x = 0, y = 0;
    Window child = None;
    if (XGetWindowAttributes(dpy, window, &a) && XTranslateCoordinates(dpy, window, root, 0, 0, &x, &y, &child)) {
      const bool docked = parent != root && a.map_state == IsViewable;
      say(hex(window) + (docked ? " docked " : " loose ") + std::to_string(x) + " " + std::to_string(y) + " " +
          std::to_string(a.width) + " " + std::to_string(a.height));
    }
  }
  for (unsigned int i = 0; i < n; ++i) find_tray_icons(dpy, children[i], root, pid, info, wm_pid);
}

int tray_icons(Display* dpy, unsigned long pid) {
  XSetErrorHandler(remember_error);  // a window may go away while we look
  const Atom info = XInternAtom(dpy, "_XEMBED_INFO", False), wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
  // One snapshot of the tree: an icon reparented while the walk goes on
  // (docking, or its tray resizing it) would otherwise be seen twice.
  XGrabServer(dpy);
  find_tray_icons(dpy, DefaultRootWindow(dpy), DefaultRootWindow(dpy), pid, info, wm_pid);
  XUngrabServer(dpy);
  XSync(dpy, False);
  return 0;
}

int grab_key(Display* dpy, const char* keysym_name) {
  const KeySym sym = XStringToKeysym(keysym_name);
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
  if (code == 0) return usage();
  XSetErrorHandler(remember_error);
  XGrabKey(dpy, code, Mod1Mask | ShiftMask, DefaultRootWindow(dpy), True, GrabModeAsync, GrabModeAsync);
  XSync(dpy, False);
  say(last_error_code == 0 ? "held" : "refused");
  wait_for_stdin_end();
  return 0;
}

// A plain managed window, placed exactly where asked. Unless `focusable`, a
// window manager never gives it the keyboard focus, so that it does not
// disturb focus checks.
Window map_target(Display* dpy, int x, int y, int w, int h, bool focusable) {
  const int screen = DefaultScreen(dpy);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = 0xff00ff;
  attributes.event_mask = ButtonPressMask | KeyPressMask | ExposureMask | StructureNotifyMask;
  const Window window = XCreateWindow(dpy, RootWindow(dpy, screen), x, y, static_cast<unsigned>(w),
                                      static_cast<unsigned>(h), 0, CopyFromParent, InputOutput, CopyFromParent,
                                      CWBackPixel | CWEventMask, &attributes);
  XStoreName(dpy, window, "x_probe target");
  XClassHint klass{const_cast<char*>("x_probe"), const_cast<char*>("XProbe")};
  XSetClassHint(dpy, window, &klass);

  XSizeHints size{};
  size.flags = USPosition | USSize | PMinSize | PMaxSize;
  size.x = x, size.y = y, size.width = size.min_width = size.max_width = w;
  size.height = size.min_height = size.max_height = h;
  XSetWMNormalHints(dpy, window, &size);
  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  hints.input = focusable ? True : False;
  hints.initial_state = NormalState;
  XSetWMHints(dpy, window, &hints);
  const long no_user_time = 0;
  XChangeProperty(dpy, window, XInternAtom(dpy, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&no_user_time), 1);
  XMapWindow(dpy, window);
  return window;
}

std::string absolute_geometry(Display* dpy, Window window) {
  XWindowAttributes a{};
  XGetWindowAttributes(dpy, window, &a);
  int ax = 0, ay = 0;
  Window child = None;
  XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &ax, &ay, &child);
  return std::to_string(ax) + " " + std::to_string(ay) + " " + std::to_string(a.width) + " " +
         std::to_string(a.height);
}

int target(Display* dpy, int x, int y, int w, int h, bool focusable) {
  const Window window = map_target(dpy, x, y, w, h, focusable);
  const Atom user_time = XInternAtom(dpy, "_NET_WM_USER_TIME", False);
  bool mapped = false, announced = false;
  pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {0, POLLIN, 0}};
  for (;;) {
    while (XPending(dpy)) {
      XEvent event;
      XNextEvent(dpy, &event);
      if (event.type == MapNotify) mapped = true;
      if (event.type == Expose && mapped && !announced) {
        announced = true;
        say("ready " + hex(window) + " " + absolute_geometry(dpy, window));
      }
      if (event.type == ButtonPress) {
        say("press " + std::to_string(event.xbutton.button) + " " + std::to_string(event.xbutton.x_root) + " " +
            std::to_string(event.xbutton.y_root));
      }
      if (event.type == KeyPress) {
        const long time = static_cast<long>(event.xkey.time);
        XChangeProperty(dpy, window, user_time, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        XSync(dpy, False);
        say("key");
      }
    }
    if (poll(fds, 2, -1) < 0) return 1;
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buffer[256];
      if (read(0, buffer, sizeof buffer) <= 0) return 0;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  DisplayPtr dpy(XOpenDisplay(nullptr));
  if (!dpy) {
    std::fputs("x_probe: cannot open the display\n", stderr);
    return 1;
  }
  if (command == "input-shape" && argc == 3) return input_shape(dpy.get(), std::strtoul(argv[2], nullptr, 0));
  if (command == "focus" && argc == 2) return focus(dpy.get());
  if (command == "compositor" && argc == 2) return compositor(dpy.get());
  if (command == "popups" && argc == 2) return popups(dpy.get());
  if (command == "tray-icons" && argc == 3) return tray_icons(dpy.get(), std::strtoul(argv[2], nullptr, 10));
  if (command == "stacked" && argc == 4)
    return stacked(dpy.get(), std::strtoul(argv[2], nullptr, 0), std::strtoul(argv[3], nullptr, 0));
  if (command == "close" && argc == 3) return close_request(dpy.get(), std::strtoul(argv[2], nullptr, 0));
  if (command == "grab-key" && argc == 3) return grab_key(dpy.get(), argv[2]);
  if ((command == "target" || command == "typist") && argc == 6) {
    return target(dpy.get(), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                  command == "typist");
  }
  return usage();
}
