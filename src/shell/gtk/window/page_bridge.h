#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "shell/types.h"

namespace shell::gtk {

class WindowSet;
class WebWindow;
class JsArgs;

// Places `appHost` in the window's pages and answers their commands after the
// grant's gate admitted them. Each page's subscriptions live here and end
// when the page is replaced.
class PageBridge {
 public:
  PageBridge(WindowSet& windows, WebWindow& window);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Queues the event into the page for each of its subscriptions to it.
  void deliver(std::string_view event, std::string_view json_payload);
  // The page's subscriptions, by the id the page holds.
  void subscribe(std::uint32_t id, std::string event);
  void unsubscribe(std::uint32_t id);

  // Every window of the application, this one among them.
  WindowSet& windows() { return windows_; }
  // The window whose page this bridge serves: the sender of every command.
  WebWindow& window() { return window_; }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  shell::Result<std::string> handle(std::string_view command, const JsArgs& args);
  shell::Result<std::string> run_command(std::string_view command, const JsArgs& args);
  bool page_is_local() const;

  WindowSet& windows_;
  WebWindow& window_;
  std::string token_;
  std::map<std::uint32_t, std::string> subscriptions_;  // the page's id -> event name
};

}  // namespace shell::gtk
