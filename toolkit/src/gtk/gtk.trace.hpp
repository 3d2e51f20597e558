// The start-up trace of the benchmark's build: each step of the start, with the monotonic
// clock's time, written to the file named by QUILLMARK_STARTUP_TRACE. Only a build compiled with
// TOOLKIT_STARTUP_TRACE has it (the benchmark's executables); everywhere else the steps are
// empty inline functions and nothing is read or written.
#pragma once

#include <webkit2/webkit2.h>

namespace toolkit::gtk {

#ifdef TOOLKIT_STARTUP_TRACE
// Appends "<CLOCK_MONOTONIC in ns> <step>" to the trace file, if one is named.
void trace_step(const char* step);
// The engine's reports of the view's first load: started, committed, finished.
void trace_first_load(WebKitWebView* view);
// The engine's start of each web process ("initialize-web-extensions").
void trace_web_process_launch(WebKitWebContext* context);
#else
inline void trace_step(const char*) {}
inline void trace_first_load(WebKitWebView*) {}
inline void trace_web_process_launch(WebKitWebContext*) {}
#endif

}  // namespace toolkit::gtk
