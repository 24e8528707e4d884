// Matrices and matrix-command flags the geometry co-processor's tests load.
#pragma once

#include <cmath>
#include <cstdint>

#include <hlslmath/hlslmath.h>

namespace ve64_test {

// The F3DEX2 matrix flags.
constexpr uint8_t MatrixPush = 1, MatrixLoad = 2, MatrixProjection = 4;

inline hlslpp::float4x4 translation(float x, float y, float z) {
    hlslpp::float4x4 m = hlslpp::float4x4::identity();
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
    return m;
}

inline hlslpp::float4x4 scale2() {
    hlslpp::float4x4 m = hlslpp::float4x4::identity() * 2.0f;
    m[3][3] = 1.0f;
    return m;
}

// A camera turned 30 degrees about y and moved back.
inline hlslpp::float4x4 camera() {
    const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    return hlslpp::float4x4(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, -1, -5, 1);
}

inline hlslpp::float4x4 perspective() {
    // Row vectors: w = -z.
    return hlslpp::float4x4(1.5f, 0, 0, 0, 0, 2.0f, 0, 0, 0, 0, -1.02f, -1, 0, 0, -2.02f, 0);
}

inline hlslpp::float4x4 orthographic() {
    return hlslpp::float4x4(0.01f, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, -0.001f, 0, -1, 1, 0, 1);
}

} // namespace ve64_test
