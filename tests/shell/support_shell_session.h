#pragma once

// The real GTK shell with the program's own configuration, grant, page
// scripts and compiled-in pages, its two configured windows loaded.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gtk_app.h"
#include "support_page_script.h"
#include "web_window.h"

namespace bridge_support {

class ShellSession {
 public:
  // Null, with `error` set, when GTK cannot start or a page does not load.
  // `adjust` may change the program's context before the windows are made.
  static std::unique_ptr<ShellSession> start(std::string& error,
                                             const std::function<void(shell::AppContext&)>& adjust = {});
  ~ShellSession();
  ShellSession(const ShellSession&) = delete;
  ShellSession& operator=(const ShellSession&) = delete;

  shell::gtk::GtkShellApp& app() { return *app_; }
  shell::gtk::WebWindow& window(std::string_view label);
  WebKitWebView* view(std::string_view label) { return window(label).web_view(); }
  LoadWatcher& loads(std::string_view label);

  // Loads the window's own page again, as after a navigation away from it.
  bool reload_own_page(std::string_view label);

  // Every window event the shell reported to its listeners, in order.
  struct SeenEvent {
    std::string label;
    shell::WindowEvent::Kind kind;
    std::vector<std::string> paths;
  };
  const std::vector<SeenEvent>& window_events() const { return *events_; }

 private:
  ShellSession() = default;

  std::filesystem::path data_home_;
  std::shared_ptr<std::vector<SeenEvent>> events_ = std::make_shared<std::vector<SeenEvent>>();
  std::unique_ptr<shell::gtk::GtkShellApp> app_;
  std::map<std::string, std::unique_ptr<LoadWatcher>, std::less<>> loads_;
};

}  // namespace bridge_support
