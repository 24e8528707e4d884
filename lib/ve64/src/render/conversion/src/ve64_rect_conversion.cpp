/*
 * Converts one horizontal edge at a time: find its origin, squeeze the edge towards it, round,
 * then snap it if the origin was given explicitly. Left and right edges can have different
 * origins, which lets a rectangle stretch across a wider picture. The scissor version works in
 * whole pixels and rounds outwards, while the viewport version keeps fractional origins and rounds
 * to nearest, so the two can differ slightly for the same input.
 */
#include "render/ve64_rect_conversion.h"

#include <cmath>

namespace VE64 {

namespace {

bool hasOrigin(uint16_t origin) { return origin < NoRectOrigin; }

// Where an origin lies in console pixels: its share of the width, moved from the centre
// by the percentage. Both divisions truncate, as the console's integer maths does.
float originPosition(uint16_t origin, int32_t framebufferWidth, float extOriginPercentage) {
    // For a width of 320, origin 1024 gives a share of 320; with a percentage of 0.5 the result is
    // 160 + 80 = 240. Origin 512 gives 160, the centre, at any percentage. The 64-bit product
    // cannot overflow.
    const int64_t share = (int64_t{framebufferWidth} * origin) / 1024;
    const int32_t halfWidth = framebufferWidth / 2;
    return static_cast<float>(share) * extOriginPercentage +
           (1.0f - extOriginPercentage) * static_cast<float>(halfWidth);
}

float squeeze(float x, float origin, float invRatioScale, float scale) {
    return scale * ((x - origin) * invRatioScale + origin);
}

} // namespace

ruzid::RenderRect convertFixedRect(const FixedRect& fixedRect, hlslpp::float2 resolutionScale, int32_t framebufferWidth,
                                   float invRatioScale, float extOriginPercentage, int32_t horizontalMisalignment,
                                   uint16_t leftOrigin, uint16_t rightOrigin) {
    if (fixedRect.isNull()) {
        return {0, 0, 0, 0};
    }
    const int32_t halfWidth = framebufferWidth / 2;
    const auto origin = [&](uint16_t o) {
        return hasOrigin(o)
                   ? static_cast<int32_t>(std::lround(originPosition(o, framebufferWidth, extOriginPercentage)))
                   : halfWidth;
    };
    const int32_t leftO = origin(leftOrigin);
    const int32_t rightO = origin(rightOrigin);
    ruzid::RenderRect rect;
    // Left rounds down and right rounds up, so a partly covered pixel column stays inside: 10.2 to
    // 20.1 becomes 10 to 21.
    rect.left = static_cast<int32_t>(std::floor(squeeze(static_cast<float>(fixedRect.left(true)),
                                                        static_cast<float>(leftO), invRatioScale, resolutionScale.x)));
    rect.right = static_cast<int32_t>(std::ceil(squeeze(static_cast<float>(fixedRect.right(true)),
                                                        static_cast<float>(rightO), invRatioScale, resolutionScale.x)));
    rect.top = static_cast<int32_t>(std::lround(resolutionScale.y * static_cast<float>(fixedRect.top(true))));
    rect.bottom = static_cast<int32_t>(std::lround(resolutionScale.y * static_cast<float>(fixedRect.bottom(true))));

    // The horizontal grid is the vertical scale rounded; below 1 there is none. The
    // remainder keeps the dividend's sign, so negative edges move right by it.
    const int32_t grid = static_cast<int32_t>(std::lround(resolutionScale.y));
    // The remainder is taken before the misalignment is removed, so the result is a grid multiple
    // less the misalignment. With a grid of 4 and a misalignment of 2, edge 107 becomes 107 - 2 -
    // 3 = 102. The test on grid also prevents a division by zero.
    const auto align = [&](int32_t edge) { return edge - horizontalMisalignment - (grid >= 1 ? edge % grid : 0); };
    if (hasOrigin(leftOrigin)) {
        rect.left = align(rect.left);
    }
    if (hasOrigin(rightOrigin)) {
        rect.right = align(rect.right);
    }
    return rect;
}

ruzid::RenderViewport convertViewportRect(const FixedRect& fixedRect, hlslpp::float2 resolutionScale,
                                          int32_t framebufferWidth, float invRatioScale, float extOriginPercentage,
                                          float horizontalMisalignment, uint16_t leftOrigin, uint16_t rightOrigin) {
    ruzid::RenderViewport viewport;
    if (fixedRect.isNull()) {
        return viewport;
    }
    const auto origin = [&](uint16_t o) {
        return hasOrigin(o) ? originPosition(o, framebufferWidth, extOriginPercentage)
                            : static_cast<float>(framebufferWidth) / 2.0f;
    };
    const float leftO = origin(leftOrigin);
    const float rightO = origin(rightOrigin);
    float x1 = std::round(squeeze(static_cast<float>(fixedRect.left(true)), leftO, invRatioScale, resolutionScale.x));
    float x2 = std::round(squeeze(static_cast<float>(fixedRect.right(true)), rightO, invRatioScale, resolutionScale.x));
    if (hasOrigin(leftOrigin)) {
        // Here the grid is the vertical scale unrounded: at 2.5 an edge at 107 snaps to 105, where
        // convertFixedRect would use a grid of 3.
        x1 = x1 - std::fmod(x1, resolutionScale.y) - horizontalMisalignment;
    }
    if (hasOrigin(rightOrigin)) {
        x2 = x2 - std::fmod(x2, resolutionScale.y) - horizontalMisalignment;
    }
    const float y1 = std::round(resolutionScale.y * static_cast<float>(fixedRect.top(true)));
    const float y2 = std::round(resolutionScale.y * static_cast<float>(fixedRect.bottom(true)));
    viewport.x = x1;
    viewport.y = y1;
    // Taken from the snapped edges, so the width follows any shift that only one side received.
    viewport.width = x2 - x1;
    viewport.height = y2 - y1;
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    return viewport;
}

} // namespace VE64
