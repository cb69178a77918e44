#pragma once

#include <memory>
#include <string>

#include "shell/tray.h"
#include "shell/types.h"

namespace shell::gtk {

class SniTray;

// The program's tray icon: a StatusNotifierItem whose clicks and menu
// choices reach the program's handlers on the UI thread.
class GtkTrayIcon final : public shell::TrayIcon, public std::enable_shared_from_this<GtkTrayIcon> {
 public:
  static shell::Result<std::shared_ptr<GtkTrayIcon>> create(shell::App& app, shell::TrayIconDescription description);
  ~GtkTrayIcon() override;

  shell::App& app() override;
  const std::string& id() const override { return id_; }
  // Takes the item off the bus, with every pending message sent first.
  void remove();

 private:
  GtkTrayIcon(shell::App& app, std::string id) : app_(app), id_(std::move(id)) {}

  shell::App& app_;
  std::string id_;
  std::unique_ptr<SniTray> tray_;
};

}  // namespace shell::gtk
