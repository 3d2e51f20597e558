// Lookup of the compiled-in local pages by the path of a request on the local origin.
#pragma once

#include <span>
#include <string_view>

#include "toolkit/app.hpp"

namespace toolkit {

// The asset served for `path` (the path of a local-origin address, e.g. "/", "/about"):
// the first key that exists among the path itself, the path + ".html", the path +
// "/index.html", and last "/index.html". Nothing when none of them exists.
const Asset* find_asset(std::span<const Asset> assets, std::string_view path);

}  // namespace toolkit
