/*
 * Shows a non-modal warning dialog with a headline and details, kept above other windows; GTK
 * destroys it on any response, and the destructor destroys it only while it is still open.
 */
#include "storage_notice.h"

namespace shell::gtk {

StorageNotice::StorageNotice(GtkWindow* parent, const std::string& headline, const std::string& details) {
  dialog_ = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING, GTK_BUTTONS_CLOSE, "%s",
                                   headline.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog_), "%s", details.c_str());
  // Not "Quillfern": that title names the settings window.
  gtk_window_set_title(GTK_WINDOW(dialog_), "Quillfern: zones");
  gtk_window_set_keep_above(GTK_WINDOW(dialog_), TRUE);
  g_object_add_weak_pointer(G_OBJECT(dialog_), reinterpret_cast<gpointer*>(&dialog_));
  // Any response destroys the dialog, whether from the Close button or from closing the window.
  g_signal_connect(dialog_, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog_);
}

StorageNotice::~StorageNotice() {
  if (!dialog_) return;
  g_object_remove_weak_pointer(G_OBJECT(dialog_), reinterpret_cast<gpointer*>(&dialog_));
  gtk_widget_destroy(dialog_);
}

}  // namespace shell::gtk
