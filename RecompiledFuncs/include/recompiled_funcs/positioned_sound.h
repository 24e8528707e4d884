// Positioned sound: console addresses of the sound point tables (the pool, the free
// stack and the live list), the sound lines and the reverb areas, the jingle block and
// the markers of unset vertices; and the layouts of AudioPoint, AudioLine and
// AudioReverb.
//
// Threads: game thread only. Stopping a sound and the sound player's clearing of a
// point's sound handle both go through the sound player's events.
#pragma once

#include <cstdint>

namespace game::data::positioned_sound {

constexpr uint32_t sound_table = 0x8011A1C0; // u32 SoundTableEntry array
constexpr uint32_t active_list = 0x8011A1C4; // u32 address of 40 point addresses
constexpr uint32_t point_pool = 0x8011A1C8;  // u32 address of 40 AudioPoints
constexpr uint32_t free_top = 0x8011A1CC;    // u8, 0xFF when no point is free
constexpr uint32_t free_list = 0x8011A1D0;   // u32 address of 40 point addresses
constexpr uint32_t point_count = 0x800DCC50; // u16
constexpr uint32_t lines = 0x8011A1D8;       // 7 AudioLines
constexpr uint32_t reverbs = 0x8011AC58;     // 7 AudioReverbs
constexpr uint32_t jingle_block = 0x8011B198;
// Read-only data: the marker of an unset vertex (f32) and the values the line and area
// checks compare with (f64).
constexpr uint32_t unset_marker = 0x800E54A0;
constexpr uint32_t line_marker = 0x800E54A8;
constexpr uint32_t reverb_marker = 0x800E54B0;
// f32: the starting distance of the per-frame update's nearest-view search.
constexpr uint32_t nearest_start = 0x800E54A4;

constexpr uint32_t point_capacity = 40;
constexpr uint32_t line_count = 7;
constexpr uint32_t reverb_count = 7;
constexpr uint32_t line_vertex_capacity = 30;
constexpr uint32_t reverb_vertex_capacity = 15;
constexpr uint32_t table_colour_tag = 0x00FFFFFF;

} // namespace game::data::positioned_sound

namespace game::records {

// AudioPoint (36 bytes).
namespace audio_point {
constexpr uint32_t x = 0x00, y = 0x04, z = 0x08; // f32
constexpr uint32_t sound_id = 0x0C;              // u16 bank sound number
constexpr uint32_t volume = 0x0E;
constexpr uint32_t pitch = 0x0F; // percent
constexpr uint32_t min_volume = 0x10;
constexpr uint32_t flags = 0x11;
constexpr uint32_t in_range = 0x12;
constexpr uint32_t range = 0x14; // u32
constexpr uint32_t sound = 0x18; // SoundState, 0 when none plays
constexpr uint32_t owner = 0x1C; // address of the creator's handle variable, 0 none
constexpr uint32_t falloff = 0x20;
constexpr uint32_t priority = 0x21;
constexpr uint32_t started = 0x22;
constexpr uint32_t size = 36;
constexpr uint8_t flag_trigger = 0x02;
constexpr uint8_t flag_one_shot = 0x04;
} // namespace audio_point

// AudioLine (384 bytes): a sound heard along up to 30 vertices.
namespace audio_line {
constexpr uint32_t kind = 0x000;     // 0 sound, 1 jingle
constexpr uint32_t vertices = 0x004; // 30 x (f32 x, y, z)
constexpr uint32_t sound_id = 0x16C; // u32, 0 = line not in use
constexpr uint32_t range = 0x170;    // u32
constexpr uint32_t volume = 0x174;
constexpr uint32_t min_volume = 0x175;
constexpr uint32_t pitch = 0x176;
constexpr uint32_t sound = 0x178;
constexpr uint32_t last_vertex = 0x17C; // s8, -1 none
constexpr uint32_t falloff = 0x17D;
constexpr uint32_t priority = 0x17E;
constexpr uint32_t size = 384;
constexpr uint8_t kind_sound = 0, kind_jingle = 1;
} // namespace audio_line

// AudioReverb (192 bytes): an outline of up to 15 vertices where sounds get an echo.
namespace audio_reverb {
constexpr uint32_t amount = 0x00;   // 0 = area not in use
constexpr uint32_t vertices = 0x04; // 15 x (f32 x, y, z)
constexpr uint32_t last_vertex = 0xB8;
constexpr uint32_t outline_length = 0xBC; // f32, 0.0 until first needed
constexpr uint32_t size = 192;
} // namespace audio_reverb

// A vertex of a line or area: three f32.
constexpr uint32_t spatial_vertex_size = 12;

} // namespace game::records
