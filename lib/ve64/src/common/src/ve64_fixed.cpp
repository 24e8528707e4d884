/*
 * Converts fixed-point rectangles and matrices to pixels and floats. Rectangle edges are in
 * quarter pixels, and callers choose how each is rounded to whole pixels. Matrix elements are
 * 16.16 values with their integer and fraction halves stored apart; they are joined to make
 * floats, and a float is split again when one half is replaced.
 */
#include "common/ve64_fixed_matrix.h"
#include "common/ve64_fixed_rect.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace VE64 {

namespace {

// Quarter pixels to whole pixels, in 64 bits so that rounding up the extreme
// values of the null rectangle cannot overflow.
int32_t toPixels(int32_t field, bool roundUp) {
    // The shift rounds toward minus infinity: 5 gives 1, or 2 rounded up; -5 gives -2, or -1
    // rounded up.
    return static_cast<int32_t>((static_cast<int64_t>(field) + (roundUp ? 3 : 0)) >> 2);
}

// Float to int32 without undefined behaviour: saturates, NaN gives 0.
int32_t saturateToInt32(float v) {
    if (std::isnan(v)) {
        return 0;
    }
    // INT32_MAX has no exact float, so the test is against 2^31, the first value that does not
    // fit. -2^31 is exact and may be converted.
    if (v >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (v < -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

} // namespace

void FixedRect::reset() { *this = FixedRect(); }

// Takes quarter pixels, and all four edges count as inside.
bool FixedRect::contains(int32_t x, int32_t y) const {
    if (ulx > lrx) {
        return false;
    }
    return ulx <= x && x <= lrx && uly <= y && y <= lry;
}

// Tests whether r lies within this rectangle, not the reverse.
bool FixedRect::fullyInside(const FixedRect& r) const {
    return r.ulx >= ulx && r.uly >= uly && r.lrx <= lrx && r.lry <= lry;
}

int32_t FixedRect::left(bool roundUp) const { return toPixels(ulx, roundUp); }
int32_t FixedRect::top(bool roundUp) const { return toPixels(uly, roundUp); }
int32_t FixedRect::right(bool roundUp) const { return toPixels(lrx, roundUp); }
int32_t FixedRect::bottom(bool roundUp) const { return toPixels(lry, roundUp); }

// The plain difference of the rounded edges: ulx 6 and lrx 41 give 11 - 1 = 10 with only the right
// rounded up, 9 with neither.
int32_t FixedRect::width(bool roundUpLeft, bool roundUpRight) const {
    return static_cast<int32_t>(static_cast<int64_t>(right(roundUpRight)) - left(roundUpLeft));
}

int32_t FixedRect::height(bool roundUpTop, bool roundUpBottom) const {
    return static_cast<int32_t>(static_cast<int64_t>(bottom(roundUpBottom)) - top(roundUpTop));
}

// Rounds outward to whole pixels, before and after scaling. At 1.5, ulx 6 goes to pixel 1, then
// 1.5, then 1, stored as 4; lrx 41 goes to 11, then 16.5, then 17, stored as 68.
FixedRect FixedRect::scaled(float sx, float sy) const {
    const auto down = [](float s, int32_t field) {
        return saturateToInt32(4.0f * std::floor(s * static_cast<float>(toPixels(field, false))));
    };
    const auto up = [](float s, int32_t field) {
        return saturateToInt32(4.0f * std::ceil(s * static_cast<float>(toPixels(field, true))));
    };
    return FixedRect(down(sx, ulx), down(sy, uly), up(sx, lrx), up(sy, lry));
}

hlslpp::float4x4 FixedMatrix::toMatrix4x4() const {
    hlslpp::float4x4 m;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            // Neighbouring columns are stored swapped, so column 0 reads index 1 and column 1
            // reads index 0.
            const int k = 4 * i + (j ^ 1);
            // The sign sits in the integer half alone: integer -1 with fraction 0x8000 joins to
            // 0xFFFF8000, which is -0.5.
            const uint32_t bits = (static_cast<uint32_t>(static_cast<uint16_t>(integer[k])) << 16) | fraction[k];
            m[i][j] = static_cast<float>(static_cast<int32_t>(bits)) * (1.0f / 65536.0f);
        }
    }
    return m;
}

namespace {

// Turns the element back into 16.16, keeps the bits in keepMask and puts value in the rest, so
// value must already be shifted into place. Writing integer 2 over 1.5 changes 0x00018000 to
// 0x00028000, or 2.5.
void modifyHalf(hlslpp::float4x4& m, uint32_t row, uint32_t column, uint32_t value, uint32_t keepMask) {
    assert(row < 4 && column < 4);
    float& element = m[static_cast<int>(row)][static_cast<int>(column)];
    const uint32_t v = static_cast<uint32_t>(saturateToInt32(element * 65536.0f));
    const uint32_t bits = (v & keepMask) | value;
    element = static_cast<float>(static_cast<int32_t>(bits)) / 65536.0f;
}

} // namespace

void FixedMatrix::modifyMatrix4x4Integer(hlslpp::float4x4& m, uint32_t row, uint32_t column, int16_t value) {
    modifyHalf(m, row, column, static_cast<uint32_t>(static_cast<uint16_t>(value)) << 16, 0x0000FFFFu);
}

void FixedMatrix::modifyMatrix4x4Fraction(hlslpp::float4x4& m, uint32_t row, uint32_t column, uint16_t value) {
    modifyHalf(m, row, column, value, 0xFFFF0000u);
}

} // namespace VE64
