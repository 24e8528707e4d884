// A rectangle in the raster co-processor's 10.2 fixed point (4 units per pixel),
// and the console's 4x4 s15.16 fixed-point matrix as it lies in RDRAM.
// Plain values: no ownership, no state; any thread may use them.
#pragma once

#include <algorithm>
#include <cstdint>

namespace VE64 {

struct FixedRect {
    static constexpr int32_t NullLow = INT32_MAX;  // ulx and uly of the null rectangle.
    static constexpr int32_t NullHigh = INT32_MIN; // lrx and lry of the null rectangle.

    int32_t ulx = NullLow;
    int32_t uly = NullLow;
    int32_t lrx = NullHigh;
    int32_t lry = NullHigh;

    FixedRect() = default;
    FixedRect(int32_t ulx_, int32_t uly_, int32_t lrx_, int32_t lry_) : ulx(ulx_), uly(uly_), lrx(lrx_), lry(lry_) {}

    void reset();
    bool isNull() const { return ulx > lrx || uly > lry; }
    bool isEmpty() const { return ulx >= lrx || uly >= lry; }
    // Grows this rectangle to cover r; the null rectangle is the identity. Inline: every
    // triangle merges its bounds.
    void merge(const FixedRect& r) {
        ulx = std::min(ulx, r.ulx);
        uly = std::min(uly, r.uly);
        lrx = std::max(lrx, r.lrx);
        lry = std::max(lry, r.lry);
    }
    FixedRect intersection(const FixedRect& r) const {
        if (isNull() || r.isNull()) {
            return FixedRect();
        }
        return FixedRect(std::max(ulx, r.ulx), std::max(uly, r.uly), std::min(lrx, r.lrx), std::min(lry, r.lry));
    }
    // Both ends inclusive, in quarter pixels.
    bool contains(int32_t x, int32_t y) const;
    // True when r lies inside this rectangle.
    bool fullyInside(const FixedRect& r) const;

    // Edges in whole pixels, rounded down, or up when asked.
    int32_t left(bool roundUp) const;
    int32_t top(bool roundUp) const;
    int32_t right(bool roundUp) const;
    int32_t bottom(bool roundUp) const;
    int32_t width(bool roundUpLeft, bool roundUpRight) const;
    int32_t height(bool roundUpTop, bool roundUpBottom) const;

    // Whole pixels scaled, upper-left rounded down and lower-right rounded up.
    FixedRect scaled(float sx, float sy) const;

    bool operator==(const FixedRect&) const = default;
};

} // namespace VE64
