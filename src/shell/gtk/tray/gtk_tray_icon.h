#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/problems.h"
#include "shell/tray.h"
#include "shell/types.h"

namespace shell::gtk {

class NotificationAreaTray;

// The program's tray icon in the desktop's notification area, whichever
// protocol that speaks; its clicks and menu choices reach the program's
// handlers on the UI thread.
class GtkTrayIcon final : public shell::TrayIcon, public std::enable_shared_from_this<GtkTrayIcon> {
 public:
  // application_id names the application to hosts, which keep the user's
  // choices about its icon by it. report tells the user where the icon went
  // when the session bus is missing or goes.
  static shell::Result<std::shared_ptr<GtkTrayIcon>> create(shell::App& app, std::string application_id,
                                                            shell::TrayIconDescription description,
                                                            std::function<void(const shell::Problem&)> report = {});
  ~GtkTrayIcon() override;

  shell::App& app() override;
  const std::string& id() const override { return id_; }
  // Takes the icon away, with every pending bus message sent first.
  void remove();

 private:
  GtkTrayIcon(shell::App& app, std::string id);

  shell::App& app_;
  std::string id_;
  std::unique_ptr<NotificationAreaTray> tray_;
};

}  // namespace shell::gtk
