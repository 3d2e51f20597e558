// Whether the web view should composite its pages through the machine's GL renderer.
//
// The engine composites page layers with OpenGL by default. With a real GPU that is cheap; with
// a renderer that rasterises on the CPU (what a machine without a usable GPU gets: virtual
// machines, remote desktops, headless X servers) every composited frame costs CPU time, and an
// animated page, a fading scrollbar or a blinking caret keeps whole cores busy. The engine's own
// non-composited painting costs a fraction of that there. So the choice is made per machine,
// from the renderer the GL stack reports, once at start.
#pragma once

#include <optional>
#include <string_view>

namespace toolkit {

enum class GlRenderer {
  Hardware,  // a GPU does the work
  Software,  // the CPU rasterises (llvmpipe and the like)
  None       // no GL context could be made at all
};

enum class CompositingPolicy {
  EngineDefault,  // leave the engine's own choice
  Never           // paint without GL compositing
};

// Classifies the GL_RENDERER text of a context; nullopt when no context could be made.
GlRenderer classify_gl_renderer(std::optional<std::string_view> renderer);

// Composites through the GL renderer only when a GPU does the work.
CompositingPolicy compositing_for(GlRenderer renderer);

// Whether the user has asked the engine itself to composite whatever the renderer, through its
// own variable (WEBKIT_FORCE_COMPOSITING_MODE; `value` is its value, nullopt when unset): set
// to anything but "" or "0". That explicit choice is left to the engine, and the renderer is
// then not even read.
bool user_forces_compositing(std::optional<std::string_view> value);

// Whether pages get classic scrollbars, always shown, instead of overlay ones that appear while
// the page scrolls and fade out afterwards. An overlay scrollbar's fade is an animation of its
// own: painted without GL compositing it keeps the engine drawing frames for seconds after every
// load and every scroll, for nothing the page shows. So without compositing pages get classic
// scrollbars, unless the user chose overlay scrolling for the toolkit (`overlay_choice` is the
// value of its variable, GTK_OVERLAY_SCROLLING, nullopt when unset: then the user's choice stands
// either way).
bool classic_scrollbars(CompositingPolicy policy, std::optional<std::string_view> overlay_choice);

}  // namespace toolkit
