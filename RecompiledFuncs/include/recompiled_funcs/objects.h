// The game's object system core: console addresses of the object list, the pools
// and buffers, the header tables, the spawn scratch, the pending frees and the level
// object maps; and the slots through which it reaches modules not linked yet (the
// racers' sounds, the behaviour dispatch, the game flow and the menus). Record layouts
// are in game_records.h.
//
// Threads: all of it runs on the game's main thread; objects are destroyed only by a
// flush of the pending frees, never while another routine looks at them.
#pragma once

#include <array>
#include <cstdint>

#include "recomp.h"

namespace game::data {

// The object list and the object pool.
constexpr uint32_t object_list = 0x8011B3D8; // 512 pointers
constexpr uint32_t object_count = 0x8011B3DC;
constexpr uint32_t first_object_index = 0x8011B3E0;
constexpr uint32_t active_music_fade = 0x8011B4E0; // behaviour data of the music-fade gate running, 0 none
constexpr uint32_t particle_count_word = 0x8011B3E4;
constexpr uint32_t object_pool = 0x8011B3E8; // sub-pool handle
constexpr uint32_t object_list_capacity = 512;
constexpr int32_t object_pool_size = 88064;
constexpr int32_t object_pool_slots = 512;
constexpr uint32_t object_buffer_colour_tag = 0x0000FFFF;
constexpr uint32_t object_table_colour_tag = 0xFFFFFFFF;

// Spawning.
constexpr uint32_t spawn_scratch = 0x8011B2D8; // 2048-byte buffer
constexpr uint32_t spawn_scratch_size = 2048;
constexpr uint32_t spawn_shadow_texture = 0x8011B3D0;
constexpr uint32_t spawn_ripple_texture = 0x8011B3D4;
constexpr int32_t spawn_sprite_flags = 10;

// Object headers and the object-type table.
constexpr uint32_t header_offsets = 0x8011B2E4; // section 33
constexpr uint32_t header_count = 0x8011B2E8;
constexpr uint32_t header_pointers = 0x8011B3C8;
constexpr uint32_t header_references = 0x8011B3CC; // one byte per header
constexpr uint32_t object_type_table = 0x8011B438; // s16 header id per type
constexpr uint32_t highest_object_type = 0x8011B43C;
constexpr int32_t header_offsets_section = 33;
constexpr int32_t headers_section = 34;
constexpr int32_t object_types_section = 35;

// Misc assets and the magic-code table among them.
constexpr uint32_t misc_data = 0x8011B2EC;
constexpr uint32_t misc_offsets = 0x8011B2F0;
constexpr uint32_t misc_count = 0x8011B320;
constexpr int32_t misc_data_section = 15;
constexpr int32_t misc_offsets_section = 16;
constexpr uint32_t magic_code_asset = 65;

// Pending frees, the solid objects and the fixed buffers.
constexpr uint32_t pending_frees = 0x8011B444; // 200 pointers, grown when full
constexpr uint32_t pending_free_count = 0x8011B448;
constexpr uint32_t pending_free_capacity = 200;
constexpr uint32_t first_active_index = 0x8011B3FC; // s16
constexpr uint32_t solid_objects = 0x8011B3EC;
constexpr uint32_t solid_object_count = 0x8011B3F0;
constexpr uint32_t animation_path_objects = 0x8011B3F4;
constexpr uint32_t checkpoint_nodes = 0x8011B44C;
constexpr uint32_t spectate_objects = 0x8011B45C;
constexpr uint32_t racers_by_slot = 0x8011B464;
constexpr uint32_t racers_by_position = 0x8011B468;
constexpr uint32_t racers_by_port = 0x8011B46C;
constexpr uint32_t ai_path_nodes = 0x8011B484;           // 128 words
constexpr uint32_t model_collision_records = 0x8011B574; // 16 records of 64 bytes
constexpr uint32_t object_slots = 0x8011B388;            // 16 pointers
constexpr uint32_t object_slot_count = 16;
constexpr uint32_t racer_count = 0x8011B470;
constexpr uint32_t flush_word = 0x8011B408;
constexpr uint32_t previous_update_rate = 0x8011B328; // f32
constexpr uint32_t path_update_flag = 0x8011B32C;
constexpr uint32_t world_shading_a = 0x800E56DC; // f32 of the game's read-only data
constexpr uint32_t world_shading_b = 0x800E56E0;

// Object shading: the boot-time shading record, the environment map's per-batch
// texture-coordinate cache (32 (u, v) pairs, ending where the view direction starts),
// the view direction (three s16 of length 8192) and the work vector after it, and the
// diffuse factor that stands for 2.0 or more (f32 of the read-only data).
constexpr uint32_t world_shading = 0x8011B4B0;
constexpr uint32_t envmap_uv_cache = 0x8011B4E8;
constexpr uint32_t envmap_uv_cache_entries = 32;
constexpr uint32_t envmap_direction = 0x8011B568;
constexpr uint32_t envmap_vector = 0x8011B56E;
constexpr uint32_t diffuse_ceiling = 0x800E5BF0;

// Moving objects: the flag that exempts the next move from the bounds test, and the
// margins (f64 of the game's read-only data) added to the level's bounds.
constexpr uint32_t ignore_bounds_flag = 0x800DCDB8; // byte
constexpr uint32_t bounds_margin_xz = 0x800E5AC8;
constexpr uint32_t bounds_margin_up = 0x800E5AD0;
constexpr uint32_t bounds_margin_down = 0x800E5AD8;

// Interactions and bumps. The update rate of the latest object update (stored at
// previous_update_rate) divides pushes into velocities: the interaction pass runs
// before the update stores the new rate, so it is the rate of the frame the push
// happened over. The thresholds are f64 of the game's read-only data.
constexpr uint32_t solid_object_capacity = 20;
constexpr uint32_t kind4_height_factor = 0x800E5B48;
constexpr uint32_t hover_hard_bump = 0x800E5B50;
constexpr uint32_t hover_bump_velocity = 0x800E5B58;
constexpr uint32_t hover_turn_left = 0x800E5B60;
constexpr uint32_t hover_turn_right = 0x800E5B68;
constexpr uint32_t hard_bump = 0x800E5B70;
constexpr uint32_t racer_weight_factor = 0x800E5B78;
constexpr uint32_t racer_bump = 0x800E5B80;
constexpr uint32_t sphere_kick = 0x800E5B88;
constexpr uint32_t hover_sphere_kick = 0x800E5B90;

// Object-model collision: thresholds (f64 of the read-only data), the lock that stops
// contact records being written, and the contact records (16 of 64 bytes).
constexpr uint32_t mesh_front_side = 0x800E5B98;
constexpr uint32_t mesh_crossed = 0x800E5BA0;
constexpr uint32_t mesh_floor = 0x800E5BA8;
constexpr uint32_t contact_record_lock = 0x8011B2A4; // byte
constexpr uint32_t contact_record_count = 16;
constexpr uint32_t contact_record_size = 64;

// The object services' globals: the raise timers of the level's bridges (a pointer to
// 8 signed bytes, one per bridge number 0-7), the door-override byte and the current
// cut-scene id. A level reset zeroes all three.
constexpr uint32_t bridge_timers = 0x8011B34C;
constexpr uint32_t bridge_count = 8;
constexpr uint32_t door_override = 0x8011B355;     // s8
constexpr uint32_t cutscene_id_value = 0x8011B3FA; // s16
constexpr int16_t ramp_switch_behaviour = 39;      // keeps its bridge number in the word at related
constexpr int8_t bridge_raise_steps = 8;
constexpr float no_ramp_switch = -8000.0f;

// The lift the last racer tumble added to its object's height (f32).
constexpr uint32_t tumble_lift = 0x8011B350;

// Behaviour 83's array and the flags free_all_objects clears.
constexpr uint32_t behaviour83_objects = 0x8011B358; // 10 pointers
constexpr uint32_t behaviour83_count = 0x8011B380;   // byte
constexpr uint32_t behaviour83_capacity = 10;
constexpr uint32_t lead_racer_swapped = 0x800DCCB8;
constexpr uint32_t demo_race = 0x800DCC8C;
constexpr uint32_t lead_player_swap = 0x800DCCB4;

// Level object maps, one element per slot (0 or 1).
constexpr uint32_t object_map_buffers = 0x8011B430;
constexpr uint32_t object_map_cursors = 0x8011B418;
constexpr uint32_t object_map_used = 0x8011B420;
constexpr uint32_t object_map_ids = 0x8011B428;
constexpr uint32_t object_map_latest = 0x8011B440;
constexpr uint32_t silver_coin_race = 0x8011B383;
constexpr uint32_t object_map_spawned = 0x8011B340;
constexpr uint32_t object_map_cleared_byte = 0x8011B2BE;
constexpr uint32_t object_map_buffer_size = 12288;
constexpr uint32_t object_map_header_size = 16;
constexpr int32_t object_map_offsets_section = 20;
constexpr int32_t object_maps_section = 21;

// Race and player flags (bytes unless noted).
constexpr uint32_t time_trial_enabled = 0x8011B474;
constexpr uint32_t in_time_trial = 0x8011B475;
constexpr uint32_t mixed_vehicles = 0x8011B2A0;
constexpr uint32_t racer_flies = 0x8011B382;
constexpr uint32_t two_player_adventure = 0x800DCCB0;
constexpr uint32_t lead_player_index = 0x800DCCAC;
constexpr uint32_t pending_grid_yaw = 0x800DCC78;               // s16
constexpr uint32_t contpak_status = 0x8011B2B8;                 // s32, -1 none
constexpr int16_t yaw_half_turn = static_cast<int16_t>(0x8000); // binary angle

// The per-frame object update: the race countdown and timers, the frame parity and
// the per-frame flags of other code it clears.
constexpr uint32_t race_countdown = 0x8011B330;   // s32 ticks
constexpr uint32_t race_start_timer = 0x8011B338; // s32
constexpr uint32_t idle_ticks = 0x8011B33C;       // s32
constexpr uint32_t frame_parity = 0x8011B2A1;
constexpr uint32_t parity_flags = 0x8011B2A2; // one byte per parity
constexpr uint32_t frame_flag_start = 0x8011B2BD;
constexpr uint32_t frame_flag_end = 0x8011B2D3;
constexpr uint32_t setup_complete = contact_record_lock; // also cleared at the end of each update
constexpr uint32_t start_dav_race = 0x8011B477;
constexpr uint32_t race_transition_running = 0x8011B2CE; // s16
constexpr uint32_t pre_race_state = 0x8011B480;
constexpr int32_t pre_race_check_tick = 80;

// Changing the player's vehicle.
constexpr uint32_t removed_racer = 0x8011B2C0;
constexpr uint32_t vehicle_change_frames = 0x8011B2C4; // s8
constexpr uint32_t vehicle_change_vehicle = 0x8011B2C5;
constexpr uint32_t vehicle_change_position = 0x8011B2C6; // three s16
constexpr uint32_t vehicle_change_yaw = 0x8011B2CC;      // s16
constexpr uint32_t vehicle_scale_small = 0x800E573C;     // f32 of the read-only data
constexpr uint32_t vehicle_scale_large = 0x800E5740;

// The racer set-up: object-type tables and constants of the read-only data, and the
// race-wide state it writes.
constexpr uint32_t racer_object_types = 0x800DCD18;  // s16, ten per vehicle 0-4
constexpr uint32_t boss_object_types = 0x800DCD72;   // s16 at + 2 x vehicle, for vehicles 5-13
constexpr uint32_t vehicle_pairs = 0x800DCD90;       // two vehicle bytes per entry
constexpr uint32_t demo_characters = 0x800DCDB0;     // one byte per grid slot
constexpr uint32_t player_ghost_shadow = 0x800E5708; // f32
constexpr uint32_t staff_ghost_shadow = 0x800E570C;
constexpr uint32_t racer_scale_small = 0x800E5710;
constexpr uint32_t racer_scale_large = 0x800E5714;
constexpr uint32_t special_setup_kind = 0x8011B2BC; // s8
constexpr uint32_t lead_vehicle = 0x8011B345;       // s8, mirrored as s16 at lead_vehicle_s16
constexpr uint32_t lead_vehicle_s16 = 0x8011B402;
constexpr uint32_t level_byte_b8 = 0x8011B2A5;
constexpr uint32_t setup_cleared_byte = 0x8011B344;
constexpr uint32_t setup_cleared_word = 0x8011B334;
constexpr uint32_t player_ghost = 0x8011B2B4;
constexpr uint32_t staff_ghost = 0x800DCC88;
constexpr uint32_t ghost_flag = 0x800DCCA0;          // byte
constexpr uint32_t ghost_vehicle = 0x800DCC98;       // s16
constexpr uint32_t ghost_character = 0x800DCC9C;     // s16
constexpr uint32_t staff_ghost_vehicle = 0x8011B404; // s16
constexpr int32_t max_racers = 8;
constexpr int32_t vehicle_count = 14;
constexpr int32_t player_vehicles = 5;

// Racer boost effects.
constexpr uint32_t boost_vertices = 0x800DCCBC;  // two vertex arrays
constexpr uint32_t boost_triangles = 0x800DCCC4; // two triangle arrays
constexpr uint32_t boost_vertex_capacity = 0x8011B578;
constexpr uint32_t boost_vertices_used = 0x8011B57C;
constexpr uint32_t boost_triangle_capacity = 0x8011B580;
constexpr uint32_t boost_triangles_used = 0x8011B584;
constexpr uint32_t boost_buffer = 0x8011B588;
constexpr uint32_t boost_shield_counters = 0x8011B590; // 10 bytes
constexpr uint32_t boost_objects = 0x8011B5A0;         // 10 pointers
constexpr uint32_t boost_kinds = 0x8011B5C8;           // 10 bytes
constexpr uint32_t boost_textures = 0x8011B5D8;        // 10 bytes
constexpr uint32_t boost_managed = 0x8011B5E8;         // 10 bytes
constexpr uint32_t boost_magnets = 0x8011B5F8;         // 10 records of 4 bytes
constexpr uint32_t boost_borrower_slot = 0x800DCCD0;   // s32
constexpr uint32_t shield_effect = 0x800DCCCC;
constexpr uint32_t magnet_effect = 0x800DCCD4;
constexpr uint32_t boost_ring = 0x800DCCD8; // eight (x, y) f32 pairs
constexpr uint32_t boost_size_low_1 = 0x800E56C0;
constexpr uint32_t boost_size_low_2 = 0x800E56C4;
constexpr uint32_t boost_pal_scale = 0x800E56C8;
constexpr uint32_t boost_peak = 0x800E56CC;
constexpr uint32_t boost_reflection = 0x800E56D0;
constexpr uint32_t boost_settle_decay = 0x800E56D4;
constexpr uint32_t boost_idle_decay = 0x800E56D8;
constexpr uint32_t boost_asset = 20;
constexpr int32_t boost_slots = 10;

// Object drawing: the working display-list, matrix and vertex cursors while an object
// is drawn, the two per-draw factors, the deferred-list queue and the texture-only
// mode of the mesh drawing.
constexpr uint32_t draw_gfx = 0x8011B40C;
constexpr uint32_t draw_mtx = 0x8011B410;
constexpr uint32_t draw_vtx = 0x8011B414;
constexpr uint32_t draw_vertical_scale = 0x8011B2A8; // f32
constexpr uint32_t draw_brightness = 0x8011B2B0;     // f32
constexpr uint32_t deferred_lists = 0x8011B2F8;      // console addresses of the queued lists
constexpr uint32_t deferred_count = 0x8011B324;      // s16
constexpr int32_t deferred_capacity = 9;
constexpr uint32_t mesh_texture_only = 0x800DCC90; // s32
// Read-only data of the drawing (f32 unless noted).
constexpr uint32_t spawn_height_scale = 0x800E5AE0; // behaviour 3's vertical scale per unit
constexpr uint32_t fade_brightness_min = 0x800E5AE4;
constexpr uint32_t fade_brightness_step = 0x800E5AE8;
constexpr uint32_t enlarge_key_max = 0x800E5AEC;
constexpr uint32_t enlarge_divisor = 0x800E5AF0;
constexpr uint32_t face_dark_threshold = 0x800E5AF4;
constexpr uint32_t boost_style_scale = 0x800E5AF8;
constexpr uint32_t shield_pulse_amplitude = 0x800E5AFC;
constexpr uint32_t shield_pulse_base = 0x800E5B00;
constexpr uint32_t shield_growth = 0x800E5B08; // f64
constexpr uint32_t magnet_pulse_amplitude = 0x800E5B10;
constexpr uint32_t magnet_pulse_base = 0x800E5B14;
constexpr uint32_t magnet_colours = 0x800DCDBC; // RGBA words by magnet colour index
// Misc assets of the drawing.
constexpr uint32_t lod_scale_asset = 4;     // f32 per character
constexpr uint32_t lod_threshold_asset = 5; // 5, 6, 7: vehicle kinds 0-2
constexpr uint32_t shield_asset = 21;
constexpr uint32_t magnet_asset = 22;

// The cut-scene node list: the nodes (behaviour 49) of the current cut-scene sorted
// into paths, with the actors their first nodes spawn, the override-position markers
// (behaviour 83) that show actors elsewhere for a frame, and the per-frame counters of
// the playback. Several of these bytes are cleared each frame by the object update
// under their older names (frame_flag_start, frame_flag_end, frame_parity).
constexpr uint32_t anim_node_list = animation_path_objects; // pointer to 128 node objects
constexpr int32_t anim_node_capacity = 128;
constexpr uint32_t anim_node_count = 0x8011B3F8;       // s16
constexpr uint32_t anim_rebuild = 0x8011B3FE;          // u8: respawn the actors at the next rebuild
constexpr uint32_t anim_sequence_current = 0x8011B354; // s8
constexpr uint32_t override_marker_list = behaviour83_objects;
constexpr uint32_t override_marker_count = behaviour83_count; // s8
constexpr int32_t override_marker_capacity = behaviour83_capacity;
constexpr uint32_t override_marker_skip = 0x8011B381;  // u8: the next restore is skipped
constexpr uint32_t anim_camera_top = frame_flag_start; // s8
constexpr uint32_t anim_camera_counter = 0x8011B2BE;   // s8
constexpr uint32_t anim_reinit_actors = 0x8011B2A6;    // u8
constexpr uint32_t anim_wait_freeze = frame_flag_end;  // u8
constexpr uint32_t anim_event_select = frame_parity;   // s8, 0 or 1
constexpr uint32_t anim_event_counts = parity_flags;   // two s8
constexpr uint32_t time_trial_flag = time_trial_enabled;
constexpr int16_t anim_node_behaviour = 49;
constexpr int16_t cutscene_camera_behaviour = 51;
constexpr int16_t timed_out_actor_behaviour = 12; // not kept while a time trial is enabled
constexpr int16_t override_marker_behaviour = 83;
constexpr int32_t max_anim_cameras = 20;

} // namespace game::data

namespace game::objects {

// The bit permutation of the magic-code table: bit i of each restored 32-bit group
// is bit permutation[i] of the stored group. It is data of the stored table's format;
// until it is known it is the identity. Set before allocate_object_pools runs.
void set_magic_code_permutation(const std::array<uint8_t, 32>& permutation);

// The size in bytes of misc asset `id` as the offset table gives it: the distance to
// the next asset's offset, 0 when the table names no next asset or the offsets run
// backwards.
inline uint32_t misc_asset_bytes(const uint8_t* rdram, int32_t id) {
    if (id < 0 || id + 1 >= recomp::read_s32(rdram, game::data::misc_count)) {
        return 0;
    }
    const uint32_t offsets = recomp::read_u32(rdram, game::data::misc_offsets);
    const uint32_t first = recomp::read_u32(rdram, offsets + 4 * static_cast<uint32_t>(id));
    const uint32_t next = recomp::read_u32(rdram, offsets + 4 * static_cast<uint32_t>(id + 1));
    return next > first ? 4 * (next - first) : 0;
}

} // namespace game::objects
