#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/types.h"

namespace shell {

// A window with its web view. Every operation runs on the UI thread and has
// taken effect when it returns.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual Result<> set_fullscreen(bool fullscreen) = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
  virtual Result<> set_position(PhysicalPosition position) = 0;
  virtual Result<> set_size(PhysicalSize size) = 0;
  virtual Result<> show() = 0;
  virtual Result<> hide() = 0;
  virtual Result<> focus() = 0;
};

using WindowHandle = std::shared_ptr<Window>;

// Handed to window-event listeners with a close request; a listener that
// prevents the close keeps the window alive after all listeners returned.
class CloseRequestApi {
 public:
  void prevent() { prevented_ = true; }
  bool prevented() const { return prevented_; }

 private:
  bool prevented_ = false;
};

struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed, Focused, Unfocused, Moved, Resized, FileDrop };
  WindowEvent(Kind kind_ = Kind::Focused, CloseRequestApi* close_request_ = nullptr,
              std::vector<std::string> paths_ = {})
      : kind(kind_), close_request(close_request_), paths(std::move(paths_)) {}
  Kind kind = Kind::Focused;
  CloseRequestApi* close_request = nullptr;  // set for CloseRequested only
  std::vector<std::string> paths;            // the dropped files' paths, for FileDrop only
};

inline Result<> set_window_fullscreen(Window& w, bool fullscreen) { return w.set_fullscreen(fullscreen); }
inline Result<std::optional<Monitor>> get_primary_monitor(Window& w) { return w.primary_monitor(); }
inline Result<> set_window_position(Window& w, PhysicalPosition p) { return w.set_position(p); }
inline Result<> set_window_size(Window& w, PhysicalSize s) { return w.set_size(s); }
inline Result<> show_window(Window& w) { return w.show(); }
inline Result<> hide_window(Window& w) { return w.hide(); }
inline Result<> focus_window(Window& w) { return w.focus(); }
inline void prevent_window_close(CloseRequestApi& request) { request.prevent(); }

}  // namespace shell
