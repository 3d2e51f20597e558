#include "window/graphics.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "text/ascii.hpp"

namespace toolkit {

namespace {

// Renderer names, or parts of them, that mean the CPU rasterises. Compared without regard
// to ASCII case. A GPU behind a translation layer (zink, virgl, d3d12) names its real renderer
// and stays hardware, unless that one is itself one of these ("zink (llvmpipe ...)").
constexpr std::array<std::string_view, 11> kSoftwareRenderers = {
    "llvmpipe",                      // Mesa's LLVM rasteriser
    "softpipe",                      // Mesa's reference rasteriser
    "swrast",                        // Mesa's classic software rasteriser
    "software rasterizer",           // the same, as older Mesa and some drivers name it
    "lavapipe",                      // Mesa's software Vulkan, under zink
    "swiftshader",                   // a CPU implementation of GL ES and Vulkan
    "microsoft basic render driver", // Windows' WARP adapter
    "gdi generic",                   // Windows' own GL 1.1 implementation
    "apple software renderer",       // macOS without a GPU
    "mesa x11",                      // Mesa's Xlib software driver
    "mesa offscreen",                // OSMesa
};

}  // namespace

GlRenderer classify_gl_renderer(std::optional<std::string_view> renderer) {
  if (!renderer) return GlRenderer::None;
  const std::string name = ascii::lower(*renderer);
  // A context that names no renderer tells nothing about a GPU.
  if (name.find_first_not_of(" \t") == std::string::npos) return GlRenderer::None;
  const bool software = std::ranges::any_of(
      kSoftwareRenderers, [&name](std::string_view part) { return name.find(part) != std::string::npos; });
  return software ? GlRenderer::Software : GlRenderer::Hardware;
}

CompositingPolicy compositing_for(GlRenderer renderer) {
  return renderer == GlRenderer::Hardware ? CompositingPolicy::EngineDefault : CompositingPolicy::Never;
}

bool user_forces_compositing(std::optional<std::string_view> value) {
  return value && !value->empty() && *value != "0";
}

bool classic_scrollbars(CompositingPolicy policy, std::optional<std::string_view> overlay_choice) {
  return policy == CompositingPolicy::Never && !overlay_choice;
}

}  // namespace toolkit
