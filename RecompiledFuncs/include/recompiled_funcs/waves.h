// The animated water surface: console addresses of its globals and buffers, the
// layouts of its records (settings, blocks, visible blocks, generators, surface hits,
// float records) and the read-only data it reads (window tables, rate factors).
// Everything runs on the game's main thread; the vertex and triangle buffers are
// double-buffered so the display processor reads last frame's while this one is built.
#pragma once

#include <cstdint>

namespace game::data {

// Buffers and tables.
constexpr uint32_t wave_sine_table = 0x800E35D0;
constexpr uint32_t wave_phase_table = 0x800E35D4;
constexpr uint32_t wave_uv_grid = 0x800E35D8;
constexpr uint32_t wave_weight_grids = 0x800E35DC;     // nine pointers
constexpr uint32_t wave_vertex_buffers = 0x800E3600;   // four pointers
constexpr uint32_t wave_triangle_buffers = 0x800E3610; // four pointers
constexpr uint32_t wave_quad_triangles = 0x800E3620;   // Triangle[2][2], flags and indices from the game's data
constexpr uint32_t wave_texture = 0x800E3660;
constexpr uint32_t wave_block_map = 0x800E3664;
constexpr uint32_t wave_blocks = 0x800E3668;
constexpr uint32_t wave_hq_count = 0x800E366C;
constexpr uint32_t wave_window_slots = 0x800E3670;
constexpr uint32_t wave_slot_weights = 0x800E3674;
// The window tables of the game's data: s16 slots and weight-grid numbers per position.
constexpr uint32_t wave_window_slots_3 = 0x800E3678;
constexpr uint32_t wave_slot_weights_3 = 0x800E368C;
constexpr uint32_t wave_window_slots_5 = 0x800E36A0;
constexpr uint32_t wave_slot_weights_5 = 0x800E36D4;
constexpr uint32_t wave_depth_map = 0x800E3708;
constexpr uint32_t wave_depth_grid_size = 0x800E370C;
constexpr uint32_t wave_colour_cycle = 0x800E3710;
constexpr uint32_t wave_generator_columns = 0x800E3714;
constexpr uint32_t wave_generator_count = 0x800E3718;
constexpr uint32_t wave_column_count = 0x800E371C;
constexpr uint32_t wave_generators = 0x800E3720;
constexpr uint32_t wave_generator_owners = 0x800E3724;
constexpr uint32_t wave_last_power = 0x800E3728;

constexpr uint32_t wave_settings = 0x8012A588;
constexpr uint32_t wave_buffer_index = 0x8012A5D8;
constexpr uint32_t wave_sine_min = 0x8012A5DC;
constexpr uint32_t wave_sine_max = 0x8012A5E0;
constexpr uint32_t wave_quad_vertices = 0x8012A5E8; // Vertex[2][4]
constexpr uint32_t wave_viewport_count = 0x8012A638;
constexpr uint32_t wave_water_batch = 0x8012A63C;
constexpr uint32_t wave_water_batch_texture = 0x8012A640;
constexpr uint32_t wave_scroll_u_offset = 0x8012A644;
constexpr uint32_t wave_scroll_v_offset = 0x8012A648;
constexpr uint32_t wave_u_step = 0x8012A64C;
constexpr uint32_t wave_v_step = 0x8012A650;
constexpr uint32_t wave_u_mask = 0x8012A654;
constexpr uint32_t wave_v_mask = 0x8012A658;
constexpr uint32_t wave_texture_frame = 0x8012A65C;
constexpr uint32_t wave_block_width = 0x8012A660; // f32
constexpr uint32_t wave_block_depth = 0x8012A664; // f32
constexpr uint32_t wave_block_width_units = 0x8012A668;
constexpr uint32_t wave_block_depth_units = 0x8012A66C;
constexpr uint32_t wave_reference_x = 0x8012A670;
constexpr uint32_t wave_reference_z = 0x8012A674;
constexpr uint32_t wave_cell_width = 0x8012A678;   // f32
constexpr uint32_t wave_cell_depth = 0x8012A67C;   // f32
constexpr uint32_t wave_level_bounds = 0x8012A680; // s32 min x, min z, max x, max z
constexpr uint32_t wave_grid_origin_x = 0x8012A690;
constexpr uint32_t wave_grid_origin_z = 0x8012A694;
constexpr uint32_t wave_blocks_x = 0x8012A698;
constexpr uint32_t wave_blocks_z = 0x8012A69C;
constexpr uint32_t wave_block_count = 0x8012A6A0;
constexpr uint32_t wave_water_rows = 0x8012A6A8; // u32[64]
constexpr uint32_t wave_hq_list = 0x8012A7A8;    // s16[512]
constexpr uint32_t wave_visible_blocks = 0x8012ABA8;
constexpr uint32_t wave_power_target = 0x8012ACE0; // f32
constexpr uint32_t wave_power_step = 0x8012ACE4;   // f32
constexpr uint32_t wave_power_frames = 0x8012ACE8;

// Display-list and matrix write positions while the water is drawn.
constexpr uint32_t wave_gfx = 0x8012A580;
constexpr uint32_t wave_mtx = 0x8012A584;

// Read-only data: the starting extremes of the sine table (f32) and the tick-rate
// factors (f64) of the generators, PAL first.
constexpr uint32_t wave_sine_min_start = 0x800E9820;
constexpr uint32_t wave_sine_max_start = 0x800E9824;
constexpr uint32_t wavegen_rate_pal = 0x800E9828;
constexpr uint32_t wavegen_rate_other = 0x800E9830;
constexpr uint32_t wavegen_scale_rate_pal = 0x800E9838;
constexpr uint32_t wavegen_scale_rate_other = 0x800E9840;

// The shared surface table of the water queries.
constexpr uint32_t surface_hits = 0x8011D6A8;       // 20 SurfaceHit
constexpr uint32_t surface_hit_list = 0x8011D838;   // 20 pointers, highest first
constexpr uint32_t surface_hit_count = 0x8011D888;  // s8
constexpr uint32_t wave_segment_count = 0x8011D904; // s32, 0 = no wave surface

constexpr uint32_t wave_colour_tag = 0x00FFFFFF;
constexpr uint32_t wave_phase_seed = 0x57415646;
constexpr int32_t wave_water_row_words = 64;
constexpr int32_t wave_water_row_bits = 32;
constexpr int32_t wave_hq_capacity = 512;
constexpr int32_t wave_visible_capacity = 26;
constexpr int32_t wave_grids_per_buffer = 25;
constexpr int32_t wave_generator_slots = 32;
constexpr int32_t wave_column_entry = 8;
// A drawn cell row is 2n triangles in a 4-bit count: n is 1 to 8.
constexpr int32_t wave_max_cells = 8;
// Beyond this many blocks a side the table sizes overflow.
constexpr int32_t wave_max_blocks_side = 256;
constexpr int32_t surface_hit_capacity = 20;
// The rectangle query keeps its vertex heights in a table of this many entries and its
// caller's arrays hold this many triangles and planes.
constexpr int32_t wave_rectangle_vertices = 314;
constexpr int32_t wave_rectangle_triangles = 64;

} // namespace game::data

namespace game::records {

// WaveSettings: 20 words from the level header.
namespace wave_settings {
constexpr uint32_t cells_per_side = 0x00;
constexpr uint32_t phase_table_size = 0x04;
constexpr uint32_t wave1_cycles = 0x08;
constexpr uint32_t wave1_amplitude = 0x0C; // f32
constexpr uint32_t wave1_start_phase = 0x10;
constexpr uint32_t wave2_cycles = 0x14;
constexpr uint32_t wave2_amplitude = 0x18; // f32
constexpr uint32_t wave2_start_phase = 0x1C;
constexpr uint32_t sine_table_length = 0x20;
constexpr uint32_t view_range = 0x24;
constexpr uint32_t subdivide = 0x28;
constexpr uint32_t texture_id = 0x2C;
constexpr uint32_t texture_repeat_u = 0x30;
constexpr uint32_t texture_repeat_v = 0x34;
constexpr uint32_t scroll_u = 0x38;
constexpr uint32_t scroll_v = 0x3C;
constexpr uint32_t wave_power = 0x40;   // f32
constexpr uint32_t shore_factor = 0x44; // f32
constexpr uint32_t depth_scale = 0x48;  // f32
constexpr uint32_t vertex_mode = 0x4C;
constexpr uint32_t size = 0x50;
} // namespace wave_settings

// The level header's wave fields.
namespace level_header_waves {
constexpr uint32_t cells_per_side = 0x56;
constexpr uint32_t phase_table_size = 0x57;
constexpr uint32_t wave1_cycles = 0x58;
constexpr uint32_t wave1_start_phase = 0x59;
constexpr uint32_t wave1_amplitude = 0x5A; // s16 x 256
constexpr uint32_t wave2_cycles = 0x5C;
constexpr uint32_t wave2_start_phase = 0x5D;
constexpr uint32_t wave2_amplitude = 0x5E;
constexpr uint32_t sine_table_length = 0x60; // s16
constexpr uint32_t wave_power = 0x62;        // s16 x 256
constexpr uint32_t shore_factor = 0x64;
constexpr uint32_t depth_scale = 0x66;
constexpr uint32_t texture_id = 0x68; // u16
constexpr uint32_t texture_repeat_u = 0x6A;
constexpr uint32_t texture_repeat_v = 0x6B;
constexpr uint32_t scroll_u = 0x6C; // s8
constexpr uint32_t scroll_v = 0x6D;
constexpr uint32_t view_range = 0x6E; // s16
constexpr uint32_t vertex_mode = 0x70;
constexpr uint32_t subdivide = 0x71;
constexpr uint32_t colour_cycle_base = 0x70; // record k (1-7) at + 4k
} // namespace level_header_waves

// WaveBlock: one per level segment.
namespace wave_block {
constexpr uint32_t segment = 0x00;
constexpr uint32_t origin_x = 0x04; // s16
constexpr uint32_t water_y = 0x06;  // s16
constexpr uint32_t origin_z = 0x08; // s16
constexpr uint32_t column = 0x0A;   // u8
constexpr uint32_t row = 0x0B;      // u8
constexpr uint32_t block_index = 0x0C;
constexpr uint32_t phase_row = 0x10;    // s16
constexpr uint32_t phase_column = 0x12; // s16
constexpr uint32_t fade = 0x14;         // u8[2][4]
constexpr uint32_t size = 28;
constexpr uint8_t fade_full = 128;
} // namespace wave_block

// VisibleWaveBlock: the drawn blocks of the current viewport.
namespace visible_wave_block {
constexpr uint32_t block = 0x00; // s16, -1 ends the list
constexpr uint32_t quarter = 0x02;
constexpr uint32_t phase_column = 0x04;
constexpr uint32_t phase_row = 0x06;
constexpr uint32_t depth_offset = 0x08; // s32
constexpr uint32_t size = 12;
} // namespace visible_wave_block

// WaveGenerator: 32 slots of 64 bytes.
namespace wave_generator {
constexpr uint32_t z_min = 0x00;
constexpr uint32_t z_max = 0x04;
constexpr uint32_t x = 0x08;
constexpr uint32_t z = 0x0C;
constexpr uint32_t radius = 0x10;
constexpr uint32_t radius_squared = 0x14;
constexpr uint32_t slot = 0x18;  // s16
constexpr uint32_t phase = 0x1A; // u16
constexpr uint32_t speed_step = 0x1C;
constexpr uint32_t wave_number = 0x20;
constexpr uint32_t amplitude = 0x24;
constexpr uint32_t speed = 0x28;
constexpr uint32_t wavelength = 0x2C;
constexpr uint32_t linear_x = 0x30; // u8
constexpr uint32_t linear_z = 0x31; // u8
constexpr uint32_t size = 64;
} // namespace wave_generator

// Spawn-entry bytes of the wave generator and wave-power objects.
namespace wavegen_entry {
constexpr uint32_t speed = 0x08;       // u8, 1/16
constexpr uint32_t start_phase = 0x09; // u8, << 8
constexpr uint32_t radius = 0x0A;      // u16
constexpr uint32_t amplitude = 0x0C;   // u16, 1/16 unit
constexpr uint32_t wavelength = 0x0E;  // u16
constexpr uint32_t linear_x = 0x10;
constexpr uint32_t linear_z = 0x11;
} // namespace wavegen_entry
namespace wavepower_entry {
constexpr uint32_t radius = 0x08;   // u16
constexpr uint32_t target = 0x0A;   // u16, wave power x 256
constexpr uint32_t duration = 0x0C; // u16 ticks
} // namespace wavepower_entry

// SurfaceHit: one surface under a point.
namespace surface_hit {
constexpr uint32_t height = 0x00;
constexpr uint32_t normal = 0x04; // three f32
constexpr uint32_t type = 0x10;   // s8
constexpr uint32_t size = 20;
constexpr int8_t type_track_water = 11;
constexpr int8_t type_segment_water = 14;
constexpr int8_t type_gathered_always = 15;
} // namespace surface_hit

// WaveSurfaceTriangle: three s16 x, y, z corners.
namespace wave_surface_triangle {
constexpr uint32_t corners = 0x00; // corner k at + 6k
constexpr uint32_t size = 20;
} // namespace wave_surface_triangle

// WaveFloatRecord: a floating object's cycle of wave heights.
namespace wave_float {
constexpr uint32_t water_y = 0x00; // s16
constexpr uint32_t shift = 0x02;   // u8
constexpr uint32_t one = 0x03;
constexpr uint32_t position = 0x04; // u16
constexpr uint32_t period = 0x06;   // u16
constexpr uint32_t column = 0x08;   // s16
constexpr uint32_t row = 0x0A;
constexpr uint32_t segment = 0x0C;
constexpr uint32_t samples = 0x0E; // s8 per second step
} // namespace wave_float

} // namespace game::records
