// Find in page: Ctrl+F, when the page leaves the key, opens a find bar below the page with a
// text field, "n of m", Previous and Next; the engine's find controller searches case
// insensitively and wraps around. The rules (keys, the count shown) are window/find_in_page's.
//
// What WebKitGTK reports: "counted-matches" with the number of matches (counted up to the
// limit asked), "failed-to-find-text" when there is none; "found-text" carries no total (after
// a step it says 1). It searches from the top of the document and selects the match it goes
// to, but does not say which match that is: the bar counts its own steps.
//
// The bar's widgets are built when it first opens: until then the window holds only an empty
// slot for it below the page.
#include <gdk/gdkkeysyms.h>

#include <string>

#include "gtk.internal.hpp"
#include "window/find_in_page.hpp"

namespace toolkit::gtk {

struct FindBar {
  GtkWebWindow* owner = nullptr;
  GtkWidget* slot = nullptr;    // where the bar goes, packed with the window
  GtkWidget* widget = nullptr;  // the bar, once it has opened
  GtkWidget* entry = nullptr;
  GtkWidget* status = nullptr;
  FindState state;
};

namespace {

constexpr const char* kFindKey = "toolkit-find-bar";
constexpr guint32 kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

WebKitFindController* controller_of(FindBar& bar) {
  return bar.owner->view ? webkit_web_view_get_find_controller(bar.owner->view) : nullptr;
}

bool is_open(const FindBar& bar) { return bar.widget && gtk_widget_get_visible(bar.widget); }

void show_status(FindBar& bar) {
  if (bar.status) gtk_label_set_text(GTK_LABEL(bar.status), bar.state.status().c_str());
}

void search(FindBar& bar) {
  WebKitFindController* controller = controller_of(bar);
  if (!controller || !bar.entry) return;
  const gchar* text = gtk_entry_get_text(GTK_ENTRY(bar.entry));
  bar.state.search(text ? text : "");
  if (bar.state.text().empty()) {
    webkit_find_controller_search_finish(controller);
  } else {
    webkit_find_controller_search(controller, bar.state.text().c_str(), kFindOptions, kMaxFindMatches);
    // One more than shown, to tell "1000" from "more than 1000".
    webkit_find_controller_count_matches(controller, bar.state.text().c_str(), kFindOptions, kMaxFindMatches + 1);
  }
  show_status(bar);
}

void build_bar(FindBar& bar);

void open_bar(FindBar& bar) {
  if (!bar.widget) build_bar(bar);
  const bool was_open = gtk_widget_get_visible(bar.widget);
  gtk_widget_show(bar.widget);
  gtk_widget_grab_focus(bar.entry);  // selects the field's text
  if (!was_open && !bar.state.text().empty()) search(bar);
}

void close_bar(FindBar& bar) {
  if (!is_open(bar)) return;
  if (WebKitFindController* controller = controller_of(bar)) webkit_find_controller_search_finish(controller);
  gtk_widget_hide(bar.widget);
  if (bar.owner->view) gtk_widget_grab_focus(GTK_WIDGET(bar.owner->view));
}

void step(FindBar& bar, FindAction action) {
  WebKitFindController* controller = controller_of(bar);
  if (!controller || bar.state.text().empty()) return;
  if (action == FindAction::Next) {
    bar.state.next();
    webkit_find_controller_search_next(controller);
  } else {
    bar.state.previous();
    webkit_find_controller_search_previous(controller);
  }
  show_status(bar);
}

void act(FindBar& bar, FindAction action) {
  switch (action) {
    case FindAction::Open: open_bar(bar); break;
    case FindAction::Close: close_bar(bar); break;
    case FindAction::Next:
    case FindAction::Previous: step(bar, action); break;
  }
}

void on_counted(WebKitFindController*, guint matches, gpointer data) {
  auto* bar = static_cast<FindBar*>(data);
  if (bar->state.text().empty()) return;  // a count that arrives after the field was emptied
  bar->state.found(matches > kMaxFindMatches ? kMaxFindMatches : matches, matches > kMaxFindMatches);
  show_status(*bar);
}

void on_not_found(WebKitFindController*, gpointer data) {
  auto* bar = static_cast<FindBar*>(data);
  bar->state.not_found();
  show_status(*bar);
}

void on_changed(GtkEditable*, gpointer data) { search(*static_cast<FindBar*>(data)); }

gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* bar = static_cast<FindBar*>(data);
  const auto action = find_action_in_bar(key_press_of(*event));
  if (!action) return FALSE;
  act(*bar, *action);
  return TRUE;
}

// Runs after the web view's own handler, so only for a press the page left unhandled.
gboolean on_page_key_left(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* bar = static_cast<FindBar*>(data);
  const auto action = find_action_in_page(key_press_of(*event), is_open(*bar));
  if (!action) return FALSE;
  act(*bar, *action);
  return TRUE;
}

void on_next(GtkButton*, gpointer data) { step(*static_cast<FindBar*>(data), FindAction::Next); }
void on_previous(GtkButton*, gpointer data) { step(*static_cast<FindBar*>(data), FindAction::Previous); }
void on_dismiss(GtkButton*, gpointer data) { close_bar(*static_cast<FindBar*>(data)); }

// A new document: the count belonged to the old one.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* bar = static_cast<FindBar*>(data);
  if (event == WEBKIT_LOAD_FINISHED && is_open(*bar)) search(*bar);
}

// The bar's widgets, in its slot, and the find controller's reports.
void build_bar(FindBar& bar_ref) {
  FindBar* bar = &bar_ref;
  bar->widget = bar_frame(true);
  gtk_widget_set_name(bar->widget, "find-bar");
  GtkWidget* row = bar_row();
  bar->entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(bar->entry), "Find in page");
  gtk_entry_set_width_chars(GTK_ENTRY(bar->entry), 30);
  gtk_widget_set_name(bar->entry, "find-text");
  bar->status = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(bar->status), 0);
  gtk_label_set_width_chars(GTK_LABEL(bar->status), 14);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar->status), "dim-label");
  GtkWidget* previous = bar_button("_Previous");
  GtkWidget* next = bar_button("_Next");
  GtkWidget* dismiss = bar_dismiss_button("Close the find bar");
  gtk_box_pack_start(GTK_BOX(row), bar->entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), bar->status, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), next, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(row), dismiss, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar_rows(bar->widget)), row, FALSE, FALSE, 0);
  gtk_widget_show_all(row);
  gtk_box_pack_start(GTK_BOX(bar->slot), bar->widget, FALSE, FALSE, 0);

  if (WebKitFindController* controller = controller_of(*bar)) {
    g_signal_connect(controller, "counted-matches", G_CALLBACK(on_counted), bar);
    g_signal_connect(controller, "failed-to-find-text", G_CALLBACK(on_not_found), bar);
  }
  g_signal_connect(bar->entry, "changed", G_CALLBACK(on_changed), bar);
  g_signal_connect(bar->entry, "key-press-event", G_CALLBACK(on_entry_key), bar);
  g_signal_connect(previous, "clicked", G_CALLBACK(on_previous), bar);
  g_signal_connect(next, "clicked", G_CALLBACK(on_next), bar);
  g_signal_connect(dismiss, "clicked", G_CALLBACK(on_dismiss), bar);
}

}  // namespace

GtkWidget* create_find_bar(GtkWebWindow& window) {
  auto* bar = new FindBar;
  bar->owner = &window;
  bar->slot = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_set_data_full(G_OBJECT(window.view), kFindKey, bar, [](gpointer p) { delete static_cast<FindBar*>(p); });
  g_signal_connect_after(window.view, "key-press-event", G_CALLBACK(on_page_key_left), bar);
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), bar);
  return bar->slot;
}

}  // namespace toolkit::gtk
