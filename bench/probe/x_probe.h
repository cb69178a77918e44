#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace bench {

struct Rgb {
  int r = 0, g = 0, b = 0;
};
bool looks_like(const Rgb& a, const Rgb& b, int tolerance);

struct WindowTimes {
  double created = -1;
  double mapped = -1;         // first MapNotify seen
  bool mapped_unseen = false; // was already viewable when we started watching it
  double input_shape_changed = -1;  // last ShapeNotify for the input shape
  bool properties_read = false;
  pid_t pid = 0;
  std::string title;
};

// The driver's own X client: watches the top-level windows of the programs
// it starts, reads pixels and shapes, probes key grabs and fakes input.
class XProbe {
 public:
  static std::unique_ptr<XProbe> open(std::string& error);
  ~XProbe();

  int fd() const;
  // Handles every queued event, stamping window changes with the time now.
  void pump();

  int width() const { return width_; }
  int height() const { return height_; }

  std::optional<Window> find_window(pid_t pid, const std::string& title);
  const WindowTimes* times(Window w) const;
  // When the window manager last changed the active window.
  double active_window_changed() const { return active_window_changed_; }
  bool input_shape_empty(Window w);
  std::optional<Rgb> root_pixel(int x, int y);
  // Whether any pixel of the window's middle column is close to the colour.
  bool column_shows(Window w, const Rgb& colour, int tolerance);
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  std::optional<Geometry> geometry(Window w);

  enum class Grab { Held, Free, Failed };
  // Tries to grab the key on the root window as a second client; lets go at once.
  Grab probe_grab(unsigned long keysym, unsigned modifiers);

  void focus(Window w);
  void key(unsigned long keysym, bool down);
  void button(unsigned number, bool down);
  void move(int x, int y);
  void flush();

 private:
  XProbe() = default;
  void watch(Window w, double now);
  std::optional<pid_t> window_pid(Window w);
  std::string window_title(Window w);

  Display* display_ = nullptr;
  Window root_ = 0;
  int width_ = 0, height_ = 0;
  int shape_event_base_ = 0;
  Atom active_window_atom_ = 0;
  double active_window_changed_ = -1;
  std::map<Window, WindowTimes> windows_;
};

}  // namespace bench
