#include "policy/download_rule.hpp"

#include <string>
#include <utility>

namespace toolkit {

bool download_allowed(const DownloadHook& hook, std::string_view uri, std::string_view destination) {
  auto url = Url::parse(uri);
  if (!url) return false;
  return !hook || hook(DownloadEvent{DownloadEvent::Kind::Requested, std::move(*url), std::string(destination), false});
}

}  // namespace toolkit
