// The hits a car takes (weapons, traps and obstacles leave them pending on the racer),
// the flattened state, and the velocity update of a car that spins out.
#include <cstdint>

#include "car_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace ob = game::records::object;
using recomp::read_f32, recomp::read_f64, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::write_f32,
    recomp::write_s16, recomp::write_s32, recomp::write_s8;

// Tuning values of the game image.
constexpr uint32_t spin_speed_decay = 0x800E6C80; // f64
constexpr uint32_t flat_squish = 0x800E6D30;      // f32
constexpr uint32_t blast_kick = 0x800E6D50;       // f64

// Values of the racer's pending_hit byte, where 0 means no hit. Value 3 has no name here and falls
// to the default case of the handler.
constexpr int8_t hit_tumble = 1, hit_spin = 2, hit_squash = 4, hit_blast = 5, hit_stun = 6;
// Yaw units added per unit of rate. A full turn is 65536 units of the s16 offset, so at rate 1 it
// takes about 51 calls.
constexpr int32_t spin_step = 1280;
constexpr uint8_t ai_action_no_recovery = 8;

// Adds to the vertical speed the object already has instead of replacing it, so a car that is
// falling fast is thrown up less.
void add_vy(uint8_t* rdram, uint32_t object, double d) {
    write_f32(rdram, object + ob::y_velocity, static_cast<float>(read_f32(rdram, object + ob::y_velocity) + d));
}

} // namespace

// (object, racer data, rate).
RECOMP_FUNC void racer_attack_handler_car(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_attack_handler_car", game::vram::racer_attack_handler_car);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    const int32_t rate = arg<int32_t>(ctx, 2);
    // The banana count that decides soft is read before drop_bananas runs below, so the count at
    // the moment of the hit is the one that matters.
    const int32_t player = read_s16(rdram, racer + rd::player_index);
    // A human car carrying bananas is hit softer.
    const int32_t soft = player == -1 ? 0 : read_s8(rdram, racer + rd::banana_count);
    // The flat state is counted down before any hit is looked at, so a shield does not prolong it.
    // The timer may end below zero: 1 at rate 2 stores -1 and plays the sound, then the next call
    // takes the else branch and sets it to 0. That keeps the sound to one play per flattening.
    if (const int32_t flat = read_s8(rdram, racer + rd::flatten_timer); flat > 0) {
        write_s8(rdram, racer + rd::flatten_timer, static_cast<int8_t>(flat - rate));
        write_f32(rdram, racer + rd::throttle, 0.0f);
        write_f32(rdram, racer + rd::squish_target, read_f32(rdram, flat_squish));
        if (flat - rate <= 0 && player >= 0) {
            recomp::call(racer_play_sound, rdram, ctx, object, uint32_t{320});
        }
    } else {
        write_s8(rdram, racer + rd::flatten_timer, 0);
    }
    const int8_t kind = read_s8(rdram, racer + rd::pending_hit);
    // A running shield throws the hit away for good; it is not kept until the shield ends.
    if (kind == 0 || read_s16(rdram, racer + rd::shield_timer) >= 1) {
        write_s8(rdram, racer + rd::pending_hit, 0);
        return;
    }
    // Leaves pending_hit set so that a later call tries again. The exit comes before the bananas,
    // the recovery timer and the voice, so those effects do not repeat while the hit waits.
    if (kind == hit_squash && read_s8(rdram, racer + rd::flatten_timer) != 0) {
        return; // waits until the car is no longer flat
    }
    if (kind != hit_spin && kind != hit_squash) {
        recomp::call(drop_bananas, rdram, ctx, object, racer, 2);
    }
    write_s16(rdram, racer + rd::hit_recover_timer, 360);
    if (recomp::read_u8(rdram, racer + rd::ai_action) == ai_action_no_recovery) {
        write_s16(rdram, racer + rd::hit_recover_timer, 0);
    }
    if (read_s8(rdram, racer + rd::vehicle) > 4) {
        return;
    }
    recomp::call(play_random_character_voice, rdram, ctx, object, uint32_t{450}, 8, uint32_t{129});
    switch (kind) {
    case hit_tumble:
        write_s8(rdram, racer + rd::tumble_state, 1);
        // Any non-zero count gives the softer tumble. A forward speed of -12 becomes -3 with 8.5
        // added to the vertical speed; without bananas the car stops dead and gets 10.5.
        if (soft != 0) {
            write_f32(rdram, racer + rd::forward_speed, read_f32(rdram, racer + rd::forward_speed) * 0.25f);
            add_vy(rdram, object, 8.5);
        } else {
            write_f32(rdram, racer + rd::forward_speed, 0.0f);
            add_vy(rdram, object, 10.5);
        }
        break;
    case hit_spin:
        // Two turns in the positive direction, carried out by racer_spinout_car. Its steps are
        // multiples of 256, so an offset begun at 4098 stays 2 above a multiple of 256 and does
        // not land on 0, a value its crossing test would miss.
        write_s8(rdram, racer + rd::tumble_timer, 2);
        write_s16(rdram, racer + rd::yaw_offset, 4098);
        recomp::call(racer_play_sound, rdram, ctx, object, uint32_t{315});
        break;
    case hit_squash:
        // The countdown at the top has already run in this call, so the full 60 units start with
        // the next one: 30 calls at rate 2.
        write_s8(rdram, racer + rd::flatten_timer, 60);
        break;
    case hit_blast:
        write_s8(rdram, racer + rd::tumble_state, 1);
        write_f32(rdram, racer + rd::forward_speed, 0.0f);
        add_vy(rdram, object, read_f64(rdram, blast_kick));
        recomp::call(racer_play_sound, rdram, ctx, object, uint32_t{313});
        break;
    case hit_stun:
        write_s16(rdram, racer + rd::stun_timer, 120);
        write_f32(rdram, racer + rd::forward_speed,
                  static_cast<float>(0.5 * read_f32(rdram, racer + rd::forward_speed)));
        break;
    default:
        break; // kind 3 and kinds the game does not use do nothing
    }
    // Cleared only once the effects are applied, so that one hit acts once.
    write_s8(rdram, racer + rd::pending_hit, 0);
}

// (object, racer data, rate, f32 scaled rate as raw bits): full turns of the yaw
// offset while the speed decays; pushing the stick hard the spin's way drops the last.
RECOMP_FUNC void racer_spinout_car(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_spinout_car", game::vram::racer_spinout_car);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    const int32_t rate = arg<int32_t>(ctx, 2);
    const float ratef = arg<float>(ctx, 3);
    // The decay factor applies once per call whatever the rate, while the yaw step and gravity
    // below scale with it.
    write_f32(rdram, racer + rd::forward_speed,
              static_cast<float>(read_f64(rdram, spin_speed_decay) * read_f32(rdram, racer + rd::forward_speed)));
    write_f32(rdram, racer + rd::side_speed, 0.0f);
    if (read_s8(rdram, racer + rd::finished) == 0) {
        recomp::call(rumble_set, rdram, ctx, int32_t{read_s16(rdram, racer + rd::player_index)}, 0);
    }
    if (read_s32(rdram, racer_current_player) >= 0) {
        if (read_s32(rdram, racer_viewport_count) <= 2) {
            add_emitter_bits(rdram, object, 0x4FC00);
        } else {
            mark_rear_wheel_dust(rdram, object, racer);
        }
    }
    const int16_t before = read_s16(rdram, racer + rd::yaw_offset);
    const int32_t turns = read_s8(rdram, racer + rd::tumble_timer);
    const int32_t stick = read_s32(rdram, racer_stick_x);
    if (turns > 0) {
        // The cast wraps on purpose: 32002 + 1280 = 33282 becomes -32254. The offset then climbs
        // through the negative half towards zero.
        const int16_t after = static_cast<int16_t>(before + spin_step * rate);
        write_s16(rdram, racer + rd::yaw_offset, after);
        // Passing from negative to positive marks a completed turn, and only then does the count
        // drop. The wrap from 32767 to the negative side does not count.
        if (after >= 1 && before < 0) {
            const int32_t left = turns - 1;
            // With two turns set, the first crossing leaves 1. A stick above 50 at that moment
            // makes it 0 and ends the spin a turn early; at other times the stick changes nothing.
            write_s8(rdram, racer + rd::tumble_timer, static_cast<int8_t>(stick > 50 && left == 1 ? 0 : left));
        }
    } else if (turns < 0) {
        // Mirror of the branch above: a negative count turns the other way and climbs towards 0,
        // and a stick below -50 drops the last turn.
        const int16_t after = static_cast<int16_t>(before - spin_step * rate);
        write_s16(rdram, racer + rd::yaw_offset, after);
        if (after < 0 && before >= 1) {
            const int32_t left = turns + 1;
            write_s8(rdram, racer + rd::tumble_timer, static_cast<int8_t>(stick < -50 && left == -1 ? 0 : left));
        }
    }
    write_s32(rdram, racer_yaw_offset, read_s16(rdram, racer + rd::yaw_offset));
    write_f32(rdram, object + ob::y_velocity,
              read_f32(rdram, object + ob::y_velocity) - read_f32(rdram, racer_gravity) * ratef);
    // Must come after the stick was read for the early end above. From here on the player's
    // steering is gone for code that reads the stick later in the update.
    write_s32(rdram, racer_stick_x, 0);
    write_s8(rdram, racer + rd::steer, 0);
}
