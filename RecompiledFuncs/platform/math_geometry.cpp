// Ground-plane triangle tests, triangle area, the vertex-lighting pass of a track
// segment and the 16-byte block copy.
#include <cmath>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;

namespace {

// LevelSegment fields the lighting pass reads.
constexpr uint32_t segment_vertices = 0;
constexpr uint32_t segment_batches = 12;
constexpr uint32_t segment_batch_count = 32;
constexpr uint32_t segment_vertex_normals = 44;

constexpr uint32_t batch_size = 12;
constexpr uint32_t batch_first_vertex = 2;
constexpr uint32_t batch_flags = 6;
constexpr uint8_t batch_unlit = 0xFF;

constexpr uint32_t vertex_size = 10;
constexpr uint32_t vertex_colour = 6; // red, green, blue bytes
constexpr uint32_t normal_size = 10;
constexpr uint32_t normal_base_colour = 6;
constexpr uint32_t normal_base_intensity = 9;

constexpr int32_t max_intensity = 128;

constexpr uint32_t block_size = 16;

} // namespace

// 1 when (px, pz) lies inside or on the XZ projection of triangle (a, b, c), in
// either winding: the three edge tests must agree in sign (zero counts as positive).
RECOMP_FUNC void tri2d_xz_contains_point(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("tri2d_xz_contains_point", game::vram::tri2d_xz_contains_point);
    const auto [px, pz, a, b, c] = recomp::params<int32_t, int32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    using mips::mul32, mips::sub32;
    const int32_t ax = recomp::read_s16(rdram, a), az = recomp::read_s16(rdram, a + 4);
    const int32_t bx = recomp::read_s16(rdram, b), bz = recomp::read_s16(rdram, b + 4);
    const int32_t cx = recomp::read_s16(rdram, c), cz = recomp::read_s16(rdram, c + 4);
    const int32_t e1 = sub32(mul32(sub32(px, ax), sub32(bz, az)), mul32(sub32(bx, ax), sub32(pz, az)));
    const bool side = e1 >= 0;
    const int32_t e2 = sub32(mul32(sub32(px, bx), sub32(cz, bz)), mul32(sub32(pz, bz), sub32(cx, bx)));
    if ((e2 >= 0) != side) {
        recomp::set_result(ctx, 0);
        return;
    }
    const int32_t e3 = sub32(mul32(sub32(px, cx), sub32(az, cz)), mul32(sub32(pz, cz), sub32(ax, cx)));
    if ((e3 >= 0) != side) {
        recomp::set_result(ctx, 0);
        return;
    }
    recomp::set_result(ctx, 1);
}

// Heron's formula in single precision; a product that rounding leaves negative
// gives 0.
RECOMP_FUNC void area_triangle_2d(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("area_triangle_2d", game::vram::area_triangle_2d);
    const auto [x1, z1, x2, z2, x3, z3] = recomp::params<float, float, float, float, float, float>(rdram, ctx);
    const float d1 = std::sqrt((x2 - x1) * (x2 - x1) + (z2 - z1) * (z2 - z1));
    const float d2 = std::sqrt((x3 - x2) * (x3 - x2) + (z3 - z2) * (z3 - z2));
    const float d3 = std::sqrt((x1 - x3) * (x1 - x3) + (z1 - z3) * (z1 - z3));
    const float s = (d3 + (d1 + d2)) * 0.5f;
    float product = (s * (s - d1)) * ((s - d2) * (s - d3));
    if (product < 0.0f) {
        product = 0.0f;
    }
    recomp::set_result(ctx, std::sqrt(product));
}

// Lights the vertices of a track segment's batches from a light direction: the
// intensity rises with the normal's dot product with the light, up to 128 (x1.0).
RECOMP_FUNC void calc_dyn_lighting_for_level_segment(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("calc_dyn_lighting_for_level_segment",
                                       game::vram::calc_dyn_lighting_for_level_segment);
    using mips::add32, mips::mul32;
    const uint32_t segment = arg<uint32_t>(ctx, 0);
    const uint32_t light = arg<uint32_t>(ctx, 1);
    const int32_t lx = recomp::read_s32(rdram, light);
    const int32_t ly = recomp::read_s32(rdram, light + 4);
    const int32_t lz = recomp::read_s32(rdram, light + 8);
    const uint32_t vertices = recomp::read_u32(rdram, segment + segment_vertices);
    const uint32_t batches = recomp::read_u32(rdram, segment + segment_batches);
    const uint32_t batch_count = recomp::read_u16(rdram, segment + segment_batch_count);
    const uint32_t normals = recomp::read_u32(rdram, segment + segment_vertex_normals);

    uint32_t index = 0;
    int32_t pending_skip = 0;
    for (uint32_t k = 0; k < batch_count; ++k) {
        const uint32_t batch = batches + batch_size * k;
        const int32_t first = recomp::read_u16(rdram, batch + batch_first_vertex);
        const int32_t end = recomp::read_u16(rdram, batch + batch_size + batch_first_vertex);
        const int32_t count = end - first;
        if (recomp::read_u8(rdram, batch + batch_flags) == batch_unlit) {
            pending_skip += count;
            continue;
        }
        index += static_cast<uint32_t>(pending_skip);
        pending_skip = 0;
        for (int32_t n = 0; n < count; ++n, ++index) {
            const uint32_t normal = normals + normal_size * index;
            const int32_t d =
                add32(add32(mul32(lx, recomp::read_s16(rdram, normal)), mul32(ly, recomp::read_s16(rdram, normal + 2))),
                      mul32(lz, recomp::read_s16(rdram, normal + 4)));
            int32_t intensity = recomp::read_u8(rdram, normal + normal_base_intensity);
            if (d > 0) {
                intensity += d >> 22;
                if (intensity > max_intensity) {
                    intensity = max_intensity;
                }
            }
            const uint32_t vertex = vertices + vertex_size * index;
            for (uint32_t c = 0; c < 3; ++c) {
                const int32_t base = recomp::read_u8(rdram, normal + normal_base_colour + c);
                recomp::write_u8(rdram, vertex + vertex_colour + c, static_cast<uint8_t>((base * intensity) >> 7));
            }
        }
    }
}

// Copies 16-byte units from src to dst until dst reaches end. An end that is not a
// positive multiple of 16 past dst would never be met on the console and the copy
// would run through memory; here only the whole units before end are copied.
RECOMP_FUNC void dmacopy_doubleword(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("dmacopy_doubleword", game::vram::dmacopy_doubleword);
    uint32_t src = arg<uint32_t>(ctx, 0);
    uint32_t dst = arg<uint32_t>(ctx, 1);
    const uint32_t end = arg<uint32_t>(ctx, 2);
    const int32_t length = static_cast<int32_t>(end - dst);
    if (length <= 0) {
        return;
    }
    for (uint32_t units = static_cast<uint32_t>(length) / block_size; units != 0; --units) {
        const uint64_t first = recomp::read_u64(rdram, src);
        const uint64_t second = recomp::read_u64(rdram, src + 8);
        recomp::write_u64(rdram, dst, first);
        recomp::write_u64(rdram, dst + 8, second);
        src += block_size;
        dst += block_size;
    }
}

// A hook for a debugger's breakpoint; does nothing.
RECOMP_FUNC void set_breakpoint(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("set_breakpoint", game::vram::set_breakpoint);
}
