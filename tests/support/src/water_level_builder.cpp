/*
 * Builds small water levels and the wave data they need, and loads them into the emulated memory
 * for tests. Each planned block becomes one segment with a floor and, if wet, a water surface
 * above it in the batch list. Loading frees the old waves, places the model, the tables and the
 * header, counts the wavy segments and only then starts the waves. The depth reader works on the
 * map found through memory afterwards.
 */
#include "test_support/water_level_builder.h"

#include <cstdlib>

#include "recomp/memory.h"
#include "test_support/game_tables.h"

namespace test_support {

namespace hw = game::records::level_header_waves;
namespace seg = game::records::level_segment;

LevelModelPlan water_level(const std::vector<WaterBlockPlan>& blocks, int16_t side) {
    LevelModelPlan plan;
    plan.textures = {{0, 0}, {1, 11}};
    for (const WaterBlockPlan& b : blocks) {
        LevelSegmentPlan s;
        // The floor has to be the first batch: a wet block declares one opaque batch, which must
        // be the floor and leave the water after it. A dry block keeps the segment plan's
        // defaults.
        s.batches.push_back(floor_batch(b.x, b.z, side, b.floor_y, water_floor_texture));
        if (b.water) {
            s.batches.push_back(floor_batch(b.x, b.z, side, b.water_y, water_surface_texture, wave_water_flags));
            s.water_waves = b.water_waves;
            s.opaque_batches = 1; // the water is drawn with the translucent batches
        }
        s.box = b.box;
        plan.segments.push_back(std::move(s));
    }
    return plan;
}

// Blocks come row by row, so the one at column c and row r has index r * columns + c. With 3
// columns and a side of 100, block 4 lies at x 100, z 100. Positions must fit in 16 signed bits,
// and a count of zero gives an empty list.
std::vector<WaterBlockPlan> water_grid(int columns, int rows, int16_t side) {
    std::vector<WaterBlockPlan> out;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            WaterBlockPlan b;
            b.x = static_cast<int16_t>(c * side);
            b.z = static_cast<int16_t>(r * side);
            out.push_back(b);
        }
    }
    return out;
}

LevelHeaderBuilder& wave_header(LevelHeaderBuilder& header, const WaveHeaderPlan& p) {
    // Keeps the bit pattern of a negative value for the unsigned writer: -2 becomes 0xFFFE.
    const auto s16 = [](int16_t v) { return static_cast<uint16_t>(v); };
    return header.u8(hw::cells_per_side, p.cells)
        .u8(hw::phase_table_size, p.phase_size)
        .u8(hw::wave1_cycles, p.wave1_cycles)
        .u8(hw::wave1_start_phase, p.wave1_phase)
        .u16(hw::wave1_amplitude, s16(p.wave1_amplitude))
        .u8(hw::wave2_cycles, p.wave2_cycles)
        .u8(hw::wave2_start_phase, p.wave2_phase)
        .u16(hw::wave2_amplitude, s16(p.wave2_amplitude))
        .u16(hw::sine_table_length, s16(p.sine_length))
        .u16(hw::wave_power, s16(p.power))
        .u16(hw::shore_factor, s16(p.shore))
        .u16(hw::depth_scale, s16(p.depth_scale))
        .u16(hw::texture_id, p.texture)
        .u8(hw::texture_repeat_u, p.repeat_u)
        .u8(hw::texture_repeat_v, p.repeat_v)
        .u8(hw::scroll_u, static_cast<uint8_t>(p.scroll_u))
        .u8(hw::scroll_v, static_cast<uint8_t>(p.scroll_v))
        .u16(hw::view_range, s16(p.view_range))
        .u8(hw::vertex_mode, p.vertex_mode)
        .u8(hw::subdivide, p.subdivide);
}

void write_wave_game_data(uint8_t* rdram) {
    using namespace game::data;
    // The weight grid of a window position: which of its sides lie on the border.
    const auto weight = [](int i, int j, int range) {
        // First, middle and last rows map to 0, 1 and 2, and columns likewise, which gives nine
        // classes. In a window of 5, position (0, 4) gives 2, (2, 2) gives 4 and (4, 4) gives 8.
        const int row = i == 0 ? 0 : (i == range - 1 ? 2 : 1);
        const int column = j == 0 ? 0 : (j == range - 1 ? 2 : 1);
        return static_cast<int16_t>(row * 3 + column);
    };
    for (const auto& [range, slots, weights] : {std::tuple{3, wave_window_slots_3, wave_slot_weights_3},
                                                std::tuple{5, wave_window_slots_5, wave_slot_weights_5}}) {
        for (int i = 0; i < range; ++i) {
            for (int j = 0; j < range; ++j) {
                const auto at = static_cast<uint32_t>(i * range + j);
                // Slots are numbered from 1 in row order, 1 to 9 or 1 to 25, so 0 never appears in
                // a window.
                recomp::write_s16(rdram, slots + 2 * at, static_cast<int16_t>(at + 1));
                recomp::write_s16(rdram, weights + 2 * at, weight(i, j, range));
            }
        }
    }
    // Quad corners: 0 (0, 0), 1 (0, n), 2 (n, 0), 3 (n, n) as (row, column).
    const uint8_t indices[2][3] = {{0, 2, 1}, {1, 2, 3}};
    // Writes the same two triangles into two blocks 0x20 bytes apart. Each triangle takes 16
    // bytes, of which only the first four are set: a flag byte and three corners. Both triangles
    // share the edge between corners 1 and 2.
    for (uint32_t b = 0; b < 2; ++b) {
        for (uint32_t t = 0; t < 2; ++t) {
            const uint32_t at = wave_quad_triangles + 0x20 * b + 16 * t;
            recomp::write_u8(rdram, at, 0x40);
            for (uint32_t k = 0; k < 3; ++k) {
                recomp::write_u8(rdram, at + 1 + k, indices[t][k]);
            }
        }
    }
    // The minimum starts very high and the maximum very low, so that the first ordinary value
    // compared with them replaces both.
    recomp::write_f32(rdram, wave_sine_min_start, 1.0e6f);
    recomp::write_f32(rdram, wave_sine_max_start, -1.0e6f);
    // The rates balance the frame rates: 19.2 at 50 frames and 16 at 60 frames both come to 960 a
    // second.
    recomp::write_f64(rdram, wavegen_rate_pal, 19.2);
    recomp::write_f64(rdram, wavegen_rate_other, 16.0);
    recomp::write_f64(rdram, wavegen_scale_rate_pal, 19.2);
    recomp::write_f64(rdram, wavegen_scale_rate_other, 16.0);
}

WaterTest::WaterTest() {
    game_test::write_trig_tables(rdram());
    recomp::write_s32(rdram(), game::data::tv_type, 1);
}

void WaterTest::load_water(const LevelModelPlan& plan, const WaveHeaderPlan& header, int32_t viewports) {
    LevelHeaderBuilder builder;
    wave_header(builder, header);
    load_water(plan, builder, viewports);
}

void WaterTest::load_water(const LevelModelPlan& plan, const LevelHeaderBuilder& header, int32_t viewports) {
    // The previous level's surface goes first, as the track's freeing does.
    call(waves_free);
    // The count below is read from the loaded model and not from the plan, so loading has to come
    // before it.
    const uint32_t m = load(plan);
    write_wave_game_data(rdram());
    header.write(rdram(), header_address);
    int32_t waves = 0;
    const int32_t count = recomp::read_s16(rdram(), m + game::records::level_model::segment_count);
    for (int32_t i = 0; i < count; ++i) {
        waves += recomp::read_u8(rdram(), segment(i) + seg::water_waves) != 0 ? 1 : 0;
    }
    // Must be stored before `waves_init` runs, like the tables and the header. A segment counts
    // once if its wave byte is not zero, whatever its value.
    recomp::write_s32(rdram(), game::data::wave_segment_count, waves);
    call(waves_init, m, header_address, viewports);
}

uint8_t WaterTest::depth(int32_t segment, int32_t column, int32_t row) const {
    // The grid size is the number of points in one segment's square grid, so its root is the row
    // length; rounding guards against a root just below a whole number. With 25 points, segment 2,
    // row 1, column 3 reads byte 50 + 5 + 3 = 58. The indices are not checked against the grid.
    const int32_t m = static_cast<int32_t>(std::lround(std::sqrt(s32(game::data::wave_depth_grid_size))));
    return recomp::read_u8(
        rdram(), u32(game::data::wave_depth_map) +
                     static_cast<uint32_t>(segment * s32(game::data::wave_depth_grid_size) + row * m + column));
}

} // namespace test_support
