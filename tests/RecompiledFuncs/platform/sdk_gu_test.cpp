// The SDK's matrix utilities and single-precision sine and cosine, with the
// constants they read from the game's data written by the test.
#include <bit>
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/game_tables.h"
#include "test_support/rdram_fixture.h"

namespace {

// Runs the recompiled matrix and trigonometry functions on data in emulated RDRAM and compares
// their results with values worked out on the host. The sine and cosine expectations read their
// coefficients from the same RDRAM tables as the functions, so the fixture has to fill those
// tables before any call. Many comparisons are exact, which ties the host expressions to a fixed
// order of operations and to the same points of rounding to float. The perspective expectation is
// built from the recompiled sine and cosine themselves, with a separate tolerance check against
// the host's tangent.
constexpr uint32_t float_mtx = 0x80100000;
// The 0x100 gap leaves room for a second 64-byte matrix at float_mtx + 0x40, which two tests use
// as scratch.
constexpr uint32_t fixed_mtx = 0x80100100;
constexpr uint32_t persp_norm = 0x80100200;

class SdkTest : public test_support::RdramTest {
protected:
    SdkTest() { game_test::write_sdk_float_constants(rdram()); }

    // Takes the square of the angle and leaves out the leading 1, so callers build r + r * s *
    // poly(s) with s = r * r. The Horner steps stay in double, because regrouping them could
    // change the last bit of the float result.
    double sin_poly(double s) const {
        using namespace game::data;
        return ((f64(sinf_coef_p4) * s + f64(sinf_coef_p3)) * s + f64(sinf_coef_p2)) * s + f64(sinf_coef_p1);
    }
    double cos_poly(double s) const {
        using namespace game::data;
        return ((f64(cosf_coef_p4) * s + f64(cosf_coef_p3)) * s + f64(cosf_coef_p2)) * s + f64(cosf_coef_p1);
    }
};

TEST_F(SdkTest, IdentityWords) {
    // Filling with a nonzero pattern makes any word the function fails to write show up, the zero
    // ones included.
    for (uint32_t k = 0; k < 16; ++k) {
        recomp::write_u32(rdram(), fixed_mtx + 4 * k, 0xDEADBEEF);
    }
    const uint32_t sp = static_cast<uint32_t>(ctx()->r29);
    call(guMtxIdent, fixed_mtx);
    // Each word packs the integer halves of two neighbouring elements, the first in the high half.
    // Element 5, a diagonal one, is therefore the low half of word 2, giving 0x00000001.
    const uint32_t integer[8] = {0x00010000, 0, 0x00000001, 0, 0, 0x00010000, 0, 0x00000001};
    for (uint32_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(recomp::read_u32(rdram(), fixed_mtx + 4 * k), integer[k]);
        EXPECT_EQ(recomp::read_u32(rdram(), fixed_mtx + 32 + 4 * k), 0u);
    }
    EXPECT_EQ(static_cast<uint32_t>(ctx()->r29), sp);

    call(guMtxIdentF, float_mtx);
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_EQ(f32(float_mtx + 4 * k), k % 5 == 0 ? 1.0f : 0.0f);
    }
}

TEST_F(SdkTest, FloatToFixedAndBack) {
    // Covers both ends of the signed 16.16 range, one negative unit in the last place, and values
    // too small to survive, such as 1e-6, which scales to about 0.07 and becomes 0.
    const float values[16] = {-0.5f,   1.25f,  -32768.0f, 32767.5f, 0.0f,  -1.0f / 65536.0f,
                              3.0f,    -3.75f, 100.5f,    -100.5f,  1e-6f, -1e-6f,
                              1234.5f, 0.1f,   -0.1f,     7.0f};
    for (uint32_t k = 0; k < 16; ++k) {
        recomp::write_f32(rdram(), float_mtx + 4 * k, values[k]);
    }
    call(guMtxF2L, float_mtx, fixed_mtx);
    // -0.5: integer half 0xFFFF, fraction 0x8000, element [0][0] in the high halves.
    EXPECT_EQ(recomp::read_u32(rdram(), fixed_mtx) >> 16, 0xFFFFu);
    EXPECT_EQ(recomp::read_u32(rdram(), fixed_mtx + 32) >> 16, 0x8000u);
    // 1.25 is element [0][1]: the low halves.
    EXPECT_EQ(recomp::read_u32(rdram(), fixed_mtx) & 0xFFFF, 0x0001u);
    EXPECT_EQ(recomp::read_u32(rdram(), fixed_mtx + 32) & 0xFFFF, 0x4000u);
    call(guMtxL2F, float_mtx + 0x40, fixed_mtx);
    for (uint32_t k = 0; k < 16; ++k) {
        SCOPED_TRACE(values[k]);
        // Conversion drops the fraction towards zero for both signs: 0.1 scales to 6553.6 and
        // keeps 6553, and -0.1 keeps -6553, where rounding down would give -6554.
        const float truncated = std::trunc(values[k] * 65536.0f) / 65536.0f;
        EXPECT_EQ(f32(float_mtx + 0x40 + 4 * k), truncated);
    }
}

TEST_F(SdkTest, PerspectiveNormalisation) {
    struct Case {
        float near, far;
        uint16_t norm;
    };
    // The expected value is 131072 / (near + far) cut to an integer: 1010 gives 129 and 2.5 gives
    // 52428. A sum of 2 gives the ceiling 0xFFFF, and 200000 would give 0 but is held at 1.
    const Case cases[] = {{1.0f, 1.0f, 0xFFFF},
                          {10.0f, 1000.0f, 129},
                          {0.5f, 1.5f, 0xFFFF},
                          {100000.0f, 100000.0f, 1},
                          {1.0f, 1.5f, 52428}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.near << " " << c.far);
        recomp::write_u32(rdram(), persp_norm, 0x12345678);
        call(guPerspectiveF, float_mtx, persp_norm, 60.0f, 4.0f / 3.0f, c.near, c.far, 1.0f);
        // The value is a halfword at the address.
        EXPECT_EQ(recomp::read_u32(rdram(), persp_norm), uint32_t{c.norm} << 16 | 0x5678);
    }
}

TEST_F(SdkTest, PerspectiveMatrix) {
    const float fovy = 45.0f, aspect = 1.5f, near = 16.0f, far = 4096.0f, scale = 2.0f;
    // No expected element is 99, so one left unwritten fails the comparison.
    for (uint32_t k = 0; k < 16; ++k) {
        recomp::write_f32(rdram(), float_mtx + 4 * k, 99.0f);
    }
    call(guPerspectiveF, float_mtx, 0u, fovy, aspect, near, far, scale);
    const float half = static_cast<float>(static_cast<double>(fovy) * (M_PI / 180.0)) / 2.0f;
    // Using the recompiled functions here rather than the host's lets the matrix be compared bit
    // for bit.
    const float cot = call<float>(__cosf_recomp, half) / call<float>(__sinf_recomp, half);
    const float expected[16] = {cot / aspect * scale,
                                0,
                                0,
                                0,
                                0,
                                cot * scale,
                                0,
                                0,
                                0,
                                0,
                                (near + far) / (near - far) * scale,
                                -1.0f * scale,
                                0,
                                0,
                                (2.0f * near) * far / (near - far) * scale,
                                0};
    for (uint32_t k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(std::bit_cast<uint32_t>(f32(float_mtx + 4 * k)), std::bit_cast<uint32_t>(expected[k]));
    }
    EXPECT_NEAR(cot, 1.0f / std::tan(M_PI / 8), 1e-5);

    // The fixed-point form is guPerspectiveF through guMtxF2L; sp comes back.
    const uint32_t sp = static_cast<uint32_t>(ctx()->r29);
    call(guPerspective, fixed_mtx, 0u, fovy, aspect, near, far, scale);
    EXPECT_EQ(static_cast<uint32_t>(ctx()->r29), sp);
    // float_mtx still holds the result of the earlier call with the same arguments, so it must not
    // be overwritten before this point.
    call(guMtxF2L, float_mtx, float_mtx + 0x40);
    for (uint32_t k = 0; k < 16; ++k) {
        EXPECT_EQ(recomp::read_u32(rdram(), fixed_mtx + 4 * k), recomp::read_u32(rdram(), float_mtx + 0x40 + 4 * k));
    }
}

TEST_F(SdkTest, SineRanges) {
    using namespace game::data;
    // Below 2^-12 the argument comes back unchanged.
    for (float x : {0.0f, -0.0f, 1e-30f, 0x1.fffffep-13f, -0x1p-13f}) {
        SCOPED_TRACE(x);
        // Comparing bits tells -0.0 from 0.0, which a float comparison would treat as equal.
        EXPECT_EQ(std::bit_cast<uint32_t>(call<float>(__sinf_recomp, x)), std::bit_cast<uint32_t>(x));
    }
    // Up to 1.5: the polynomial directly.
    for (float x : {0x1p-12f, 0.5f, -1.0f, 1.49f}) {
        SCOPED_TRACE(x);
        const double dx = x;
        EXPECT_EQ(call<float>(__sinf_recomp, x), static_cast<float>(dx + dx * (dx * dx) * sin_poly(dx * dx)));
        EXPECT_NEAR(call<float>(__sinf_recomp, x), std::sin(x), 1e-6);
    }
    // Reduced by pi, sign from the parity of n.
    for (float x : {1.5f, 3.0f, -4.0f, 100.0f, -12345.678f, 2.5e8f}) {
        SCOPED_TRACE(x);
        const double dx = x;
        const double q = dx * f64(sinf_inv_pi);
        // The cast truncates, so adding or subtracting 0.5 rounds to the nearest integer on either
        // side of zero. For 3.0, q is about 0.955 and n is 1; r is then about -0.1416, and the odd
        // n flips the sign to give about 0.141.
        const int32_t n = static_cast<int32_t>(q >= 0 ? q + 0.5 : q - 0.5);
        // Pi is subtracted in two parts to keep digits that a single rounded product would lose
        // when n is large.
        const double r = (dx - n * f64(sinf_pi_high)) - n * f64(sinf_pi_low);
        double expected = r + r * (r * r) * sin_poly(r * r);
        expected = (n & 1) ? -expected : expected;
        EXPECT_EQ(call<float>(__sinf_recomp, x), static_cast<float>(expected));
    }
    EXPECT_NEAR(call<float>(__sinf_recomp, 100.0f), std::sin(100.0), 1e-5);
    // Huge, infinite and NaN arguments.
    EXPECT_EQ(call<float>(__sinf_recomp, 4e9f), 0.0f);
    EXPECT_EQ(call<float>(__sinf_recomp, -INFINITY), 0.0f);
    // A NaN never compares equal to itself, so the bits are checked.
    EXPECT_EQ(std::bit_cast<uint32_t>(call<float>(__sinf_recomp, NAN)), 0x7FBFFFFFu);
}

TEST_F(SdkTest, CosineRanges) {
    using namespace game::data;
    for (float x : {0.0f, 1e-20f, 0.5f, -1.0f, 3.14159f, -7.5f, 1000.0f, 2.5e8f}) {
        SCOPED_TRACE(x);
        // Cosine is even, so the sign is dropped first and the rounding below needs no negative
        // case.
        const double a = std::fabs(static_cast<double>(x));
        const double dd = a * f64(cosf_inv_pi) + 0.5;
        const int32_t n = static_cast<int32_t>(dd + 0.5);
        // The half step turns cosine into a sine shifted by half of pi. For 7.5, n is 3 and m is
        // 2.5, so r is about -0.354; its sine, about -0.347, is negated for the odd n and gives
        // cos(7.5).
        const double m = n - 0.5;
        const double r = (a - m * f64(cosf_pi_high)) - m * f64(cosf_pi_low);
        double expected = r + r * (r * r) * cos_poly(r * r);
        expected = (n & 1) ? -expected : expected;
        EXPECT_EQ(call<float>(__cosf_recomp, x), static_cast<float>(expected));
    }
    // Zero takes the same path: n is 1 and r is about minus half of pi, the far end of the reduced
    // range, so the result is checked with a tolerance.
    EXPECT_NEAR(call<float>(__cosf_recomp, 0.0f), 1.0f, 2e-6);
    EXPECT_NEAR(call<float>(__cosf_recomp, -7.5f), std::cos(7.5), 1e-5);
    EXPECT_EQ(call<float>(__cosf_recomp, 4e9f), 0.0f);
    EXPECT_EQ(call<float>(__cosf_recomp, INFINITY), 0.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(call<float>(__cosf_recomp, NAN)), 0x7FBFFFFFu);
}

} // namespace
