/*
 * Keeps the windows and their page bridges in two lists filled together by add; lookups and event
 * delivery scan them by label, and clear tears bridges down before destroying windows.
 */
#include "window_set.h"

#include "page_bridge.h"
#include "web_window.h"

namespace shell::gtk {

WindowSet::WindowSet(const shell::AppConfig& config, const shell::ResolvedGrant& grant)
    : config_(config), grant_(grant) {}

WindowSet::~WindowSet() { clear(); }

std::shared_ptr<WebWindow> WindowSet::window_by_label(std::string_view label) const {
  // Returns the first window with that label, or null.
  for (const auto& window : windows_)
    if (window->label() == label) return window;
  return nullptr;
}

void WindowSet::add(std::shared_ptr<WebWindow> window, std::string_view url) {
  windows_.push_back(window);
  bridges_.push_back(std::make_unique<PageBridge>(*this, *window));
  window->load_page(std::string(url));
}

void WindowSet::emit_event(std::string_view target_label, std::string_view event, std::string_view json_payload) {
  for (const auto& bridge : bridges_)
    if (bridge->window().label() == target_label) bridge->deliver(event, json_payload);
}

void WindowSet::clear() {
  // Bridges, built from window references, are dropped while those windows still exist.
  bridges_.clear();
  for (auto& window : windows_) window->destroy();
  windows_.clear();
}

}  // namespace shell::gtk
