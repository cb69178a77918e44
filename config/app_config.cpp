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
  // No content security policy: the pages are our own and reach the system
  // only through the granted commands.
  config.app.security.csp.reset();
  config.app.windows = window_definitions();
  config.app.with_global_api = true;
  return config;
}

}  // namespace quillfern
