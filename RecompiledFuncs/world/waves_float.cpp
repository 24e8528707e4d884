// Floating objects: one full cycle of the wave height under a spawn point, taken
// once and packed into signed bytes with one shared shift, then read back each frame
// with the live ripples added.
//
// The samples hold heights up to 1024 units either way (16-bit values the shift can
// still halve into bytes); higher waves are clamped there.
#include <algorithm>

#include "waves_internal.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::waves;
namespace wf = game::records::wave_float;
using recomp::read_s16, recomp::read_s8, recomp::read_u8, recomp::read_u16, recomp::write_s16, recomp::write_s8,
    recomp::write_u8, recomp::write_u16;

constexpr int32_t sample_least = -16384;
constexpr int32_t sample_greatest = 16383;

} // namespace

// (segment, x, z) -> a new WaveFloatRecord for the point, or 0 without a wave
// surface or for a segment outside the level.
RECOMP_FUNC void obj_wave_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_wave_init", game::vram::obj_wave_init);
    const auto [segment, x, z] = recomp::params<int32_t, float, float>(rdram, ctx);
    if (word(rdram, d::wave_sine_table) == 0 || segment < 0 || segment >= s32(rdram, d::wave_block_count)) {
        set_result(ctx, 0u);
        return;
    }
    const int32_t length = setting(rdram, ws::sine_table_length);
    const uint32_t record = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, length / 2 + 14, d::wave_colour_tag);
    const uint32_t b = block_at(rdram, segment);
    write_s16(rdram, record + wf::water_y, read_s16(rdram, b + wb::water_y));
    write_u8(rdram, record + wf::shift, 0);
    write_u8(rdram, record + wf::one, 1);
    write_u16(rdram, record + wf::position, 0);
    write_u16(rdram, record + wf::period, static_cast<uint16_t>(length));
    write_s16(rdram, record + wf::segment, static_cast<int16_t>(segment));

    const CellPoint p = cell_point(rdram, b, x, z);
    write_s16(rdram, record + wf::column, static_cast<int16_t>(p.col));
    write_s16(rdram, record + wf::row, static_cast<int16_t>(p.row));
    const int32_t e = setting(rdram, ws::phase_table_size);
    int32_t a[3], bi[3];
    float factor[3];
    const uint32_t phases = word(rdram, d::wave_phase_table);
    for (uint32_t k = 0; k < 3; ++k) {
        const GridCorner& c = p.corners[k];
        const uint32_t pair = phases + 4 * static_cast<uint32_t>(c.pr * e + c.pc);
        a[k] = read_s16(rdram, pair);
        bi[k] = read_s16(rdram, pair + 2);
        factor[k] = shore_scale(rdram, depth_byte(rdram, segment, c.c, c.r));
        if (subdivided(rdram)) {
            factor[k] = factor[k] * 0.5f;
        }
    }
    const uint32_t sine = word(rdram, d::wave_sine_table);
    const auto sine_at = [&](int32_t i) { return f32(rdram, sine + 4 * static_cast<uint32_t>(i)); };
    const uint32_t samples = record + wf::samples;
    int32_t range = 128, shift = 0;
    for (int32_t k = 0; k < length / 2; ++k) {
        float h[3];
        for (uint32_t i = 0; i < 3; ++i) {
            h[i] = (sine_at(a[i]) + sine_at(bi[i])) * factor[i];
        }
        const Normal n = cell_normal(p, h);
        const float length = recomp::call<float>(sqrtf_recomp, rdram, ctx, n.x * n.x + n.y * n.y + n.z * n.z);
        const float nx = n.x / length, ny = n.y / length, nz = n.z / length;
        const int32_t v = std::clamp(do_trunc_w_s(16.0f * (h[0] - (nx * (p.fx - p.ref_x()) + nz * p.fz) / ny)),
                                     sample_least, sample_greatest);
        if (v >= range || v < -range) {
            int32_t m = 1;
            while (!(-(range << m) <= v && v < (range << m))) {
                ++m;
            }
            for (int32_t j = 0; j < k; ++j) {
                const uint32_t at = samples + static_cast<uint32_t>(j);
                write_s8(rdram, at, static_cast<int8_t>(read_s8(rdram, at) >> m));
            }
            shift += m;
            range <<= m;
            write_u8(rdram, record + wf::shift, static_cast<uint8_t>(shift));
        }
        write_s8(rdram, samples + static_cast<uint32_t>(k), static_cast<int8_t>(v >> shift));
        for (int32_t* index : {&a[0], &a[1], &a[2], &bi[0], &bi[1], &bi[2]}) {
            *index += 2;
            while (*index >= length) {
                *index -= length;
            }
        }
    }
    set_result(ctx, record);
}

// (WaveFloatRecord, ticks) -> the object's height this frame: the stored cycle moved
// on by the ticks, scaled by the wave power, plus the ripples at its grid vertex.
RECOMP_FUNC void obj_wave_height(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_wave_height", game::vram::obj_wave_height);
    const uint32_t record = arg<uint32_t>(ctx, 0);
    const int32_t ticks = arg<int32_t>(ctx, 1);
    const float water_y = static_cast<float>(read_s16(rdram, record + wf::water_y));
    const uint32_t period = read_u16(rdram, record + wf::period);
    // A record of no cycle has nothing to move through.
    if (period == 0) {
        set_result(ctx, water_y);
        return;
    }
    uint32_t position = static_cast<uint16_t>(read_u16(rdram, record + wf::position) + ticks);
    while (position >= period) {
        position -= period;
    }
    write_u16(rdram, record + wf::position, static_cast<uint16_t>(position));
    const int32_t shift = read_u8(rdram, record + wf::shift);
    const uint32_t samples = record + wf::samples;
    const uint32_t i = position / 2;
    int32_t v = 0;
    if ((position & 1) == 0) {
        v = mips::sll32(read_s8(rdram, samples + i), static_cast<uint32_t>(shift));
    } else {
        const uint32_t j = position + 1 >= period ? 0 : i + 1;
        const int32_t sum = read_s8(rdram, samples + i) + read_s8(rdram, samples + j);
        v = shift == 0 ? sum >> 1 : mips::sll32(sum, static_cast<uint32_t>(shift - 1));
    }
    const float ripple =
        recomp::call<float>(waves_get_y, rdram, ctx, static_cast<int32_t>(read_s16(rdram, record + wf::segment)),
                            static_cast<int32_t>(read_s16(rdram, record + wf::column)),
                            static_cast<int32_t>(read_s16(rdram, record + wf::row)));
    set_result(ctx, water_y + setting_f(rdram, ws::wave_power) * static_cast<float>(v) * 0.0625f + ripple);
}
