/*
 * Implements the test doubles, turning each window, shortcut-service and shell call into one
 * readable line appended to FakeShell::calls. Calls that can fail go through FakeShell::record,
 * which also returns any failure registered with fail(). FakeWindow and FakeShortcutService keep a
 * reference to their FakeShell, so they share its one log and failure list, and the shell must
 * outlive them. Queries such as find_window, emit_event, request_exit and default_window_icon
 * append directly and cannot be made to fail. Menu and tray construction log first and build their
 * result only if recording succeeded.
 */
#include "fake_shell.h"

#include <string>

namespace quillfern::test {

namespace {

// Joins the ids with commas and no blanks: items a, b and c give "a,b,c". An empty list gives an
// empty string, so the log line is just "menu ".
std::string menu_ids(const std::vector<shell::MenuItem>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ",") + item.id;
  return text;
}

}  // namespace

shell::Result<> FakeWindow::set_fullscreen(bool fullscreen) {
  return shell_.record("set_fullscreen " + label_ + (fullscreen ? " true" : " false"));
}

// The query is logged before answering, so a failure registered for "primary_monitor <label>" is
// returned instead of the monitor. Otherwise the answer is FakeShell::monitor, which a test may
// itself set to an error or to an empty optional.
shell::Result<std::optional<shell::Monitor>> FakeWindow::primary_monitor() {
  if (auto recorded = shell_.record("primary_monitor " + label_); !recorded) {
    return std::unexpected(recorded.error());
  }
  return shell_.monitor;
}

shell::Result<> FakeWindow::set_position(shell::PhysicalPosition p) {
  return shell_.record("set_position " + label_ + " " + std::to_string(p.x) + "," + std::to_string(p.y));
}

shell::Result<> FakeWindow::set_size(shell::PhysicalSize s) {
  return shell_.record("set_size " + label_ + " " + std::to_string(s.width) + "x" + std::to_string(s.height));
}

shell::Result<> FakeWindow::show() { return shell_.record("show " + label_); }

// The close request is read at the moment of the hide, so the suffix shows whether prevent had
// already happened by then. With no watched request, the plain line is logged.
shell::Result<> FakeWindow::hide() {
  const bool after_prevent = watched_close_request != nullptr && watched_close_request->prevented();
  return shell_.record("hide " + label_ + (after_prevent ? " after prevent" : ""));
}

shell::Result<> FakeWindow::focus() { return shell_.record("focus " + label_); }

shell::Result<> FakeShortcutService::register_shortcut(const shell::Shortcut& shortcut) {
  return shell_.record("register " + shell::describe_shortcut(shortcut));
}

// The monitor sits at a negative x. Its work area starts 40 pixels lower and is 40 pixels shorter.
// The icon's eight bytes are exactly 2 × 1 pixels times four RGBA channels.
FakeShell::FakeShell()
    : monitor(shell::Monitor{.position = {-1280, 200},
                             .size = {2560, 1440},
                             .work_area_position = {-1280, 240},
                             .work_area_size = {2560, 1400},
                             .scale_factor = 1.5}),
      default_icon(shell::Icon{.rgba = {1, 2, 3, 4, 5, 6, 7, 8}, .width = 2, .height = 1}) {
  for (const char* label : {"overlay", "settings"}) {
    windows_.emplace(label, std::make_shared<FakeWindow>(*this, label));
  }
}

// Failures accumulate rather than replace each other. record returns the first one that matches,
// so an earlier registration wins over a later one for the same line.
void FakeShell::fail(std::string call, shell::Error error) { failures_.emplace_back(std::move(call), std::move(error)); }

void FakeShell::remove_window(std::string_view label) {
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}

FakeWindow& FakeShell::window(std::string_view label) { return *windows_.find(label)->second; }

// The line is logged before the failure check, so a failing call still appears in calls.
shell::Result<> FakeShell::record(std::string line) {
  calls.push_back(line);
  for (const auto& [call, error] : failures_) {
    // A registered call matches the whole line, or a prefix that ends at a blank. For example,
    // "hide overlay" matches "hide overlay after prevent", but "hide over" does not. The index is
    // in range because a line that starts with call and differs from it must be longer.
    if (line == call || (line.starts_with(call) && line[call.size()] == ' ')) return shell::fail(error);
  }
  return {};
}

// Logged as get_window, the name the expected logs use. An unknown or removed label is still
// logged and yields nullptr.
shell::WindowHandle FakeShell::find_window(std::string_view label) {
  calls.push_back("get_window " + std::string(label));
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

void FakeShell::emit_event(std::string_view target_label, std::string_view event, std::string_view json_payload) {
  calls.push_back("emit " + std::string(target_label) + " " + std::string(event) + " " + std::string(json_payload));
}

void FakeShell::request_exit(int exit_code) { calls.push_back("exit " + std::to_string(exit_code)); }

// The request is logged even when has_shortcut_service is false and nullptr is returned.
shell::GlobalShortcutService* FakeShell::global_shortcut_service() {
  calls.push_back("shortcut_service");
  return has_shortcut_service ? &shortcut_service_ : nullptr;
}

std::optional<shell::Icon> FakeShell::default_window_icon() const {
  calls.push_back("default_icon");
  return default_icon;
}

// Markers appear only for non-default settings. For example, id quit, label Quit, disabled, with
// accelerator Ctrl+Q logs "menu_item quit Quit [disabled] [accelerator Ctrl+Q]".
shell::Result<shell::MenuItem> FakeShell::make_menu_item(std::string id, std::string label, bool enabled,
                                                         std::optional<std::string> accelerator) {
  std::string line = "menu_item " + id + " " + label;
  if (!enabled) line += " [disabled]";
  if (accelerator) line += " [accelerator " + *accelerator + "]";
  if (auto recorded = record(std::move(line)); !recorded) return std::unexpected(recorded.error());
  return shell::MenuItem{std::move(id), std::move(label), enabled, std::move(accelerator)};
}

shell::Result<shell::Menu> FakeShell::make_menu(std::vector<shell::MenuItem> items) {
  if (auto recorded = record("menu " + menu_ids(items)); !recorded) return std::unexpected(recorded.error());
  return shell::Menu{std::move(items)};
}

shell::Result<std::shared_ptr<shell::TrayIcon>> FakeShell::make_tray_icon(shell::TrayIconDescription d) {
  std::string line = "tray_icon";
  line += d.icon ? " image=" + std::to_string(d.icon->width) + "x" + std::to_string(d.icon->height) : " image=none";
  line += " tooltip=" + d.tooltip.value_or("none");
  line += " menu=" + (d.menu ? menu_ids(d.menu->items) : std::string("none"));
  line += (d.menu_on_left_click ? " menu_on_left_click=true" : " menu_on_left_click=false");
  line += d.on_event ? " on_event" : "";
  line += d.on_menu_event ? " on_menu_event" : "";
  // The id is copied out because d is moved into tray_descriptions before the icon is built. The
  // description is stored even when the recorded call fails, whereas tray_icons grows only on
  // success.
  const std::string id = d.id;
  tray_descriptions.push_back(std::move(d));
  if (auto recorded = record(std::move(line)); !recorded) return std::unexpected(recorded.error());
  auto icon = std::make_shared<FakeTrayIcon>(*this, id);
  tray_icons.push_back(icon);
  return icon;
}

}  // namespace quillfern::test
