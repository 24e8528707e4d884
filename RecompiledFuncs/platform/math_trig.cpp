// Angles, sine and cosine from the quarter-wave table, arctangent, square roots and
// the game's random generator.
#include <bit>
#include <cmath>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::farg;
using recomp::set_result;

namespace {

// 2^-16: the integer routines' sines are scaled by 65,536.
constexpr uint32_t fixed_to_float_bits = 0x37800000;

uint16_t sine_entry(const uint8_t* rdram, uint32_t index) {
    return recomp::read_u16(rdram, game::data::sine_table + 2 * index);
}

// The mirrored angle: bit 14 folds the second and fourth quarter onto the first and
// third, bit 15 of the result gives the sign.
uint32_t fold_angle(uint32_t angle) { return (angle & 0x4000) != 0 ? angle ^ 0x7FFF : angle; }

int32_t table_sine(const uint8_t* rdram, uint32_t angle, bool interpolate) {
    const uint32_t b = fold_angle(angle);
    const uint32_t i = (b >> 4) & 0x3FF;
    const int32_t t0 = sine_entry(rdram, i);
    int32_t v = 2 * t0;
    if (interpolate) {
        const int32_t t1 = sine_entry(rdram, i + 1);
        const int32_t f = static_cast<int32_t>(b & 15);
        v = mips::add32(v, mips::sra32(mips::mul32(t1 - t0, f), 3));
    }
    return (b & 0x8000) != 0 ? mips::neg32(v) : v;
}

float fixed_sine_to_float(int32_t v) { return CVT_S_W(v) * std::bit_cast<float>(fixed_to_float_bits); }

} // namespace

// Interpolated cosine: the sine a quarter turn later.
RECOMP_FUNC void coss_s16(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("coss_s16", game::vram::coss_s16);
    set_result(ctx, table_sine(rdram, arg<uint32_t>(ctx, 0) + 0x4000, true));
}

// Interpolated sine, scaled by 65,536.
RECOMP_FUNC void static_0_80070A70(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("static_0_80070A70", game::vram::static_0_80070A70);
    set_result(ctx, table_sine(rdram, arg<uint32_t>(ctx, 0), true));
}

// Table cosine without interpolation.
RECOMP_FUNC void coss_2(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("coss_2", game::vram::coss_2);
    set_result(ctx, table_sine(rdram, arg<uint32_t>(ctx, 0) + 0x4000, false));
}

// Table sine without interpolation.
RECOMP_FUNC void static_0_80070AD0(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("static_0_80070AD0", game::vram::static_0_80070AD0);
    set_result(ctx, table_sine(rdram, arg<uint32_t>(ctx, 0), false));
}

RECOMP_FUNC void sins_f(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("sins_f", game::vram::sins_f);
    const int32_t v = recomp::call<int32_t>(static_0_80070A70, rdram, ctx, arg<uint32_t>(ctx, 0));
    set_result(ctx, fixed_sine_to_float(v));
}

RECOMP_FUNC void coss_f(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("coss_f", game::vram::coss_f);
    const int32_t v = recomp::call<int32_t>(coss_s16, rdram, ctx, arg<uint32_t>(ctx, 0));
    set_result(ctx, fixed_sine_to_float(v));
}

// The 16-bit angle of (x, y): the vector is turned into the first quarter, then the
// arctangent table gives the angle of the smaller over the larger component.
RECOMP_FUNC void atan2s(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("atan2s", game::vram::atan2s);
    const int32_t x = arg<int32_t>(ctx, 0);
    const int32_t y = arg<int32_t>(ctx, 1);
    if (x == 0 && y == 0) {
        set_result(ctx, uint32_t{0});
        return;
    }
    uint32_t base;
    int32_t p;
    int32_t q;
    if (x >= 0) {
        if (y >= 0) {
            base = 0, p = x, q = y;
        } else {
            base = 0x4000, p = mips::neg32(y), q = x;
        }
    } else if (y < 0) {
        base = 0x8000, p = mips::neg32(x), q = mips::neg32(y);
    } else {
        base = 0xC000, p = y, q = mips::neg32(x);
    }
    // Magnitudes are unsigned: negating INT32_MIN leaves 2^31.
    const uint32_t up = static_cast<uint32_t>(p);
    const uint32_t uq = static_cast<uint32_t>(q);
    uint32_t angle;
    if (up < uq) {
        const uint64_t index = mips::divu64(uint64_t{up} * 2048, uq).quotient / 2;
        angle = base + recomp::read_u16(rdram, game::data::arctan_table + 2 * static_cast<uint32_t>(index));
    } else {
        const uint64_t index = mips::divu64(uint64_t{uq} * 2048, up).quotient / 2;
        angle = base + 0x4000 - recomp::read_u16(rdram, game::data::arctan_table + 2 * static_cast<uint32_t>(index));
    }
    set_result(ctx, angle & 0xFFFF);
}

// atan2s of the components scaled by 255 and rounded to integers.
RECOMP_FUNC void arctan2_f(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("arctan2_f", game::vram::arctan2_f);
    const int32_t x = do_cvt_w_s(farg<float>(ctx, 0) * 255.0f);
    const int32_t y = do_cvt_w_s(farg<float>(ctx, 1) * 255.0f);
    set_result(ctx, recomp::call<uint32_t>(atan2s, rdram, ctx, x, y));
}

// Square root in 16.16 fixed point.
RECOMP_FUNC void fix32_sqrt(uint8_t*, recomp_context* ctx) {
    const recomp::GameFunction tracked("fix32_sqrt", game::vram::fix32_sqrt);
    const float value = CVT_S_W(arg<int32_t>(ctx, 0)) * std::bit_cast<float>(fixed_to_float_bits);
    set_result(ctx, do_cvt_w_s(std::sqrt(value) * 65536.0f));
}

// Square root of an integer as a float in f0, its bits also in v0.
RECOMP_FUNC void bad_int_sqrt(uint8_t*, recomp_context* ctx) {
    const recomp::GameFunction tracked("bad_int_sqrt", game::vram::bad_int_sqrt);
    const float root = std::sqrt(CVT_S_W(arg<int32_t>(ctx, 0)));
    set_result(ctx, root);
    set_result(ctx, std::bit_cast<uint32_t>(root));
}

RECOMP_FUNC void set_rng_seed(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_rng_seed", game::vram::set_rng_seed);
    recomp::write_s32(rdram, game::data::rng_seed, arg<int32_t>(ctx, 0));
}

RECOMP_FUNC void save_rng_seed(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("save_rng_seed", game::vram::save_rng_seed);
    recomp::write_s32(rdram, game::data::rng_seed_saved, recomp::read_s32(rdram, game::data::rng_seed));
}

RECOMP_FUNC void load_rng_seed(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("load_rng_seed", game::vram::load_rng_seed);
    recomp::write_s32(rdram, game::data::rng_seed, recomp::read_s32(rdram, game::data::rng_seed_saved));
}

RECOMP_FUNC void get_rng_seed(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_rng_seed", game::vram::get_rng_seed);
    set_result(ctx, recomp::read_s32(rdram, game::data::rng_seed));
}

// One step of the shift-xor generator, then min + (state - min) mod (max - min + 1).
// The full 32-bit range (max - min + 1 wrapping to 0) would trap on the console's
// division; here it yields the new state itself, which is that range's result.
RECOMP_FUNC void rand_range(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rand_range", game::vram::rand_range);
    const uint32_t min = arg<uint32_t>(ctx, 0);
    const uint32_t max = arg<uint32_t>(ctx, 1);
    const int32_t s = recomp::read_s32(rdram, game::data::rng_seed);
    const uint32_t r = static_cast<uint32_t>(mips::sra32(s, 1)) ^ static_cast<uint32_t>(mips::sll32(s, 12));
    const uint32_t state = r ^ (r >> 20);
    recomp::write_u32(rdram, game::data::rng_seed, state);
    const uint32_t range = max - min + 1;
    const uint32_t offset = range == 0 ? state - min : (state - min) % range;
    set_result(ctx, static_cast<int32_t>(min + offset));
}
