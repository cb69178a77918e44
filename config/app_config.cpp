#include "app_config.h"

namespace quillfern {

std::vector<shell::WindowDefinition> window_definitions() {
  shell::WindowDefinition overlay;
  overlay.label = "overlay";
  overlay.page = "index.html";
  overlay.title = "Quillfern overlay";
  overlay.width = 800;
  overlay.height = 600;
  overlay.centered = false;
  overlay.resizable = false;
  overlay.focused = false;  // never takes the focus from what the user is doing
  overlay.transparent = true;
  overlay.decorations = false;
  overlay.always_on_top = true;
  overlay.skip_taskbar = true;
  overlay.shadow = false;
  overlay.visible = true;
  overlay.create_at_start = true;

  shell::WindowDefinition settings;
  settings.label = "settings";
  settings.page = "settings.html";
  settings.title = "Quillfern";
  settings.width = 420;
  settings.height = 640;
  settings.centered = true;
  settings.resizable = false;
  settings.focused = true;
  settings.transparent = false;
  settings.decorations = true;
  settings.always_on_top = true;
  settings.skip_taskbar = false;
  settings.shadow = true;
  settings.visible = true;
  settings.create_at_start = true;

  return {overlay, settings};
}

shell::AppConfig app_config() {
  shell::AppConfig config;
  config.product_name = std::string(kProductName);
  config.version = std::string(kVersionText);
  config.identifier = std::string(kIdentifier);
  // No content security policy, no isolation, no local-file protocol: the
  // pages are our own and reach the system only through the granted commands.
  config.app.security = shell::SecurityConfig{};
  config.app.windows = window_definitions();
  config.app.tray_icon = false;
  config.app.with_global_api = true;
  config.build.frontend_dist = "../ui";
  config.build.dev_url.reset();
  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/icon.ico", "icons/icon.png"};
  shell::fill_config_defaults(config.bundle);
  return config;
}

}  // namespace quillfern
