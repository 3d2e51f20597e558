// The frames a display actually shows: counts what the X server reports drawn on the screen
// (its Damage extension) for a while, and optionally turns the mouse wheel meanwhile (XTest),
// so that a benchmark can count painted frames rather than the frames a page asked for.
//
//   frame_counter SECONDS [--wheel CLICKS_PER_SECOND] [--times]
//
// on the display of $DISPLAY. Watches the root window, whose damage covers every window on
// the screen (the benchmark gives each contestant an X server of its own, so the screen shows
// only the contestant). The X server reports each drawing request as one or more rectangles,
// stamped with its time in milliseconds; one painted frame of a window arrives as a burst of
// them (a copy of the whole frame, or several image uploads in a row). A burst ends where the
// screen has stayed untouched for more than 4 ms, a quarter of a 60 Hz frame: at most
// 250 frames a second can be told apart, far above what the contestants paint.
//
// With --wheel it presses and releases wheel button 5 (down) where the pointer is, at the
// given rate, from the first moment to the last: the caller puts the pointer over the page.
//
// Prints one line of JSON: {"frames": N, "rectangles": M, "seconds": S, "longest_gap_ms": G,
// "clicks": C}, where longest_gap_ms is the longest time between the starts of two frames (or
// from the start or to the end of the count when there are fewer than two); with --times also
// "times_ms", when each frame began (ms after the start). Exits 2 on bad arguments, 1 when the
// display or an extension is missing.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr Time kFrameGapMs = 4;  // see above

double now_s() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc >= 2 ? std::atof(argv[1]) : 0, wheel_hz = 0;
  bool times = false, bad = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--wheel") == 0 && i + 1 < argc) {
      wheel_hz = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--times") == 0) {
      times = true;
    } else {
      bad = true;
    }
  }
  if (bad || seconds <= 0 || wheel_hz < 0) {
    std::fprintf(stderr, "usage: %s SECONDS [--wheel CLICKS_PER_SECOND] [--times]\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "frame_counter: cannot open the display\n");
    return 1;
  }
  int damage_event = 0, damage_error = 0, xtest_event = 0, xtest_error = 0, major = 0, minor = 0;
  if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
    std::fprintf(stderr, "frame_counter: no Damage extension\n");
    return 1;
  }
  if (wheel_hz > 0 && !XTestQueryExtension(display, &xtest_event, &xtest_error, &major, &minor)) {
    std::fprintf(stderr, "frame_counter: no XTest extension\n");
    return 1;
  }
  Damage damage = XDamageCreate(display, DefaultRootWindow(display), XDamageReportRawRectangles);
  // The server reports what is already on the screen as damage to a new Damage object: drawn
  // before the count began, so not counted.
  XSync(display, False);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
  }

  long frames = 0, rectangles = 0, clicks = 0;
  bool have_last = false;
  Time last = 0;           /* server time of the latest rectangle */
  double frame_start = 0;  /* local time at which the latest frame began */
  const double start = now_s(), end = start + seconds;
  double longest_gap = 0, next_click = start;
  std::string frame_times;
  const int fd = ConnectionNumber(display);
  for (;;) {
    double t = now_s();
    if (t >= end) break;
    if (wheel_hz > 0 && t >= next_click) {
      XTestFakeButtonEvent(display, 5, True, CurrentTime);
      XTestFakeButtonEvent(display, 5, False, CurrentTime);
      XFlush(display);
      ++clicks;
      next_click += 1.0 / wheel_hz;
    }
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != damage_event + XDamageNotify) continue;
      const auto* notify = reinterpret_cast<const XDamageNotifyEvent*>(&event);
      ++rectangles;
      if (!have_last || notify->timestamp > last + kFrameGapMs) {
        const double began = now_s();
        const double gap = frames ? began - frame_start : began - start;
        if (gap > longest_gap) longest_gap = gap;
        frame_start = began;
        ++frames;
        if (times) frame_times += (frame_times.empty() ? "" : ", ") + std::to_string(static_cast<long>((began - start) * 1000));
      }
      have_last = true;
      last = notify->timestamp;
    }
    t = now_s();
    double wait = end - t;
    if (wheel_hz > 0 && next_click - t < wait) wait = next_click - t;
    if (wait < 0) wait = 0;
    pollfd pfd{fd, POLLIN, 0};
    poll(&pfd, 1, static_cast<int>(wait * 1000) + 1);
  }
  const double tail = frames ? end - frame_start : seconds;
  if (tail > longest_gap) longest_gap = tail;
  XDamageDestroy(display, damage);
  XCloseDisplay(display);
  std::printf("{\"frames\": %ld, \"rectangles\": %ld, \"seconds\": %.3f, \"longest_gap_ms\": %.1f, \"clicks\": %ld%s%s%s}\n",
              frames, rectangles, seconds, longest_gap * 1000, clicks, times ? ", \"times_ms\": [" : "",
              frame_times.c_str(), times ? "]" : "");
  return 0;
}
