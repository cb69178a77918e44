#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shell {

struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

// The record from which the shell creates one window with its web view.
// Defaults are the shell's defaults for a field the configuration leaves unset.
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
  bool maximizable = true;
  bool minimizable = true;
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
  bool content_protected = false;
  bool incognito = false;
  bool secure_scheme = false;
  bool page_scripts_disabled = false;
  bool zoom_hotkeys = false;
  bool browser_extensions = false;
  bool drag_drop = true;

  std::optional<Rgba8> background_color;
  std::optional<std::string> window_effects;
  std::optional<std::string> theme;
  std::optional<bool> devtools;
  std::optional<std::string> user_agent;
  std::optional<std::string> browser_arguments;
  std::optional<std::string> proxy_url;
  std::optional<std::string> data_directory;
  std::optional<std::string> window_classname;
  std::optional<std::string> parent;
};

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  bool isolation = false;
  bool asset_protocol = false;
  std::vector<std::string> asset_protocol_scope;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> capabilities;
};

struct AppSection {
  SecurityConfig security;
  std::vector<WindowDefinition> windows;
  bool tray_icon = false;
  bool with_global_api = true;  // place `appHost` in every page
};

struct FrontendSection {
  std::string frontend_dist;
  std::optional<std::string> dev_url;
};

struct BundleSection {
  std::vector<std::string> icons;
  // Installer settings keep the shell's defaults; nothing relies on them.
  bool active = false;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  AppSection app;
  FrontendSection build;
  BundleSection bundle;
  std::vector<std::pair<std::string, std::string>> plugins;  // empty
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // "" when absent
  std::string build;  // "" when absent
  bool operator==(const SemVer&) const = default;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

void fill_config_defaults(BundleSection& bundle);

}  // namespace shell
