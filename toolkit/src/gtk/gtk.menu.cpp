// The menu bar of a client window, built from the toolkit's menu model.
#include <string>
#include <vector>

#include "gtk.internal.hpp"
#include "menu/menu_text.hpp"

namespace toolkit::gtk {

namespace {

// What an activated item needs: its window, and its id or kind.
struct ItemTarget {
  // The window whose app and view the activate handlers reach; the target does not own or free it.
  GtkWebWindow* window;
  // Set only for custom items; predefined items leave it empty.
  std::string id;
  // Custom items keep this Separator default and never read it.
  PredefinedKind kind = PredefinedKind::Separator;
};

// Destroy notifier of each activate connection, so each heap ItemTarget lives exactly as long as
// the handler that uses it.
void free_target(gpointer data, GClosure*) { delete static_cast<ItemTarget*>(data); }

// Passes the custom item's id to every registered menu event handler, in the order they are
// stored.
void on_custom_activate(GtkMenuItem*, gpointer data) {
  auto* target = static_cast<ItemTarget*>(data);
  App::Impl& app = target->window->app;
  const std::string id = target->id;  // the handlers may close the window
  for (const MenuEventHandler& handler : app.menu_event_handlers) handler(app, id);
}

// Does nothing once the web view is gone.
void editing_command(GtkWebWindow& window, const char* command) {
  if (window.view) webkit_web_view_execute_editing_command(window.view, command);
}

// Maps the predefined kind to a page editing command or a window action; each window action first
// checks that the GTK window still exists.
void on_predefined_activate(GtkMenuItem*, gpointer data) {
  auto* target = static_cast<ItemTarget*>(data);
  GtkWebWindow& window = *target->window;
  switch (target->kind) {
    case PredefinedKind::Undo: editing_command(window, WEBKIT_EDITING_COMMAND_UNDO); break;
    case PredefinedKind::Redo: editing_command(window, WEBKIT_EDITING_COMMAND_REDO); break;
    case PredefinedKind::Cut: editing_command(window, WEBKIT_EDITING_COMMAND_CUT); break;
    case PredefinedKind::Copy: editing_command(window, WEBKIT_EDITING_COMMAND_COPY); break;
    case PredefinedKind::Paste: editing_command(window, WEBKIT_EDITING_COMMAND_PASTE); break;
    case PredefinedKind::SelectAll: editing_command(window, WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    case PredefinedKind::Hide:
      if (window.window) gtk_widget_hide(GTK_WIDGET(window.window));
      break;
    case PredefinedKind::Minimize:
      if (window.window) gtk_window_iconify(window.window);
      break;
    case PredefinedKind::Maximize:
      if (window.window) gtk_window_maximize(window.window);
      break;
    // Close and Exit end the client as closing the window does: the page's beforeunload first.
    case PredefinedKind::CloseWindow:
    case PredefinedKind::Quit: request_close(window); break;
    // About (without details), Services, Hide Others, Show All and Toggle Full Screen do
    // nothing here, and no menu event is sent for them.
    default: break;
  }
}

// Turns the toolkit accelerator into GTK's text form and parses it back into key and modifiers; a
// missing accelerator, one with no GTK name, or one that parses to key 0 adds nothing.
void add_accelerator(GtkWidget* item, GtkAccelGroup* group, const std::optional<Accelerator>& accelerator) {
  if (!accelerator) return;
  auto name = gtk_accelerator_name(*accelerator);
  if (!name) return;
  guint key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(name->c_str(), &key, &mods);
  // GTK_ACCEL_VISIBLE shows the shortcut beside the item's label.
  if (key != 0) gtk_widget_add_accelerator(item, "activate", group, key, mods, GTK_ACCEL_VISIBLE);
}

// A custom item carries its own label, enabled state and id; a predefined item takes label and
// accelerator from predefined_look and stays sensitive.
GtkWidget* make_item(GtkWebWindow& window, GtkAccelGroup* group, const MenuEntry& entry) {
  if (const auto* custom = std::get_if<CustomItem>(&entry)) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(gtk_mnemonic_label(custom->label).c_str());
    gtk_widget_set_sensitive(item, custom->enabled);
    add_accelerator(item, group, custom->accelerator);
    // The heap target is freed by free_target when this connection ends with the item.
    g_signal_connect_data(item, "activate", G_CALLBACK(on_custom_activate), new ItemTarget{&window, custom->id},
                          free_target, GConnectFlags{});
    return item;
  }
  // Any entry that is not a CustomItem is read as a PredefinedItem; a separator gets neither
  // handler nor accelerator.
  const PredefinedKind kind = std::get<PredefinedItem>(entry).kind;
  if (kind == PredefinedKind::Separator) return gtk_separator_menu_item_new();
  const PredefinedLook look = predefined_look(kind);
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(gtk_mnemonic_label(look.label).c_str());
  add_accelerator(item, group, look.accelerator);
  g_signal_connect_data(item, "activate", G_CALLBACK(on_predefined_activate), new ItemTarget{&window, {}, kind},
                        free_target, GConnectFlags{});
  return item;
}

}  // namespace

// Builds one top-level item per submenu, in model order, each opening its own menu that shares the
// window's accelerator group.
GtkWidget* build_menu_bar(App::Impl& app, GtkWebWindow& window, GtkAccelGroup* accel_group) {
  GtkWidget* bar = gtk_menu_bar_new();
  std::vector<std::string> titles;
  for (const Submenu& submenu : app.menu.submenus) titles.push_back(submenu.title);
  // Labels are computed over all titles together; index keeps each submenu paired with its label,
  // so labels needs one entry per title.
  const std::vector<std::string> labels = gtk_menu_title_labels(titles);
  std::size_t index = 0;
  for (const Submenu& submenu : app.menu.submenus) {
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(labels[index++].c_str());
    GtkWidget* menu = gtk_menu_new();
    // Attaching the group lets these menus show and use the accelerators added to their items.
    gtk_menu_set_accel_group(GTK_MENU(menu), accel_group);
    for (const MenuEntry& entry : submenu.items) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), make_item(window, accel_group, entry));
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  return bar;
}

}  // namespace toolkit::gtk
