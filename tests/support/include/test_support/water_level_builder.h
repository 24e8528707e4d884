// Water levels for the wave tests: segments that each hold a floor and, where asked,
// a wave water batch over it; the level header's wave fields; the game data the wave
// surface reads (window tables, flat-quad triangles, sine extremes, generator rate
// factors); and a fixture that loads such a level and builds its wave surface.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "recompiled_funcs.h"
#include "test_support/level_header_builder.h"
#include "test_support/level_model_builder.h"

namespace test_support {

// Flags of the water batch that defines the wave surface: a water surface, the wave
// mark and the water-height mark.
constexpr uint32_t wave_water_flags = 0x00002000 | 0x01000000 | 0x00400000;
// Texture-list entries of a water level: 0 the floor (surface 0), 1 the water (11).
constexpr uint8_t water_floor_texture = 0, water_surface_texture = 1;
// The wave texture a water header names: 3D texture 2 of the level textures.
constexpr uint16_t water_wave_texture_id = 0x8002;

// One square segment: a floor at floor_y in the opaque batches, and a water batch at
// water_y when `water`, the translucent one.
struct WaterBlockPlan {
    int16_t x = 0, z = 0;
    bool water = true;
    uint8_t water_waves = 1;
    int16_t floor_y = -40;
    int16_t water_y = 0;
    // The box when it is not the square's (default: the square, y from the floor to the water).
    std::optional<LevelSegmentBox> box;
};

// Segment i: block i of the plan, squares of `side` units.
LevelModelPlan water_level(const std::vector<WaterBlockPlan>& blocks, int16_t side);
// A columns x rows grid of water squares from (0, 0).
std::vector<WaterBlockPlan> water_grid(int columns, int rows, int16_t side);

// The wave fields of a level header, as the header stores them.
struct WaveHeaderPlan {
    uint8_t cells = 4, phase_size = 8;
    uint8_t wave1_cycles = 1, wave1_phase = 0, wave2_cycles = 2, wave2_phase = 0;
    int16_t wave1_amplitude = 4 * 256, wave2_amplitude = 2 * 256;
    int16_t sine_length = 64, power = 256, shore = 64, depth_scale = 256;
    uint16_t texture = water_wave_texture_id;
    uint8_t repeat_u = 1, repeat_v = 1;
    int8_t scroll_u = 3, scroll_v = -2;
    int16_t view_range = 5;
    uint8_t vertex_mode = 0, subdivide = 0;
};
LevelHeaderBuilder& wave_header(LevelHeaderBuilder& header, const WaveHeaderPlan& plan);

// The initialised game data of the wave surface: window tables (slots 1 to R² in
// window order; each slot's weight grid by its place on the window border), the
// flat-quad triangles, the sine extremes' starting values and the rate factors
// (PAL 19.2 and others 16.0: a speed of 1 advances the phase 1 per tick at 60 Hz).
void write_wave_game_data(uint8_t* rdram);

// A loaded water level with its wave surface built.
class WaterTest : public TrackTest {
protected:
    WaterTest();

    // Loads the model, writes the header at `header_address`, counts the wave segments
    // into 0x8011D904 and runs waves_init with this viewport count.
    void load_water(const LevelModelPlan& plan, const WaveHeaderPlan& header, int32_t viewports = 1);
    // The same header builder with the wave fields, for further fields.
    void load_water(const LevelModelPlan& plan, const LevelHeaderBuilder& header, int32_t viewports);

    int32_t s32(uint32_t address) const { return recomp::read_s32(rdram(), address); }
    uint32_t u32(uint32_t address) const { return recomp::read_u32(rdram(), address); }
    float f32(uint32_t address) const { return recomp::read_f32(rdram(), address); }
    int32_t setting(uint32_t field) const { return s32(game::data::wave_settings + field); }
    uint32_t wave_block(int32_t i) const {
        return u32(game::data::wave_blocks) + game::records::wave_block::size * static_cast<uint32_t>(i);
    }
    uint8_t depth(int32_t segment, int32_t column, int32_t row) const;

    static constexpr uint32_t header_address = 0x80310000;
};

} // namespace test_support
