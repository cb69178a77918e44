/*
 * Builds a non-modal warning dialog with a single Close button, showing the headline as primary
 * text and the details as secondary text, wrapped and kept above other windows. Any response
 * destroys the dialog. A weak pointer then clears dialog_, so the destructor destroys only a
 * dialog that is still open.
 */
#include "notice_window.h"

namespace shell::gtk {
namespace {

// A path has no spaces to wrap at: without breaks inside words a long one
// would stretch the window past the monitor's edge.
void wrap_long_words(GtkMessageDialog* dialog) {
  // The container owns the labels, so only the list returned here is freed; children that are not
  // labels are left as they are.
  GList* labels = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(dialog)));
  for (GList* item = labels; item; item = item->next) {
    if (!GTK_IS_LABEL(item->data)) continue;
    GtkLabel* label = GTK_LABEL(item->data);
    gtk_label_set_line_wrap(label, TRUE);
    // PANGO_WRAP_WORD_CHAR breaks between words where it can and inside a word only when that word
    // alone is wider than the line.
    gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(label, 60);
  }
  g_list_free(labels);
}

}  // namespace

NoticeWindow::NoticeWindow(GtkWindow* parent, const std::string& title, const std::string& headline,
                           const std::string& details) {
  // The "%s" format keeps a headline or details containing '%' from being read as printf
  // directives.
  dialog_ = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING, GTK_BUTTONS_CLOSE, "%s",
                                   headline.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog_), "%s", details.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog_), title.c_str());
  wrap_long_words(GTK_MESSAGE_DIALOG(dialog_));
  gtk_window_set_keep_above(GTK_WINDOW(dialog_), TRUE);
  g_object_add_weak_pointer(G_OBJECT(dialog_), reinterpret_cast<gpointer*>(&dialog_));
  // gtk_widget_destroy is connected directly to the response signal, so the dialog goes away on
  // Close or on any other response.
  g_signal_connect(dialog_, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog_);
}

NoticeWindow::~NoticeWindow() {
  if (!dialog_) return;
  // The weak pointer is removed before destroying, so GTK does not write into dialog_ during its
  // own teardown.
  g_object_remove_weak_pointer(G_OBJECT(dialog_), reinterpret_cast<gpointer*>(&dialog_));
  gtk_widget_destroy(dialog_);
}

}  // namespace shell::gtk
