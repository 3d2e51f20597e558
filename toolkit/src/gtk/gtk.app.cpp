// Application assembly and the event loop.
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>

#include "gtk.internal.hpp"
#include "gtk.trace.hpp"

namespace toolkit {

namespace {

std::string user_dir(const char* base, std::string_view identifier) {
  gchar* path = g_build_filename(base, std::string(identifier).c_str(), nullptr);
  std::string out(path);
  g_free(path);
  return out;
}

// The web view profile: cookies, storage and cache kept per user under the identifier.
WebKitWebContext* create_web_context(std::string_view identifier) {
  const std::string data_dir = user_dir(g_get_user_data_dir(), identifier);
  const std::string cache_dir = user_dir(g_get_user_cache_dir(), identifier);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  gtk::trace_step("website data manager");
  const std::string cookies = user_dir(data_dir.c_str(), "cookies.sqlite");
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  gtk::trace_step("cookie storage");
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

// Every window of the program shows the compiled-in icon unless it sets one of its own.
void set_default_icon(const Icon& icon) {
  const auto stride = static_cast<std::size_t>(icon.width) * 4;
  if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != stride * static_cast<std::size_t>(icon.height)) return;
  GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                static_cast<int>(stride));
  g_bytes_unref(pixels);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
}

gboolean on_ready(gpointer data) {
  auto* app = static_cast<App::Impl*>(data);
  gtk::trace_step("ready");
  if (app->setup_hook) {
    if (auto done = app->setup_hook(*app); !done) {
      std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", done.error().c_str());
      std::fflush(stderr);
      app->exit(1);
    }
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

std::expected<App, std::string> Builder::build(Context context) && {
  // The program's name and window class are the identifier, so desktops match the windows
  // to the desktop entry of the same name (StartupWMClass, Wayland's application id).
  const std::string identifier(context.identifier);
  if (!identifier.empty()) g_set_prgname(identifier.c_str());
  // Arguments are not handed to GTK: they have no effect on the client.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open a display for GTK");
  gtk::trace_step("toolkit set-up");
  if (!identifier.empty()) gdk_set_program_class(identifier.c_str());
  set_default_icon(context.default_icon);

  auto impl = std::make_unique<App::Impl>();
  impl->compositing = gtk::start_compositing_probe(gdk_display_get_default());
  App::Impl* app = impl.get();
  // The one built-in command: a window move started from the page.
  auto builtin = [app](const CommandCall& call) -> std::optional<CommandResult> {
    if (call.command != kStartDragCommand) return std::nullopt;
    auto* window = static_cast<gtk::GtkWebWindow*>(app->find_window(call.window_label));
    if (!window) return CommandResult(std::unexpected(nlohmann::json("window not found")));
    if (auto started = window->begin_move_drag(); !started) {
      return CommandResult(std::unexpected(nlohmann::json(started.error())));
    }
    return CommandResult(nlohmann::json(nullptr));
  };
  if (auto assembled = assemble_app(*impl, *impl, std::move(*this), std::move(context), builtin); !assembled) {
    return std::unexpected(assembled.error());
  }
  gtk::trace_step("menu model");

  impl->web_context = create_web_context(impl->context.identifier);
  if (!impl->web_context) return std::unexpected("cannot create the web context");
  gtk::trace_step("web context");
  gtk::trace_web_process_launch(impl->web_context);
  if (impl->hand_off_gate) {
    if (auto loaded = gtk::load_web_process_filter(*impl); !loaded) return std::unexpected(loaded.error());
  }
  gtk::trace_step("page-process module");
  gtk::register_schemes(*impl);
  gtk::trace_step("schemes");
  gtk::enable_spell_checking(impl->web_context);
  gtk::trace_step("spelling");
  gtk::connect_notification_permissions(*impl);
  gtk::trace_step("notifications");
  gtk::connect_downloads(*impl);
  gtk::trace_step("downloads");
  return App(std::move(impl));
}

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

int App::run() {
  // The first idle moment of the loop is "ready": the setup hook runs there, once.
  g_idle_add(on_ready, impl_.get());
  impl_->loop_running = true;
  gtk::trace_step("loop");
  gtk_main();
  impl_->loop_running = false;
  return impl_->exit_code;
}

App::Impl::~Impl() {
  for (auto& window : windows) {
    if (window->window) {
      if (window->view) g_signal_handlers_disconnect_by_data(window->view, window.get());
      g_signal_handlers_disconnect_by_data(window->window, window.get());
      gtk_widget_destroy(GTK_WIDGET(window->window));
    }
  }
  windows.clear();
  if (web_context) g_object_unref(web_context);
}

void App::Impl::exit(int code) {
  exit_code = code;
  if (loop_running && gtk_main_level() > 0) gtk_main_quit();
}

WebWindow* App::Impl::find_window(std::string_view label) { return windows.find(label); }

gtk::GtkWebWindow* App::Impl::find_by_view(WebKitWebView* view) {
  return windows.find_if([view](const gtk::GtkWebWindow& window) { return window.view == view; });
}

void App::Impl::forget_window(gtk::GtkWebWindow* gone) {
  // The last of the client's windows closed: the loop ends and the process exits with 0.
  if (windows.remove(gone)) exit(0);
}

}  // namespace toolkit
