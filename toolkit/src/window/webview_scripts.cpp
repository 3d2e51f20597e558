#include "window/webview_scripts.hpp"

namespace toolkit {

std::string top_document_only(std::string_view script) {
  // The line break before the closing brace ends a trailing line comment in `script`.
  std::string out =
      "if (window === window.top && location.protocol !== 'about:' && location.protocol !== 'data:') {\n";
  out += script;
  out += "\n}\n";
  return out;
}

}  // namespace toolkit
