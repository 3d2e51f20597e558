// Keys reach the page first: a key press that matches a menu accelerator goes to the web view,
// and the accelerator runs only when the page leaves the key unhandled or does not answer in
// time. The decisions are the portable AcceleratorGate's; this file feeds it.
//
// How WebKitGTK answers: the web view sends each key event to its web process and claims it at
// once. When the page has not handled a key press, the engine hands the very same event back to
// the window (a copy, through gtk_main_do_event) after flagging the web view to let it pass this
// time. A handled key is never handed back; the key report script, whose message arrives after
// the engine's answer for the same key, tells the gate so.
#include <algorithm>
#include <string>

#include "accelerator_gate.hpp"
#include "gtk.internal.hpp"

namespace toolkit::gtk {

namespace {

// The script world of the key report: page scripts can neither see nor fake its messages.
constexpr const char* kKeyWorld = "toolkit-keys";
constexpr const char* kKeyHandler = "toolkitKeyReport";
// Decided presses kept to recognise a late hand-back from the engine.
constexpr std::size_t kDecidedKept = 16;

bool same_event(const GdkEventKey& a, const GdkEventKey& b) {
  return a.time == b.time && a.keyval == b.keyval && a.state == b.state &&
         a.hardware_keycode == b.hardware_keycode && a.window == b.window;
}

std::optional<Accelerator> accelerator_of(const GdkEventKey& event) {
  const guint mods = event.state & gtk_accelerator_get_default_mod_mask();
  std::string name;
  if (event.keyval >= GDK_KEY_F1 && event.keyval <= GDK_KEY_F35) {
    name = gdk_keyval_name(event.keyval);
  } else {
    const gunichar c = gdk_keyval_to_unicode(event.keyval);
    char utf8[8] = {};
    name.assign(utf8, static_cast<std::size_t>(g_unichar_to_utf8(c, utf8)));
  }
  auto key = accelerator_key_name(name);
  if (!key) return std::nullopt;
  return Accelerator{.ctrl = (mods & GDK_CONTROL_MASK) != 0,
                     .shift = (mods & GDK_SHIFT_MASK) != 0,
                     .alt = (mods & GDK_MOD1_MASK) != 0,
                     .super = (mods & (GDK_SUPER_MASK | GDK_META_MASK)) != 0,
                     .key = std::move(*key)};
}

bool alive(App::Impl& app, const GtkWebWindow* window) {
  return app.windows.contains(window);
}

// Runs the menu accelerator of a held key press, as GTK would have run it at once.
void run_accelerator(GtkWebWindow& window, AcceleratorGate::Ticket ticket) {
  HeldKeys& keys = *window.keys;
  auto it = std::ranges::find(keys.held, ticket, &HeldKeys::Held::ticket);
  if (it == keys.held.end() || !window.window) return;
  gtk_window_activate_key(window.window, &it->event->key);  // may close the window
}

void carry_out(GtkWebWindow& window, const AcceleratorGate::Decision& decision) {
  if (decision.verdict == AcceleratorGate::Verdict::Run) run_accelerator(window, decision.ticket);
}

void arm_timer(GtkWebWindow& window);

gboolean on_deadline(gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  App::Impl& app = window->app;
  window->keys->timer = 0;
  const auto decisions = window->keys->gate.expire(AcceleratorGate::Clock::now());
  for (const auto& decision : decisions) {
    carry_out(*window, decision);
    if (!alive(app, window)) return G_SOURCE_REMOVE;
  }
  arm_timer(*window);
  return G_SOURCE_REMOVE;
}

void arm_timer(GtkWebWindow& window) {
  HeldKeys& keys = *window.keys;
  if (keys.timer != 0) return;
  const auto deadline = keys.gate.next_deadline();
  if (!deadline) return;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - AcceleratorGate::Clock::now());
  keys.timer = g_timeout_add(static_cast<guint>(std::max<std::int64_t>(left.count(), 0)), on_deadline, &window);
}

void hold(HeldKeys& keys, AcceleratorGate::Ticket ticket, const GdkEventKey* event) {
  keys.held.push_back({ticket, gdk_event_copy(reinterpret_cast<const GdkEvent*>(event))});
  // Forget the oldest decided presses beyond the few kept for late hand-backs.
  auto decided = static_cast<std::size_t>(
      std::ranges::count_if(keys.held, [&keys](const HeldKeys::Held& h) { return !keys.gate.waiting(h.ticket); }));
  for (auto it = keys.held.begin(); decided > kDecidedKept && it != keys.held.end();) {
    if (keys.gate.waiting(it->ticket)) {
      ++it;
      continue;
    }
    gdk_event_free(it->event);
    it = keys.held.erase(it);
    --decided;
  }
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  HeldKeys& keys = *window->keys;

  const auto held = std::ranges::find_if(keys.held, [event](const HeldKeys::Held& h) {
    return same_event(h.event->key, *event);
  });
  if (held != keys.held.end()) {
    // The engine hands back a press the page left unhandled. The web view lets it pass now;
    // give it that pass (wherever the focus is by now) so its next key goes to the page again.
    const AcceleratorGate::Ticket ticket = held->ticket;
    if (window->view) gtk_widget_event(GTK_WIDGET(window->view), reinterpret_cast<GdkEvent*>(event));
    if (auto decision = keys.gate.answer(ticket, AcceleratorGate::Answer::Unhandled)) carry_out(*window, *decision);
    return TRUE;
  }

  if (!window->view || gtk_window_get_focus(window->window) != GTK_WIDGET(window->view)) return FALSE;
  const auto accelerator = accelerator_of(*event);
  if (!accelerator || !menu_uses_accelerator(window->app.menu, *accelerator)) return FALSE;

  const auto ticket = keys.gate.pressed(*accelerator, AcceleratorGate::Clock::now());
  hold(keys, ticket, event);
  arm_timer(*window);
  // To the web view, which sends it to the page. A web view that does not take it (while it
  // shows a dialog of its own) leaves it unhandled at once.
  if (!gtk_window_propagate_key_event(window->window, event)) {
    if (auto decision = keys.gate.answer(ticket, AcceleratorGate::Answer::Unhandled)) carry_out(*window, *decision);
  }
  return TRUE;
}

void on_key_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  auto report = parse_key_report(text);
  g_free(text);
  if (!report) return;
  // The engine hands an unhandled key back before this report of it arrives: a press still
  // waiting here was handled, by a page handler or by the engine's own editing.
  if (auto decision = window->keys->gate.answer(report->accelerator, AcceleratorGate::Answer::Handled)) {
    carry_out(*window, *decision);
  }
}

}  // namespace

HeldKeys::~HeldKeys() {
  if (timer != 0) g_source_remove(timer);
  for (Held& h : held) gdk_event_free(h.event);
  if (manager) {
    g_signal_handlers_disconnect_by_data(manager, owner);
    g_object_unref(manager);
  }
}

// Reload lives here because of the pages that do not answer: a page that let a key press run
// out of time, or that the engine finds unresponsive, is stuck in a script and would never
// carry out a reload. Its web process is ended first; the reload starts a new one.
std::expected<void, std::string> GtkWebWindow::reload() {
  if (!view) return std::unexpected("the web view is gone");
  // On the window's own page for an address that could not be reached, reloading means trying
  // that address again, not reloading the page of ours.
  if (retry_error_page(*this)) return {};
  const bool stalled = (keys && keys->gate.page_stalled()) || !webkit_web_view_get_is_web_process_responsive(view);
  if (stalled) webkit_web_view_terminate_web_process(view);
  if (judge) judge->own_load_requested();
  webkit_web_view_reload(view);
  return {};
}

void connect_keys(GtkWebWindow& window) {
  window.keys = std::make_unique<HeldKeys>();
  HeldKeys& keys = *window.keys;
  keys.owner = &window;
  keys.manager = webkit_web_view_get_user_content_manager(window.view);
  g_object_ref(keys.manager);

  const std::string signal = std::string("script-message-received::") + kKeyHandler;
  g_signal_connect(keys.manager, signal.c_str(), G_CALLBACK(on_key_report), &window);
  webkit_user_content_manager_register_script_message_handler_in_world(keys.manager, kKeyHandler, kKeyWorld);
  const std::string post =
      std::string("window.webkit.messageHandlers.") + kKeyHandler + ".postMessage.bind(window.webkit.messageHandlers." +
      kKeyHandler + ")";
  WebKitUserScript* script =
      webkit_user_script_new_for_world(key_report_script(post).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kKeyWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(keys.manager, script);
  webkit_user_script_unref(script);

  g_signal_connect(window.window, "key-press-event", G_CALLBACK(on_key_press), &window);
}

}  // namespace toolkit::gtk
