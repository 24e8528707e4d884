// Trigger volumes (behaviour 55): invisible plane gates that remember being crossed.
// A racer that passes the trigger's filter and crosses it sets the trigger's bit in the
// current level's progress word (bit 16 + its slot of the 16-slot object table) and may
// show a text and start an animation sequence. In a hub level a set bit keeps the
// trigger quiet for good, so it fires once per save; elsewhere it fires on every frame
// a racer is in its half-sphere.
#include <cstdint>

#include "plane_gates.h"

using recomp::arg;
using recomp::read_s8;
using recomp::read_u32;
using recomp::read_u8;

namespace {

using namespace game::behaviours;
namespace obj = game::records::object;
namespace gd = game::records::gate_data;
namespace st = game::records::settings;

// Entry bytes.
constexpr uint32_t radius_byte = 8, slot_byte = 9, angle_byte = 10, text_byte = 11, sequence_byte = 12,
                   filter_byte = 13;

constexpr int8_t take_free_slot = -1;
constexpr int32_t slots = 16;
constexpr uint8_t humans_only = 0x1, computers_only = 0x2;
constexpr uint8_t none = 255;
constexpr int32_t hub_level = 5;
constexpr uint32_t first_sequence_id = 128;

// The slot of the object table the trigger owns; a byte outside 0-15 (no free slot was
// left, or the level data holds one) means none, and such a trigger does nothing.
bool has_slot(int32_t slot) { return slot >= 0 && slot < slots; }

} // namespace

// (trigger, entry)
RECOMP_FUNC void obj_init_trigger(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_trigger", game::vram::obj_init_trigger);
    const uint32_t trigger = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    const int8_t slot = read_s8(rdram, entry + slot_byte);
    if (slot == take_free_slot) {
        recomp::write_s8(rdram, entry + slot_byte,
                         static_cast<int8_t>(recomp::call<int32_t>(func_8000CC20, rdram, ctx, trigger)));
    } else if (has_slot(slot)) {
        recomp::call(func_8000CBF0, rdram, ctx, trigger, int32_t{slot});
    }
    gates::set_up(rdram, ctx, trigger, read_u8(rdram, entry + radius_byte), read_u8(rdram, entry + angle_byte),
                  read_u8(rdram, entry + filter_byte));
}

// (trigger, update rate): every qualifying racer fires it, one after the other.
RECOMP_FUNC void obj_loop_trigger(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_trigger", game::vram::obj_loop_trigger);
    const uint32_t trigger = arg<uint32_t>(ctx, 0);
    const uint32_t entry = read_u32(rdram, trigger + obj::spawn_entry);
    const int32_t slot = read_s8(rdram, entry + slot_byte);
    if (!has_slot(slot)) {
        return;
    }
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    const uint32_t word_at =
        read_u32(rdram, settings + st::progress) + 4 * static_cast<uint32_t>(read_s8(rdram, settings + st::level));
    const uint32_t bit = 0x10000u << slot;
    const bool hub = recomp::call<int32_t>(level_type, rdram, ctx) == hub_level;
    if (!gates::contact_in_reach(rdram, trigger) || (hub && (read_u32(rdram, word_at) & bit) != 0)) {
        return;
    }
    const uint8_t filter = read_u8(rdram, read_u32(rdram, trigger + obj::behaviour_data) + gd::extra);
    const uint8_t text = read_u8(rdram, entry + text_byte);
    const uint8_t sequence = read_u8(rdram, entry + sequence_byte);
    const Racers all = all_racers(rdram, ctx);
    for (int32_t i = 0; i < all.count; ++i) {
        const uint32_t racer = all.at(rdram, i);
        const bool computer = player_of(rdram, racer_data_of(rdram, racer)) == computer_player;
        if (((filter & humans_only) != 0 && computer) || ((filter & computers_only) != 0 && !computer)) {
            continue;
        }
        if (!gates::crosses(rdram, ctx, trigger, racer)) {
            continue;
        }
        recomp::write_u32(rdram, word_at, read_u32(rdram, word_at) | bit);
        if (text != none) {
            recomp::call(set_current_text, rdram, ctx, uint32_t{text});
        }
        if (sequence != none) {
            recomp::call(func_80021400, rdram, ctx, sequence + first_sequence_id);
        }
    }
}
