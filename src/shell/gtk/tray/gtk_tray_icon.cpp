/*
 * Wraps a NotificationAreaTray as the program's TrayIcon. create fills TrayOptions from the
 * description and wraps its handlers so they reach the program with this icon or its app, then
 * keeps the tray. remove flushes pending bus messages before dropping the tray, and the destructor
 * calls remove.
 */
#include "gtk_tray_icon.h"

#include "guarded_call.h"
#include "notification_area_tray.h"

namespace shell::gtk {

GtkTrayIcon::GtkTrayIcon(shell::App& app, std::string id) : app_(app), id_(std::move(id)) {}

shell::Result<std::shared_ptr<GtkTrayIcon>> GtkTrayIcon::create(shell::App& app, std::string application_id,
                                                               shell::TrayIconDescription description,
                                                               std::function<void(const shell::Problem&)> report) {
  std::shared_ptr<GtkTrayIcon> icon(new GtkTrayIcon(app, description.id));
  std::weak_ptr<GtkTrayIcon> weak = icon;

  TrayOptions options;
  options.id = description.id;
  options.application_id = std::move(application_id);
  options.icon = std::move(description.icon);
  options.tooltip = description.tooltip.value_or("");
  if (description.menu) options.menu = description.menu->items;
  options.menu_on_left_click = description.menu_on_left_click;
  // The callbacks hold a weak pointer, so an event that arrives after the icon is destroyed is
  // dropped instead of reaching a freed object; a missing handler drops it too.
  options.on_event = [weak, handler = std::move(description.on_event)](const shell::TrayEvent& event) {
    auto self = weak.lock();
    if (!self || !handler) return;
    guarded_call("tray click handler", [&] { handler(*self, event); });
  };
  options.on_menu = [weak, handler = std::move(description.on_menu_event)](const std::string& item_id) {
    auto self = weak.lock();
    if (!self || !handler) return;
    guarded_call("tray menu handler", [&] { handler(self->app_, shell::MenuEvent{item_id}); });
  };
  if (report) options.on_problem = [report = std::move(report)](const shell::TrayProblem& problem) { report(problem); };

  auto tray = NotificationAreaTray::create(std::move(options));
  // On failure the half-made icon is released with no tray, so the remove in its destructor does
  // nothing.
  if (!tray) return shell::fail(tray.error());
  icon->tray_ = std::move(*tray);
  return icon;
}

GtkTrayIcon::~GtkTrayIcon() { remove(); }

shell::App& GtkTrayIcon::app() { return app_; }

void GtkTrayIcon::remove() {
  if (!tray_) return;
  tray_->flush();
  tray_.reset();
}

}  // namespace shell::gtk
