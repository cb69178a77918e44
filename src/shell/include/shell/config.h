#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shell {

// The record from which the shell creates one window with its web view.
// Defaults are the shell's defaults for a field the configuration leaves
// unset. Every field is honoured, except `shadow`: on X11 shadows are the
// compositing manager's to draw (the README says so).
struct WindowDefinition {
  std::string label;
  std::string page;
  std::string title;
  double width = 800;   // inner size, logical pixels
  double height = 600;
  std::optional<std::pair<double, double>> position;
  std::optional<double> min_width, min_height, max_width, max_height;

  bool create_at_start = true;
  bool centered = false;
  bool resizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool focused = true;
  bool focusable = true;
  bool transparent = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool page_scripts_disabled = false;

  std::optional<bool> devtools;
  std::optional<std::string> user_agent;
};

struct SecurityConfig {
  // The content security policy of the application's pages; none when unset.
  std::optional<std::string> csp;
};

struct AppSection {
  SecurityConfig security;
  std::vector<WindowDefinition> windows;
  bool with_global_api = true;  // place `appHost` in every page
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  AppSection app;
};

}  // namespace shell
