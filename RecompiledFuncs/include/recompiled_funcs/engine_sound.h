// Vehicle engine sounds: the globals of the engine-sound code (the enable switch, the
// two engine slots of the computer racers and their hold timer, the record and racer
// being worked on), the tuning constants of the game's read-only data the engine
// models and the mixing read at their console addresses, and the layouts of the
// EngineSoundEntry of the ROM and the EngineSound record built from it.
//
// Threads: game thread only. The sound-player calls only post events that the audio
// thread carries out later, so a handle may stay set for a sound just told to stop.
#pragma once

#include <cstdint>

namespace game::data::engine_sound {

constexpr uint32_t enabled = 0x800DCC40;             // u8: racer_sound_update runs only while set
constexpr uint32_t slot_hold_timer = 0x800DCC44;     // s32 ticks without take-overs
constexpr uint32_t slots_reset_pending = 0x800DCC48; // s32: the next init clears the slots
constexpr uint32_t slots = 0x8011A1B0;               // u32[2] EngineSound addresses, 0 free
constexpr uint32_t current = 0x8011A1B8;             // u32 EngineSound being worked on
constexpr uint32_t racer = 0x8011A1BC;               // u32 RacerData being worked on
constexpr uint32_t slot_count = 2;

// Read-only data (values from the ROM).
constexpr uint32_t pitch_scale = 0x800E5180; // f32 divisor of the entry's pitch integers

// The car model.
constexpr uint32_t car_pitch_shift_max = 0x800E5188;    // f64
constexpr uint32_t car_pitch_scale = 0x800E5190;        // f32
constexpr uint32_t car_banana_pitch = 0x800E5198;       // f64
constexpr uint32_t car_banana_pitch_decay = 0x800E51A0; // f64
constexpr uint32_t car_lift_pitch = 0x800E51A8;         // f64
constexpr uint32_t car_player_pitch_add = 0x800E51B0;   // f64
constexpr uint32_t car_jitter_pitch = 0x800E51B8;       // f64
constexpr uint32_t car_pitch_shift_rise = 0x800E51C0;   // f64
constexpr uint32_t car_pitch_shift_cap = 0x800E51C8;    // f32
constexpr uint32_t car_pitch_shift_fall = 0x800E51D0;   // f64
constexpr uint32_t car_brake_speed_max = 0x800E51D8;    // f64

// The hovercraft and plane models.
constexpr uint32_t hover_banana_pitch = 0x800E51E0;       // f64
constexpr uint32_t hover_banana_pitch_decay = 0x800E51E8; // f64
constexpr uint32_t hover_player_pitch_add = 0x800E51F0;   // f64
constexpr uint32_t hover_pitch_max = 0x800E51F8;          // f64
constexpr uint32_t hover_pitch_max_value = 0x800E5200;    // f32
constexpr uint32_t hover_pitch_to_point = 0x800E5204;     // f32
constexpr uint32_t plane_pitch_to_point = 0x800E5208;     // f32
constexpr uint32_t plane_banana_pitch = 0x800E5210;       // f64
constexpr uint32_t plane_banana_pitch_decay = 0x800E5218; // f64
constexpr uint32_t plane_pitch_max = 0x800E5220;          // f64
constexpr uint32_t plane_pitch_max_value = 0x800E5228;    // f32

// The Doppler shift and the mixing.
constexpr uint32_t doppler_cents_scale = 0x800E5230;      // f64
constexpr uint32_t doppler_offset_max = 0x800E5238;       // f64
constexpr uint32_t doppler_offset_max_value = 0x800E5240; // f32
constexpr uint32_t doppler_offset_min = 0x800E5248;       // f64
constexpr uint32_t doppler_offset_min_value = 0x800E5250; // f32
constexpr uint32_t player_range_sq = 0x800E5254;          // f32
constexpr uint32_t player_pitch_min = 0x800E5258;         // f64
constexpr uint32_t player_hear_distance = 0x800E5260;     // f32
constexpr uint32_t player_pitch_floor = 0x800E5264;       // f32
constexpr uint32_t slot_pitch_min = 0x800E5268;           // f64
constexpr uint32_t slot_range_sq = 0x800E5270;            // f32
constexpr uint32_t slot_loudness_scale = 0x800E5278;      // f64
constexpr uint32_t slot_hear_distance = 0x800E5280;       // f32
constexpr uint32_t slot_pitch_floor = 0x800E5284;         // f32
constexpr uint32_t log_epsilon = 0x800E5288;              // f64

} // namespace game::data::engine_sound

namespace game::records {

// EngineSoundEntry (76 bytes, in the audio data section): a vehicle's and character's
// engine voices and extra sound; curves of five points per voice, voice 0 first.
namespace engine_sound_entry {
constexpr uint32_t sound_id = 0x00;     // u16[2] bank sound numbers, 0 none
constexpr uint32_t pitch_speed = 0x04;  // u8[2][5] speed percentages
constexpr uint32_t volume_speed = 0x0E; // u8[2][5]
constexpr uint32_t pitch_point = 0x18;  // u16[2][5] pitches x pitch scale
constexpr uint32_t volume_point = 0x2C; // u8[2][5]
constexpr uint32_t extra_sound_id = 0x36;
constexpr uint32_t copied_end = 0x3A; // the bytes up to here are copied as they are
constexpr uint32_t tilt_pitch = 0x3C; // s16 tuning values, divided by the pitch scale
constexpr uint32_t throttle_rise = 0x3E;
constexpr uint32_t throttle_fall = 0x40;
constexpr uint32_t roll_pitch = 0x42;
constexpr uint32_t climb_pitch = 0x44;
constexpr uint32_t throttle_max = 0x46;
constexpr uint32_t excess_pitch = 0x48;
constexpr uint32_t base_pitch = 0x4A; // u8 pitch x 100
constexpr uint32_t size = 76;
constexpr uint32_t points = 5;
constexpr uint32_t characters_per_vehicle = 10;
constexpr int32_t last_character = 11;
} // namespace engine_sound_entry

// EngineSound (224 bytes from the main pool): a racer's engine voices and the state the
// engine models and the mixing keep between frames. Bytes not named stay 0, except
// 0x98..0x9F, which hold the previous distances of listeners 2 and 3.
namespace engine_sound {
constexpr uint32_t sound_id = 0x00;     // u16[2]
constexpr uint32_t pitch_speed = 0x04;  // u8[2][5]
constexpr uint32_t volume_speed = 0x0E; // u8[2][5]
constexpr uint32_t pitch_point = 0x18;  // u16[2][5]
constexpr uint32_t volume_point = 0x2C; // u8[2][5]
constexpr uint32_t extra_sound_id = 0x36;
constexpr uint32_t extra_volume = 0x37;
constexpr uint32_t extra_pitch_start = 0x38; // pitch x 100 at level 0
constexpr uint32_t extra_pitch_end = 0x39;   // pitch x 100 at level 70
constexpr uint32_t pitch_boost = 0x3C;       // f32
constexpr uint32_t pitch_lift = 0x40;        // f32
constexpr uint32_t voice_handle = 0x48;      // u32[2] SoundHandles
constexpr uint32_t extra_handle = 0x50;
constexpr uint32_t voice_volume = 0x54; // f32[2], 0 .. 255
constexpr uint32_t voice_pitch = 0x5C;  // f32[2]
constexpr uint32_t doppler_offset = 0x68;
constexpr uint32_t listener_distance = 0x6C;     // f32[2]: listeners 0 and 1
constexpr uint32_t far_listener_distance = 0x98; // f32[2]: listeners 2 and 3
constexpr uint32_t slot_state = 0x74;            // u8
constexpr uint32_t position = 0x78;              // f32[3]
constexpr uint32_t distance = 0x84;
constexpr uint32_t loudness = 0x88; // u8
constexpr uint32_t slot_pitch = 0x8C;
constexpr uint32_t jitter = 0x90; // s8
constexpr uint32_t pan = 0x91;    // u8
constexpr uint32_t pitch_shift = 0x94;
constexpr uint32_t extra_level = 0xA0; // u8
constexpr uint32_t throttle = 0xA4;
constexpr uint32_t brake_handle = 0xA8;
constexpr uint32_t brake_volume = 0xAC; // u16
constexpr uint32_t throttle_rise = 0xB0;
constexpr uint32_t throttle_fall = 0xB4;
constexpr uint32_t tilt_pitch = 0xBC;
constexpr uint32_t roll_pitch = 0xC0;
constexpr uint32_t climb_pitch = 0xC4;
constexpr uint32_t throttle_max = 0xC8;
constexpr uint32_t excess_pitch = 0xCC;
constexpr uint32_t brake_timer = 0xD0; // u8
constexpr uint32_t base_pitch = 0xD4;
constexpr uint32_t one_shot_started = 0xD8; // u8
constexpr uint32_t one_shot_handle = 0xDC;
constexpr uint32_t size = 224;
constexpr uint32_t colour_tag = 0x00FFFFFF;

constexpr uint8_t slot_free = 0, slot_taken_over = 1, slot_held = 2;
} // namespace engine_sound

} // namespace game::records
