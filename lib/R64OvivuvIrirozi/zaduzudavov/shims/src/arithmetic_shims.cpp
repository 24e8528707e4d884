/*
 * Carries out 64-bit division, multiplication, shifts and number conversions for recompiled MIPS
 * code, which hands over each 64-bit value as two 32-bit argument words. Apart from the
 * float-to-integer conversion, the entry points join those words into operands, compute on the
 * host and return the answer through recomp::set_result. The division helpers settle the cases C++
 * leaves undefined before they divide, and nothing is kept between calls.
 */
#include <cstdint>
#include <limits>

#include "recomp/abi.h"
#include "recomp/mips.h"
#include "zaduzudavov/shims.h"

namespace {

// x = a0:a1, y = a2:a3.
struct Operands {
    uint64_t x;
    uint64_t y;
};
Operands operands(recomp_context* ctx) {
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. a0 = 1 and a1 =
    // 2 give x = 0x100000002.
    const auto word = [ctx](unsigned slot) { return uint64_t{recomp::arg<uint32_t>(ctx, slot)}; };
    return {(word(0) << 32) | word(1), (word(2) << 32) | word(3)};
}

uint64_t unsigned_quotient(Operands o) { return o.y == 0 ? 0 : o.x / o.y; }
// A zero divisor returns the dividend, which pairs with the zero quotient so that x = q * y + r
// still holds.
uint64_t unsigned_remainder(Operands o) { return o.y == 0 ? o.x : o.x % o.y; }
int64_t signed_quotient(Operands o) {
    const auto x = static_cast<int64_t>(o.x);
    const auto y = static_cast<int64_t>(o.y);
    if (y == 0) {
        return 0;
    }
    // The true quotient, 2^63, does not fit in int64_t, and the host division would overflow; x is
    // that value wrapped.
    if (x == std::numeric_limits<int64_t>::min() && y == -1) {
        return x;
    }
    return x / y;
}

} // namespace

RECOMP_FUNC void __udivdi3_recomp(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, unsigned_quotient(operands(ctx)));
}
RECOMP_FUNC void __ull_div_recomp(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, unsigned_quotient(operands(ctx)));
}
RECOMP_FUNC void __divdi3_recomp(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, signed_quotient(operands(ctx)));
}
RECOMP_FUNC void __ll_div_recomp(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, signed_quotient(operands(ctx)));
}
RECOMP_FUNC void __umoddi3_recomp(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, unsigned_remainder(operands(ctx)));
}
RECOMP_FUNC void __ull_rem_recomp(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, unsigned_remainder(operands(ctx)));
}
RECOMP_FUNC void __ll_mul_recomp(uint8_t*, recomp_context* ctx) {
    const Operands o = operands(ctx);
    recomp::set_result(ctx, o.x * o.y);
}
RECOMP_FUNC void __ull_rshift_recomp(uint8_t*, recomp_context* ctx) {
    const Operands o = operands(ctx);
    // Shifting by 64 or more is undefined in C++, so the count wraps: 65 shifts by 1.
    recomp::set_result(ctx, o.x >> (o.y % 64));
}
RECOMP_FUNC void __ll_lshift_recomp(uint8_t*, recomp_context* ctx) {
    const Operands o = operands(ctx);
    recomp::set_result(ctx, o.x << (o.y % 64));
}
RECOMP_FUNC void __ull_to_d_recomp(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, static_cast<double>(operands(ctx).x));
}
RECOMP_FUNC void __ull_to_f_recomp(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, static_cast<float>(operands(ctx).x));
}
RECOMP_FUNC void __ll_to_f_recomp(uint8_t*, recomp_context* ctx) {
    // The signed cast comes first so that all ones converts to -1.0f and not to about 1.8e19.
    recomp::set_result(ctx, static_cast<float>(static_cast<int64_t>(operands(ctx).x)));
}
RECOMP_FUNC void __f_to_ll_recomp(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, do_trunc_l_s(recomp::farg<float>(ctx, 0)));
}
