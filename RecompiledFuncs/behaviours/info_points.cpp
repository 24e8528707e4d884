// Information points (behaviour 52): a human player who presses Z beside one is shown
// its text. A hidden point works as well, undrawn.
#include <cstdint>

#include "behaviour_internal.h"

using recomp::arg;
using recomp::read_s32;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_s16;
using recomp::write_s32;

namespace {

using namespace game::behaviours;
namespace obj = game::records::object;

// Entry bytes.
constexpr uint32_t text_byte = 0x08, visible_byte = 0x09, distance_byte = 0x0A, angle_byte = 0x0B;

// The words: the text number with the trigger distance in bits 16-23, and the
// visible flag.
constexpr uint32_t text_and_distance = obj::related;
constexpr uint32_t visible = obj::behaviour_word;

constexpr uint16_t shown_interaction = 0x21, hidden_interaction = 0x22;
constexpr uint8_t point_reach = 15;
constexpr uint32_t button_z = 0x2000;

} // namespace

// (point, entry)
RECOMP_FUNC void obj_init_infopoint(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_infopoint", game::vram::obj_init_infopoint);
    const uint32_t point = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    const uint8_t shown = read_u8(rdram, entry + visible_byte);
    set_unpushed_interaction(rdram, point, shown != 0 ? shown_interaction : hidden_interaction, 0, point_reach);
    // Both entry bytes share one word: text 5 with distance 20 is stored as 0x00140005. The loop
    // unpacks it with the same shifts, so the two must change together.
    write_s32(rdram, point + text_and_distance,
              static_cast<int32_t>(read_u8(rdram, entry + text_byte) |
                                   (uint32_t{read_u8(rdram, entry + distance_byte)} << 16)));
    write_s32(rdram, point + visible, shown);
    // The angle byte counts in steps of 1024, so 16 gives 16384. From 32 up the 16-bit result
    // turns negative, and at 64 it wraps back to 0.
    write_s16(rdram, point + obj::trans, static_cast<int16_t>(read_u8(rdram, entry + angle_byte) * 1024));
}

// (point, update rate)
RECOMP_FUNC void obj_loop_infopoint(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_infopoint", game::vram::obj_loop_infopoint);
    const uint32_t point = arg<uint32_t>(ctx, 0);
    // The flag is set again from the stored word on every update, so a later change to that word
    // takes effect here.
    if (read_s32(rdram, point + visible) == 0) {
        set_flags(rdram, point, obj::flag_hidden);
    } else {
        clear_flags(rdram, point, obj::flag_hidden);
    }
    const uint32_t words = read_u32(rdram, point + text_and_distance);
    const Contact touch = contact_of(rdram, point);
    // The limit is exclusive: at distance 20 a toucher must be at 19 or nearer, and 0 never
    // triggers. The racer test must pass before the toucher's racer data is read below.
    if (touch.distance >= ((words >> 16) & 0xFF) || !is_racer(rdram, touch.toucher)) {
        return;
    }
    const int32_t player = player_of(rdram, racer_data_of(rdram, touch.toucher));
    // The computer player is ruled out first, so its number is never passed to the input lookup.
    if (player != computer_player && (recomp::call<uint32_t>(input_pressed, rdram, ctx, player) & button_z) != 0) {
        // The mask drops the distance bits, leaving the text number.
        recomp::call(set_current_text, rdram, ctx, words & 0xFF);
    }
}
