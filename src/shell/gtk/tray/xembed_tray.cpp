#include "xembed_tray.h"

#include <gdk/gdkx.h>

#include <string>

#include "guarded_call.h"
#include "icon_pixbuf.h"

// GtkStatusIcon is deprecated in favour of application indicators, which are
// what SniTray serves; it stays the library's one implementation of the
// XEmbed system tray for the panels that have nothing else. Its calls, and
// nothing else, are made with the deprecation warnings silenced.

namespace shell::gtk {

namespace {

constexpr const char* kItemIndexKey = "quillfern-tray-item-index";

std::optional<shell::MouseButton> button_of(guint number) {
  switch (number) {
    case GDK_BUTTON_PRIMARY: return shell::MouseButton::Left;
    case GDK_BUTTON_MIDDLE: return shell::MouseButton::Middle;
    case GDK_BUTTON_SECONDARY: return shell::MouseButton::Right;
    default: return std::nullopt;  // scroll wheels and extra buttons: nothing the program reacts to
  }
}

}  // namespace

XembedTray::XembedTray(const TrayOptions& options, MenuChoiceQueue& choices) : options_(options), choices_(choices) {
  build_menu(options.menu);
  // The icon docks while it is being made, when a tray manager runs: its
  // first picture is the image as it is, which GTK shrinks to fit until
  // the tray has said what size it wants.
  GObjectPtr<GdkPixbuf> first;
  if (options_.icon) first = icon_pixbuf_at_size(*options_.icon, static_cast<int>(options_.icon->width));
  GtkStatusIcon* icon = nullptr;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  icon = first ? gtk_status_icon_new_from_pixbuf(first.get()) : gtk_status_icon_new();
  gtk_status_icon_set_tooltip_text(icon, options_.tooltip.c_str());
  gtk_status_icon_set_title(icon, options_.tooltip.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  icon_.reset(icon);
  g_signal_connect(icon, "size-changed", G_CALLBACK(&XembedTray::on_size_changed), this);
  g_signal_connect(icon, "button-press-event", G_CALLBACK(&XembedTray::on_button_press), this);
  g_signal_connect(icon, "button-release-event", G_CALLBACK(&XembedTray::on_button_release), this);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(&XembedTray::on_popup_menu), this);
}

XembedTray::~XembedTray() {
  g_signal_handlers_disconnect_by_data(icon_.get(), this);
  // Hidden first: the tray drops the icon even if someone else still holds
  // a reference to the GtkStatusIcon.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_visible(icon_.get(), FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  icon_.reset();
  // Its items go with it, and their handlers with them.
  gtk_widget_destroy(menu_.get());
}

bool XembedTray::manager_runs() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  GdkScreen* screen = gdk_display_get_default_screen(display);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  return XGetSelectionOwner(xdisplay, gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) != None;
}

bool XembedTray::embedded() const {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return gtk_status_icon_is_embedded(icon_.get());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

std::optional<GdkRectangle> XembedTray::area() const {
  GdkRectangle rect{};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const bool known = gtk_status_icon_get_geometry(icon_.get(), nullptr, &rect, nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!known) return std::nullopt;
  return rect;
}

void XembedTray::build_menu(const std::vector<shell::MenuItem>& items) {
  menu_.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
  for (std::size_t i = 0; i < items.size(); ++i) {
    GtkWidget* entry = gtk_menu_item_new_with_label(items[i].label.c_str());
    gtk_widget_set_sensitive(entry, items[i].enabled);
    g_object_set_data(G_OBJECT(entry), kItemIndexKey, GSIZE_TO_POINTER(i + 1));
    g_signal_connect(entry, "activate", G_CALLBACK(&XembedTray::on_item_activated), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), entry);
    gtk_widget_show(entry);
    item_ids_.push_back(items[i].id);
  }
}

void XembedTray::show_menu(GdkEvent* trigger) {
  if (item_ids_.empty()) return;
  gtk_menu_popup_at_pointer(GTK_MENU(menu_.get()), trigger);
}

gboolean XembedTray::on_size_changed(GtkStatusIcon* icon, gint size, gpointer self) {
  auto* tray = static_cast<XembedTray*>(self);
  if (!tray->options_.icon) return FALSE;
  GObjectPtr<GdkPixbuf> pixbuf = icon_pixbuf_at_size(*tray->options_.icon, size);
  if (!pixbuf) return FALSE;  // GTK scales what it has
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_from_pixbuf(icon, pixbuf.get());
  G_GNUC_END_IGNORE_DEPRECATIONS
  return TRUE;
}

gboolean XembedTray::on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  auto* tray = static_cast<XembedTray*>(self);
  const bool context = gdk_event_triggers_context_menu(reinterpret_cast<GdkEvent*>(event));
  const bool left = event->button == GDK_BUTTON_PRIMARY && !context;
  if (event->type == GDK_BUTTON_PRESS && (context || (left && tray->options_.menu_on_left_click)))
    tray->show_menu(reinterpret_cast<GdkEvent*>(event));
  // Handled either way: GTK would report the left press as an activation,
  // and the program acts on the release.
  return TRUE;
}

gboolean XembedTray::on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  auto* tray = static_cast<XembedTray*>(self);
  const auto button = button_of(event->button);
  if (!button || !tray->options_.on_event) return TRUE;
  if (*button == shell::MouseButton::Left && tray->options_.menu_on_left_click) return TRUE;
  const int scale = event->window ? gdk_window_get_scale_factor(event->window) : 1;
  shell::TrayEvent click;
  click.kind = shell::TrayEvent::Kind::Click;
  click.id = tray->options_.id;
  click.position = {static_cast<std::int32_t>(event->x_root * scale), static_cast<std::int32_t>(event->y_root * scale)};
  click.button = *button;
  click.button_state = shell::MouseButtonState::Up;
  guarded_call("tray click", [&] { tray->options_.on_event(click); });
  return TRUE;
}

void XembedTray::on_popup_menu(GtkStatusIcon*, guint, guint, gpointer self) {
  // Reached from the keyboard only (the menu key on a focused tray icon);
  // pointer presses are handled above.
  static_cast<XembedTray*>(self)->show_menu(nullptr);
}

void XembedTray::on_item_activated(GtkMenuItem* item, gpointer self) {
  auto* tray = static_cast<XembedTray*>(self);
  const std::size_t index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), kItemIndexKey));
  if (index < 1 || index > tray->item_ids_.size()) return;
  guarded_call("tray menu choice", [&] { tray->choices_.push(tray->item_ids_[index - 1]); });
}

}  // namespace shell::gtk
