#include "page_command_grant.h"

#include <algorithm>
#include <array>
#include <functional>
#include <stdexcept>
#include <string>

namespace quillfern {
namespace {

// Resolved when the program is built, so start-up only fills tables. Whatever
// is missing here is refused, global shortcuts included: only the native side
// registers those.
constexpr auto kAdmitted = std::to_array<std::string_view>({
    "app.bundle_type", "app.identifier", "app.name", "app.register_listener", "app.remove_listener",
    "app.shell_version", "app.supports_multiple_windows", "app.version",
    "event.emit", "event.send_to", "event.subscribe", "event.unsubscribe",
    "image.from_bytes", "image.from_path", "image.new", "image.rgba", "image.size",
    "menu.append", "menu.create_default", "menu.get", "menu.insert", "menu.is_checked", "menu.is_enabled",
    "menu.items", "menu.new", "menu.popup", "menu.prepend", "menu.remove", "menu.remove_at",
    "menu.set_accelerator", "menu.set_as_app_help_menu", "menu.set_as_app_menu",
    "menu.set_as_app_windows_menu", "menu.set_as_window_menu", "menu.set_checked", "menu.set_enabled",
    "menu.set_icon", "menu.set_text", "menu.text",
    "path.basename", "path.dirname", "path.extname", "path.is_absolute", "path.join", "path.normalize",
    "path.resolve", "path.resolve_directory",
    "resources.close",
    "tray.get_by_id", "tray.new", "tray.remove_by_id", "tray.set_icon", "tray.set_icon_as_template",
    "tray.set_icon_with_template_flag", "tray.set_menu", "tray.set_show_menu_on_left_click",
    "tray.set_temp_dir_path", "tray.set_title", "tray.set_tooltip", "tray.set_visible",
    "webview.list", "webview.position", "webview.size", "webview.toggle_devtools",
    "window.activity_name", "window.available_monitors", "window.current_monitor", "window.cursor_position",
    "window.focus", "window.hide", "window.inner_position", "window.inner_size",
    "window.internal_toggle_maximize", "window.is_always_on_top", "window.is_closable", "window.is_decorated",
    "window.is_enabled", "window.is_focused", "window.is_fullscreen", "window.is_maximizable",
    "window.is_maximized", "window.is_minimizable", "window.is_minimized", "window.is_resizable",
    "window.is_visible", "window.list", "window.monitor_from_point", "window.outer_position",
    "window.outer_size", "window.primary_monitor", "window.scale_factor", "window.scene_identifier",
    "window.set_click_through", "window.set_fullscreen", "window.set_position", "window.set_size",
    "window.set_topmost", "window.show", "window.theme", "window.title",
});

// The tables are filled in this order, and a binary search by anyone holding
// the span relies on it.
static_assert(std::ranges::adjacent_find(kAdmitted, std::greater_equal<>{}) == kAdmitted.end(),
              "admitted commands must be strictly ascending");

constexpr std::array<std::string_view, 2> kGrantedWindows{"overlay", "settings"};

shell::LabelPattern compile_or_throw(std::string_view text) {
  auto pattern = shell::build_page_command_grant(text);
  if (!pattern) throw std::runtime_error(pattern.error());
  return std::move(*pattern);
}

}  // namespace

std::span<const std::string_view> admitted_page_commands() { return kAdmitted; }

shell::ResolvedGrant build_resolved_grant() {
  shell::ResolvedGrant grant;
  grant.allowed.reserve(kAdmitted.size());
  for (std::string_view command : kAdmitted) {
    shell::ResolvedEntry entry;
    entry.local = true;
    for (std::string_view label : kGrantedWindows) entry.windows.push_back(compile_or_throw(label));
    std::vector<shell::ResolvedEntry> entries;
    entries.push_back(std::move(entry));
    grant.allowed.emplace(std::string(command), std::move(entries));
  }
  grant.app_command_check = false;
  return grant;
}

}  // namespace quillfern
