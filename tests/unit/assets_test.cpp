#include "platform/assets.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace {

using toolkit::Asset;

constexpr std::array<Asset, 4> kAssets{{
    {"/index.html", "text/html", "root"},
    {"/about.html", "text/html", "about"},
    {"/docs/index.html", "text/html", "docs"},
    {"/app.js", "text/javascript", "script"},
}};

struct LookupCase {
  std::string_view path;
  std::string_view served;  // data of the asset served
};

class AssetLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(AssetLookup, FollowsThePathThenHtmlThenFolderIndexThenRootIndex) {
  const Asset* asset = toolkit::find_asset(kAssets, GetParam().path);
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(asset->data, GetParam().served);
}

INSTANTIATE_TEST_SUITE_P(Paths, AssetLookup,
                         testing::Values(LookupCase{"/app.js", "script"},          // the path itself
                                         LookupCase{"/about", "about"},            // + ".html"
                                         LookupCase{"/about.html", "about"},       // exact key
                                         LookupCase{"/docs", "docs"},              // + "/index.html"
                                         LookupCase{"/docs/", "docs"},             // folder with a slash
                                         LookupCase{"/", "root"},                  // the root
                                         LookupCase{"", "root"},                   // no path at all
                                         LookupCase{"/missing", "root"},           // last: "/index.html"
                                         LookupCase{"/docs/missing", "root"},      // not the folder's index
                                         LookupCase{"/APP.JS", "root"}));          // keys are exact

TEST(AssetLookup, NothingWhenEvenTheRootIndexIsMissing) {
  constexpr std::array<Asset, 1> only_script{{{"/app.js", "text/javascript", "script"}}};
  EXPECT_EQ(toolkit::find_asset(only_script, "/missing"), nullptr);
  EXPECT_EQ(toolkit::find_asset(only_script, "/"), nullptr);
  EXPECT_EQ(toolkit::find_asset(only_script, "/app"), nullptr);  // no ".js" guessing
}

}  // namespace
