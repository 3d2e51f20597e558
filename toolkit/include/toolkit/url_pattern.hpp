// URL Pattern Standard matcher (constructor-string syntax) for the subset the access
// policy needs: fixed text, `*` wildcards and `:name` groups in each component.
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
  // leaves out after the pathname (search, hash) match anything. Any syntax the matcher
  // does not support (regexp groups, modifiers, ...) is an error, never a silent match.
  static std::expected<UrlPattern, std::string> parse(std::string_view pattern);

  bool test(const Url& url) const;
  const std::string& source() const { return source_; }

  struct Compiled;  // per-component compiled patterns, defined in url_pattern.cpp

 private:
  std::string source_;
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace toolkit
