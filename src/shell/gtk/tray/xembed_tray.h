#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "menu_choice_queue.h"
#include "raii.h"
#include "tray_options.h"

namespace shell::gtk {

// A tray icon docked by the freedesktop System Tray Protocol (XEmbed), as
// panels that know no StatusNotifierItem host want it. GTK's GtkStatusIcon
// speaks the protocol: it docks in the tray manager of the icon's screen as
// soon as there is one, and again after that manager restarts.
//
// Left (and middle) button releases become click events; the right button,
// or the left when `menu_on_left_click`, opens the menu on the press, as
// GTK menus open. A menu choice goes into `choices`, which delivers it from
// idle once the menu has closed and released its grab: a queue that
// outlives the icon delivers a choice made just before the icon went.
class XembedTray {
 public:
  XembedTray(const TrayOptions& options, MenuChoiceQueue& choices);
  ~XembedTray();
  XembedTray(const XembedTray&) = delete;
  XembedTray& operator=(const XembedTray&) = delete;

  // Whether a tray manager runs on the default screen now (an icon made now
  // docks there).
  static bool manager_runs();

  // Whether a tray manager holds the icon now, and where it shows.
  bool embedded() const;
  std::optional<GdkRectangle> area() const;

 private:
  static gboolean on_size_changed(GtkStatusIcon*, gint size, gpointer self);
  static gboolean on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static void on_popup_menu(GtkStatusIcon*, guint button, guint time, gpointer self);
  static void on_item_activated(GtkMenuItem* item, gpointer self);

  void build_menu(const std::vector<shell::MenuItem>& items);
  void show_menu(GdkEvent* trigger);

  TrayOptions options_;
  std::vector<std::string> item_ids_;
  GObjectPtr<GtkWidget> menu_;
  GObjectPtr<GtkStatusIcon> icon_;
  MenuChoiceQueue& choices_;
};

}  // namespace shell::gtk
