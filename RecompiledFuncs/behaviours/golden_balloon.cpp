// Golden balloons (behaviour 77): each is bound to bit 16 + its number of its level's
// progress word; player one collects it by touching it, which counts it in the world's
// and the total balloon counts. A balloon drifts along the level's AI-node path once
// fully visible; a hub challenge's reward balloon stays hidden until the challenge is
// won and the guide places it beside himself.
#include <cstdint>
#include <cstdio>

#include "hub_characters.h"

using recomp::arg;
using recomp::read_f32;
using recomp::read_f64;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s32;
using recomp::write_s8;
using recomp::write_u16;
using recomp::write_u32;
using recomp::write_u8;

namespace {

using namespace game::behaviours::hub;
using namespace game::behaviours::hub::walker;
namespace obj = game::records::object;
namespace hdr = game::records::object_header;
namespace ia = game::records::object_interaction;
namespace rd = game::records::racer_data;
namespace st = game::records::settings;
namespace ext = game::external;

// Read only on a PAL console, where scaled_rate multiplies the update rate by it.
constexpr uint32_t pal_rate_factor = 0x800E66F0; // f64

// Entry bytes.
constexpr uint32_t number_byte = 0x08;    // s8, -1 = the first free slot
// A value of 64 gives the scale of the object's header, 32 gives half of it; the initialiser
// raises values below 10 to 10.
constexpr uint32_t size_byte = 0x09;      // u8
constexpr uint32_t challenge_byte = 0x0A; // s8, 0 = an ordinary balloon

// Set once by the initialiser. The loop only reads it, and keeps the balloon hidden while it is
// not zero.
constexpr uint32_t withheld = obj::related;              // s32: 1 until its challenge is won
constexpr uint32_t particle_ticks = obj::behaviour_word; // s32
// The same offset as walker::speed in the path-following data.
constexpr uint32_t drift = 0x14;                         // f32 of the data, cleared each frame

constexpr int8_t free_slot = -1;
// The balloons use the upper half of the progress word: number 0 is 0x10000 and number 15 is
// 0x80000000.
constexpr int32_t slots = 16;
constexpr int32_t racer_behaviour = 1;
constexpr int32_t player_one = 0;
// The comparison is strict: a recorded distance of 44 collects, 45 does not.
constexpr uint8_t collect_distance = 45;
constexpr int32_t collect_sound = 573;
// At an update rate of 2 the loop spawns particles on eight frames (16, 14, ... 2) after the
// collecting one and frees the balloon when it reads 0.
constexpr int32_t burst_ticks = 16;
constexpr uint32_t burst_emitters = 2;
constexpr uint32_t no_handle = 0;

void show(uint8_t* rdram, uint32_t balloon, bool shown) {
    const uint16_t flags = recomp::read_u16(rdram, balloon + obj::flags);
    write_u16(rdram, balloon + obj::flags,
              static_cast<uint16_t>(shown ? flags & ~obj::flag_hidden : flags | obj::flag_hidden));
}

// The racer of player one when it touched the balloon this frame.
bool touched_by_player_one(const uint8_t* rdram, uint32_t balloon) {
    // Without an interaction record the balloon cannot be touched. The nearest object may be
    // anything, so its behaviour is checked before its data is read as racer data.
    const uint32_t record = read_u32(rdram, balloon + obj::interaction);
    if (record == 0 || read_u8(rdram, record + ia::distance) >= collect_distance) {
        return false;
    }
    const uint32_t toucher = read_u32(rdram, record + ia::nearest);
    if (toucher == 0 || static_cast<int8_t>(game::objects::header_u8(rdram, game::objects::header_of(rdram, toucher),
                                                                     hdr::behaviour)) != racer_behaviour) {
        return false;
    }
    return recomp::read_s16(rdram, data_of(rdram, toucher) + rd::player_index) == player_one;
}

// Does the counting and starts the burst, but does not free the balloon: the progress bit set here
// sends the loop to its countdown from the next frame on, which frees it.
void collect(uint8_t* rdram, recomp_context* ctx, uint32_t balloon, uint32_t settings, uint32_t word_at, uint32_t bit,
             int32_t rate) {
    const uint32_t counts = read_u32(rdram, settings + st::balloons);
    const int8_t world = read_s8(rdram, settings + st::world);
    const uint32_t count_at = counts + 2 * static_cast<uint32_t>(world);
    write_u16(rdram, count_at, static_cast<uint16_t>(read_u16(rdram, count_at) + 1));
    // Entry 0 of the u16 counts is both world 0's count and the total, so a balloon of world 0 is
    // added once. In world 3 the entries at counts + 6 and counts + 0 both go up.
    if (world != 0) {
        write_u16(rdram, counts, static_cast<uint16_t>(read_u16(rdram, counts) + 1));
    }
    // This bit stops a second collection: the loop tests for a touch only while it is clear.
    write_u32(rdram, word_at, read_u32(rdram, word_at) | bit);
    const auto at = game::objects::position_of(rdram, balloon);
    recomp::call(sound_play_spatial, rdram, ctx, collect_sound, at.x, at.y, at.z, no_handle);
    write_s32(rdram, balloon + particle_ticks, burst_ticks);
    write_u32(rdram, balloon + obj::particle_flags, burst_emitters);
    // The loop does not show the balloon again once its bit is set, so only the particles remain
    // visible.
    show(rdram, balloon, false);
    recomp::call(obj_spawn_particle, rdram, ctx, balloon, rate);
}

} // namespace

// (balloon, entry)
RECOMP_FUNC void obj_init_goldenballoon(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_goldenballoon", game::vram::obj_init_goldenballoon);
    const uint32_t balloon = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    // The number found is stored back into the spawn entry because the loop reads it from there
    // each frame.
    if (read_s8(rdram, entry + number_byte) == free_slot) {
        write_s8(rdram, entry + number_byte,
                 static_cast<int8_t>(recomp::call<int32_t>(func_8000CC20, rdram, ctx, balloon)));
    } else {
        recomp::call(func_8000CBF0, rdram, ctx, balloon, int32_t{read_s8(rdram, entry + number_byte)});
    }
    // A number outside 0-15 (no free slot, or a bad byte) would test no bit or another
    // balloon's, and every touch would count a balloon again: such a balloon is removed.
    const int8_t number = read_s8(rdram, entry + number_byte);
    if (number < 0 || number >= slots) {
        std::fprintf(stderr, "[Objects] golden balloon without a slot (number %d) removed\n", number);
        recomp::call(free_object, rdram, ctx, balloon);
        return;
    }
    set_interaction(rdram, balloon, 2, 4, 20);
    const uint8_t size = read_u8(rdram, entry + size_byte);
    const float header_scale = read_f32(rdram, game::objects::header_of(rdram, balloon) + hdr::scale);
    // Size 32 with a header scale of 2.0 gives 32 / 64 * 2.0 = 1.0; size 4 is taken as 10.
    write_f32(rdram, balloon + obj::scale, static_cast<float>(size < 10 ? 10 : size) / 64.0f * header_scale);
    const uint32_t data = data_of(rdram, balloon);
    // Having no node makes the loop's first join_path call look for the nearest one.
    write_u8(rdram, data + node, no_node);
    write_f32(rdram, data + segment_position, 0.0f);
    write_s32(rdram, balloon + withheld, 0);
    if (const int8_t challenge = read_s8(rdram, entry + challenge_byte); challenge != 0) {
        const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
        const uint32_t won = read_u16(rdram, settings + st::challenges);
        // Challenge 1 tests bit 3. The mask keeps the shift count within 0 to 31 even for a
        // negative byte: -3 gives bit 31.
        const uint32_t flag = 1u << ((challenge + 2) & 31);
        write_s32(rdram, balloon + withheld, (won & flag) == 0 ? 1 : 0);
    }
}

// (balloon, update rate)
RECOMP_FUNC void obj_loop_goldenballoon(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_goldenballoon", game::vram::obj_loop_goldenballoon);
    const uint32_t balloon = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    // Only the movement along the path uses this scaled rate; the opacity and the burst countdown
    // use the plain one.
    const float f = scaled_rate(rdram, rate, pal_rate_factor);
    const uint32_t entry = read_u32(rdram, balloon + obj::spawn_entry);
    const int8_t number = read_s8(rdram, entry + number_byte);
    if (number < 0 || number >= slots) {
        return; // removed by its initialiser
    }
    const uint32_t bit = 0x10000u << number;
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    const uint32_t word_at =
        read_u32(rdram, settings + st::progress) + 4 * static_cast<uint32_t>(read_s8(rdram, settings + st::level));
    if ((read_u32(rdram, word_at) & bit) == 0) {
        // Hidden first, so that a withheld balloon leaves the function hidden and can be neither
        // faded in nor collected.
        show(rdram, balloon, false);
        if (read_s32(rdram, balloon + withheld) != 0) {
            return;
        }
        show(rdram, balloon, true);
        const int32_t opacity = read_u8(rdram, balloon + obj::opacity);
        // Clamped before the cast, as a sum above 255 would wrap to a nearly transparent value. At
        // rate 2, an opacity of 250 becomes 254 and 251 becomes 255.
        write_u8(rdram, balloon + obj::opacity,
                 static_cast<uint8_t>(opacity < 255 - 2 * rate ? opacity + 2 * rate : 255));
        // Opacity is not tested, so a balloon can be collected while it is still fading in.
        if (touched_by_player_one(rdram, balloon)) {
            collect(rdram, ctx, balloon, settings, word_at, bit, rate);
        }
        write_s8(rdram, balloon + obj::animation_index, 0);
        const uint32_t data = data_of(rdram, balloon);
        write_f32(rdram, data + drift, 0.0f);
        // The frame that looks for a node does not move the balloon. After that the factor s is 0
        // until opacity reaches 255, and 1 from then on.
        if (!join_path(rdram, ctx, balloon, data)) {
            const float s = read_u8(rdram, balloon + obj::opacity) == 255 ? 1.0f : 0.0f;
            recomp::call<float>(func_8001C6C4, rdram, ctx, data, balloon, f, s, 0);
        }
        return;
    }
    // The bit is set: the balloon is collected and only its burst is left to run.
    const int32_t ticks = read_s32(rdram, balloon + particle_ticks);
    if (ticks < 1) {
        recomp::call(free_object, rdram, ctx, balloon);
        return;
    }
    write_u32(rdram, balloon + obj::particle_flags, burst_emitters);
    recomp::call(obj_spawn_particle, rdram, ctx, balloon, rate);
    write_s32(rdram, balloon + particle_ticks, ticks - rate);
}
