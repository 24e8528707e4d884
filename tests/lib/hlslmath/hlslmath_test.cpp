/*
 * Checks HLSL-style vector, matrix and quaternion types with small cases worked by hand. Vectors
 * are rows that stand to the left of a matrix, so a translation sits in the last row and products
 * apply from left to right. Results are compared exactly, except for the matrix inverse, which is
 * given a tolerance for rounding.
 */
#include <hlslmath/hlslmath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

using namespace hlslpp;

TEST(HlslMath, DefaultsAreZeroEverywhere) {
    // Every lane is initialised: construct over dirty memory and look at the bytes.
    alignas(float4x4) unsigned char storage[sizeof(float4x4)];
    std::memset(storage, 0xAB, sizeof(storage));
    const float4x4* m = new (storage) float4x4();
    for (int r = 0; r < 4; r++) {
        EXPECT_EQ((*m)[r], float4(0.0f));
    }
    EXPECT_EQ(float3(), float3(0, 0, 0));
    EXPECT_EQ(quaternion(), quaternion(0, 0, 0, 0));
    EXPECT_EQ(int4(), int4(0, 0, 0, 0));
    EXPECT_EQ(uint2(), uint2(0u, 0u));
}

TEST(HlslMath, VectorOperations) {
    const float3 a(1, 2, 3), b(4, 5, 6);
    EXPECT_EQ(a + b, float3(5, 7, 9));
    EXPECT_EQ(b - a, float3(3));
    EXPECT_EQ(a * 2.0f, float3(2, 4, 6));
    EXPECT_EQ(2.0f * a, a * 2.0f);
    EXPECT_EQ(b / 2.0f, float3(2, 2.5f, 3));
    EXPECT_EQ(-a, float3(-1, -2, -3));
    // 1*4 + 2*5 + 3*6 = 32.
    EXPECT_EQ(dot(a, b), 32.0f);
    EXPECT_EQ(cross(float3(1, 0, 0), float3(0, 1, 0)), float3(0, 0, 1));
    EXPECT_EQ(length(float2(3, 4)), 5.0f);
    EXPECT_EQ(normalize(float2(0, 2)), float2(0, 1));
    EXPECT_EQ(min(a, float3(2, 1, 3)), float3(1, 1, 3));
    EXPECT_EQ(max(a, float3(2, 1, 3)), float3(2, 2, 3));
    EXPECT_EQ(clamp(float3(-1, 5, 2), float3(0), float3(3)), float3(0, 3, 2));
    // Rounds towards negative infinity, so -1.5 becomes -2, not -1.
    EXPECT_EQ(floor(float2(1.5f, -1.5f)), float2(1, -2));
    EXPECT_EQ(ceil(float2(1.5f, -1.5f)), float2(2, -1));
    EXPECT_EQ(abs(int3(-1, 2, -3)), int3(1, 2, 3));
    EXPECT_EQ(lerp(float4(0), float4(2, 4, 6, 8), 0.5f), float4(1, 2, 3, 4));
    EXPECT_TRUE(any(int2(0, 1)));
    EXPECT_FALSE(all(int2(0, 1)));
    // One NaN component is enough.
    EXPECT_TRUE(isnan(float3(0, std::numeric_limits<float>::quiet_NaN(), 0)));
    EXPECT_NE(a, b);
    EXPECT_EQ(float4(a, 7).w, 7.0f);
    EXPECT_EQ(float4(a, 7).xyz(), a);
}

TEST(HlslMath, MatricesUseRowVectors) {
    const float4x4 t(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1);
    // The w of 1 brings in the last row: (1+5, 2+6, 3+7).
    EXPECT_EQ(mul(float4(1, 2, 3, 1), t), float4(6, 8, 10, 1));
    // With s first, (1, 1, 1) becomes (2, 2, 2) and then (7, 8, 9); the other order would give
    // (12, 14, 16).
    const float4x4 s(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
    // Scale first, then translate.
    EXPECT_EQ(mul(float4(1, 1, 1, 1), mul(s, t)), float4(7, 8, 9, 1));
    EXPECT_EQ(transpose(t)[0][3], 5.0f);
    EXPECT_EQ(determinant(s), 8.0f);
    EXPECT_EQ(determinant(float3x3::identity()), 1.0f);
    // 1*(50-48) - 2*(40-42) + 3*(32-35) = 2 + 4 - 9 = -3.
    EXPECT_EQ(determinant(float3x3(1, 2, 3, 4, 5, 6, 7, 8, 10)), -3.0f);
    const float4x4 m(2, 1, 0, 0, 0, 3, 1, 0, 1, 0, 4, 0, 1, 2, 3, 1);
    const float4x4 product = mul(m, inverse(m));
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(product[r][c], r == c ? 1.0f : 0.0f, 1e-6f);
        }
    }
    // A row vector along x picks out the matrix's first row.
    EXPECT_EQ(mul(float3(1, 0, 0), float3x3(0, 1, 0, -1, 0, 0, 0, 0, 1)), float3(0, 1, 0));
}

TEST(HlslMath, Quaternions) {
    // Components are in x, y, z, w order: the dot product with the identity gives 4, the last one.
    const quaternion q(0, 3, 0, 4);
    EXPECT_EQ(length(q), 5.0f);
    EXPECT_EQ(normalize(q), quaternion(0, 0.6f, 0, 0.8f));
    EXPECT_EQ(dot(q, quaternion::identity()), 4.0f);
    EXPECT_EQ(-q + q, quaternion());
    EXPECT_EQ((q - q * 2.0f) / 1.0f, -q);
}

} // namespace
