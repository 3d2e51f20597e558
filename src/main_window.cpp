/*
 * Creates the main window and supplies the texts of its page for an unreachable service.
 * create_main_window parses the start address, then configures a window builder with label, title,
 * sizes, the page-marker script and hooks before building it. Navigation and new-window requests
 * go to the shared rules in external_links with the caller's opener, and downloads are always
 * allowed. unreachable_service_texts fills the error page from the window title, the headline and
 * an inline SVG mark.
 */
#include "main_window.hpp"

#include <utility>

#include "toolkit/url.hpp"
#include "toolkit/window.hpp"

namespace quillmark {

namespace {

// The product's mark, drawn inline so the page needs nothing from outside.
constexpr std::string_view kIconSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\">"
    "<rect width=\"64\" height=\"64\" rx=\"14\" fill=\"#2563eb\"/>"
    "<circle cx=\"30\" cy=\"30\" r=\"15\" fill=\"none\" stroke=\"#fff\" stroke-width=\"6\"/>"
    "<path d=\"M37 37l12 12\" stroke=\"#fff\" stroke-width=\"6\" stroke-linecap=\"round\"/></svg>";

}  // namespace

// Built fresh on each call; title and headline come from the header's constants, so the page
// matches the window.
toolkit::ErrorPageTexts unreachable_service_texts() {
  return {
      .title = std::string(kMainWindowTitle),
      .headline = std::string(kUnreachableHeadline),
      .retry_label = "Retry",
      .retrying_note = "Quillmark tries again by itself and opens the page as soon as the service answers.",
      .certificate_note = "The service's identity could not be verified, so Quillmark does not connect to it.",
      .icon_svg = std::string(kIconSvg),
  };
}

std::expected<void, std::string> create_main_window(toolkit::AppHandle& app, std::string_view app_url,
                                                    Opener open_external) {
  auto url = toolkit::Url::parse(app_url);
  // Checked before any window exists, so an unparsable start address leaves the app windowless
  // with the parser's message.
  if (!url) return std::unexpected("APP_URL must be a valid URL: " + url.error());

  // The builder's result is returned as is, so a failure to build reaches the setup hook's caller.
  return toolkit::WindowBuilder(app, std::string(kMainWindowLabel), std::move(*url))
      .title(std::string(kMainWindowTitle))
      .inner_size(kInnerWidth, kInnerHeight)
      .min_inner_size(kMinInnerWidth, kMinInnerHeight)
      .top_frame_script(std::string(kPageMarkerScript))
      .on_navigation([open_external](const toolkit::Url& target) { return handle_navigation(target, open_external); })
      .on_new_window([open_external](const toolkit::Url& target, const toolkit::NewWindowFeatures& features) {
        // open_external is captured by value in both hooks, so they keep working after this
        // function has returned.
        return handle_new_window(target, features, open_external);
      })
      // Every download proceeds, to the destination the web view proposes.
      .on_download([](const toolkit::DownloadEvent&) { return true; })
      .error_page(unreachable_service_texts())
      .build();
}

}  // namespace quillmark
