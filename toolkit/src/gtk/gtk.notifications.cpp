// Permissions the service asks for, and desktop notifications from it. The service's pages may
// ask to show notifications, read the clipboard, know the location, use the camera or the
// microphone, or share the screen; the window then shows one bar, "<host> wants to ..." with
// Allow and Block, one question at a time, and the choice is kept per kind in the web view's
// profile (notifications.json, handed to every new web process before it starts, and
// permissions.json for the other kinds). Every other site is refused without asking. Allowed
// notifications go to the desktop's notification service (org.freedesktop.Notifications on
// the session bus) with the program's name and icon; clicking one tells the page and brings
// the window forward. What the machine lacks (no camera, no location service, no desktop
// portal for the screen) the engine answers with its own error after an Allow.
// What reaches the desktop is plain text of a sensible length, at most a few a second from one
// page (desktop_notifications.hpp): the desktop's capabilities are asked once, at the first
// notification, without waiting for the answer on the main loop; notifications reported
// meanwhile wait for it. Popups' notifications take the same way (the engine's own default
// would send them unescaped and unthrottled).
//
// The engine's permission request does not say which frame or origin asks. The client takes
// the origin of the window's top document, whose address the engine does report. The engine
// itself refuses the request of a frame of another site without asking, and keeps each site's
// permission apart, so the service's answer never lets another site's frame show one (both
// checked by the end-to-end tests).
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtk.internal.hpp"
#include "toolkit/url.hpp"
#include "window/desktop_notifications.hpp"
#include "window/permissions.hpp"
#include "window/webview_defaults.hpp"

namespace toolkit::gtk {

namespace {

constexpr const char* kStateKey = "toolkit-notifications";
constexpr const char* kChoicesFile = "notifications.json";
constexpr const char* kPermissionsFile = "permissions.json";
constexpr const char* kBus = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr gsize kChoicesMaxBytes = 64 * 1024;

// One per application, kept on its web context.
struct Notifications {
  App::Impl* app = nullptr;
  std::string choices_path;
  std::string permissions_path;
  std::string app_name;
  std::string icon_name;
  GDBusConnection* bus = nullptr;
  std::vector<guint> subscriptions;
  struct Shown {
    WebKitNotification* notification;
    WebKitWebView* view;
    std::string activation_token;  // the desktop's leave to bring the window forward
  };
  std::map<guint32, Shown> shown;  // by the desktop's id
  // Whether the desktop renders markup in a body: unknown until it answers GetCapabilities,
  // asked once, at the first notification.
  std::optional<bool> body_markup;
  bool asking = false;
  struct Waiting {
    WebKitNotification* notification;
    WebKitWebView* view;
  };
  std::vector<Waiting> waiting;  // notifications reported while the answer is awaited
  // Calls still under way when the application goes end without reaching this state.
  GCancellable* cancellable = g_cancellable_new();

  ~Notifications() {
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(bus, id);
    for (auto& [id, s] : shown) g_object_unref(s.notification);
    for (auto& w : waiting) g_object_unref(w.notification);
    if (bus) g_object_unref(bus);
  }

  // A regular file of a sensible size only; anything else reads as empty (no choice).
  static std::string read_file(const std::string& path) {
    gchar* text = nullptr;
    gsize size = 0;
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<gsize>(st.st_size) > kChoicesMaxBytes) {
      return {};
    }
    if (!g_file_get_contents(path.c_str(), &text, &size, nullptr)) return {};
    std::string out(text, size);
    g_free(text);
    return out;
  }

  static void write_file(const std::string& path, const std::string& json) {
    gchar* folder = g_path_get_dirname(path.c_str());
    g_mkdir_with_parents(folder, 0700);
    g_free(folder);
    g_file_set_contents_full(path.c_str(), json.data(), static_cast<gssize>(json.size()),
                             G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
  }

  NotificationChoices read() const { return NotificationChoices::from_json(read_file(choices_path)); }

  // Every kind's choices: notifications from their own file (which the engine's page
  // processes get before they start), the other kinds from permissions.json.
  PermissionChoices read_all() const {
    PermissionChoices choices = PermissionChoices::from_json(read_file(permissions_path));
    choices.kinds[PermissionKind::Notifications] = read();
    return choices;
  }

  void remember(const std::string& origin, std::span<const PermissionKind> kinds, bool allow) const {
    std::vector<PermissionKind> others;
    for (PermissionKind kind : kinds) {
      if (kind != PermissionKind::Notifications) {
        others.push_back(kind);
        continue;
      }
      NotificationChoices choices = read();
      choices.choose(origin, allow);
      write_file(choices_path, choices.to_json());
    }
    if (others.empty()) return;
    PermissionChoices choices = PermissionChoices::from_json(read_file(permissions_path));
    choices.kinds.erase(PermissionKind::Notifications);
    choices.choose(origin, others, allow);
    write_file(permissions_path, choices.to_json());
  }
};

Notifications* state_of(App::Impl& app) {
  return static_cast<Notifications*>(g_object_get_data(G_OBJECT(app.web_context), kStateKey));
}

GList* origins_list(const std::vector<std::string>& origins, const NavigationScope& scope) {
  GList* list = nullptr;
  for (const std::string& origin : origins) {
    // Only sites that may ask keep a permission; a hand-edited file grants no other.
    if (!may_ask_for_notifications(scope, origin)) continue;
    list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
  }
  return list;
}

// Before each web process starts: the choices kept in the profile.
void on_initialize_permissions(WebKitWebContext* context, gpointer data) {
  auto* state = static_cast<Notifications*>(data);
  const NotificationChoices choices = state->read();
  const NavigationScope& scope = state->app->context.navigation_scope;
  GList* allowed = origins_list(choices.allowed, scope);
  GList* blocked = nullptr;
  for (const std::string& origin : choices.blocked) {
    blocked = g_list_prepend(blocked, webkit_security_origin_new_for_uri(origin.c_str()));
  }
  webkit_web_context_initialize_notification_permissions(context, allowed, blocked);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(blocked, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

void on_desktop_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                       GVariant* parameters, gpointer data) {
  auto* state = static_cast<Notifications*>(data);
  guint32 id = 0;
  if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto it = state->shown.find(id);
    if (it == state->shown.end() || g_strcmp0(action, "default") != 0) return;
    WebKitNotification* notification = it->second.notification;
    if (GtkWebWindow* window = state->app->find_by_view(it->second.view); window && window->window) {
      // With the activation token the desktop sent just before, the window comes forward as
      // the user's own act (the token carries the click's time on X11); without one, as
      // far as the window manager lets a program raise itself.
      if (!it->second.activation_token.empty()) {
        gtk_window_set_startup_id(window->window, it->second.activation_token.c_str());
      }
      gtk_window_present(window->window);
    }
    webkit_notification_clicked(notification);
  } else if (g_strcmp0(signal, "ActivationToken") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const gchar* token = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &token);
    if (auto it = state->shown.find(id); it != state->shown.end()) it->second.activation_token = token;
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    auto it = state->shown.find(id);
    if (it == state->shown.end()) return;
    WebKitNotification* notification = it->second.notification;
    state->shown.erase(it);
    webkit_notification_close(notification);  // the page's "close" event
    g_object_unref(notification);
  }
}

GDBusConnection* bus_of(Notifications& state) {
  if (state.bus) return state.bus;
  state.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!state.bus) return nullptr;
  for (const char* signal : {"ActivationToken", "ActionInvoked", "NotificationClosed"}) {
    state.subscriptions.push_back(g_dbus_connection_signal_subscribe(state.bus, kBus, kInterface, signal, kPath,
                                                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                                     on_desktop_signal, &state, nullptr));
  }
  return state.bus;
}

// --- the window's bar --------------------------------------------------------------------------

void on_bar_response(GtkInfoBar*, gint response, gpointer data);

// The window's question bar, built at its first question.
struct Prompt {
  GtkBox* box = nullptr;          // the window's column, where the bar goes under the menu bar
  WebKitWebView* view = nullptr;
  GtkWidget* bar = nullptr;
  GtkWidget* label = nullptr;
  // The bar took the keyboard from the web view for the question shown.
  bool took_keyboard = false;
  PermissionQueue queue;
  std::map<std::uint64_t, WebKitPermissionRequest*> requests;  // held by the queue's ids
  std::uint64_t next_id = 0;

  void settle(const std::vector<std::uint64_t>& ids, bool allow) {
    for (std::uint64_t id : ids) {
      auto it = requests.find(id);
      if (it == requests.end()) continue;
      if (allow) {
        webkit_permission_request_allow(it->second);
      } else {
        webkit_permission_request_deny(it->second);
      }
      g_object_unref(it->second);
      requests.erase(it);
    }
  }

  GtkWindow* window_of_bar() const {
    GtkWidget* top = gtk_widget_get_toplevel(bar);
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  }

  // Keys go to the page first and reach the bar's mnemonics only when the page hands them
  // back; a page waiting for an answer hands back none. While it waits (for the question shown
  // or one behind it) the bar takes the keyboard from the web view (its question, then Allow
  // and Block by Tab, or Alt+A and Alt+B) and gives it back once the page waits no more, unless
  // the user has put it elsewhere meanwhile.
  void hold_keyboard(bool hold) {
    GtkWindow* window = window_of_bar();
    if (!window) return;
    GtkWidget* focus = gtk_window_get_focus(window);
    if (hold && !took_keyboard && focus == GTK_WIDGET(view)) {
      gtk_widget_grab_focus(label);
      gtk_label_select_region(GTK_LABEL(label), 0, 0);  // focused, not selected
      took_keyboard = true;
    } else if (!hold && took_keyboard) {
      took_keyboard = false;
      if (focus && (focus == bar || gtk_widget_is_ancestor(focus, bar))) gtk_widget_grab_focus(GTK_WIDGET(view));
    }
  }

  void build() {
    bar = gtk_info_bar_new_with_buttons("_Allow", GTK_RESPONSE_ACCEPT, "_Block", GTK_RESPONSE_REJECT, nullptr);
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_QUESTION);
    label = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
    // Focusable, for the questions whose page waits (hold_keyboard).
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_widget_show(label);
    gtk_widget_set_no_show_all(bar, TRUE);
    gtk_widget_set_name(bar, "permission-prompt");
    // Under the menu bar, above the page.
    gtk_box_pack_start(box, bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(box, bar, 1);
    g_signal_connect(bar, "response", G_CALLBACK(on_bar_response), view);
  }

  // The question shown now, or no bar.
  void show_next() {
    const PermissionQueue::Request* shown = queue.shown();
    if (shown) {
      if (!bar) build();
      gtk_label_set_text(GTK_LABEL(label), permission_prompt_text(shown->origin, shown->kinds).c_str());
      gtk_widget_show(bar);
    }
    if (!bar) return;
    hold_keyboard(queue.page_waits());
    if (!shown) gtk_widget_hide(bar);
  }

  ~Prompt() { settle(queue.clear(), false); }
};

constexpr const char* kPromptKey = "toolkit-notification-prompt";

Prompt* prompt_of(WebKitWebView* view) { return static_cast<Prompt*>(g_object_get_data(G_OBJECT(view), kPromptKey)); }

void on_bar_response(GtkInfoBar*, gint response, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  Prompt* prompt = prompt_of(view);
  if (!prompt || !prompt->queue.shown()) return;
  const bool chose = response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT;
  const bool allow = response == GTK_RESPONSE_ACCEPT;
  if (chose) {
    // Kept before the page hears the answer, so that a restart right after keeps it too.
    auto* state = static_cast<Notifications*>(g_object_get_data(G_OBJECT(view), kStateKey));
    const PermissionQueue::Request& shown = *prompt->queue.shown();
    if (state) state->remember(shown.origin, shown.kinds, allow);
  }
  prompt->settle(prompt->queue.answered(), chose && allow);
  prompt->show_next();
}

std::string top_origin(WebKitWebView* view) {
  const gchar* uri = webkit_web_view_get_uri(view);
  if (!uri) return {};
  auto url = Url::parse(uri);
  return url ? url->origin() : std::string();
}

// The kinds the engine's request asks for; none for a request the client leaves to the engine
// (which refuses it).
std::vector<PermissionKind> kinds_of(WebKitPermissionRequest* request) {
  std::vector<PermissionKind> kinds;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    kinds.push_back(PermissionKind::Notifications);
  } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    kinds.push_back(PermissionKind::Geolocation);
  } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    kinds.push_back(PermissionKind::ClipboardRead);
  } else if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) {
      kinds.push_back(PermissionKind::ScreenCapture);
      if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back(PermissionKind::Microphone);
    } else {
      if (webkit_user_media_permission_is_for_video_device(media)) kinds.push_back(PermissionKind::Camera);
      if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back(PermissionKind::Microphone);
    }
  }
  return permission_kinds(kinds);
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  const std::vector<PermissionKind> kinds = kinds_of(request);
  if (kinds.empty()) return FALSE;  // the engine's default: refused
  auto* window = static_cast<GtkWebWindow*>(data);
  Prompt* prompt = prompt_of(view);
  const std::string origin = top_origin(view);
  if (!prompt || !may_ask_for_notifications(window->app.context.navigation_scope, origin) ||
      shows_error_page(*window)) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  // A choice made earlier (in a web process started before it was made) stands.
  if (Notifications* state = state_of(window->app)) {
    switch (state->read_all().answer(origin, kinds)) {
      case PermissionAnswer::Deny:
        webkit_permission_request_deny(request);
        return TRUE;
      case PermissionAnswer::Allow:
        webkit_permission_request_allow(request);
        return TRUE;
      case PermissionAnswer::Ask:
        break;
    }
  }
  const std::uint64_t id = ++prompt->next_id;
  prompt->requests[id] = WEBKIT_PERMISSION_REQUEST(g_object_ref(request));
  // One question at a time: a later one waits for the user's answer to the one shown (and may
  // have its page wait meanwhile: Prompt::hold_keyboard).
  prompt->queue.add({id, origin, kinds});
  prompt->show_next();
  return TRUE;
}

// A new document takes the questions' place: the old one's requests are refused, unremembered.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  if (Prompt* prompt = prompt_of(view)) {
    prompt->settle(prompt->queue.clear(), false);
    prompt->show_next();
  }
}

void on_notification_closed_by_page(WebKitNotification* notification, gpointer data) {
  auto* state = static_cast<Notifications*>(data);
  for (auto it = state->shown.begin(); it != state->shown.end(); ++it) {
    if (it->second.notification != notification) continue;
    if (state->bus) {
      g_dbus_connection_call(state->bus, kBus, kPath, kInterface, "CloseNotification", g_variant_new("(u)", it->first),
                             nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
    g_signal_handlers_disconnect_by_data(notification, state);
    g_object_unref(notification);
    state->shown.erase(it);
    return;
  }
}

struct PendingNotify {
  Notifications* state;
  WebKitNotification* notification;
  WebKitWebView* view;
};

void on_notify_sent(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingNotify> pending(static_cast<PendingNotify*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (!reply) {  // refused, or the application is going (the state is gone then)
    g_object_unref(pending->notification);
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  pending->state->shown[id] = {pending->notification, pending->view, {}};
  g_signal_connect(pending->notification, "closed", G_CALLBACK(on_notification_closed_by_page), pending->state);
}

// Sends the notification as the desktop's capabilities say it must be written.
void notify(Notifications& state, WebKitNotification* notification, WebKitWebView* view) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // "default" is the click on the notification itself.
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Open");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(state.icon_name.c_str()));
  const gchar* title = webkit_notification_get_title(notification);
  const gchar* body = webkit_notification_get_body(notification);
  const DesktopNotificationText text =
      desktop_notification_text(title ? title : "", body ? body : "", state.body_markup.value_or(true));
  auto* pending = new PendingNotify{&state, WEBKIT_NOTIFICATION(g_object_ref(notification)), view};
  g_dbus_connection_call(state.bus, kBus, kPath, kInterface, "Notify",
                         g_variant_new("(susssasa{sv}i)", state.app_name.c_str(), 0u, state.icon_name.c_str(),
                                       text.summary.c_str(), text.body.c_str(), &actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, state.cancellable, on_notify_sent,
                         pending);
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;  // the application is going: the state is gone
  }
  if (error) g_error_free(error);
  auto* state = static_cast<Notifications*>(data);
  std::optional<std::vector<std::string>> capabilities;
  if (reply) {
    GVariantIter* iter = nullptr;
    const gchar* capability = nullptr;
    capabilities.emplace();
    g_variant_get(reply, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &capability)) capabilities->emplace_back(capability);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
  }
  state->body_markup = notification_body_is_markup(capabilities);
  state->asking = false;
  for (auto& waiting : std::exchange(state->waiting, {})) {
    if (state->bus) notify(*state, waiting.notification, waiting.view);
    g_object_unref(waiting.notification);
  }
}

constexpr const char* kThrottleKey = "toolkit-notification-throttle";
constexpr gint kCapabilitiesTimeoutMs = 5000;

// The page's own: each web view's notifications are counted apart.
NotificationThrottle& throttle_of(WebKitWebView* view) {
  auto* throttle = static_cast<NotificationThrottle*>(g_object_get_data(G_OBJECT(view), kThrottleKey));
  if (!throttle) {
    throttle = new NotificationThrottle;
    g_object_set_data_full(G_OBJECT(view), kThrottleKey, throttle,
                           [](gpointer p) { delete static_cast<NotificationThrottle*>(p); });
  }
  return *throttle;
}

gboolean on_show_notification(WebKitWebView* view, WebKitNotification* notification, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  Notifications* state = state_of(window->app);
  GDBusConnection* bus = state ? bus_of(*state) : nullptr;
  if (!bus) return TRUE;  // no desktop notification service: nothing shows
  // Counted when the engine reports it; beyond the rate, dropped unseen.
  if (!throttle_of(view).admit(std::chrono::steady_clock::now())) return TRUE;
  if (state->body_markup) {
    notify(*state, notification, view);
    return TRUE;
  }
  state->waiting.push_back({WEBKIT_NOTIFICATION(g_object_ref(notification)), view});
  if (!state->asking) {
    state->asking = true;
    g_dbus_connection_call(bus, kBus, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                           G_DBUS_CALL_FLAGS_NONE, kCapabilitiesTimeoutMs, state->cancellable, on_capabilities, state);
  }
  return TRUE;
}

}  // namespace

void connect_notification_permissions(App::Impl& app) {
  auto* state = new Notifications;
  state->app = &app;
  const std::string identifier(app.context.identifier);
  gchar* path = g_build_filename(g_get_user_data_dir(), identifier.c_str(), kChoicesFile, nullptr);
  state->choices_path = path;
  g_free(path);
  path = g_build_filename(g_get_user_data_dir(), identifier.c_str(), kPermissionsFile, nullptr);
  state->permissions_path = path;
  g_free(path);
  state->app_name = std::string(app.context.info.name);
  state->icon_name = identifier;
  g_object_set_data_full(G_OBJECT(app.web_context), kStateKey, state,
                         [](gpointer p) { delete static_cast<Notifications*>(p); });
  g_signal_connect(app.web_context, "initialize-notification-permissions", G_CALLBACK(on_initialize_permissions),
                   state);
}

void connect_notifications(GtkWebWindow& window, GtkBox* box) {
  if (!window.view) return;
  auto* prompt = new Prompt;
  prompt->box = box;
  prompt->view = window.view;
  g_object_set_data_full(G_OBJECT(window.view), kPromptKey, prompt, [](gpointer p) { delete static_cast<Prompt*>(p); });
  if (Notifications* state = state_of(window.app)) g_object_set_data(G_OBJECT(window.view), kStateKey, state);
  g_signal_connect(window.view, "permission-request", G_CALLBACK(on_permission_request), &window);
  g_signal_connect(window.view, "show-notification", G_CALLBACK(on_show_notification), &window);
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

void connect_popup_notifications(GtkWebWindow& window) {
  if (window.view) g_signal_connect(window.view, "show-notification", G_CALLBACK(on_show_notification), &window);
}

}  // namespace toolkit::gtk
