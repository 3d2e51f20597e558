// The web view's context menu on links, images and media: each item the engine offers keeps
// its own action, goes through the window's rules instead, or is taken out, as
// context_menu_choice says (window/context_menu.hpp). The replacing items keep the engine's
// label and place.
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "gtk.internal.hpp"
#include "window/context_menu.hpp"

namespace toolkit::gtk {

namespace {

enum class Address { Link, Image, Media, None };

struct StockItem {
  WebKitContextMenuAction action;
  ContextMenuItem item;
  Address address;
};

constexpr std::array<StockItem, 10> kStockItems = {{
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, ContextMenuItem::OpenLink, Address::Link},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, ContextMenuItem::OpenLinkInNewWindow, Address::Link},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, ContextMenuItem::DownloadLink, Address::Link},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, ContextMenuItem::OpenImageInNewWindow, Address::Image},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, ContextMenuItem::DownloadImage, Address::Image},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, ContextMenuItem::OpenMediaInNewWindow, Address::Media},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, ContextMenuItem::OpenMediaInNewWindow, Address::Media},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, ContextMenuItem::DownloadMedia, Address::Media},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, ContextMenuItem::DownloadMedia, Address::Media},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, ContextMenuItem::OpenFrameInNewWindow, Address::None},
}};

const StockItem* stock_item(WebKitContextMenuAction action) {
  for (const StockItem& stock : kStockItems) {
    if (stock.action == action) return &stock;
  }
  return nullptr;
}

std::optional<Url> address_of(WebKitHitTestResult* hit, Address which) {
  const gchar* uri = nullptr;
  switch (which) {
    case Address::Link:
      uri = webkit_hit_test_result_get_link_uri(hit);
      break;
    case Address::Image:
      uri = webkit_hit_test_result_get_image_uri(hit);
      break;
    case Address::Media:
      uri = webkit_hit_test_result_get_media_uri(hit);
      break;
    case Address::None:
      break;
  }
  if (!uri) return std::nullopt;
  auto url = Url::parse(uri);
  if (!url) return std::nullopt;
  return std::move(*url);
}

// What a replacing item does when the user activates it. The window is looked up again then:
// the menu may outlive it.
struct Chosen {
  App::Impl* app;
  WebKitWebView* view;
  Url url;
  ContextMenuChoice choice;
};

void open_new_window(GtkWebWindow& window, const Url& url) {
  // The user's choice is the gesture the new-window rule and its gate need; a refused address
  // is handed off by the window's hook, as for a page's request.
  const NavigationEvent event{.uri = url.href(), .target = NavigationTarget::Unknown, .user_gesture = true};
  if (!new_window_allowed(window.on_new_window, event, window.app.hand_off_gate.get())) return;
  WebKitWebView* popup_view = window.app.create_popup(window);
  GtkWebWindow* popup = window.app.find_by_view(popup_view);
  if (!popup || !popup->window) return;
  popup->judge->own_load_requested();
  webkit_web_view_load_uri(popup_view, url.href().c_str());
  gtk_widget_show_all(GTK_WIDGET(popup->window));
}

void on_activate(GSimpleAction*, GVariant*, gpointer data) {
  const auto& chosen = *static_cast<const Chosen*>(data);
  GtkWebWindow* window = chosen.app->find_by_view(chosen.view);
  if (!window || !window->view) return;
  switch (chosen.choice) {
    case ContextMenuChoice::HandOff:
      if (window->judge->user_chose(chosen.url)) webkit_web_view_load_uri(window->view, chosen.url.href().c_str());
      return;
    case ContextMenuChoice::NewWindow:
      open_new_window(*window, chosen.url);
      return;
    case ContextMenuChoice::Download:
      download_chosen_by_user(*window, chosen.url.href());
      return;
    case ContextMenuChoice::Keep:
    case ContextMenuChoice::Remove:
      return;
  }
}

std::string label_of(WebKitContextMenuItem* item) {
  // The engine gives its items' labels only through their GtkAction.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkAction* action = webkit_context_menu_item_get_action(item);
  const gchar* label = action ? gtk_action_get_label(action) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  return label ? label : "";
}

WebKitContextMenuItem* replacing_item(GtkWebWindow& window, WebKitContextMenuItem* item, Url url,
                                      ContextMenuChoice choice, int index) {
  // The engine keeps the menu's actions by name: each item needs its own.
  const std::string name = "context-menu-choice-" + std::to_string(index);
  GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
  auto* chosen = new Chosen{&window.app, window.view, std::move(url), choice};
  g_signal_connect_data(action, "activate", G_CALLBACK(on_activate), chosen,
                        [](gpointer p, GClosure*) { delete static_cast<Chosen*>(p); }, GConnectFlags{});
  WebKitContextMenuItem* replacement =
      webkit_context_menu_item_new_from_gaction(G_ACTION(action), label_of(item).c_str(), nullptr);
  g_object_unref(action);
  return replacement;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer data) {
  auto& window = *static_cast<GtkWebWindow*>(data);
  const NavigationScope& scope = window.app.context.navigation_scope;
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  int replaced = 0;
  for (GList* it = items; it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    const StockItem* stock = stock_item(webkit_context_menu_item_get_stock_action(item));
    if (!stock) continue;
    std::optional<Url> url = address_of(hit, stock->address);
    const ContextMenuChoice choice = context_menu_choice(stock->item, url, scope);
    if (choice == ContextMenuChoice::Keep) continue;
    if (choice != ContextMenuChoice::Remove) {
      const gint position = g_list_index(webkit_context_menu_get_items(menu), item);
      webkit_context_menu_insert(menu, replacing_item(window, item, std::move(*url), choice, ++replaced),
                                 position);
    }
    webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  return FALSE;  // the engine shows the menu
}

}  // namespace

void connect_context_menu(GtkWebWindow& window) {
  g_signal_connect(window.view, "context-menu", G_CALLBACK(on_context_menu), &window);
}

}  // namespace toolkit::gtk
