// Link preview: while the pointer rests on a link, its address shows in a small bubble at the
// bottom left corner of the page area, as a browser's status bubble does. The engine says what
// is under the pointer ("mouse-target-changed"); the bubble lets the pointer through to the page.
#include "gtk.internal.hpp"

namespace toolkit::gtk {

namespace {

constexpr const char* kBubbleCss =
    "label.link-preview { background-color: @theme_base_color; color: @theme_text_color;"
    " border: 1px solid @borders; border-radius: 3px; padding: 2px 6px; margin: 0 0 2px 2px;"
    " font-size: smaller; }";

constexpr const char* kBubbleKey = "toolkit-link-preview";

// The bubble, built when the first link is under the pointer.
GtkWidget* build_bubble(GtkOverlay* overlay) {
  GtkWidget* bubble = gtk_label_new("");
  gtk_widget_set_name(bubble, "link-preview");
  gtk_label_set_ellipsize(GTK_LABEL(bubble), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(bubble), 80);
  gtk_label_set_single_line_mode(GTK_LABEL(bubble), TRUE);
  gtk_widget_set_halign(bubble, GTK_ALIGN_START);
  gtk_widget_set_valign(bubble, GTK_ALIGN_END);
  GtkStyleContext* style = gtk_widget_get_style_context(bubble);
  gtk_style_context_add_class(style, "link-preview");
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kBubbleCss, -1, nullptr);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_widget_set_no_show_all(bubble, TRUE);
  gtk_overlay_add_overlay(overlay, bubble);
  gtk_overlay_set_overlay_pass_through(overlay, bubble, TRUE);
  g_object_set_data(G_OBJECT(overlay), kBubbleKey, bubble);
  return bubble;
}

// A new document replaces the one whose link the bubble named (a click on the link, the page's
// script): the engine reports what is under a pointer that did not move only once it moves.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  if (auto* bubble = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(data), kBubbleKey))) gtk_widget_hide(bubble);
}

void on_mouse_target_changed(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
  auto* overlay = GTK_OVERLAY(data);
  auto* bubble = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(overlay), kBubbleKey));
  const gchar* uri = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
  if (!uri || !*uri) {
    if (bubble) gtk_widget_hide(bubble);
    return;
  }
  if (!bubble) bubble = build_bubble(overlay);
  gtk_label_set_text(GTK_LABEL(bubble), uri);
  gtk_widget_show(bubble);
}

}  // namespace

GtkWidget* wrap_with_link_preview(GtkWebWindow& window) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(window.view));
  g_signal_connect_object(window.view, "mouse-target-changed", G_CALLBACK(on_mouse_target_changed), overlay,
                          GConnectFlags{});
  g_signal_connect_object(window.view, "load-changed", G_CALLBACK(on_load_changed), overlay, GConnectFlags{});
  return overlay;
}

}  // namespace toolkit::gtk
