// The machine's GL renderer, read once at start on a thread of its own while the application
// and its window are assembled, and the web view's compositing setting that follows from it
// (see graphics.hpp).
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <exception>
#include <future>
#include <utility>

#include "gtk.internal.hpp"
#include "gtk.trace.hpp"
#include "window/graphics.hpp"

namespace toolkit::gtk {

namespace {

constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER
using GetString = const unsigned char* (*)(unsigned);

// The renderer of a GL ES context on the display server the program's display is on (its own
// connection to it, so that this thread shares nothing with the main loop's), or nullopt when
// no context can be made there.
std::optional<std::string> read_renderer(EGLenum platform) {
  EGLDisplay display = eglGetPlatformDisplay(platform, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return std::nullopt;
  if (!eglInitialize(display, nullptr, nullptr)) return std::nullopt;
  std::optional<std::string> renderer;
  const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLConfig config = nullptr;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
  if (eglBindAPI(EGL_OPENGL_ES_API)) {
    // Without a surface where the driver allows it; else on a one-pixel off-screen surface.
    context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, context_attributes);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
      if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
      const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                          EGL_NONE};
      const EGLint surface_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
      EGLint count = 0;
      context = EGL_NO_CONTEXT;
      if (eglChooseConfig(display, config_attributes, &config, 1, &count) && count == 1) {
        surface = eglCreatePbufferSurface(display, config, surface_attributes);
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
        if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT ||
            !eglMakeCurrent(display, surface, surface, context)) {
          if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
          context = EGL_NO_CONTEXT;
        }
      }
    }
  }
  if (context != EGL_NO_CONTEXT) {
    if (auto get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"))) {
      if (const unsigned char* text = get_string(kGlRenderer)) renderer = reinterpret_cast<const char*>(text);
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
  }
  if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
  eglTerminate(display);
  eglReleaseThread();
  return renderer;
}

// Whether the display is of GDK's backend `type_name` (looked up by name: the backends' own
// headers bring X11's macros along).
bool display_is(GdkDisplay* display, const char* type_name) {
  const GType type = g_type_from_name(type_name);
  return display && type != 0 && G_TYPE_CHECK_INSTANCE_TYPE(display, type);
}

}  // namespace

std::shared_future<CompositingPolicy> start_compositing_probe(GdkDisplay* display) {
  const char* forced = g_getenv("WEBKIT_FORCE_COMPOSITING_MODE");
  if (user_forces_compositing(forced ? std::optional<std::string_view>(forced) : std::nullopt)) {
    std::promise<CompositingPolicy> left_to_the_engine;
    left_to_the_engine.set_value(CompositingPolicy::EngineDefault);
    return left_to_the_engine.get_future().share();
  }
  // The web engine renders through EGL on the same display server as the window.
  EGLenum platform = EGL_PLATFORM_SURFACELESS_MESA;
  if (display_is(display, "GdkX11Display")) platform = EGL_PLATFORM_X11_KHR;
  if (display_is(display, "GdkWaylandDisplay")) platform = EGL_PLATFORM_WAYLAND_KHR;
  auto probe = [platform] {
    const CompositingPolicy policy = compositing_for(classify_gl_renderer(read_renderer(platform)));
    trace_step("compositing probe answered");
    return policy;
  };
  try {
    return std::async(std::launch::async, probe).share();
  } catch (const std::exception&) {
    // No thread to spare: the same probe, here and now.
    std::promise<CompositingPolicy> answered;
    answered.set_value(probe());
    return answered.get_future().share();
  }
}

void apply_compositing(WebKitSettings* settings, CompositingPolicy policy) {
  if (policy == CompositingPolicy::Never) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // The engine draws pages' scrollbars after the toolkit's overlay-scrolling setting (it hands
  // the setting to its page processes, and follows it when it changes). The setting is the
  // whole program's; the program's only scrolled views are its web views.
  const char* overlay = g_getenv("GTK_OVERLAY_SCROLLING");
  if (classic_scrollbars(policy, overlay ? std::optional<std::string_view>(overlay) : std::nullopt)) {
    GtkSettings* toolkit = gtk_settings_get_default();
    if (toolkit && g_object_class_find_property(G_OBJECT_GET_CLASS(toolkit), "gtk-overlay-scrolling")) {
      g_object_set(toolkit, "gtk-overlay-scrolling", FALSE, nullptr);
    }
  }
}

}  // namespace toolkit::gtk
