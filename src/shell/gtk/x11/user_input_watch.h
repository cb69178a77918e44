#pragma once

#include <gdk/gdk.h>

#include <memory>

namespace shell::gtk {

// Sees whether the user pressed a key or a mouse button anywhere on the
// screen from the moment it is made, whichever window took the press and
// whether that window says so or not: XInput 2's raw events, which the server
// sends to a root-window listener for every press of every device. It listens
// only until the first press or its end, so a quiet desktop costs nothing.
class UserInputWatch {
 public:
  // Null when the server offers no raw events (no XInput 2.1 or later).
  static std::unique_ptr<UserInputWatch> start(GdkDisplay* display);
  ~UserInputWatch();
  UserInputWatch(const UserInputWatch&) = delete;
  UserInputWatch& operator=(const UserInputWatch&) = delete;

  // True once a press was seen: among the events GDK has handled, and the
  // ones the server sent before this call that still wait in the queue.
  bool seen();

 private:
  UserInputWatch(GdkDisplay* display, int xinput_opcode);
  static GdkFilterReturn on_event(GdkXEvent* raw, GdkEvent*, gpointer self);
  bool is_press(const void* xevent) const;
  void stop_listening();

  GdkDisplay* display_;
  int xinput_opcode_;
  bool listening_ = true;
  bool seen_ = false;
};

}  // namespace shell::gtk
