#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "shell/config.h"
#include "shell/grant.h"

namespace shell::gtk {

class WebWindow;
class PageBridge;

// The application's web windows, each with the bridge to its page: what a
// page command may reach (other windows by label, events, the application's
// identity) and what it is admitted by (the grant).
class WindowSet {
 public:
  WindowSet(const shell::AppConfig& config, const shell::ResolvedGrant& grant);
  ~WindowSet();
  WindowSet(const WindowSet&) = delete;
  WindowSet& operator=(const WindowSet&) = delete;

  const shell::AppConfig& config() const { return config_; }
  const shell::ResolvedGrant& grant() const { return grant_; }
  const std::vector<std::shared_ptr<WebWindow>>& windows() const { return windows_; }
  std::shared_ptr<WebWindow> window_by_label(std::string_view label) const;

  // Gives the window its page bridge, then starts loading its page: the
  // bridge must be in place before the page's first script runs.
  void add(std::shared_ptr<WebWindow> window, std::string_view url);
  // Queues the event for the pages of every window with that label.
  void emit_event(std::string_view target_label, std::string_view event, std::string_view json_payload);
  // A page command marks a step of the user's (a draw begun or ended, a
  // window shown): what the page stores may change around it. Runs before
  // each admitted command.
  void set_before_page_step(std::function<void()> hook) { before_page_step_ = std::move(hook); }
  void before_page_step() const {
    if (before_page_step_) before_page_step_();
  }

  // Bridges go before their windows, which are destroyed, not just dropped:
  // a page command still on its way finds no window.
  void clear();

 private:
  const shell::AppConfig& config_;
  const shell::ResolvedGrant& grant_;
  std::vector<std::shared_ptr<WebWindow>> windows_;
  std::vector<std::unique_ptr<PageBridge>> bridges_;
  std::function<void()> before_page_step_;
};

}  // namespace shell::gtk
