// The start-up trace (gtk.trace.hpp). Compiled empty unless TOOLKIT_STARTUP_TRACE is defined.
#include "gtk.trace.hpp"

#ifdef TOOLKIT_STARTUP_TRACE
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace toolkit::gtk {

namespace {

std::FILE* trace_file() {
  static std::FILE* file = [] {
    const char* path = std::getenv("QUILLMARK_STARTUP_TRACE");
    return path && *path ? std::fopen(path, "a") : nullptr;
  }();
  return file;
}

// Runs once the executable and its libraries are loaded, before main: the first step.
[[gnu::constructor]] void trace_loaded() { trace_step("loaded"); }

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  switch (event) {
    case WEBKIT_LOAD_STARTED: trace_step("load started"); break;
    case WEBKIT_LOAD_REDIRECTED: break;
    case WEBKIT_LOAD_COMMITTED: trace_step("load committed"); break;
    case WEBKIT_LOAD_FINISHED:
      trace_step("load finished");
      g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), nullptr);
      break;
  }
}

void on_web_process_launch(WebKitWebContext*, gpointer) { trace_step("web process launched"); }

}  // namespace

void trace_web_process_launch(WebKitWebContext* context) {
  if (trace_file()) g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(on_web_process_launch), nullptr);
}

void trace_first_load(WebKitWebView* view) {
  if (trace_file()) g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

void trace_step(const char* step) {
  std::FILE* file = trace_file();
  if (!file) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(file, "%lld %s\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, step);
  std::fflush(file);
}

}  // namespace toolkit::gtk
#endif
