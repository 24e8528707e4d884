// Scissors, clear rectangles and viewports of the console (quarter pixels of the
// game's framebuffer) converted into pixels of a render target drawn at a resolution
// scale and, possibly, a wider aspect ratio. Horizontal positions are squeezed by
// invRatioScale around an origin: the centre, or an origin of the extended command
// set (1/1024 of the framebuffer width; 2048 and above mean none) moved from the
// centre towards its edge by extOriginPercentage. Edges with an origin are then
// snapped to the scale grid and moved left by the horizontal misalignment.
// Pure functions; any thread.
#pragma once

#include <cstdint>

#include <hlslmath/hlslmath.h>

#include "common/ve64_fixed_rect.h"
#include "ruzid/render_types.h"

namespace VE64 {

// Origins from this value up mean "no origin".
inline constexpr uint16_t NoRectOrigin = 0x800;

// resolutionScale.x includes the aspect scale; resolutionScale.y is the vertical
// multiplier and also gives the horizontal grid. A null rectangle gives (0, 0, 0, 0).
// Below a vertical scale of 0.5 there is no grid to snap to and edges are not snapped.
ruzid::RenderRect convertFixedRect(const FixedRect& fixedRect, hlslpp::float2 resolutionScale, int32_t framebufferWidth,
                                   float invRatioScale, float extOriginPercentage, int32_t horizontalMisalignment,
                                   uint16_t leftOrigin, uint16_t rightOrigin);

// As above for a viewport, with unrounded origins and the exact half width; depth 0 to
// 1. A null rectangle gives an empty viewport at 0.
ruzid::RenderViewport convertViewportRect(const FixedRect& fixedRect, hlslpp::float2 resolutionScale,
                                          int32_t framebufferWidth, float invRatioScale, float extOriginPercentage,
                                          float horizontalMisalignment, uint16_t leftOrigin, uint16_t rightOrigin);

} // namespace VE64
