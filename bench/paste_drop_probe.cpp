// What a page sees of a pasted clipboard and of a dropped drag, in a bare WebKitGTK view with no
// client code, for any clipboard or drag offer. Three modes, each its own X client:
//
//   paste_drop_probe view [--set NAME=true|false | --feature IDENTIFIER=true|false]...
//       one window (at 0,0, 600x400) with one web view on a page whose editable area reports
//       each `paste` and `drop` (clipboardData / dataTransfer: types, items, files with their
//       name, type and size) as a console line "PROBE {...}" on standard output (the engine's
//       own `enable-write-console-messages-to-stdout`); F2 has the page read the clipboard with
//       `navigator.clipboard.read()` and report what it got. --set sets a boolean WebKitSettings
//       property by name, --feature one of the engine's feature flags (listed by
//       `paste_drop_probe features`), to see whether one of them changes what the page gets.
//   paste_drop_probe clipboard FILE TARGET... | clipboard --gtk-image FILE
//       owns the CLIPBOARD selection offering exactly the targets given; each one is answered
//       with FILE's bytes, except text/uri-list (FILE's file:// URI, CRLF-ended),
//       x-special/gnome-copied-files ("copy\n" and the URI) and text/plain (FILE's path).
//       --gtk-image offers FILE as an image the way GTK does (gtk_clipboard_set_image).
//   paste_drop_probe drag FILE TARGET...
//       a window (at 700,0, 200x200) that is a drag source offering those targets, answered as
//       above; a button-1 drag from it (xdotool) gives them to whatever it is dropped on.
//
// scripts/paste-drop-probe.sh runs every offer under Xvfb and prints what the page saw.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kPage = R"(<!doctype html><meta charset=utf-8>
<style>html,body{margin:0;height:100%}#area{box-sizing:border-box;height:100%;border:4px solid #36c;padding:8px}</style>
<div id=area contenteditable>paste or drop here</div>
<script>
function describe(kind, data) {
  const out = {event: kind, types: [], items: [], files: []};
  if (!data) { out.data = null; return out; }
  out.types = Array.from(data.types || []);
  for (const item of Array.from(data.items || [])) {
    const file = item.kind === 'file' ? item.getAsFile() : null;
    out.items.push({kind: item.kind, type: item.type, file: file ? file.name : null});
  }
  for (const file of Array.from(data.files || []))
    out.files.push({name: file.name, type: file.type, size: file.size});
  for (const type of out.types)
    if (type !== 'Files') out['getData:' + type] = String(data.getData(type)).slice(0, 120);
  return out;
}
function report(value) { console.log('PROBE ' + JSON.stringify(value)); }
const area = document.getElementById('area');
area.addEventListener('paste', (e) => {
  report(describe('paste', e.clipboardData));
  setTimeout(() => report({event: 'after-paste', html: area.innerHTML.slice(0, 200)}), 300);
});
for (const kind of ['dragenter', 'dragover']) document.addEventListener(kind, (e) => e.preventDefault());
document.addEventListener('drop', (e) => {
  e.preventDefault();
  const seen = describe('drop', e.dataTransfer);
  const files = Array.from(e.dataTransfer.files || []);
  Promise.all(files.map((f) => f.arrayBuffer().then((b) => b.byteLength, (err) => String(err))))
    .then((read) => { seen.read = read; report(seen); });
});
document.addEventListener('keydown', (e) => {
  if (e.key !== 'F2') return;
  e.preventDefault();
  navigator.clipboard.read().then((items) => Promise.all(items.map((item) => Promise.all(item.types.map(
      (type) => item.getType(type).then((blob) => type + ' ' + blob.size, (err) => type + ' ' + err))))))
    .then((seen) => report({event: 'clipboard.read', items: seen}),
          (err) => report({event: 'clipboard.read', error: String(err)}));
});
window.addEventListener('load', () => { area.focus(); report({event: 'ready'}); });
</script>)";

std::string g_file;

std::string read_file(const std::string& path) {
  gchar* bytes = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &bytes, &size, nullptr)) return {};
  std::string out(bytes, size);
  g_free(bytes);
  return out;
}

std::string file_uri() {
  gchar* uri = g_filename_to_uri(g_file.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

// The bytes a target is answered with.
std::string answer_for(const std::string& target) {
  if (target == "text/uri-list") return file_uri() + "\r\n";
  if (target == "x-special/gnome-copied-files") return "copy\n" + file_uri();
  if (target == "text/plain" || target == "UTF8_STRING" || target == "text/plain;charset=utf-8") return g_file;
  return read_file(g_file);
}

void set_selection(GtkSelectionData* data) {
  gchar* name = gdk_atom_name(gtk_selection_data_get_target(data));
  const std::string bytes = answer_for(name);
  std::fprintf(stderr, "offer: asked for %s, %zu bytes\n", name, bytes.size());
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                         reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
  g_free(name);
}

void on_clipboard_get(GtkClipboard*, GtkSelectionData* data, guint, gpointer) { set_selection(data); }
void on_clipboard_clear(GtkClipboard*, gpointer) { std::fprintf(stderr, "offer: clipboard taken by another owner\n"); }
void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) { set_selection(data); }

std::vector<GtkTargetEntry> entries(std::vector<std::string>& targets) {
  std::vector<GtkTargetEntry> out;
  for (auto& target : targets) out.push_back({target.data(), 0, 0});
  return out;
}

// One of the engine's feature flags (webkit_settings_get_all_features) by its identifier.
WebKitFeature* find_feature(const std::string& identifier) {
  static WebKitFeatureList* all = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(all, i);
    if (identifier == webkit_feature_get_identifier(feature)) return feature;
  }
  return nullptr;
}

int run_features() {
  WebKitFeatureList* all = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(all, i);
    std::printf("%s %s\t%s\n", webkit_feature_get_identifier(feature),
                webkit_feature_get_default_value(feature) ? "on" : "off", webkit_feature_get_name(feature));
  }
  webkit_feature_list_unref(all);
  return 0;
}

int run_view(int argc, char** argv) {
  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-write-console-messages-to-stdout", TRUE, nullptr);
  for (int i = 2; i + 1 < argc; i += 2) {
    const bool feature = std::strcmp(argv[i], "--feature") == 0;
    if (!feature && std::strcmp(argv[i], "--set") != 0) return 2;
    const std::string assignment = argv[i + 1];
    const auto equals = assignment.find('=');
    if (equals == std::string::npos) return 2;
    const std::string name = assignment.substr(0, equals);
    if (feature) {
      WebKitFeature* found = find_feature(name);
      if (!found) {
        std::fprintf(stderr, "no feature %s\n", name.c_str());
        return 2;
      }
      webkit_settings_set_feature_enabled(settings, found, assignment.substr(equals + 1) == "true");
      continue;
    }
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(settings), name.c_str())) {
      std::fprintf(stderr, "no setting %s\n", name.c_str());
      return 2;
    }
    g_object_set(settings, name.c_str(), assignment.substr(equals + 1) == "true" ? TRUE : FALSE, nullptr);
  }
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Paste and drop probe");
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "http://localhost/");
  gtk_widget_grab_focus(view);
  gtk_main();
  return 0;
}

int run_clipboard(int argc, char** argv) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (std::strcmp(argv[2], "--gtk-image") == 0) {
    g_file = argv[3];
    GdkPixbuf* image = gdk_pixbuf_new_from_file(g_file.c_str(), nullptr);
    if (!image) return 2;
    gtk_clipboard_set_image(clipboard, image);
    g_object_unref(image);
  } else {
    g_file = argv[2];
    std::vector<std::string> targets(argv + 3, argv + argc);
    auto table = entries(targets);
    if (!gtk_clipboard_set_with_data(clipboard, table.data(), static_cast<guint>(table.size()), on_clipboard_get,
                                     on_clipboard_clear, nullptr))
      return 1;
  }
  std::fprintf(stderr, "offer: clipboard owned\n");
  gtk_main();
  return 0;
}

int run_drag(int argc, char** argv) {
  g_file = argv[2];
  std::vector<std::string> targets(argv + 3, argv + argc);
  auto table = entries(targets);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), 700, 0);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, table.data(), static_cast<gint>(table.size()),
                      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(box, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) {
                     std::fprintf(stderr, "offer: drag begun\n");
                   }), nullptr);
  g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gpointer) {
                     std::fprintf(stderr, "offer: drag ended, action %d\n",
                                  static_cast<int>(gdk_drag_context_get_selected_action(context)));
                   }), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  std::fprintf(stderr, "offer: drag source shown\n");
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "features") return run_features();
  gtk_init(nullptr, nullptr);
  if (mode == "view") return run_view(argc, argv);
  if (mode == "clipboard" && argc > 3) return run_clipboard(argc, argv);
  if (mode == "drag" && argc > 3) return run_drag(argc, argv);
  std::fprintf(stderr,
               "usage: %s view [--set NAME=true|false | --feature IDENTIFIER=true|false]...\n"
               "       %s features\n"
               "       %s clipboard FILE TARGET... | clipboard --gtk-image FILE\n"
               "       %s drag FILE TARGET...\n",
               argv[0], argv[0], argv[0], argv[0]);
  return 2;
}
