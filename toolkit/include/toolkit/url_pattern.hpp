// URL Pattern Standard matcher (constructor-string syntax): fixed text, backslash escapes,
// `*` wildcards, `:name` groups and `{...}` groups, with `?`, `*` and `+` modifiers, in each
// component. Regular-expression groups are not supported.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/url.hpp"

namespace toolkit {

class UrlPattern {
 public:
  // Parses a constructor string such as "https://example.com/*". Components the string
  // leaves out follow the standard (e.g. "https://host/*": username, password, search and
  // hash match anything; the port must be the default). Syntax the matcher does not support
  // (regular-expression groups) is an error, never a silent match.
  static std::expected<UrlPattern, std::string> parse(std::string_view pattern);

  bool test(const Url& url) const;
  const std::string& source() const { return source_; }

  struct Compiled;  // per-component compiled patterns, defined in url_pattern.cpp

 private:
  std::string source_;
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace toolkit
