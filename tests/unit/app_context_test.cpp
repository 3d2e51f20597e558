// The build-time data handed to the toolkit.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app_context.hpp"

namespace {

std::string read_source_file(const std::string& relative) {
  std::ifstream in(std::string(QUILLMARK_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(AppContext, CarriesTheIdentityAndSettings) {
  auto context = quillmark::make_app_context();
  ASSERT_TRUE(context.has_value()) << context.error();
  EXPECT_EQ(context->info.name, "Quillmark");
  EXPECT_EQ(context->info.version.major, 1);
  EXPECT_EQ(context->info.version.minor, 0);
  EXPECT_EQ(context->info.version.patch, 1);
  EXPECT_EQ(context->info.authors, "Orrinworks");
  EXPECT_EQ(context->info.description, "Quillmark desktop client");
  EXPECT_EQ(context->info.package_name, "quillmark");
  EXPECT_EQ(context->identifier, "com.orrinworks.quillmark");
  EXPECT_TRUE(context->global_script_api);
  EXPECT_FALSE(context->global_api_name.empty());
  EXPECT_FALSE(context->local_scheme.empty());
  EXPECT_FALSE(context->ipc_scheme.empty());
  EXPECT_NE(context->local_scheme, context->ipc_scheme);
}

TEST(AppContext, ServesThePlaceholderPageOnly) {
  auto context = quillmark::make_app_context();
  ASSERT_TRUE(context.has_value()) << context.error();
  ASSERT_EQ(context->assets.size(), 1u);
  EXPECT_EQ(context->assets[0].key, "/index.html");
  EXPECT_EQ(context->assets[0].mime_type, "text/html");
  const std::string page = read_source_file("dist/index.html");
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(context->assets[0].data, page);
}

TEST(AppContext, LoadsTheEmbeddedAccessPolicy) {
  auto context = quillmark::make_app_context();
  ASSERT_TRUE(context.has_value()) << context.error();
  EXPECT_FALSE(context->policy.allow.empty());
}

TEST(AppContext, DefaultIconIsThe32PixelRgbaImage) {
  auto context = quillmark::make_app_context();
  ASSERT_TRUE(context.has_value()) << context.error();
  const toolkit::Icon& icon = context->default_icon;
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // A real picture: transparent corners around an opaque tile.
  auto alpha = [&](int x, int y) { return icon.rgba[static_cast<std::size_t>((y * 32 + x) * 4 + 3)]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 16), 255);
}

}  // namespace
