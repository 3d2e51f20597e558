// What the engine's network process keeps after a web process is killed, in a bare web view with
// no code of the client: one window, one web view, a popup opened and closed by the page, and
// the web process killed some seconds later. The popup either closes quietly or sends a
// keep-alive request on its way (fetch with keepalive: true, as pages send their last report)
// as it closes. After each cycle the network process's threads (those named ReceiveQueue counted
// apart) and eventfd descriptors are printed.
//
//   kept_alive_kill ORIGIN [cycles]
//
// ORIGIN serves "/page" (the demo service); the run does `cycles` quiet cycles, then
// `cycles` with the keep-alive request (default 3 each). A driver, not a rule: its steps are
// spaced by the clock.
#include <dirent.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr guint kStepMs = 8000;  // popup closed -> kill -> figures: long enough for a reload on a busy machine

struct Run {
  std::string origin;
  int cycles = 3;
  int cycle = 0;
  int step = 0;
  WebKitWebView* view = nullptr;
  GtkWidget* popup = nullptr;
};

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// This program's live children whose name starts with `name`.
std::vector<int> children(const std::string& name) {
  std::vector<int> out;
  DIR* proc = opendir("/proc");
  if (!proc) return out;
  while (dirent* entry = readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &parent) != 2) continue;
    if (parent != getpid() || state == 'Z') continue;
    if (read_text("/proc/" + std::to_string(pid) + "/comm").rfind(name, 0) == 0) out.push_back(pid);
  }
  closedir(proc);
  return out;
}

void print_network_process(const Run& run, const char* when) {
  for (const int pid : children("WebKitNetwork")) {
    const std::string base = "/proc/" + std::to_string(pid);
    int threads = 0, receive_queues = 0, eventfds = 0;
    if (DIR* tasks = opendir((base + "/task").c_str())) {
      while (dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        ++threads;
        if (read_text(base + "/task/" + task->d_name + "/comm").rfind("ReceiveQueue", 0) == 0) ++receive_queues;
      }
      closedir(tasks);
    }
    if (DIR* fds = opendir((base + "/fd").c_str())) {
      while (dirent* fd = readdir(fds)) {
        char target[256];
        const ssize_t n = readlink((base + "/fd/" + fd->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (std::string(target).find("eventfd") != std::string::npos) ++eventfds;
      }
      closedir(fds);
    }
    std::printf("%-26s cycle %d: network process threads %d (ReceiveQueue %d), eventfd %d; web processes %zu\n",
                when, run.cycle, threads, receive_queues, eventfds, children("WebKitWebProces").size());
    std::fflush(stdout);
  }
}

void on_popup_close(WebKitWebView*, gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (run->popup) gtk_widget_destroy(run->popup);
  run->popup = nullptr;
}

GtkWidget* on_create(WebKitWebView* opener, WebKitNavigationAction*, gpointer data) {
  auto* run = static_cast<Run*>(data);
  GtkWidget* view = webkit_web_view_new_with_related_view(opener);
  run->popup = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(run->popup), view);
  g_signal_connect_swapped(view, "ready-to-show", G_CALLBACK(gtk_widget_show_all), run->popup);
  g_signal_connect(view, "close", G_CALLBACK(on_popup_close), run);
  return view;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  webkit_web_view_reload(view);
}

gboolean on_step(gpointer data) {
  auto* run = static_cast<Run*>(data);
  const bool keep_alive = run->cycle >= run->cycles;
  switch (run->step++ % 3) {
    case 0: {
      // The popup loads a page of the origin and closes: quietly, two seconds after its load
      // (the page's own requests done), or at once with a keep-alive request on its way.
      const std::string script =
          "var w = window.open('/page?n=popup-" + std::to_string(run->cycle) + "', 'p" + std::to_string(run->cycle) +
          "', 'width=400,height=300'); w.addEventListener('load', function () { " +
          (keep_alive ? "w.fetch(w.location.origin + '/report', {method: 'POST', body: '{}', keepalive: true}); w.close(); "
                      : "setTimeout(function () { w.close(); }, 2000); ") +
          "});";
      webkit_web_view_evaluate_javascript(run->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
      break;
    }
    case 1:
      for (const int pid : children("WebKitWebProces")) kill(pid, SIGKILL);
      break;
    case 2:
      print_network_process(*run, keep_alive ? "after keep-alive + kill," : "after quiet popup + kill,");
      if (++run->cycle == 2 * run->cycles) gtk_main_quit();
      break;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ORIGIN [cycles]\n", argv[0]);
    return 2;
  }
  Run run;
  run.origin = argv[1];
  if (argc > 2) run.cycles = std::max(1, std::atoi(argv[2]));
  gtk_init(nullptr, nullptr);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  run.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, nullptr));
  g_object_unref(settings);
  g_signal_connect(run.view, "create", G_CALLBACK(on_create), &run);
  g_signal_connect(run.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(run.view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(run.view, (run.origin + "/page?n=opener").c_str());
  g_timeout_add(1000, +[](gpointer data) {
    print_network_process(*static_cast<Run*>(data), "at start,");
    return G_SOURCE_REMOVE;
  }, &run);
  g_timeout_add(kStepMs, on_step, &run);
  gtk_main();
  return 0;
}
