// Zippers, the boost pads: air and water zippers hand themselves to a hovercraft or
// plane that comes close (its physics steers onto them and boosts), ground zippers
// boost every grounded racer that passes over them. None under the cheat that removes
// them.
#include <cstdint>

#include "behaviour_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::behaviours;
using game::objects::Vec3;
using game::objects::word;
namespace rd = game::records::racer_data;
namespace hdr = game::records::object_header;

// Byte offsets into the spawn entry that set_up receives.
constexpr uint32_t size_byte = 9, heading_byte = 10;
constexpr uint8_t smallest_size = 10;
constexpr float size_unit = 64.0f;
constexpr uint32_t heading_unit = 1024; // 1/64 turn
constexpr uint16_t zipper_interaction = 2;
constexpr uint8_t zipper_radius = 20;
constexpr int8_t ground_window_low = -100, ground_window_high = 100;
constexpr uint32_t no_zippers_cheat = 0x200000;
constexpr double ground_radius_per_size = 28.0;
constexpr int32_t ground_radius_base = 15;
constexpr uint32_t radius_word = obj::related; // s32, 0-255

constexpr uint32_t hand_over_range = 100;
// Compared with >=, so a racer with 14 ticks or fewer can already take the next boost. This also
// keeps one pad from boosting the same racer on every frame it stays in range.
constexpr int8_t boosting_ticks = 15; // a racer with this many boost ticks left is passed over
constexpr int32_t boost_ticks = 45;
constexpr uint32_t boost_sound = 263;
constexpr int8_t zipper_boost = 2, released_boost = 4;
constexpr uint32_t boost_rumble = 8;

// The set-up both families share; returns the size factor.
float set_up(uint8_t* rdram, recomp_context* ctx, uint32_t zipper, uint32_t entry) {
    const uint32_t header = game::objects::header_of(rdram, zipper);
    const uint8_t size = recomp::read_u8(rdram, entry + size_byte);
    // The lower limit keeps tiny or zero sizes usable: size 0 counts as 10 and gives 0.15625, size
    // 64 gives exactly 1.0, and 255 gives just under 4.
    const float factor = static_cast<float>(size < smallest_size ? smallest_size : size) / size_unit;
    recomp::write_f32(rdram, zipper + obj::scale, factor * recomp::read_f32(rdram, header + hdr::scale));
    // The byte counts 64ths of a turn, and the cast wraps the product: 16 gives 16384, a quarter
    // turn, and 40 gives 40960, stored as -24576. Values from 64 up repeat the turn.
    recomp::write_s16(rdram, zipper + obj::trans,
                      static_cast<int16_t>(recomp::read_u8(rdram, entry + heading_byte) * heading_unit));
    // An index past the header's last model falls back to the first one, so that no model beyond
    // the list is used.
    if (recomp::read_s8(rdram, zipper + obj::model_index) >=
        static_cast<int32_t>(game::objects::header_u8(rdram, header, hdr::model_count))) {
        recomp::write_s8(rdram, zipper + obj::model_index, 0);
    }
    set_unpushed_interaction(rdram, zipper, zipper_interaction, 0, zipper_radius);
    if ((recomp::call<uint32_t>(get_filtered_cheats, rdram, ctx) & no_zippers_cheat) != 0) {
        recomp::call(free_object, rdram, ctx, zipper);
    }
    return factor;
}

int32_t distance_to(uint8_t* rdram, recomp_context* ctx, uint32_t racer, uint32_t zipper) {
    // The fraction is cut off, so callers compare whole units: a racer 42.9 units away counts as
    // 42.
    return do_trunc_w_s(game::objects::length_of(
        rdram, ctx, game::objects::position_of(rdram, racer) - game::objects::position_of(rdram, zipper)));
}

} // namespace

RECOMP_FUNC void obj_init_airzippers_waterzippers(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_airzippers_waterzippers",
                                       game::vram::obj_init_airzippers_waterzippers);
    // The returned size factor is not needed here: this family uses a fixed hand-over range,
    // whatever the size of the pad.
    set_up(rdram, ctx, arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1));
}

// (zipper, rate): shown only in a race with a hovercraft or a plane, handed to each
// such racer within 100 units that is not boosting and holds no zipper.
RECOMP_FUNC void obj_loop_airzippers_waterzippers(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_airzippers_waterzippers",
                                       game::vram::obj_loop_airzippers_waterzippers);
    const uint32_t zipper = arg<uint32_t>(ctx, 0);
    const bool shown = recomp::call<int32_t>(find_non_car_racers, rdram, ctx) != 0;
    if (shown) {
        clear_flags(rdram, zipper, obj::flag_hidden);
    } else {
        set_flags(rdram, zipper, obj::flag_hidden);
    }
    // A cheap way out before all racers are walked: if the recorded contact is 100 units or more
    // away, there is nobody to serve. The visibility flag has been updated by then, so it stays
    // right even on frames that stop here.
    if (contact_of(rdram, zipper).distance >= hand_over_range || !shown) {
        return;
    }
    const Racers racers = all_racers(rdram, ctx);
    for (int32_t i = 0; i < racers.count; ++i) {
        const uint32_t racer = racers.at(rdram, i);
        const uint32_t data = racer_data_of(rdram, racer);
        // A racer that already holds a zipper keeps it, so when two pads are in range the first
        // one to reach the racer wins.
        if (recomp::read_u8(rdram, data + rd::zipper_hit) != 0 ||
            recomp::read_s8(rdram, data + rd::boost_timer) >= boosting_ticks) {
            continue;
        }
        if (distance_to(rdram, ctx, racer, zipper) < static_cast<int32_t>(hand_over_range)) {
            // Nothing is boosted here. The mark and the zipper's address are left in the racer's
            // data, and the mark also blocks further hand-overs until it is cleared.
            recomp::write_u8(rdram, data + rd::zipper_hit, 1);
            recomp::write_u32(rdram, data + rd::zipper_object, zipper);
        }
    }
}

// (zipper, entry): the common set-up, the shadow's size and the trigger radius.
RECOMP_FUNC void obj_init_groundzipper(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_groundzipper", game::vram::obj_init_groundzipper);
    const uint32_t zipper = arg<uint32_t>(ctx, 0);
    const float factor = set_up(rdram, ctx, zipper, arg<uint32_t>(ctx, 1));
    const uint32_t record = word(rdram, zipper + obj::interaction);
    // Has to follow set_up, which prepares the interaction record these two height limits are
    // written into.
    recomp::write_s8(rdram, record + ia::height_low, ground_window_low);
    recomp::write_s8(rdram, record + ia::height_high, ground_window_high);
    // The shadow is optional. Its first word is its scale, which gets the same size factor as the
    // model so that both grow together.
    if (const uint32_t shadow = word(rdram, zipper + obj::shadow); shadow != 0) {
        recomp::write_f32(rdram, shadow,
                          factor *
                              recomp::read_f32(rdram, game::objects::header_of(rdram, zipper) + hdr::shadow_scale));
    }
    // Size 64 gives 28 + 15 = 43 units, and the smallest size gives 4 + 15 = 19. The largest byte
    // size reaches 111 + 15 = 126, so the clamp does not come into play for sizes read from an
    // entry.
    const int32_t radius = do_trunc_w_d(static_cast<double>(factor) * ground_radius_per_size) + ground_radius_base;
    recomp::write_s32(rdram, zipper + radius_word, radius < 0 ? 0 : radius > 255 ? 255 : radius);
}

// (zipper, rate): boosts every grounded racer within the radius that is not boosting.
RECOMP_FUNC void obj_loop_groundzipper(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_groundzipper", game::vram::obj_loop_groundzipper);
    const uint32_t zipper = arg<uint32_t>(ctx, 0);
    clear_flags(rdram, zipper, obj::flag_hidden);
    set_flags(rdram, zipper, obj::flag_not_drawn);
    const int32_t radius = recomp::read_s32(rdram, zipper + radius_word);
    // The same early way out as for the other zippers, but against this pad's own radius instead
    // of a fixed range.
    if (static_cast<int32_t>(contact_of(rdram, zipper).distance) >= radius) {
        return;
    }
    const Racers racers = all_racers(rdram, ctx);
    for (int32_t i = 0; i < racers.count; ++i) {
        const uint32_t racer = racers.at(rdram, i);
        const uint32_t data = racer_data_of(rdram, racer);
        // The two cheap reads come first, and the distance is worked out just for racers that pass
        // them. No ground contact means the racer is in the air above the pad and gets no boost.
        if (recomp::read_s8(rdram, data + rd::boost_timer) >= boosting_ticks ||
            recomp::read_s8(rdram, data + rd::ground_contacts) == 0 ||
            distance_to(rdram, ctx, racer, zipper) >= radius) {
            continue;
        }
        const int32_t player = player_of(rdram, data);
        // The sound is played at the racer's position, and for human players alone; the boost
        // itself goes to computer racers too.
        if (player != computer_player) {
            const Vec3 at = game::objects::position_of(rdram, racer);
            recomp::call(sound_play_spatial, rdram, ctx, boost_sound, at.x, at.y, at.z, no_handle);
        }
        // The normalised 45 ticks lie above the limit of 15, so the test at the top of the loop
        // skips this racer until most of the boost has run out.
        recomp::write_s8(rdram, data + rd::boost_timer,
                         static_cast<int8_t>(recomp::call<int32_t>(normalise_time, rdram, ctx, boost_ticks)));
        // The two values are separate bits: the type is 2 normally and 2 | 4 = 6 when the racer's
        // a_released byte is non-zero.
        recomp::write_s8(rdram, data + rd::boost_type,
                         static_cast<int8_t>(
                             zipper_boost | (recomp::read_u8(rdram, data + rd::a_released) != 0 ? released_boost : 0)));
        // A racer that has finished is still boosted, but without the rumble.
        if (recomp::read_s8(rdram, data + rd::finished) == 0) {
            recomp::call(rumble_set, rdram, ctx, player, boost_rumble);
        }
    }
}
