#pragma once

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

#include "menu_choice_queue.h"
#include "raii.h"
#include "shell/types.h"
#include "tray_options.h"

namespace shell::gtk {

class SniHostWatch;
class SniTray;
class XembedTray;

// The tray icon in an X11 notification area, which speaks one of two
// protocols: a StatusNotifierItem while a StatusNotifierWatcher on the
// session bus has a host registered (the host shows the item), otherwise an
// icon docked by the XEmbed system tray protocol (waiting for a tray manager
// if none runs yet). It moves whenever the host comes or goes, and is never
// shown by both at once. Without a session bus, at start or since, the icon
// is the XEmbed one only, and options.on_problem says so.
class NotificationAreaTray {
 public:
  // Fails as SniTray::create fails, except for a missing session bus while
  // an XEmbed tray manager runs: then the icon docks there.
  static shell::Result<std::unique_ptr<NotificationAreaTray>> create(TrayOptions options);
  ~NotificationAreaTray();
  NotificationAreaTray(const NotificationAreaTray&) = delete;
  NotificationAreaTray& operator=(const NotificationAreaTray&) = delete;

  // Writes out everything queued on the session bus; call before the process exits.
  void flush();

  // Whether the XEmbed icon exists now (docked, or waiting for a tray manager).
  bool offers_xembed_icon() const { return xembed_ != nullptr; }

 private:
  explicit NotificationAreaTray(TrayOptions options);
  void host_changed(bool host_present);
  void bus_closed(const std::string& reason);
  void offer_xembed_icon();
  void tell(shell::TrayProblem::Kind kind, const std::string& reason);

  TrayOptions options_;
  // The XEmbed menu's choices, kept apart from its icon: a choice made just
  // before the icon moves away is still delivered.
  MenuChoiceQueue xembed_choices_;
  std::unique_ptr<SniTray> sni_;
  std::unique_ptr<XembedTray> xembed_;
  std::unique_ptr<SniHostWatch> host_watch_;  // declared last: no callback once the rest is gone
};

}  // namespace shell::gtk
