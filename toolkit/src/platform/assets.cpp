#include "platform/assets.hpp"

#include <string>

namespace toolkit {

namespace {

const Asset* find_key(std::span<const Asset> assets, std::string_view key) {
  for (const Asset& asset : assets) {
    if (asset.key == key) return &asset;
  }
  return nullptr;
}

}  // namespace

const Asset* find_asset(std::span<const Asset> assets, std::string_view path) {
  std::string base(path.empty() ? std::string_view("/") : path);
  if (base.front() != '/') base.insert(base.begin(), '/');
  // A folder path ("/docs/") names the same folder as "/docs" for the index lookup.
  std::string folder = base;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder == "/") folder.clear();

  for (const std::string& key : {base, base + ".html", folder + "/index.html", std::string("/index.html")}) {
    if (const Asset* asset = find_key(assets, key)) return asset;
  }
  return nullptr;
}

}  // namespace toolkit
