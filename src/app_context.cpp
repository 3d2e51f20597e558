/*
 * Assembles the toolkit context from compiled-in data. It first loads the access policy from
 * embedded JSON text, then fills identity, schemes, local pages, default icon and navigation scope
 * from config constants. The embedded arrays are only viewed, never copied here, so the string
 * views and spans handed on point into static storage.
 */
#include "app_context.hpp"

#include <array>
#include <string_view>

#include "external_links.hpp"
#include "quillmark/config.hpp"

namespace quillmark {

namespace {

// Views exactly size bytes of an embedded array as text; the length is passed, so no terminating
// zero is needed.
std::string_view embedded_text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The local pages: one placeholder document.
std::span<const toolkit::Asset> local_assets() {
  // Function-local static, so the span returned below stays valid after the call; a local array
  // would leave it dangling.
  static const std::array<toolkit::Asset, 1> assets = {
      toolkit::Asset{"/index.html", "text/html", embedded_text(quillmark_index_html, quillmark_index_html_size)},
  };
  return assets;
}

}  // namespace

std::span<const std::uint8_t> default_icon_rgba() {
  return {quillmark_default_icon_rgba, quillmark_default_icon_rgba_size};
}

std::expected<toolkit::Context, std::string> make_app_context() {
  // The policy is loaded first because it is the only step that can fail; its error text is passed
  // on unchanged.
  auto policy = toolkit::load_access_policy(
      embedded_text(quillmark_access_policy_json, quillmark_access_policy_json_size));
  if (!policy) return std::unexpected(policy.error());

  toolkit::Context context;
  context.info = toolkit::AppInfo{
      .name = config::kProductName,
      .version = {config::kVersionMajor, config::kVersionMinor, config::kVersionPatch},
      .authors = config::kAuthors,
      .description = config::kDescription,
      .package_name = config::kPackageName,
  };
  context.identifier = config::kIdentifier;
  context.global_script_api = config::kGlobalScriptApi;
  context.global_api_name = config::kGlobalApiName;
  context.local_scheme = config::kLocalScheme;
  context.ipc_scheme = config::kIpcScheme;
  context.assets = local_assets();
  context.default_icon = toolkit::Icon{config::kDefaultIconSize, config::kDefaultIconSize, default_icon_rgba()};
  context.policy = std::move(*policy);
  // One https site for the service host, or an empty scope when kServiceOrigin does not parse.
  context.navigation_scope = service_scope();
  return context;
}

}  // namespace quillmark
