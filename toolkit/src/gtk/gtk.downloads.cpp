// Downloads of the web views: the rules of downloads.hpp fed with what the engine reports,
// the file each download is written to, and the window's download bar below its web view.
//
// What WebKitGTK reports, and where it is silent:
//  - A download of a response (an attachment, a type the view does not show) comes after the
//    response's policy decision, which says whether the response is the main frame's main
//    resource. For an embedded frame it says neither which frame nor the frame's origin:
//    such a download is taken as not the service's own, so it needs the user's gesture.
//  - A link with the download attribute (same-origin, blob: or data: addresses) comes as a
//    navigation action that does not say it is a download nor which frame asked; the engine
//    honours the attribute only for addresses of the link's own origin (blob: included) or
//    data:, so the address's origin is the asking document's; a data: address has none and
//    is taken as not the service's own.
//  - The user's gesture is reported on navigation actions only, not on downloads: a download
//    counts as the gesture's when the last navigation action to its address carried one (an
//    inference by address, from the window's record of navigation actions).
//  - Whether the asking frame is sandboxed is not reported at all; the engine applies the
//    sandbox's download flag itself. A sandboxed frame's document has an opaque origin, so
//    the rules above already treat its downloads as not the service's own.
#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <deque>
#include <list>
#include <memory>
#include <string>

#include "gtk.internal.hpp"
#include "platform/downloads.hpp"
#include "toolkit/os.hpp"

namespace toolkit::gtk {

struct DownloadRow;

struct DownloadBar {
  GtkWebWindow* owner = nullptr;
  DownloadGuard guard;
  // Facts of the last responses, by address, for the downloads that may follow them.
  std::deque<std::pair<std::string, bool>> responses;  // address, main frame's main resource
  // The bar below the web view. A popup's holds only the question of its own page: its
  // downloads show in a client window's bar, where they outlive the popup.
  GtkWidget* widget = nullptr;
  bool questions_only = false;
  // Addresses the user chose to download from the context menu, not yet started: the user's
  // gesture behind their downloads.
  std::deque<std::string> chosen;
  GtkWidget* rows_box = nullptr;
  GtkWidget* ask_row = nullptr;
  WebKitWebView* view = nullptr;  // held while its signals are connected here
  std::list<std::unique_ptr<DownloadRow>> rows;

  explicit DownloadBar(GtkWebWindow& window) : owner(&window), guard(window.app.context.navigation_scope) {}
  DownloadBar(const DownloadBar&) = delete;
  DownloadBar& operator=(const DownloadBar&) = delete;
  ~DownloadBar();
};

struct DownloadRow {
  DownloadBar* bar = nullptr;
  GtkWebWindow* source = nullptr;  // the window whose page started it (may be a popup)
  WebKitDownload* download = nullptr;
  GtkWidget* widget = nullptr;
  GtkWidget* name = nullptr;
  GtkWidget* status = nullptr;
  GtkWidget* progress = nullptr;
  GtkWidget* cancel = nullptr;
  GtkWidget* open = nullptr;
  GtkWidget* show = nullptr;
  // Its private folder, once the engine asks where to write: the engine writes there alone.
  std::optional<StagedDownload> staged;
  std::string file;  // where the file goes (most likely while it runs), then where it went
  DownloadState state = DownloadState::Running;
  std::optional<DownloadFailure> failure;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;

  // The window is going: a download it still runs is cancelled and its partial file removed.
  ~DownloadRow();
};

namespace {

constexpr std::size_t kFactsKept = 16;

void remember(std::deque<std::pair<std::string, bool>>& facts, std::string uri, bool value) {
  facts.emplace_back(std::move(uri), value);
  while (facts.size() > kFactsKept) facts.pop_front();
}

// The latest fact recorded for the address, taken out.
std::optional<bool> take(std::deque<std::pair<std::string, bool>>& facts, std::string_view uri) {
  auto it = std::find_if(facts.rbegin(), facts.rend(), [&](const auto& fact) { return fact.first == uri; });
  if (it == facts.rend()) return std::nullopt;
  const bool value = it->second;
  facts.erase(std::next(it).base());
  return value;
}

std::string request_uri(WebKitURIRequest* request) {
  const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

void update_bar_visibility(DownloadBar& bar) {
  if (!bar.widget) return;
  if (bar.rows.empty() && !bar.ask_row) {
    gtk_widget_hide(bar.widget);
  } else {
    gtk_widget_show(bar.widget);
  }
}

void remove_row(DownloadRow* row) {
  DownloadBar& bar = *row->bar;
  if (row->widget) gtk_widget_destroy(row->widget);
  row->widget = nullptr;
  bar.rows.remove_if([row](const auto& owned) { return owned.get() == row; });
  update_bar_visibility(bar);
}

void refresh_row(DownloadRow& row) {
  const std::string status = download_status_text(row.state, row.received, row.total, row.failure);
  gtk_label_set_text(GTK_LABEL(row.status), status.c_str());
  const bool running = row.state == DownloadState::Running;
  gtk_widget_set_visible(row.progress, running);
  if (running) {
    if (auto fraction = download_fraction(row.received, row.total)) {
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(row.progress), *fraction);
    } else {
      gtk_progress_bar_pulse(GTK_PROGRESS_BAR(row.progress));
    }
  }
  gtk_widget_set_visible(row.cancel, running);
  const bool done = row.state == DownloadState::Done;
  gtk_widget_set_visible(row.open, done);
  gtk_widget_set_visible(row.show, done);
}

void hand_off(DownloadRow& row, const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return;
  auto opened = os::open_with_default_handler(uri);
  g_free(uri);
  if (!opened) gtk_label_set_text(GTK_LABEL(row.status), opened.error().text().c_str());
}

void on_open(GtkButton*, gpointer data) {
  auto* row = static_cast<DownloadRow*>(data);
  hand_off(*row, row->file);
}

void on_show_in_folder(GtkButton*, gpointer data) {
  auto* row = static_cast<DownloadRow*>(data);
  gchar* folder = g_path_get_dirname(row->file.c_str());
  hand_off(*row, folder);
  g_free(folder);
}

void on_cancel(GtkButton*, gpointer data) {
  auto* row = static_cast<DownloadRow*>(data);
  if (row->state == DownloadState::Running) webkit_download_cancel(row->download);
}

void on_dismiss(GtkButton*, gpointer data) {
  auto* row = static_cast<DownloadRow*>(data);
  // A download that goes from the bar does not go on unseen.
  if (row->state == DownloadState::Running) webkit_download_cancel(row->download);
  remove_row(row);
}

GtkWidget* text_button(std::string_view mnemonic_label) { return bar_button(mnemonic_label); }

GtkWidget* dismiss_button() { return bar_dismiss_button(DownloadBarTexts::kDismiss); }

GtkWidget* row_box() { return bar_row(); }

void build_row(DownloadRow& row, std::string_view name) {
  row.widget = row_box();
  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  row.name = gtk_label_new(std::string(name).c_str());
  gtk_label_set_xalign(GTK_LABEL(row.name), 0);
  gtk_label_set_ellipsize(GTK_LABEL(row.name), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(row.name), 60);
  row.status = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(row.status), 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(row.status), "dim-label");
  gtk_box_pack_start(GTK_BOX(texts), row.name, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(texts), row.status, FALSE, FALSE, 0);
  row.progress = gtk_progress_bar_new();
  gtk_widget_set_size_request(row.progress, 160, -1);
  gtk_widget_set_valign(row.progress, GTK_ALIGN_CENTER);
  row.cancel = text_button(DownloadBarTexts::kCancel);
  row.open = text_button(DownloadBarTexts::kOpen);
  row.show = text_button(DownloadBarTexts::kShowInFolder);
  GtkWidget* dismiss = dismiss_button();
  for (GtkWidget* button : {row.cancel, row.open, row.show, dismiss}) gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(row.widget), texts, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row.widget), row.progress, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row.widget), row.cancel, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row.widget), row.open, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row.widget), row.show, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row.widget), dismiss, FALSE, FALSE, 0);
  g_signal_connect(row.cancel, "clicked", G_CALLBACK(on_cancel), &row);
  g_signal_connect(row.open, "clicked", G_CALLBACK(on_open), &row);
  g_signal_connect(row.show, "clicked", G_CALLBACK(on_show_in_folder), &row);
  g_signal_connect(dismiss, "clicked", G_CALLBACK(on_dismiss), &row);
  gtk_widget_show_all(row.widget);
}

void remove_ask_row(DownloadBar& bar) {
  if (!bar.ask_row) return;
  gtk_widget_destroy(bar.ask_row);
  bar.ask_row = nullptr;
  update_bar_visibility(bar);
}

void on_allow_several(GtkButton*, gpointer data) {
  auto* bar = static_cast<DownloadBar*>(data);
  bar->guard.allow_several();
  remove_ask_row(*bar);
}

void on_dismiss_ask(GtkButton*, gpointer data) { remove_ask_row(*static_cast<DownloadBar*>(data)); }

// The question stands above the downloads, in the bar of the window whose page asks (a popup's
// own): the user answers it once for that page, and Allow grants that page's guard alone.
void show_ask_row(DownloadBar& bar) {
  if (!bar.widget || bar.ask_row) return;
  bar.ask_row = row_box();
  GtkWidget* text = gtk_label_new(std::string(DownloadBarTexts::kSeveralFiles).c_str());
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  GtkWidget* allow = text_button(DownloadBarTexts::kAllow);
  GtkWidget* dismiss = dismiss_button();
  gtk_widget_set_valign(allow, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(dismiss, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(bar.ask_row), text, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(bar.ask_row), allow, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar.ask_row), dismiss, FALSE, FALSE, 0);
  g_signal_connect(allow, "clicked", G_CALLBACK(on_allow_several), &bar);
  g_signal_connect(dismiss, "clicked", G_CALLBACK(on_dismiss_ask), &bar);
  gtk_box_pack_start(GTK_BOX(bar.rows_box), bar.ask_row, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(bar.rows_box), bar.ask_row, 0);
  gtk_widget_show_all(bar.ask_row);
  update_bar_visibility(bar);
}

// --- the download's signals ---

// The row names the file by the name it has (or most likely gets) in the download folder.
void show_file(DownloadRow& row, const std::filesystem::path& file) {
  row.file = file.string();
  gtk_label_set_text(GTK_LABEL(row.name), file.filename().string().c_str());
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* row = static_cast<DownloadRow*>(data);
  const gchar* desktop_folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const auto folder = download_folder(desktop_folder ? std::optional<std::string_view>(desktop_folder) : std::nullopt,
                                      g_get_home_dir());
  // The engine writes the file and its own files beside it (a partial file, a backup) in a
  // folder made for this download alone, where no name can hold anything planted; the
  // finished file moves out at the end without replacing anything.
  auto staged = stage_download(folder, suggested ? suggested : "");
  if (!staged) {
    row->state = DownloadState::Failed;
    row->failure = DownloadFailure::Destination;
    refresh_row(*row);
    webkit_download_cancel(download);
    return TRUE;
  }
  row->staged = std::move(*staged);
  show_file(*row, likely_download_path(*row->staged));
  const std::string target = row->staged->file().string();
  gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri ? uri : target.c_str());
  g_free(uri);
  return TRUE;
}

void on_received_data(WebKitDownload* download, guint64, gpointer data) {
  auto* row = static_cast<DownloadRow*>(data);
  row->received = webkit_download_get_received_data_length(download);
  WebKitURIResponse* response = webkit_download_get_response(download);
  const guint64 length = response ? webkit_uri_response_get_content_length(response) : 0;
  row->total = length > 0 ? std::optional<std::uint64_t>(length) : std::nullopt;
  refresh_row(*row);
}

void remove_partial_file(DownloadRow& row) {
  if (!row.staged) return;
  discard_download(*row.staged);  // the download's private folder, with all the engine wrote
  row.staged.reset();
}

}  // namespace

DownloadRow::~DownloadRow() {
  if (!download) return;
  g_signal_handlers_disconnect_by_data(download, this);
  if (state == DownloadState::Running) {
    webkit_download_cancel(download);
    remove_partial_file(*this);
  }
  g_object_unref(download);
}

namespace {

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* row = static_cast<DownloadRow*>(data);
  if (row->state != DownloadState::Running) return;  // a reservation that failed already said so
  const bool by_user = error && error->domain == WEBKIT_DOWNLOAD_ERROR &&
                       error->code == WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER;
  row->state = by_user ? DownloadState::Cancelled : DownloadState::Failed;
  if (!by_user) {
    row->failure = error && error->domain == WEBKIT_DOWNLOAD_ERROR && error->code == WEBKIT_DOWNLOAD_ERROR_DESTINATION
                       ? DownloadFailure::Destination
                       : DownloadFailure::Network;
  }
  remove_partial_file(*row);
  refresh_row(*row);
}

void on_finished(WebKitDownload* download, gpointer data) {
  auto* row = static_cast<DownloadRow*>(data);
  if (row->state == DownloadState::Running) {
    auto placed = row->staged ? place_download(*row->staged)
                              : std::unexpected(std::string("the engine was given no destination"));
    row->staged.reset();  // gone with the move, or with its failure
    if (placed) {
      row->state = DownloadState::Done;
      row->received = webkit_download_get_received_data_length(download);
      show_file(*row, *placed);
    } else {
      row->state = DownloadState::Failed;
      row->failure = DownloadFailure::Destination;
    }
  }
  refresh_row(*row);
  GtkWebWindow* source = row->source;
  if (!source || !row->bar->owner->app.windows.contains(source) || !source->on_download) return;
  auto url = Url::parse(request_uri(webkit_download_get_request(download)));
  if (!url) return;
  source->on_download(DownloadEvent{DownloadEvent::Kind::Finished, *url, row->file, row->state == DownloadState::Done});
}

bool holds_rows(const DownloadBar* bar) { return bar && bar->widget && !bar->questions_only; }

// The bar a window's downloads show in: its own, or for a popup the first client window's.
DownloadBar* bar_for(App::Impl& app, GtkWebWindow& window) {
  if (holds_rows(window.downloads.get())) return window.downloads.get();
  GtkWebWindow* other =
      app.windows.find_if([](const GtkWebWindow& candidate) { return holds_rows(candidate.downloads.get()); });
  return other ? other->downloads.get() : nullptr;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* app = static_cast<App::Impl*>(data);
  WebKitWebView* view = webkit_download_get_web_view(download);
  GtkWebWindow* window = view ? app->find_by_view(view) : nullptr;
  // Only the pages of the program's windows download anything.
  if (!window || !window->downloads) {
    webkit_download_cancel(download);
    return;
  }
  DownloadBar& facts = *window->downloads;
  const std::string uri = request_uri(webkit_download_get_request(download));
  auto url = Url::parse(uri);
  if (!url) {
    webkit_download_cancel(download);
    return;
  }
  const std::optional<bool> main_frame_response = take(facts.responses, uri);
  DownloadRequest request{*url};
  request.user_gesture = window->navigation_actions.take_for_download(uri).value_or(false);
  if (auto it = std::ranges::find(facts.chosen, uri); it != facts.chosen.end()) {
    facts.chosen.erase(it);
    request.user_gesture = true;
  }
  // A response's download: the main frame's (its address judged to be the scope's by the
  // navigation rule) or an embedded frame the engine does not name. A link's download: the
  // address's own origin is the asking document's.
  request.from_scope_document = main_frame_response ? *main_frame_response : facts.guard.in_scope(*url);
  switch (facts.guard.decide(request)) {
    case DownloadVerdict::Refuse:
      webkit_download_cancel(download);
      return;
    case DownloadVerdict::AskUser:
      webkit_download_cancel(download);
      show_ask_row(facts);  // the asking page's own window
      return;
    case DownloadVerdict::Proceed:
      break;
  }
  if (!download_allowed(window->on_download, uri, "")) {
    webkit_download_cancel(download);
    return;
  }
  DownloadBar* bar = bar_for(*app, *window);
  if (!bar) {
    webkit_download_cancel(download);  // no window left to show it in
    return;
  }
  auto owned = std::make_unique<DownloadRow>();
  DownloadRow& row = *owned;
  row.bar = bar;
  row.source = window;
  row.download = WEBKIT_DOWNLOAD(g_object_ref(download));
  WebKitURIResponse* response = webkit_download_get_response(download);
  const gchar* suggested = response ? webkit_uri_response_get_suggested_filename(response) : nullptr;
  build_row(row, safe_download_name(suggested ? suggested : ""));
  gtk_box_pack_start(GTK_BOX(bar->rows_box), row.widget, FALSE, FALSE, 0);
  bar->rows.push_back(std::move(owned));
  refresh_row(row);
  update_bar_visibility(*bar);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), &row);
  g_signal_connect(download, "received-data", G_CALLBACK(on_received_data), &row);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), &row);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), &row);
}

// --- the web view's signals: facts for the downloads that follow ---

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& bar = *static_cast<DownloadBar*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    const gchar* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
    remember(bar.responses, uri ? uri : "", webkit_response_policy_decision_is_main_frame_main_resource(response_decision));
  }
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& bar = *static_cast<DownloadBar*>(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  bar.guard.new_document();
  remove_ask_row(bar);
}

// F6 moves the keyboard focus between the page and the download bar, while it shows.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& bar = *static_cast<DownloadBar*>(data);
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (event->keyval != GDK_KEY_F6 || mods != 0 || !bar.widget || !gtk_widget_get_visible(bar.widget)) return FALSE;
  GtkWidget* focus = bar.owner->window ? gtk_window_get_focus(bar.owner->window) : nullptr;
  if (focus && gtk_widget_is_ancestor(focus, bar.widget)) {
    gtk_widget_grab_focus(GTK_WIDGET(bar.owner->view));
  } else {
    gtk_widget_child_focus(bar.rows_box, GTK_DIR_TAB_FORWARD);
  }
  return TRUE;
}

void connect_view(DownloadBar& bar) {
  bar.view = WEBKIT_WEB_VIEW(g_object_ref(bar.owner->view));
  g_signal_connect(bar.owner->view, "decide-policy", G_CALLBACK(on_decide_policy), &bar);
  g_signal_connect(bar.owner->view, "load-changed", G_CALLBACK(on_load_changed), &bar);
}

}  // namespace

DownloadBar::~DownloadBar() {
  rows.clear();
  if (view) {
    g_signal_handlers_disconnect_by_data(view, this);
    g_object_unref(view);
  }
  if (widget) g_object_unref(widget);
}

namespace {

GtkWidget* make_download_bar(GtkWebWindow& window, bool questions_only) {
  auto bar = std::make_shared<DownloadBar>(window);
  bar->questions_only = questions_only;
  GtkWidget* outer = bar_frame(true);
  g_object_ref_sink(outer);  // kept until the bar goes, so rows never outlive their box
  bar->rows_box = bar_rows(outer);
  bar->widget = outer;
  window.downloads = bar;
  connect_view(*bar);
  if (window.window) g_signal_connect(window.window, "key-press-event", G_CALLBACK(on_key_press), bar.get());
  return outer;
}

}  // namespace

GtkWidget* create_download_bar(GtkWebWindow& window) { return make_download_bar(window, false); }

GtkWidget* create_popup_download_bar(GtkWebWindow& window) { return make_download_bar(window, true); }

bool download_link_starts(GtkWebWindow& window, const NavigationEvent& event) {
  if (!window.downloads) return false;
  // A blob: or data: link that may be a download goes on here, not to the navigation rule,
  // which refuses those addresses in every frame. Should it be a navigation of the top
  // document instead, the rule refuses it at the response, before it shows.
  auto url = Url::parse(event.uri);
  return url && window.downloads->guard.may_start_from_link(*url, event.user_gesture);
}

void download_chosen_by_user(GtkWebWindow& window, const std::string& uri) {
  if (!window.downloads || !window.view) return;
  auto& chosen = window.downloads->chosen;
  if (chosen.size() >= NavigationActions::kKept) chosen.pop_front();
  chosen.push_back(uri);
  WebKitDownload* download = webkit_web_view_download_uri(window.view, uri.c_str());
  if (download) g_object_unref(download);
}

void connect_downloads(App::Impl& app) {
  g_signal_connect(app.web_context, "download-started", G_CALLBACK(on_download_started), &app);
}

}  // namespace toolkit::gtk
