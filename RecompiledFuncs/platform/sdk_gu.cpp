// The console SDK's graphics utilities the game links: identity, perspective, the
// conversions between float matrices and the co-processor's fixed-point matrix, and
// the single-precision sine and cosine the perspective uses.
//
// Fixed-point matrix: 16 elements in 16.16, integer halves at bytes 0-31 and fraction
// halves at 32-63, row-major, element [i][2j] in the high half of the word at 8i + 4j.
#include <cmath>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::read_f32;
using recomp::read_f64;
using recomp::write_f32;

namespace {

constexpr uint32_t fixed_matrix_fraction = 32;
constexpr uint32_t float_matrix_size = 64;

// Shifting out 22 bits leaves the exponent and the top mantissa bit, and the mask drops the sign,
// so the index orders floats by magnitude in half-octave steps. For 1.5 the biased exponent is 127
// and the top mantissa bit is 1, giving 2 * 127 + 1 = 255; 2^-12 gives 230 and 2^28 gives 310.
// Infinity and NaN give 510 and 511, above every threshold tested.
uint32_t sdk_trig_index(float x) { return (std::bit_cast<uint32_t>(x) >> 22) & 0x1FF; }

// ((P4*s + P3)*s + P2)*s + P1 with the coefficients from the game's data.
double sdk_poly(const uint8_t* rdram, double s, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4) {
    // Evaluated from the highest coefficient inwards. The result is only a correction factor:
    // callers form r + r * s * poly with s = r * r, so the leading coefficient 1 is not in the
    // table.
    return ((read_f64(rdram, p4) * s + read_f64(rdram, p3)) * s + read_f64(rdram, p2)) * s + read_f64(rdram, p1);
}

double sin_poly(const uint8_t* rdram, double s) {
    using namespace game::data;
    return sdk_poly(rdram, s, sinf_coef_p1, sinf_coef_p2, sinf_coef_p3, sinf_coef_p4);
}

double cos_poly(const uint8_t* rdram, double s) {
    using namespace game::data;
    return sdk_poly(rdram, s, cosf_coef_p1, cosf_coef_p2, cosf_coef_p3, cosf_coef_p4);
}

} // namespace

RECOMP_FUNC void guMtxIdentF(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("guMtxIdentF", game::vram::guMtxIdentF);
    const uint32_t mf = arg<uint32_t>(ctx, 0);
    for (uint32_t i = 0; i < 4; ++i) {
        for (uint32_t j = 0; j < 4; ++j) {
            write_f32(rdram, mf + 16 * i + 4 * j, i == j ? 1.0f : 0.0f);
        }
    }
}

// Converts two neighbouring elements at a time because they share one word in each half of the
// result. The two matrices must not overlap: the first pass already writes at m + 32, where an
// in-place source would still hold unread floats.
RECOMP_FUNC void guMtxF2L(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("guMtxF2L", game::vram::guMtxF2L);
    const uint32_t mf = arg<uint32_t>(ctx, 0);
    const uint32_t m = arg<uint32_t>(ctx, 1);
    for (uint32_t i = 0; i < 4; ++i) {
        for (uint32_t j = 0; j < 2; ++j) {
            // Scaling by 65536 and truncating towards zero gives the 16.16 value.
            const uint32_t e1 = static_cast<uint32_t>(do_trunc_w_s(read_f32(rdram, mf + 16 * i + 8 * j) * 65536.0f));
            const uint32_t e2 =
                static_cast<uint32_t>(do_trunc_w_s(read_f32(rdram, mf + 16 * i + 8 * j + 4) * 65536.0f));
            // The pair 1.0 and -0.5 becomes 0x00010000 and 0xFFFF8000, stored as integer word
            // 0x0001FFFF and fraction word 0x00008000.
            recomp::write_u32(rdram, m + 8 * i + 4 * j, (e1 & 0xFFFF0000u) | ((e2 >> 16) & 0xFFFF));
            recomp::write_u32(rdram, m + fixed_matrix_fraction + 8 * i + 4 * j, (e1 << 16) | (e2 & 0xFFFF));
        }
    }
}

RECOMP_FUNC void guMtxIdent(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("guMtxIdent", game::vram::guMtxIdent);
    const uint32_t m = arg<uint32_t>(ctx, 0);
    // Room for the 16 floats in console memory, since both callees take console addresses; it must
    // stay reserved until the conversion has read it.
    const recomp::StackFrame frame(ctx, float_matrix_size);
    recomp::call(guMtxIdentF, rdram, ctx, frame.address());
    recomp::call(guMtxF2L, rdram, ctx, frame.address(), m);
}

RECOMP_FUNC void guMtxL2F(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("guMtxL2F", game::vram::guMtxL2F);
    const uint32_t mf = arg<uint32_t>(ctx, 0);
    const uint32_t m = arg<uint32_t>(ctx, 1);
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t high = recomp::read_u16(rdram, m + 2 * k);
        const uint32_t low = recomp::read_u16(rdram, m + fixed_matrix_fraction + 2 * k);
        // The halves are joined before the signed conversion, so the sign covers the fraction too:
        // 0xFFFF and 0x8000 form -32768, which gives -0.5.
        write_f32(rdram, mf + 4 * k, CVT_S_W(static_cast<int32_t>((high << 16) | low)) / 65536.0f);
    }
}

// Projection matrix from field of view (degrees), aspect, near and far planes, all
// times scale; the perspective-normalisation value goes through perspNorm when it is
// not 0.
RECOMP_FUNC void guPerspectiveF(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("guPerspectiveF", game::vram::guPerspectiveF);
    const auto [mf, persp_norm, fovy, aspect, near, far, scale] =
        recomp::params<uint32_t, uint32_t, float, float, float, float, float>(rdram, ctx);
    // Identity supplies the zeros for every element not written below.
    recomp::call(guMtxIdentF, rdram, ctx, mf);
    const float angle = CVT_S_D(CVT_D_S(fovy) * read_f64(rdram, game::data::gu_deg_to_rad));
    const float half = angle / 2.0f;
    const float cos_half = recomp::call<float>(__cosf_recomp, rdram, ctx, half);
    const float sin_half = recomp::call<float>(__sinf_recomp, rdram, ctx, half);
    // The cotangent of half the angle: 60 degrees gives about 1.732. The sine must not be 0, and
    // aspect and near - far are divisors as well.
    const float cot = cos_half / sin_half;
    write_f32(rdram, mf + 0, cot / aspect);
    write_f32(rdram, mf + 20, cot);
    write_f32(rdram, mf + 40, (near + far) / (near - far));
    write_f32(rdram, mf + 44, -1.0f);
    write_f32(rdram, mf + 56, (2.0f * near) * far / (near - far));
    // Clears the 1 that the identity left in the last diagonal element.
    write_f32(rdram, mf + 60, 0.0f);
    for (uint32_t k = 0; k < 16; ++k) {
        write_f32(rdram, mf + 4 * k, read_f32(rdram, mf + 4 * k) * scale);
    }
    if (persp_norm != 0) {
        const float sum = near + far;
        uint32_t value;
        // At a sum of 2 the division below would give 65536, which does not fit the 16-bit result,
        // so sums up to 2 take the largest value instead.
        if (CVT_D_S(sum) <= 2.0) {
            value = 0xFFFF;
        } else {
            // Near 10 and far 1000 give 131072 / 1010, truncated to 129. A sum above 131072
            // truncates to 0 and is raised to 1.
            value = static_cast<uint32_t>(do_trunc_w_d(131072.0 / CVT_D_S(sum)));
            if (value == 0) {
                value = 1;
            }
        }
        recomp::write_u16(rdram, persp_norm, static_cast<uint16_t>(value));
    }
}

RECOMP_FUNC void guPerspective(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("guPerspective", game::vram::guPerspective);
    const auto [m, persp_norm, fovy, aspect, near, far, scale] =
        recomp::params<uint32_t, uint32_t, float, float, float, float, float>(rdram, ctx);
    const recomp::StackFrame frame(ctx, float_matrix_size);
    // The matrix is built in floats and converted afterwards; persp_norm is handed on unchanged,
    // so the callee writes the normalisation value itself.
    recomp::call(guPerspectiveF, rdram, ctx, frame.address(), persp_norm, fovy, aspect, near, far, scale);
    recomp::call(guMtxF2L, rdram, ctx, frame.address(), m);
}

// Single-precision cosine: reduction by pi in two parts around the nearest odd
// multiple of pi/2, polynomial in double precision.
RECOMP_FUNC void __cosf_recomp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__cosf_recomp", game::vram::__cosf_recomp);
    using namespace game::data;
    const float x = recomp::farg<float>(ctx, 0);
    // True from a magnitude of 2^28 upwards, infinity and NaN included; this also keeps n within
    // 32 bits.
    if (sdk_trig_index(x) >= 310) {
        recomp::set_result(ctx, std::isnan(x) ? read_f32(rdram, trig_qnan) : read_f32(rdram, cosf_zero));
        return;
    }
    // Cosine is even, so the sign can be dropped.
    const double a = std::fabs(CVT_D_S(x));
    const double d = a * read_f64(rdram, cosf_inv_pi) + 0.5;
    const int32_t n = do_trunc_w_d(d >= 0.0 ? d + 0.5 : d - 0.5);
    // For x = 1, d is about 0.818 and n is 1, so m is 0.5 and r is 1 - pi/2, about -0.571. The
    // polynomial gives about -0.540, and the odd n flips it to 0.540.
    const double m = CVT_D_W(n) - 0.5;
    // The high part of pi is subtracted first and the low part then corrects the remainder;
    // merging the two products would lose low bits when m is large.
    const double r = (a - m * read_f64(rdram, cosf_pi_high)) - m * read_f64(rdram, cosf_pi_low);
    const double r2 = r * r;
    double result = r + r * r2 * cos_poly(rdram, r2);
    if ((n & 1) != 0) {
        result = -result;
    }
    recomp::set_result(ctx, CVT_S_D(result));
}

// Single-precision sine: the polynomial directly below 1.5 (the argument itself
// below 2^-12), reduction by pi in two parts up to 2^28, 0 (or NaN) beyond.
RECOMP_FUNC void __sinf_recomp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__sinf_recomp", game::vram::__sinf_recomp);
    using namespace game::data;
    const float x = recomp::farg<float>(ctx, 0);
    const uint32_t e = sdk_trig_index(x);
    // The index ignores the sign, so negative arguments take the same branches as positive ones.
    if (e < 255) {
        if (e < 230) {
            recomp::set_result(ctx, x);
            return;
        }
        const double dx = CVT_D_S(x);
        const double x2 = dx * dx;
        recomp::set_result(ctx, CVT_S_D(dx + dx * x2 * sin_poly(rdram, x2)));
        return;
    }
    if (e < 310) {
        const double dx = CVT_D_S(x);
        const double q = dx * read_f64(rdram, sinf_inv_pi);
        // Truncation goes towards zero, so the half is added with the sign of q to round to the
        // nearest multiple on both sides.
        const int32_t n = do_trunc_w_d(q >= 0.0 ? q + 0.5 : q - 0.5);
        const double dn = CVT_D_W(n);
        const double r = (dx - dn * read_f64(rdram, sinf_pi_high)) - dn * read_f64(rdram, sinf_pi_low);
        const double r2 = r * r;
        double result = r + r * r2 * sin_poly(rdram, r2);
        // Each odd multiple of pi flips the sign. For x = 3, n is 1 and r about -0.142, so -0.141
        // becomes 0.141. The test also holds for negative n, as -1 has its low bit set.
        if ((n & 1) != 0) {
            result = -result;
        }
        recomp::set_result(ctx, CVT_S_D(result));
        return;
    }
    recomp::set_result(ctx, std::isnan(x) ? read_f32(rdram, trig_qnan) : read_f32(rdram, sinf_zero));
}
