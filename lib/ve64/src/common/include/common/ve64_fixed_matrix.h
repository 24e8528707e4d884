// The console's 4x4 matrix in s15.16 fixed point as it lies in RDRAM: sixteen
// integer halves, then sixteen fraction halves. RDRAM is kept as 32-bit words in
// host byte order, so the two 16-bit halves of each word appear exchanged: the
// element of row i, column j is at index 4i + (j ^ 1) of each half.
// Plain value; any thread may use it.
#pragma once

#include <cstdint>

#include <hlslmath/hlslmath.h>

namespace VE64 {

struct FixedMatrix {
    int16_t integer[16];
    uint16_t fraction[16];

    hlslpp::float4x4 toMatrix4x4() const;

    // Replace the integer (upper) or fraction (lower) half of one element of a
    // matrix already converted to floats.
    static void modifyMatrix4x4Integer(hlslpp::float4x4& m, uint32_t row, uint32_t column, int16_t value);
    static void modifyMatrix4x4Fraction(hlslpp::float4x4& m, uint32_t row, uint32_t column, uint16_t value);
};

static_assert(sizeof(FixedMatrix) == 64);

} // namespace VE64
