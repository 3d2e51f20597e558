#include "main_window.hpp"

#include <utility>

#include "toolkit/url.hpp"
#include "toolkit/window.hpp"

namespace quillmark {

std::expected<void, std::string> create_main_window(toolkit::AppHandle& app, std::string_view app_url,
                                                    Opener open_external) {
  auto url = toolkit::Url::parse(app_url);
  if (!url) return std::unexpected("APP_URL must be a valid URL: " + url.error());

  return toolkit::WindowBuilder(app, std::string(kMainWindowLabel), std::move(*url))
      .title(std::string(kMainWindowTitle))
      .inner_size(kInnerWidth, kInnerHeight)
      .min_inner_size(kMinInnerWidth, kMinInnerHeight)
      .top_frame_script(std::string(kPageMarkerScript))
      .on_navigation([open_external](const toolkit::Url& target) { return handle_navigation(target, open_external); })
      .on_new_window([open_external](const toolkit::Url& target, const toolkit::NewWindowFeatures& features) {
        return handle_new_window(target, features, open_external);
      })
      // Every download proceeds, to the destination the web view proposes.
      .on_download([](const toolkit::DownloadEvent&) { return true; })
      .build();
}

}  // namespace quillmark
