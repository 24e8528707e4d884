// The racer module: the console addresses of the globals its per-frame code shares
// (the racer record's layout is in game_records.h). Most of them are scratch for the
// racer being updated, valid only during its update; the rest are race-wide state that
// the racer set-up resets. Fixed addresses shared with the game image and with mods.
//
// Threads: the game's main thread only, one racer at a time; no locks.
#pragma once

#include <cstdint>

#include "recomp.h"

namespace game::data::racers {

constexpr uint32_t racer_viewport_count = 0x800DD108;     // s32 player views this update
constexpr uint32_t racer_height_limit = 0x8011DA70;       // f32 flight ceiling this frame
constexpr uint32_t racer_water_normal = 0x8011DA78;       // f32 x3
constexpr uint32_t racer_on_water = 0x8011DA84;           // u8
constexpr uint32_t racer_camera = 0x8011DA88;             // Camera of the racer being updated
constexpr uint32_t racer_transform = 0x8011DA90;          // ObjTransform scratch, 24 bytes
constexpr uint32_t racer_buttons_held = 0x8011DAA8;       // u32
constexpr uint32_t racer_buttons_pressed = 0x8011DAAC;    // u32
constexpr uint32_t racer_buttons_released = 0x8011DAB0;   // u32
constexpr uint32_t racer_stick_x = 0x8011DAB4;            // s32 -70..70
constexpr uint32_t racer_stick_y = 0x8011DAB8;            // s32
constexpr uint32_t racer_camera_variant = 0x8011DABC;     // s32, 0 at set-up
constexpr uint32_t racer_countdown = 0x8011DAC0;          // s32 race start countdown, 0 once racing
constexpr uint32_t racer_post_start_timer = 0x8011DAC4;   // f32, 300.0 at set-up
constexpr uint32_t racer_ground_shift_x = 0x8011DAC8;     // f32
constexpr uint32_t racer_ground_shift_z = 0x8011DACC;     // f32
constexpr uint32_t racer_landing_sound = 0x8011DAD0;      // u16, 0 none
constexpr uint32_t racer_landing_volume = 0x8011DAD2;     // u16
constexpr uint32_t racer_yaw_offset = 0x8011DAD4;         // s32
constexpr uint32_t racer_roll_offset = 0x8011DAD8;        // s32
constexpr uint32_t racer_current_player = 0x8011DADC;     // s32, -1 for a computer racer
constexpr uint32_t racer_start_boost_mark = 0x8011DAE0;   // s16
constexpr uint32_t racer_misc_asset = 0x8011DAE4;         // u32 misc-asset address
constexpr uint32_t racer_vehicle_asset = 0x8011DAE8;      // u32 misc-asset address
constexpr uint32_t racer_gravity = 0x8011DAEC;            // f32
constexpr uint32_t racer_turn_rate = 0x8011DAF0;          // f32
constexpr uint32_t racer_char_factor_c = 0x8011DAF4;      // f32
constexpr uint32_t racer_magnet_vel_x = 0x8011DAF8;       // f32
constexpr uint32_t racer_magnet_vel_z = 0x8011DAFC;       // f32
constexpr uint32_t racer_final_lap_music = 0x8011DB00;    // u8
constexpr uint32_t racer_ground_surface = 0x8011DB01;     // u8
constexpr uint32_t dav_status = 0x8011DB02;               // u8: 0 none, 2 the hub guide is to teleport, then 1
constexpr uint32_t racer_npc_camera = 0x8011DB03;         // u8, non-zero: the camera blends towards the hub guide
constexpr uint32_t racer_input_disabled = 0x8011DB04;     // u8
constexpr uint32_t racer_start_boost_length = 0x8011DB05; // u8
constexpr uint32_t racer_npc_blend = 0x8011DB06;          // s16 0..10240
constexpr uint32_t egg_status = 0x8011DB08;               // u8 x4, per slot
constexpr uint32_t ai_hunted_by = 0x8011DB0C;             // u8 x4, per slot: 1 + hunter's slot, 0 none
constexpr uint32_t racer_wave_count = 0x8011DB2E;         // u8
// The time-trial ghosts: the two player buffers (one block, the second 4320 bytes on)
// and the staff buffer, the player buffer being recorded and the next race's, the ticks
// to the next sample, the node counts and the full flags of the player buffers.
constexpr uint32_t ghost_buffers = 0x8011DB10;         // u32 x3, [2] the staff ghost (0 none)
constexpr uint32_t ghost_record_slot = 0x8011DB1C;     // u8
constexpr uint32_t ghost_next_record_slot = 0x8011DB1D; // u8
constexpr uint32_t ghost_sample_timer = 0x8011DB1E;    // s16
constexpr uint32_t ghost_node_counts = 0x8011DB20;     // s16 x3
constexpr uint32_t ghost_full_flags = 0x8011DB28;      // s16 x2
constexpr uint32_t ghost_pal_scale = 0x800E6EC0;       // f64: the staff ghost's time scale on PAL
constexpr uint32_t ghost_fade_end = 0x800E6EC8;        // f64: the fraction where the last fade ends
constexpr uint32_t ghost_max_nodes = 360;
constexpr uint32_t ghost_player_bytes = 4320;
// u32: the address of the sorted list of surfaces under the racer that
// get_level_segment_waves stores (one word per surface there), not the list itself.
constexpr uint32_t racer_wave_list = 0x8011DB30;
constexpr uint32_t ai_slot_band = 0x8011DB34;             // s8 x4, per slot
constexpr uint32_t ai_boss_boost_timer = 0x8011DB38;      // s16
constexpr uint32_t ai_learn_liftoff_ticks = 0x8011DB3A;   // s8
constexpr uint32_t ai_learn_boost_seen = 0x8011DB3B;      // s8
constexpr uint32_t ai_learn_weapon_level = 0x8011DB3C;    // s8
// The boss races: the player's highest point in stompa's race, the voice table of the
// boss being updated, and each boss's finish byte (0 racing, 1 result being handled, 2
// handled) and start byte (1 once its start clip has played in this start).
constexpr uint32_t boss_player_peak_height = 0x8011DB40;  // f32
constexpr uint32_t stompa_finish_state = 0x8011DB44;      // u8
constexpr uint32_t boss_voice_table = 0x8011DB48;         // u32 address of u16 sound ids
constexpr uint32_t stompa_start_voice_played = 0x8011DB4C; // u8
constexpr uint32_t frosk_finish_state = 0x8011DB50;       // u8
constexpr uint32_t frosk_start_voice_played = 0x8011DB51; // u8
constexpr uint32_t cindral_finish_state = 0x8011DB60;     // u8
constexpr uint32_t cindral_start_voice_played = 0x8011DB61; // u8
constexpr uint32_t gurgler_finish_state = 0x8011DB70;     // u8
constexpr uint32_t gurgler_start_voice_played = 0x8011DB71; // u8
constexpr uint32_t gorvik_finish_state = 0x8011DB80;      // u8
constexpr uint32_t gorvik_start_voice_played = 0x8011DB81; // u8
constexpr uint32_t rocket_finish_state = 0x8011DB90;      // u8
constexpr uint32_t rocket_start_voice_played = 0x8011DB91; // u8
// The bosses' voice tables in the game image, 0x20 bytes each.
constexpr uint32_t stompa_voices = 0x800DD350, frosk_voices = 0x800DD370, cindral_voices = 0x800DD390,
                   gurgler_voices = 0x800DD3B0, gorvik_voices = 0x800DD3D0, rocket_voices = 0x800DD3F0;

constexpr uint32_t slot_bytes = 4; // the per-slot byte arrays

} // namespace game::data::racers

