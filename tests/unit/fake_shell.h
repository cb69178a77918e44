#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/shortcuts.h"
#include "shell/tray.h"
#include "shell/window.h"

namespace quillfern::test {

class FakeShell;

// Every fake records its calls into the one FakeShell log, as readable lines
// such as "set_position overlay 10,20", so a test states the whole sequence.
class FakeWindow : public shell::Window {
 public:
  FakeWindow(FakeShell& shell, std::string label) : shell_(shell), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  shell::Result<> set_fullscreen(bool fullscreen) override;
  shell::Result<std::optional<shell::Monitor>> primary_monitor() override;
  shell::Result<> set_position(shell::PhysicalPosition position) override;
  shell::Result<> set_size(shell::PhysicalSize size) override;
  shell::Result<> show() override;
  shell::Result<> hide() override;
  shell::Result<> focus() override;

  // Preventing a close is not a call on the window; with this set, a hide
  // that comes after the request was prevented is logged as
  // "hide <label> after prevent", which makes the order visible.
  const shell::CloseRequestApi* watched_close_request = nullptr;

 private:
  FakeShell& shell_;
  std::string label_;
};

class FakeShortcutService : public shell::GlobalShortcutService {
 public:
  explicit FakeShortcutService(FakeShell& shell) : shell_(shell) {}
  shell::Result<> register_shortcut(const shell::Shortcut& shortcut) override;

 private:
  FakeShell& shell_;
};

class FakeTrayIcon : public shell::TrayIcon {
 public:
  FakeTrayIcon(shell::App& app, std::string id) : app_(app), id_(std::move(id)) {}
  shell::App& app() override { return app_; }
  const std::string& id() const override { return id_; }

 private:
  shell::App& app_;
  std::string id_;
};

class FakeShell : public shell::App {
 public:
  // Starts with the windows "overlay" and "settings", a primary monitor and a
  // valid default window icon.
  FakeShell();

  // Mutable because even the const query default_window_icon is logged.
  mutable std::vector<std::string> calls;

  // Makes every call whose log line is `call`, or starts with `call` and a
  // blank, fail with `error` (it is still logged).
  void fail(std::string call, shell::Error error = "fake failure");
  void remove_window(std::string_view label);
  FakeWindow& window(std::string_view label);

  shell::Result<std::optional<shell::Monitor>> monitor;
  std::optional<shell::Icon> default_icon;
  bool has_shortcut_service = true;

  // What make_tray_icon received, and the icons it keeps as the application does.
  std::vector<shell::TrayIconDescription> tray_descriptions;
  std::vector<std::shared_ptr<shell::TrayIcon>> tray_icons;

  // Logs `line` and answers with the failure set for it, if any.
  shell::Result<> record(std::string line);

  shell::WindowHandle find_window(std::string_view label) override;
  void emit_event(std::string_view target_label, std::string_view event, std::string_view json_payload) override;
  void request_exit(int exit_code) override;
  shell::GlobalShortcutService* global_shortcut_service() override;
  std::optional<shell::Icon> default_window_icon() const override;
  shell::Result<shell::MenuItem> make_menu_item(std::string id, std::string label, bool enabled,
                                                std::optional<std::string> accelerator) override;
  shell::Result<shell::Menu> make_menu(std::vector<shell::MenuItem> items) override;
  shell::Result<std::shared_ptr<shell::TrayIcon>> make_tray_icon(shell::TrayIconDescription description) override;

 private:
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
  std::vector<std::pair<std::string, shell::Error>> failures_;
  FakeShortcutService shortcut_service_{*this};
};

// An expected call log, and two of them one after the other.
using Calls = std::vector<std::string>;
inline Calls operator+(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What placing the overlay asks of a FakeShell. Its primary monitor sits left
// of and below the origin, so a swapped or unsigned coordinate shows up.
inline const Calls kPlacement{"get_window overlay", "set_fullscreen overlay false", "primary_monitor overlay",
                              "set_position overlay -1280,200", "set_size overlay 2560x1440", "show overlay"};

}  // namespace quillfern::test
