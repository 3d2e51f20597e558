// Keys reach the page first: a key press that matches a menu accelerator goes to the web view,
// and the accelerator runs only when the engine says the page left that press unhandled. The
// decisions are the portable AcceleratorGate's; this file feeds it.
//
// How WebKitGTK answers: the web view sends each key event to its web process and claims it at
// once. When the page has not handled a key press, the engine hands the very same event back to
// the window (a copy, through gtk_main_do_event) after flagging the web view to let it pass this
// time. A handled key is never handed back; the key report script, whose message arrives after
// the engine's answer for the same key, tells the gate so. The engine also says when its web
// process stops answering (is-web-process-responsive); only then may a press run unanswered,
// and only the items of runs_without_page.
#include <algorithm>
#include <string>

#include "gtk.internal.hpp"
#include "menu/accelerator_gate.hpp"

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

// The US layout's key at the event's hardware key, from the keymap's groups: the first group
// whose unshifted key there is a Latin letter, digit or bracket. A keymap with no such group
// (a Latin-free keyboard) gives none, and the key matches by its character alone.
std::string latin_code_of(const GdkEventKey& event) {
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event.window));
  GdkKeymapKey* keys = nullptr;
  guint* keyvals = nullptr;
  gint count = 0;
  std::string code;
  gint best_group = G_MAXINT;
  if (keymap && gdk_keymap_get_entries_for_keycode(keymap, event.hardware_keycode, &keys, &keyvals, &count)) {
    for (gint i = 0; i < count; ++i) {
      if (keys[i].level != 0 || keys[i].group >= best_group) continue;
      const gunichar c = gdk_keyval_to_unicode(keyvals[i]);
      if (c == 0 || c > 0x7f) continue;
      const char ascii[2] = {static_cast<char>(c), 0};
      if (auto found = key_code_of_us_key(ascii)) {
        code = std::move(*found);
        best_group = keys[i].group;
      }
    }
    g_free(keys);
    g_free(keyvals);
  }
  return code;
}

}  // namespace

KeyPress key_press_of(const GdkEventKey& event) {
  const guint mods = event.state & gtk_accelerator_get_default_mod_mask();
  KeyPress press{.code = {},
                 .character = {},
                 .ctrl = (mods & GDK_CONTROL_MASK) != 0,
                 .shift = (mods & GDK_SHIFT_MASK) != 0,
                 .alt = (mods & GDK_MOD1_MASK) != 0,
                 .meta = (mods & (GDK_SUPER_MASK | GDK_META_MASK)) != 0,
                 .repeat = false};
  if (event.keyval >= GDK_KEY_F1 && event.keyval <= GDK_KEY_F35) {
    press.character = gdk_keyval_name(event.keyval);
    press.code = press.character;
  } else if (event.keyval == GDK_KEY_Return || event.keyval == GDK_KEY_KP_Enter || event.keyval == GDK_KEY_ISO_Enter) {
    press.code = event.keyval == GDK_KEY_KP_Enter ? "NumpadEnter" : "Enter";
    press.character = "Enter";
  } else if (event.keyval == GDK_KEY_Escape) {
    press.code = press.character = "Escape";
  } else {
    const gunichar c = gdk_keyval_to_unicode(event.keyval);
    char utf8[8] = {};
    if (c != 0) press.character.assign(utf8, static_cast<std::size_t>(g_unichar_to_utf8(c, utf8)));
    press.code = latin_code_of(event);
  }
  // GTK 3 reports no key-repeat flag: a held key's repeats come as presses of their own.
  return press;
}

namespace {

bool alive(App::Impl& app, const GtkWebWindow* window) {
  return app.windows.contains(window);
}

// Runs the menu accelerator of a held key press, as GTK would have run it at once.
void run_accelerator(GtkWebWindow& window, AcceleratorGate::Sequence sequence) {
  HeldKeys& keys = *window.keys;
  auto it = std::ranges::find(keys.held, sequence, &HeldKeys::Held::sequence);
  if (it == keys.held.end() || !window.window) return;
  gtk_window_activate_key(window.window, &it->event->key);  // may close the window
}

// Carries out decisions in order; stops when a command closed the window.
void carry_out(GtkWebWindow& window, const std::vector<AcceleratorGate::Decision>& decisions) {
  App::Impl& app = window.app;
  for (const auto& decision : decisions) {
    if (!alive(app, &window)) return;
    if (decision.verdict == AcceleratorGate::Verdict::Run) run_accelerator(window, decision.sequence);
  }
}

void carry_out(GtkWebWindow& window, const std::optional<AcceleratorGate::Decision>& decision) {
  if (decision) carry_out(window, std::vector{*decision});
}

void hold(HeldKeys& keys, AcceleratorGate::Sequence sequence, const GdkEventKey* event) {
  keys.held.push_back({sequence, gdk_event_copy(reinterpret_cast<const GdkEvent*>(event))});
  // Forget the oldest decided presses beyond the few kept for late hand-backs.
  auto decided = static_cast<std::size_t>(
      std::ranges::count_if(keys.held, [&keys](const HeldKeys::Held& h) { return !keys.gate.waiting(h.sequence); }));
  for (auto it = keys.held.begin(); decided > kDecidedKept && it != keys.held.end();) {
    if (keys.gate.waiting(it->sequence)) {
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
    const AcceleratorGate::Sequence sequence = held->sequence;
    if (window->view) gtk_widget_event(GTK_WIDGET(window->view), reinterpret_cast<GdkEvent*>(event));
    carry_out(*window, keys.gate.answer(sequence, AcceleratorGate::Answer::Unhandled));
    return TRUE;
  }

  if (!window->view || gtk_window_get_focus(window->window) != GTK_WIDGET(window->view)) return FALSE;
  const auto accelerator = accelerator_of(key_press_of(*event));
  const auto item = accelerator ? menu_item_of_accelerator(window->app.menu, *accelerator) : std::nullopt;
  if (!item) {
    // The menu bar's mnemonics (Alt+E opens Edit) are the window's, which would take the key
    // before the page: an Alt press goes to the web view first. The view claims it and sends
    // it to the page; a press the page leaves unhandled comes back, the view lets it pass
    // this time, and the window's own handling then opens the menu.
    const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
    if ((mods & GDK_MOD1_MASK) != 0 && gtk_window_propagate_key_event(window->window, event)) return TRUE;
    return FALSE;
  }

  const auto sequence = keys.gate.pressed(*accelerator, runs_without_page(*item));
  hold(keys, sequence, event);
  App::Impl& app = window->app;
  // While the engine says the page is stuck, the ways out run now; the key still goes on.
  carry_out(*window, keys.gate.without_page());
  if (!alive(app, window)) return TRUE;
  // To the web view, which sends it to the page. A web view that does not take it (while it
  // shows a dialog of its own) leaves it unhandled at once.
  if (!gtk_window_propagate_key_event(window->window, event)) {
    carry_out(*window, keys.gate.answer(sequence, AcceleratorGate::Answer::Unhandled));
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
  carry_out(*window, window->keys->gate.report(report->accelerator, AcceleratorGate::Answer::Handled));
}

void on_responsive_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  if (!window->keys) return;
  carry_out(*window, window->keys->gate.engine_responsive(webkit_web_view_get_is_web_process_responsive(view)));
}

}  // namespace

HeldKeys::~HeldKeys() {
  for (Held& h : held) gdk_event_free(h.event);
  if (manager) {
    g_signal_handlers_disconnect_by_data(manager, owner);
    g_object_unref(manager);
  }
}

// Reload lives here because of the pages that do not answer: a page that the engine finds
// unresponsive is stuck in a script and would never carry out a reload. Its web process is
// ended first; the reload starts a new one. Only the engine's word counts here: a page that is
// merely slow to answer a key keeps its process.
std::expected<void, std::string> GtkWebWindow::reload() {
  if (!view) return std::unexpected("the web view is gone");
  // On the window's own page for an address that could not be reached, reloading means trying
  // that address again, not reloading the page of ours.
  if (retry_error_page(*this)) return {};
  if (!webkit_web_view_get_is_web_process_responsive(view)) webkit_web_view_terminate_web_process(view);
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
  g_signal_connect(window.view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed), &window);
}

}  // namespace toolkit::gtk
