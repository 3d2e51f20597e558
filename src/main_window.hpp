// The setup hook: creates the one window, labelled "main", on the start address.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "external_links.hpp"
#include "toolkit/app.hpp"
#include "toolkit/window.hpp"

namespace quillmark {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kMainWindowTitle = "Quillmark";
// Set before any script of every top-level document, so pages can tell they run in the client.
inline constexpr std::string_view kPageMarkerScript = "window.__QLMK_DESKTOP__ = true;";

inline constexpr double kInnerWidth = 1360;
inline constexpr double kInnerHeight = 860;
inline constexpr double kMinInnerWidth = 1000;
inline constexpr double kMinInnerHeight = 650;

// The window's own page when the service cannot be reached (or its certificate is refused).
inline constexpr std::string_view kUnreachableHeadline = "Quillmark can't reach the service.";
toolkit::ErrorPageTexts unreachable_service_texts();

// Parses `app_url` and creates the main window with its title, sizes, page marker and hooks;
// addresses that leave the client go to `open_external`. A start address that does not parse
// gives "APP_URL must be a valid URL: <parser's description>" and no window.
std::expected<void, std::string> create_main_window(toolkit::AppHandle& app, std::string_view app_url,
                                                    Opener open_external);

// The registered setup hook: the compiled-in APP_URL and the system's default handler.
// Defined beside the entry point (main.cpp), where the start address is linked in.
std::expected<void, std::string> create_main_window(toolkit::AppHandle& app);

}  // namespace quillmark
