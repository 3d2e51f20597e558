// The one bar component of a window: the download bar and the find bar are made of these
// pieces (a bar along the page area, its rows, text buttons and the dismiss button), so they
// look and behave alike.
#include <string>

#include "gtk.internal.hpp"

namespace toolkit::gtk {

GtkWidget* bar_frame(bool below_page) {
  GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The separator is on the page's side.
  if (below_page) gtk_box_pack_start(GTK_BOX(outer), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(outer), rows, FALSE, FALSE, 0);
  if (!below_page) gtk_box_pack_start(GTK_BOX(outer), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(outer), "background");
  g_object_set_data(G_OBJECT(outer), "toolkit-bar-rows", rows);
  gtk_widget_show_all(outer);
  gtk_widget_set_no_show_all(outer, TRUE);
  gtk_widget_hide(outer);
  return outer;
}

GtkWidget* bar_rows(GtkWidget* frame) { return GTK_WIDGET(g_object_get_data(G_OBJECT(frame), "toolkit-bar-rows")); }

GtkWidget* bar_row() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_margin_start(box, 12);
  gtk_widget_set_margin_end(box, 6);
  gtk_widget_set_margin_top(box, 4);
  gtk_widget_set_margin_bottom(box, 4);
  return box;
}

GtkWidget* bar_button(std::string_view mnemonic_label) {
  GtkWidget* button = gtk_button_new_with_mnemonic(std::string(mnemonic_label).c_str());
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  return button;
}

// Text only: the bars use no icon, which a desktop without an icon theme could not draw.
GtkWidget* bar_dismiss_button(std::string_view name) {
  GtkWidget* button = gtk_button_new_with_label("\u2715");
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  const std::string label(name);
  gtk_widget_set_tooltip_text(button, label.c_str());
  AtkObject* accessible = gtk_widget_get_accessible(button);
  if (accessible) atk_object_set_name(accessible, label.c_str());
  return button;
}

}  // namespace toolkit::gtk
