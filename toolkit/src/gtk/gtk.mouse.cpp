// The mouse's back and forward buttons go back and forward in the window's history, page first
// (window/find_in_page.hpp): the engine reports each button release to the window, the page's
// report script says whether the page cancelled its mouseup; only both together take the step.
#include <memory>
#include <string>

#include "gtk.internal.hpp"
#include "window/find_in_page.hpp"

namespace toolkit::gtk {

namespace {

// The script world of the report: page scripts can neither see nor fake its messages.
constexpr const char* kButtonWorld = "toolkit-mouseup";
constexpr const char* kButtonHandler = "toolkitMouseup";
constexpr const char* kButtonsKey = "toolkit-history-buttons";

HistoryButtons& buttons_of(WebKitWebView* view) {
  return *static_cast<HistoryButtons*>(g_object_get_data(G_OBJECT(view), kButtonsKey));
}

gboolean on_button_release(GtkWidget* widget, GdkEventButton* event, gpointer) {
  buttons_of(WEBKIT_WEB_VIEW(widget)).released(history_step_of_x_button(event->button));
  return FALSE;  // on to the page
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) buttons_of(view).new_document();
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);  // the manager's signal goes with the view
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  const auto prevented = parse_mouseup_report(text);
  g_free(text);
  if (!prevented) return;
  const auto step = buttons_of(view).page_report(*prevented);
  if (!step) return;
  if (*step == HistoryStep::Back) {
    webkit_web_view_go_back(view);
  } else {
    webkit_web_view_go_forward(view);
  }
}

}  // namespace

void connect_history_buttons(GtkWebWindow& window) {
  g_object_set_data_full(G_OBJECT(window.view), kButtonsKey, new HistoryButtons,
                         [](gpointer p) { delete static_cast<HistoryButtons*>(p); });
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(window.view);
  const std::string signal = std::string("script-message-received::") + kButtonHandler;
  g_signal_connect_object(manager, signal.c_str(), G_CALLBACK(on_report), window.view, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_in_world(manager, kButtonHandler, kButtonWorld);
  const std::string post = std::string("window.webkit.messageHandlers.") + kButtonHandler +
                           ".postMessage.bind(window.webkit.messageHandlers." + kButtonHandler + ")";
  WebKitUserScript* script = webkit_user_script_new_for_world(
      mouseup_report_script(post).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kButtonWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  g_signal_connect(window.view, "button-release-event", G_CALLBACK(on_button_release), nullptr);
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace toolkit::gtk
