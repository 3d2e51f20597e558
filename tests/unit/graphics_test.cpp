// The per-machine compositing choice: GL renderer texts as real drivers report them, and what
// each one means for the web view.
#include "window/graphics.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

using toolkit::classify_gl_renderer;
using toolkit::compositing_for;
using toolkit::CompositingPolicy;
using toolkit::GlRenderer;
using toolkit::user_forces_compositing;
using toolkit::classic_scrollbars;

struct RendererCase {
  std::optional<std::string_view> renderer;
  GlRenderer expected;
};

constexpr RendererCase kCases[] = {
    // The CPU rasterises.
    {"llvmpipe (LLVM 15.0.6, 256 bits)", GlRenderer::Software},
    {"LLVMPIPE (LLVM 17.0.6, 128 bits)", GlRenderer::Software},
    {"softpipe", GlRenderer::Software},
    {"Software Rasterizer", GlRenderer::Software},
    {"Mesa DRI swrast", GlRenderer::Software},
    {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", GlRenderer::Software},
    {"zink Vulkan 1.3(lavapipe)", GlRenderer::Software},
    {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)",
     GlRenderer::Software},
    {"ANGLE (Microsoft, Microsoft Basic Render Driver Direct3D11 vs_5_0 ps_5_0, D3D11)", GlRenderer::Software},
    {"GDI Generic", GlRenderer::Software},
    {"Apple Software Renderer", GlRenderer::Software},
    {"Mesa X11", GlRenderer::Software},
    {"Mesa OffScreen", GlRenderer::Software},
    // A GPU does the work, also through a translation layer or a virtual machine's host.
    {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", GlRenderer::Hardware},
    {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", GlRenderer::Hardware},
    {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", GlRenderer::Hardware},
    {"virgl (Intel(R) UHD Graphics 630 (CFL GT2))", GlRenderer::Hardware},
    {"zink Vulkan 1.3(NVIDIA GeForce RTX 3070 (NVIDIA_PROPRIETARY))", GlRenderer::Hardware},
    {"SVGA3D; build: RELEASE;  LLVM;", GlRenderer::Hardware},
    {"D3D12 (NVIDIA GeForce RTX 2060)", GlRenderer::Hardware},
    // No context, or one that names nothing.
    {std::nullopt, GlRenderer::None},
    {"", GlRenderer::None},
    {"  ", GlRenderer::None},
};

class RendererTable : public ::testing::TestWithParam<RendererCase> {};

TEST_P(RendererTable, Classified) {
  const RendererCase& c = GetParam();
  EXPECT_EQ(classify_gl_renderer(c.renderer), c.expected) << (c.renderer ? *c.renderer : "(no context)");
}

INSTANTIATE_TEST_SUITE_P(Drivers, RendererTable, ::testing::ValuesIn(kCases));

TEST(CompositingChoice, OnlyAGpuKeepsTheEngineDefault) {
  EXPECT_EQ(compositing_for(GlRenderer::Hardware), CompositingPolicy::EngineDefault);
  EXPECT_EQ(compositing_for(GlRenderer::Software), CompositingPolicy::Never);
  EXPECT_EQ(compositing_for(GlRenderer::None), CompositingPolicy::Never);
}

TEST(CompositingChoice, TheUsersOwnEngineSettingIsHonoured) {
  const struct {
    std::optional<std::string_view> value;
    bool forced;
  } cases[] = {{std::nullopt, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}, {"00", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(user_forces_compositing(c.value), c.forced) << (c.value ? *c.value : "(unset)");
  }
}

// Classic scrollbars only where pages are painted without compositing, and never against the
// user's own overlay-scrolling choice, whichever way it goes.
TEST(Graphics, ClassicScrollbarsWithoutCompositingUnlessTheUserChose) {
  const struct {
    CompositingPolicy policy;
    std::optional<std::string_view> overlay_choice;
    bool classic;
  } cases[] = {
      {CompositingPolicy::Never, std::nullopt, true},
      {CompositingPolicy::Never, "1", false},
      {CompositingPolicy::Never, "0", false},
      {CompositingPolicy::EngineDefault, std::nullopt, false},
      {CompositingPolicy::EngineDefault, "0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classic_scrollbars(c.policy, c.overlay_choice), c.classic)
        << (c.policy == CompositingPolicy::Never ? "never, " : "default, ")
        << (c.overlay_choice ? *c.overlay_choice : "(unset)");
  }
  // The whole chain from the renderer: a software renderer gets classic scrollbars, a GPU keeps
  // the toolkit's own.
  EXPECT_TRUE(classic_scrollbars(compositing_for(GlRenderer::Software), std::nullopt));
  EXPECT_TRUE(classic_scrollbars(compositing_for(GlRenderer::None), std::nullopt));
  EXPECT_FALSE(classic_scrollbars(compositing_for(GlRenderer::Hardware), std::nullopt));
}

}  // namespace
