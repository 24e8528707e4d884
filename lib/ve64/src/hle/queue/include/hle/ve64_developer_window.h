// Pieces of the renderer state's developer window that need no ImGui frame: where a
// click on the window lands in the game's framebuffer, and which configuration changes
// need new render targets. Pure functions; any thread may call them.
#pragma once

#include <hlslmath/hlslmath.h>

#include "common/ve64_config.h"
#include "ruzid/render_interface.h"

namespace VE64 {

// The framebuffer pixel (origin top-left) under a window position, given where the VI
// picture of fbSize pixels lands in the window (`viewport`). False off the picture or
// without one.
bool gameFramebufferPixel(const ruzid::RenderViewport& viewport, hlslpp::uint2 fbSize, hlslpp::float2 cursor,
                          hlslpp::int2& pixel);

// Whether going from `before` to `after` changes the size or format of render targets.
bool needsNewRenderTargets(const UserConfiguration& before, const UserConfiguration& after);

} // namespace VE64
