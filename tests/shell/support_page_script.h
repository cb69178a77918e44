#pragma once

// Running scripts inside real pages and waiting for their loads.

#include <webkit2/webkit2.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>

namespace bridge_support {

struct PageOutcome {
  enum class State { Resolved, Rejected, TimedOut };
  State state = State::TimedOut;
  // JSON of the resolved value ("undefined" for none), or the rejection's message.
  std::string text;

  bool resolved() const { return state == State::Resolved; }
  bool rejected() const { return state == State::Rejected; }
};

// Runs `body` as the body of an async function in the page's main world and
// waits for the promise it returns. `strings` become named parameters of that
// function, so test data never has to be spliced into source text.
PageOutcome run_in_page(WebKitWebView* view, std::string_view body,
                        const std::map<std::string, std::string>& strings = {},
                        std::chrono::milliseconds limit = std::chrono::seconds(10));

// Counts the finished and failed loads of one view from its construction on.
class LoadWatcher {
 public:
  explicit LoadWatcher(WebKitWebView* view);
  ~LoadWatcher();
  LoadWatcher(const LoadWatcher&) = delete;
  LoadWatcher& operator=(const LoadWatcher&) = delete;

  struct Mark {
    int finished = 0;
    int failed = 0;
  };
  // Taken before starting a load, so that the wait sees only that load.
  Mark mark() const { return {finished_, failed_}; }
  enum class LoadEnd { Loaded, Failed, TimedOut };
  // Waits for the end of a load started after `since`.
  LoadEnd wait_for_load(Mark since, std::chrono::milliseconds limit = std::chrono::seconds(20));
  const std::string& last_error() const { return last_error_; }

 private:
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);

  WebKitWebView* view_;
  int finished_ = 0;
  int failed_ = 0;
  std::string last_error_;
};

}  // namespace bridge_support
