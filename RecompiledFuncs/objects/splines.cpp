// Interpolation along paths of sampled values: a uniform Catmull-Rom spline through
// four consecutive control values and its derivative, and linear interpolation with
// and without its derivative. Each call evaluates one coordinate; a control array is
// a run of f32 in console memory and the segment runs from a[i + 1] (fraction 0) to
// a[i + 2] (fraction 1). The coefficients are summed in double precision in the
// game's order and rounded to single precision; the evaluation is single precision.
#include <cstdint>
#include <utility>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace {

struct Control {
    float p0, p1, p2, p3;
};

// The four values from a[index]; the index is the caller's to keep inside the array.
Control control_values(const uint8_t* rdram, uint32_t array, int32_t index) {
    const uint32_t at = array + 4 * static_cast<uint32_t>(index);
    return {recomp::read_f32(rdram, at), recomp::read_f32(rdram, at + 4), recomp::read_f32(rdram, at + 8),
            recomp::read_f32(rdram, at + 12)};
}

// The two values of a linear segment: a[index + 1] and a[index + 2].
std::pair<float, float> segment_ends(const uint8_t* rdram, uint32_t array, int32_t index) {
    const uint32_t at = array + 4 * static_cast<uint32_t>(index) + 4;
    return {recomp::read_f32(rdram, at), recomp::read_f32(rdram, at + 4)};
}

struct Cubic {
    float k3, k2, k1, k0;

    Cubic(const Control& c)
        : k3(static_cast<float>(((-1.5 * c.p2) + ((-0.5 * c.p0) + (1.5 * c.p1))) + (0.5 * c.p3))),
          k2(static_cast<float>(((c.p0 + (-2.5 * c.p1)) + (double{c.p2} + double{c.p2})) + (-0.5 * c.p3))),
          k1(static_cast<float>((0.5 * c.p2) + (-0.5 * c.p0))), k0(c.p1) {}

    float at(float t) const { return ((k3 * t + k2) * t + k1) * t + k0; }
    float slope(float t) const { return ((k3 * 3.0f) * t + k2 * 2.0f) * t + k1; }
};

// (array, index, fraction bits in a2) as the spline functions take them.
struct SplineCall {
    uint32_t array;
    int32_t index;
    float t;
    uint32_t out;
};

SplineCall spline_call(const uint8_t* rdram, recomp_context* ctx) {
    const auto [array, index, t, out] = recomp::params<uint32_t, int32_t, float, uint32_t>(rdram, ctx);
    return {array, index, t, out};
}

} // namespace

RECOMP_FUNC void catmull_rom_interpolation(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("catmull_rom_interpolation", game::vram::catmull_rom_interpolation);
    const SplineCall c = spline_call(rdram, ctx);
    recomp::set_result(ctx, Cubic(control_values(rdram, c.array, c.index)).at(c.t));
}

RECOMP_FUNC void catmull_rom_derivative(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("catmull_rom_derivative", game::vram::catmull_rom_derivative);
    const SplineCall c = spline_call(rdram, ctx);
    recomp::set_result(ctx, Cubic(control_values(rdram, c.array, c.index)).slope(c.t));
}

// The point in f0 and the derivative at a3.
RECOMP_FUNC void cubic_spline_interpolation(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cubic_spline_interpolation", game::vram::cubic_spline_interpolation);
    const SplineCall c = spline_call(rdram, ctx);
    const Cubic cubic(control_values(rdram, c.array, c.index));
    recomp::write_f32(rdram, c.out, cubic.slope(c.t));
    recomp::set_result(ctx, cubic.at(c.t));
}

RECOMP_FUNC void lerp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("lerp", game::vram::lerp);
    const SplineCall c = spline_call(rdram, ctx);
    const auto [p1, p2] = segment_ends(rdram, c.array, c.index);
    recomp::set_result(ctx, (p2 - p1) * c.t + p1);
}

// The point in f0 and the slope p2 - p1 at a3.
RECOMP_FUNC void lerp_and_get_derivative(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("lerp_and_get_derivative", game::vram::lerp_and_get_derivative);
    const SplineCall c = spline_call(rdram, ctx);
    const auto [p1, p2] = segment_ends(rdram, c.array, c.index);
    const float slope = p2 - p1;
    recomp::write_f32(rdram, c.out, slope);
    recomp::set_result(ctx, p1 + slope * c.t);
}

// Stores its three arguments in their home slots of the caller's frame; nothing more.
RECOMP_FUNC void func_800228DC(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800228DC", game::vram::func_800228DC);
    const auto sp = static_cast<uint32_t>(ctx->r29);
    for (unsigned slot = 0; slot < 3; ++slot) {
        recomp::write_u32(rdram, sp + 4 * slot, recomp::arg<uint32_t>(ctx, slot));
    }
}
