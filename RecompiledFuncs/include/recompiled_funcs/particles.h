// The particle system: console addresses of its globals (the five pools, the shared
// vertex and triangle buffers, the asset tables, the static triangle lists of ribbons
// and tubes, the colour tables of the vehicle emitters) and the layouts of its
// records (ParticleTable, ParticleBehaviour, ParticleEmitter, Particle,
// ParticleModel). Particles live in the object list beside objects but come from
// these pools, never from the object pool.
//
// Threads: all of it runs on the game's main thread.
#pragma once

#include <cstdint>

namespace game::data::particles {

// Pools, one per kind: records in use, pool-full flag, base address.
struct Pool {
    uint32_t in_use, full, base, capacity;
    uint32_t stride;     // record size
    uint32_t block_size; // bytes per record in the pool block (record plus model)
};
constexpr Pool triangle_pool{0x800E3230, 0x800E3234, 0x800E3238, 0x800E33DC, 112, 128};
constexpr Pool rectangle_pool{0x800E323C, 0x800E3240, 0x800E3244, 0x800E33E0, 112, 128};
constexpr Pool sprite_pool{0x800E3248, 0x800E324C, 0x800E3250, 0x800E33E4, 112, 112};
constexpr Pool line_pool{0x800E3254, 0x800E3258, 0x800E325C, 0x800E33E8, 112, 128};
constexpr Pool point_pool{0x800E3260, 0x800E3264, 0x800E3268, 0x800E33EC, 120, 136};

constexpr uint32_t deferred_draws = 0x800E326C; // s32
constexpr uint32_t vertex_buffer = 0x800E3270;
constexpr uint32_t triangle_buffer = 0x800E3274;
constexpr uint32_t table_count = 0x800E3278; // s32
constexpr uint32_t table_data = 0x800E327C;  // section 41
constexpr uint32_t table_list = 0x800E3280;  // section 40
constexpr uint32_t behaviour_count = 0x800E3284;
constexpr uint32_t behaviour_data = 0x800E3288; // section 43
constexpr uint32_t behaviour_list = 0x800E328C; // section 42
constexpr uint32_t colour_override = 0x800E3290;
constexpr uint32_t line_triangles = 0x800E3298;  // 5 Triangles
constexpr uint32_t line_v_coords = 0x800E32E8;   // 15 s16
constexpr uint32_t point_triangles = 0x800E3308; // 8 Triangles
constexpr uint32_t point_v_coords = 0x800E3388;  // 24 s16
constexpr uint32_t texture_scroll = 0x800E33B8;  // s16, 0..511
constexpr uint32_t gravity_table = 0x800E33BC;   // 8 f32
constexpr uint32_t preloaded_sprites = 0x800E33F0;
constexpr uint32_t preloaded_sprite_count = 0x800E33F4;
constexpr uint32_t triangle_positions = 0x800E33F8;  // 3 x (s16 x, s16 y)
constexpr uint32_t rectangle_positions = 0x800E3404; // 4 x (s16 x, s16 y)
constexpr uint32_t selector_colours = 0x800E3414;    // 16 RGBA words
constexpr uint32_t car_target_colours = 0x800E3454;  // 10 RGBA words
constexpr uint32_t opacity_scale = 0x800E347C;       // s32, 256 = 1.0
constexpr uint32_t update_ticks = 0x80128240;        // s32
constexpr uint32_t hovercraft_ramps = 0x80128248;    // 8 s16, one per player slot

constexpr uint32_t line_triangle_count = 5;
constexpr uint32_t point_triangle_count = 8;

constexpr int32_t table_offsets_section = 40;
constexpr int32_t tables_section = 41;
constexpr int32_t behaviour_offsets_section = 42;
constexpr int32_t behaviours_section = 43;
constexpr int32_t sprite_ids_section = 47;
constexpr uint32_t pool_colour_tag = 0x80808080;
constexpr uint32_t sprite_list_colour_tag = 0x0000FFFF;

// f64 constants of the game's read-only data: the scales of the random variations.
constexpr uint32_t k_velocity_x = 0x800E9118;
constexpr uint32_t k_velocity_y = 0x800E9120;
constexpr uint32_t k_velocity_z = 0x800E9128;
constexpr uint32_t k_launch_speed = 0x800E9130;
constexpr uint32_t k_acceleration = 0x800E9138;
constexpr uint32_t k_spawn_distance = 0x800E9140;
constexpr uint32_t k_scale = 0x800E9148;
constexpr uint32_t k_scale_velocity = 0x800E9150;
// f32 constants of the game's read-only data.
constexpr uint32_t speed_growth = 0x800E9158;      // scale velocity per unit of parent speed
constexpr uint32_t line_speed_growth = 0x800E9170; // ribbon width per unit of parent speed
constexpr uint32_t line_min_speed_sq = 0x800E9174;

} // namespace game::data::particles

namespace game::records {

// ParticleKind.
namespace particle_kind {
constexpr int16_t free = 0, triangle = 1, rectangle = 2, line = 3, point = 4, sprite = 128;
} // namespace particle_kind

// ParticleTable (asset 41).
namespace particle_table {
constexpr uint32_t kind = 0x00; // byte
constexpr uint32_t movement = 0x01;
constexpr uint32_t flags = 0x02;       // u16
constexpr uint32_t image = 0x04;       // s16
constexpr uint32_t frame_speed = 0x06; // s16
constexpr uint32_t life = 0x08;        // s16
constexpr uint32_t life_spread = 0x0A; // u16; line kind: bits 10-15 width axis
constexpr uint32_t start_opacity = 0x0C, end_opacity = 0x0D;
constexpr uint32_t fade_delay = 0x0E;  // s16
constexpr uint32_t size_factor = 0x10; // f32
constexpr uint32_t colour = 0x14;      // red, green, blue, alpha
constexpr uint32_t alpha = 0x17;
constexpr uint32_t size = 0x18;
} // namespace particle_table

// ParticleBehaviour (asset 43).
namespace particle_behaviour {
constexpr uint32_t flags = 0x00;
constexpr uint32_t default_offset = 0x04;  // 3 f32
constexpr uint32_t spawn_distance = 0x10;  // f32
constexpr uint32_t position_angles = 0x14; // 3 s16
constexpr uint32_t position_step_count = 0x1A;
constexpr uint32_t position_steps = 0x1C;  // 2 s16; the third angle steps by the s16 at 0x18
constexpr uint32_t velocity_angles = 0x22; // 3 s16
constexpr uint32_t velocity_step_count = 0x28;
constexpr uint32_t velocity_steps = 0x2A;                                    // 3 s16
constexpr uint32_t base_velocity = 0x30;                                     // 3 f32
constexpr uint32_t launch_speed = 0x3C;                                      // f32
constexpr uint32_t interval = 0x40;                                          // s16
constexpr uint32_t burst = 0x42;                                             // s16
constexpr uint32_t angles = 0x44;                                            // 3 s16
constexpr uint32_t spin = 0x4A;                                              // 3 s16
constexpr uint32_t scale = 0x50, scale_velocity = 0x54, acceleration = 0x58; // f32
constexpr uint32_t random_flags = 0x5C;
constexpr uint32_t spawn_distance_range = 0x60;                                                // s32
constexpr uint32_t position_angle_ranges = 0x64;                                               // 2 s16
constexpr uint32_t velocity_angle_ranges = 0x6A;                                               // 2 s16
constexpr uint32_t launch_speed_range = 0x70;                                                  // s32
constexpr uint32_t base_velocity_ranges = 0x74;                                                // 3 s32
constexpr uint32_t angle_ranges = 0x80;                                                        // 3 s16
constexpr uint32_t spin_ranges = 0x86;                                                         // 3 s16
constexpr uint32_t scale_range = 0x8C, scale_velocity_range = 0x90, acceleration_range = 0x94; // s32
constexpr uint32_t colour_ranges = 0x98;                                                       // 4 bytes
constexpr uint32_t colour_cycle = 0x9C; // misc-asset id, then its address; -1 none
constexpr uint32_t size = 0xA0;

constexpr uint32_t flag_spawn_offset = 0x0001;
constexpr uint32_t flag_step_position = 0x0002;
constexpr uint32_t flag_launch = 0x0004;
constexpr uint32_t flag_step_velocity = 0x0008;
constexpr uint32_t flag_velocity_group = 0x0070;
constexpr uint32_t velocity_add_parent = 0x0010;
constexpr uint32_t velocity_scale_by_parent = 0x0040;
constexpr uint32_t flag_absolute_angles = 0x0080;
constexpr uint32_t flag_point = 0x0400;
constexpr uint32_t flag_random_frame = 0x0800;
constexpr uint32_t flag_speed_growth = 0x1000;
constexpr uint32_t flag_line = 0x4000;
} // namespace particle_behaviour

// ParticleEmitter (32 bytes).
namespace particle_emitter {
constexpr uint32_t behaviour = 0x00;
constexpr uint32_t state = 0x04;                 // u16
constexpr uint32_t position_counter = 0x06;      // line: ribbon opacity; point: count
constexpr uint32_t velocity_counter = 0x07;      // point: capacity
constexpr uint32_t table = 0x08;                 // s16
constexpr uint32_t timer = 0x0A;                 // s16; point: opacity x 256 (u16)
constexpr uint32_t position_angles = 0x0C;       // 3 s16
constexpr uint32_t velocity_angles = 0x12;       // 3 s16
constexpr uint32_t world_position = 0x0C;        // line: 3 f32
constexpr uint32_t sequence = 0x0C;              // point: u32 array address
constexpr uint32_t point_position_angles = 0x10; // point: 2 s16
constexpr uint32_t point_velocity_angles = 0x14; // point: 2 s16
constexpr uint32_t offset = 0x18;                // 3 s16
constexpr uint32_t colour_key = 0x1E;            // s16
constexpr uint32_t size = 32;

constexpr uint16_t state_enabled = 0x8000;
constexpr uint16_t state_line = 0x4000;
constexpr uint16_t state_point = 0x0400;
constexpr uint16_t state_own_opacity = 0x0100;
} // namespace particle_emitter

// Particle (112 bytes; 120 for the point kind).
namespace particle {
constexpr uint32_t angles = 0x00; // y, x, z s16
constexpr uint32_t object_flags = 0x06;
constexpr uint32_t scale = 0x08;
constexpr uint32_t position = 0x0C;    // 3 f32
constexpr uint32_t frame = 0x18;       // s16
constexpr uint32_t frame_speed = 0x1A; // s16
constexpr uint32_t velocity = 0x1C;    // 3 f32
constexpr uint32_t scale_velocity = 0x28;
constexpr uint32_t kind = 0x2C;    // s16
constexpr uint32_t segment = 0x2E; // s16
constexpr uint32_t cleared_f32 = 0x34;
constexpr uint32_t cleared_byte = 0x38;
constexpr uint32_t movement = 0x39;
constexpr uint32_t life = 0x3A; // s16
constexpr uint32_t parent = 0x3C;
constexpr uint32_t flags = 0x40;
constexpr uint32_t model = 0x44;        // ParticleModel, or Sprite for the sprite kind
constexpr uint32_t marker = 0x48;       // s16, -1 when taken from a pool
constexpr uint32_t brightness = 0x4A;   // s16
constexpr uint32_t offset = 0x4C;       // 3 f32
constexpr uint32_t acceleration = 0x58; // f32; line kind: its ParticleEmitter
constexpr uint32_t opacity = 0x5C;      // u16
constexpr uint32_t opacity_step = 0x5E; // s16
constexpr uint32_t fade_delay = 0x60;   // s16
constexpr uint32_t spin = 0x62;         // 3 s16
constexpr uint32_t gravity = 0x68;      // f32; line kind: build state byte
constexpr uint32_t build_state = 0x68;
constexpr uint32_t width_axis = 0x6A;
constexpr uint32_t colour = 0x6C; // red, green, blue, alpha
constexpr uint32_t alpha = 0x6F;
constexpr uint32_t owner = 0x70;      // point kind
constexpr uint32_t index = 0x74;      // point kind
constexpr uint32_t half = 0x75;       // point kind
constexpr uint32_t mesh_built = 0x77; // point kind
constexpr uint32_t size = 112;
constexpr uint32_t point_size = 120;

constexpr uint16_t object_flag_particle = 0x8000;
constexpr uint16_t object_flag_translucent = 0x0080;
constexpr uint16_t object_flag_translucent_alt = 0x0100;

constexpr uint32_t flag_animation_mode = 0x0003;
constexpr uint32_t flag_loop = 0x0004;
constexpr uint32_t flag_backwards = 0x0008;
constexpr uint32_t flag_parent_shading = 0x0800;
constexpr uint32_t flag_alt_translucent = 0x1000;
constexpr uint32_t flag_across_velocity = 0x4000;
constexpr uint32_t flag_separate_pass = 0x8000;
} // namespace particle

// ParticleModel (16 bytes).
namespace particle_model {
constexpr uint32_t texture = 0x00;
constexpr uint32_t vertex_count = 0x04;   // s16
constexpr uint32_t triangle_count = 0x06; // s16
constexpr uint32_t vertices = 0x08;
constexpr uint32_t triangles = 0x0C;
constexpr uint32_t size = 16;
} // namespace particle_model

} // namespace game::records
