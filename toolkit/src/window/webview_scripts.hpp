// Scripts a backend hands an engine whose document-created scripts may also run in frames.
#pragma once

#include <string>
#include <string_view>

namespace toolkit {

// `script` wrapped so that it runs in the top-level document only: in a frame it does
// nothing, nor in a document the engine made from a string or a blank one (about:, data:),
// which is no page of the service (the window's own error page on the Windows web view). A
// block, not a function, so its top-level declarations stay global.
std::string top_document_only(std::string_view script);

}  // namespace toolkit
