// What the hub's walking characters (the guide, the stopwatch man) and the golden
// balloons share: the conversation globals, the path-following record at the start of
// their behaviour data, the game's angle and rate arithmetic, joining the AI-node path,
// standing on water and the one-clip voice players.
#pragma once

#include <cstdint>

#include "../objects/object_internal.h"
#include "recomp/mips.h"

namespace game::behaviours::hub {

// Globals of the conversations.
constexpr uint32_t npc_pos_y = 0x8011DA50;          // f32: height of the character talking
constexpr uint32_t dav_voice_handle = 0x8011DA54;   // u32 sound handle
constexpr uint32_t tt_voice_handle = 0x8011DA58;    // u32 sound handle
constexpr uint32_t dav_vehicle_choice = 0x8011DA60; // s8: bit 7 a challenge waits, bits 0-3 the vehicle
constexpr uint32_t dav_voice_line = 0x8011DA62;     // s16: the clip the next conversation opens with
constexpr int16_t first_voice_line = 271;

// The path-following record that func_8001C6C4 advances, and the fields of the
// characters' data around it.
namespace walker {
constexpr uint32_t segment_position = 0x00; // f32
constexpr uint32_t animation = 0x04;        // f32: the animation frame is its integer part
constexpr uint32_t node_behind = 0x0C;      // u8
constexpr uint32_t node = 0x0D;             // u8, 255 none
constexpr uint32_t next_nodes = 0x0E;       // three u8
constexpr uint32_t fog_red = 0x11;          // saved fog colour: red, green, blue
constexpr uint32_t fog_green = 0x12;
constexpr uint32_t fog_blue = 0x13;
constexpr uint32_t speed = 0x14;    // f32, negative walks forward
constexpr uint32_t fog_near = 0x20; // s16 saved fog range
constexpr uint32_t fog_far = 0x22;
constexpr uint8_t no_node = 255;
} // namespace walker

// Interaction flags, kind, radius and byte 0x12 of a character or collectable.
void set_interaction(uint8_t* rdram, uint32_t object, uint16_t flags, uint8_t kind, uint8_t radius);

// The update rate as f32, times the double at `pal_factor` on a PAL console.
float scaled_rate(const uint8_t* rdram, int32_t rate, uint32_t pal_factor);

// A binary-angle difference brought once into -0x8000..0x8000 by 0xFFFF.
constexpr int32_t wrap_angle(int32_t d) {
    if (d > 0x8000) {
        return d - 0xFFFF;
    }
    if (d < -0x8000) {
        return d + 0xFFFF;
    }
    return d;
}

// A turn of 1 to 15 counts as 16, so that a small difference still turns.
constexpr int32_t at_least_16(int32_t d) { return d >= 1 && d <= 15 ? 16 : d; }

// a / b as the console's FPU gives it, also for b = 0 (an infinity or NaN).
float quotient(float a, float b);

// Puts a walker that has no node on the AI-node path: the nearest node and the three
// after it. Returns false when it had a node already (it walks on instead).
bool join_path(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t data);

// The height a character stands at: `y`, or the lowest-numbered water surface under it
// that faces up and is not of kinds 11 or 14.
float standing_height(uint8_t* rdram, recomp_context* ctx, uint32_t object, float y);

// One clip at a time on `handle`: a clip asked for while one plays is dropped unless
// bit 0 of `flags` is set, which stops the playing one first.
void play_voice_clip(uint8_t* rdram, recomp_context* ctx, uint32_t handle, uint32_t id, uint32_t flags);

// Fades viewport 0's fog back to the colour and range saved in the data.
void restore_fog(uint8_t* rdram, recomp_context* ctx, uint32_t data, int32_t ticks);

inline uint32_t data_of(const uint8_t* rdram, uint32_t object) {
    return recomp::read_u32(rdram, object + game::records::object::behaviour_data);
}

} // namespace game::behaviours::hub
