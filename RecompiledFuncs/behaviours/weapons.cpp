// Weapons in flight: the shared set-up and per-frame dispatch of the weapon objects,
// the rockets' frame (flight through the track, course following, the two steerings,
// hits on racers, lifetime, the attached object's pulse) and their trailing sound with
// its budget of eight started sounds.
#include <cmath>
#include <cstdint>

#include "behaviour_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::behaviours;
using game::objects::Vec3;
using game::objects::word;
namespace wd = game::records::weapon_data;
namespace wo = game::records::weapon_object;
namespace rd = game::records::racer_data;
namespace att = game::records::attachment_record;
namespace tf = game::records::obj_transform;

constexpr uint32_t rocket_sound_count = 0x8011DA5C; // s32
// A rocket that is refused a start keeps a zero handle, so it asks again on later frames and gets
// its sound once the count drops below eight.
constexpr int32_t rocket_sound_budget = 8;
constexpr uint32_t projectile_pal_factor = 0x800E6780; // f64
constexpr uint32_t lose_target_threshold = 0x800E6788; // f64

constexpr int32_t weapon_lifetime = 480;
// The owner's grace is the gap to the starting lifetime: 480 - 450 = 30 ticks after launch, with
// both numbers put through normalise_time before use.
constexpr int32_t owner_grace = 450; // lifetime above which the owner is not hit
constexpr uint16_t projectile_interaction = 2;
constexpr uint8_t projectile_radius = 24;
constexpr uint16_t interaction_flag_projectile = 0x100;
constexpr float rocket_radius = 16.0f;
constexpr float direct_mode_range = 300.0f;
constexpr float course_pitch_run = 500.0f;
// Negative because a rocket travels along its own -z; facing_offset turns the yaw by half a turn
// to match. Changing the sign of one without the other would send rockets away from their targets.
constexpr float locked_speed = -25.0f;
constexpr int32_t smooth_shift = 3;
constexpr int32_t overshoot_angle = 0x6000;
constexpr int32_t facing_offset = 0x8000; // objects fly toward their -z side
// Wider than the plain rocket's reach of 60, so a racer between 60 and 79 units away is locked on
// to and steered at before it counts as hit.
constexpr uint32_t lock_on_range = 80;
constexpr uint32_t rocket_reach = 60, homing_target_reach = 75, homing_other_reach = 20;
constexpr uint8_t forced_distance = 1;
constexpr int8_t hit_by_rocket = 1;
constexpr uint8_t owner_scored_hit = 0x02;
constexpr uint32_t rocket_hit_rumble = 9;
constexpr uint32_t homing_rocket_sound = 310, rocket_sound = 311;
constexpr int32_t trail_player_limit = 3;
constexpr uint32_t trail_emitter = 0x1;

uint32_t weapon_data_of(const uint8_t* rdram, uint32_t weapon) { return word(rdram, weapon + obj::behaviour_data); }
uint32_t kind_of_weapon(const uint8_t* rdram, uint32_t weapon) {
    return recomp::read_u8(rdram, weapon_data_of(rdram, weapon) + wd::kind);
}

// wanted - current for 16-bit angles, brought back by 0xFFFF (not 0x10000) when it
// passes half a turn either way.
int32_t angle_step(int32_t wanted, int32_t current) {
    // With wanted 0x7000 and current -0x7000 the difference is 0xE000, which becomes -0x1FFF: the
    // short way round, one unit less than the exact 0x2000. Exactly half a turn is left as it is.
    // One correction is enough for two 16-bit angles, and the two branches cannot both fire.
    int32_t delta = wanted - current;
    if (delta > 0x8000) {
        delta -= 0xFFFF;
    }
    if (delta < -0x8000) {
        delta += 0xFFFF;
    }
    return delta;
}

int32_t facing_toward(uint8_t* rdram, recomp_context* ctx, float dx, float dz) {
    // The result is not wrapped to 16 bits here. Callers either pass it through angle_step or
    // store it with a cast to int16_t, and both bring it back into range.
    return recomp::call<int32_t>(arctan2_f, rdram, ctx, dx, dz) - facing_offset;
}

// The rocket's interaction now touches `target` at distance 1: the hit test of the same
// frame detonates it there.
void force_hit(uint8_t* rdram, uint32_t rocket, uint32_t target) {
    const uint32_t record = word(rdram, rocket + obj::interaction);
    recomp::write_u32(rdram, record + ia::nearest, target);
    // The distance has to stay below the smallest reach in weapon_projectile, 20 for a homing
    // rocket touching something other than its target, or the forced hit would be ignored.
    recomp::write_u8(rdram, record + ia::distance, forced_distance);
}

// Turns a rocket straight onto its wanted yaw and the pitch toward dy over dist; an
// overshot target (more than 135 degrees off the nose) is hit at once.
void aim_directly(uint8_t* rdram, recomp_context* ctx, uint32_t rocket, uint32_t target, int32_t wanted_yaw, float dy,
                  float dist) {
    const int32_t yaw = recomp::read_s16(rdram, rocket + tf::y_rotation);
    // The angle is measured against the old yaw, so this test must come before the rotation is
    // overwritten below. The rocket is still turned after a forced hit.
    if (std::abs(angle_step(wanted_yaw, yaw)) > overshoot_angle) {
        force_hit(rdram, rocket, target);
    }
    // There is no smoothing here: pitch and yaw jump to their wanted values. The new facing moves
    // the rocket on the next frame, because weapon_projectile derives the velocity before it
    // steers.
    recomp::write_s16(rdram, rocket + tf::x_rotation,
                      static_cast<int16_t>(recomp::call<int32_t>(arctan2_f, rdram, ctx, dy, dist)));
    recomp::write_s16(rdram, rocket + tf::y_rotation, static_cast<int16_t>(wanted_yaw));
}

void lower_rocket_sound_count(uint8_t* rdram) {
    const int32_t count = recomp::read_s32(rdram, rocket_sound_count);
    // The clamp matters because reset_rocket_sound_timer can zero the count while rockets still
    // hold handles; their later stops would otherwise drive it negative and let more than eight
    // sounds start.
    recomp::write_s32(rdram, rocket_sound_count, count > 0 ? count - 1 : 0);
}

float distance_between(uint8_t* rdram, recomp_context* ctx, uint32_t a, uint32_t b) {
    return game::objects::length_of(rdram, ctx,
                                    game::objects::position_of(rdram, a) - game::objects::position_of(rdram, b));
}

// The explosion and the end of the weapon.
void detonate(uint8_t* rdram, recomp_context* ctx, uint32_t weapon) {
    explode_at(rdram, ctx, weapon);
    recomp::call(free_object, rdram, ctx, weapon);
}

// The attached object's scale from the rocket's age: it grows to 4.0 over 8 ticks,
// shrinks to 2.0 over the next 8, then pulses by 0.25 a sixteenth of a turn per tick.
float attached_scale(uint8_t* rdram, recomp_context* ctx, int32_t age) {
    // The age grows by the frame's rate, so values may be skipped. Sample points: age 4 gives 2.0,
    // age 8 gives 4.0, age 12 gives 3.0 and age 16 gives 2.0, so the three pieces join without a
    // jump.
    if (age < 8) {
        return static_cast<float>(age) * 0.5f;
    }
    if (age < 16) {
        return 4.0f - static_cast<float>(age - 8) * 0.25f;
    }
    // The mask keeps the phase within one turn of 16 ticks. At age 20 the phase is 4 * 4096 =
    // 16384, a quarter turn, and the scale peaks at 2.25.
    const auto angle = static_cast<uint32_t>((age & 15) * 4096);
    return 2.0f + 0.25f * recomp::call<float>(sins_f, rdram, ctx, angle);
}

// Velocity = (0, 0, speed) turned by the weapon's yaw and pitch.
void velocity_from_facing(uint8_t* rdram, recomp_context* ctx, uint32_t rocket, float speed) {
    // The called routines take addresses in the emulated memory, so the matrix and the three
    // result floats behind it live in a temporary stack frame there. The result must be read back
    // before the frame goes out of scope.
    const recomp::StackFrame frame(ctx, matrix_size + 12);
    const uint32_t matrix = frame.address(0);
    const uint32_t out = frame.address(matrix_size);
    rotation_matrix(rdram, ctx, matrix, recomp::read_s16(rdram, rocket + tf::y_rotation),
                    recomp::read_s16(rdram, rocket + tf::x_rotation));
    recomp::call(mtxf_transform_point, rdram, ctx, matrix, 0.0f, 0.0f, speed, out, out + 4, out + 8);
    game::objects::write_vec3(rdram, rocket + obj::x_velocity, game::objects::read_vec3(rdram, out));
}

} // namespace

// (weapon, entry): a weapon's interaction and lifetime; the spawner fills its data.
RECOMP_FUNC void obj_init_weapon(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_weapon", game::vram::obj_init_weapon);
    const uint32_t weapon = arg<uint32_t>(ctx, 0);
    set_unpushed_interaction(rdram, weapon, projectile_interaction, 0, projectile_radius);
    // Lifetime counts down and age counts up, both by the rate in weapon_projectile. Lifetime
    // decides the end and the owner's grace, while age drives just the attached object's scale.
    recomp::write_s32(rdram, weapon + wo::lifetime, recomp::call<int32_t>(normalise_time, rdram, ctx, weapon_lifetime));
    recomp::write_s32(rdram, weapon + wo::age, 0);
}

// (weapon, rate): rockets fly, traps wait; every other kind stays as it is.
RECOMP_FUNC void obj_loop_weapon(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_weapon", game::vram::obj_loop_weapon);
    const uint32_t weapon = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    // The kind is read from the weapon's data on each call, so that data must be filled in before
    // the first frame runs.
    switch (kind_of_weapon(rdram, weapon)) {
    case wd::kind_homing_rocket:
    case wd::kind_rocket:
        recomp::call(weapon_projectile, rdram, ctx, weapon, rate);
        break;
    case wd::kind_exploding_trap:
    case wd::kind_slick:
    case wd::kind_bubble:
    case wd::kind_vanishing_trap:
        recomp::call(weapon_trap, rdram, ctx, weapon, rate);
        break;
    default:
        break;
    }
}

// (rocket, rate): one frame of a rocket.
RECOMP_FUNC void weapon_projectile(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("weapon_projectile", game::vram::weapon_projectile);
    const uint32_t rocket = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t data = weapon_data_of(rdram, rocket);
    const uint32_t kind = recomp::read_u8(rdram, data + wd::kind);
    const uint32_t record = word(rdram, rocket + obj::interaction);
    // The flag is merged in on every frame, which keeps whatever other flags the interaction
    // record holds.
    recomp::write_u16(rdram, record + ia::flags,
                      static_cast<uint16_t>(recomp::read_u16(rdram, record + ia::flags) | interaction_flag_projectile));
    const float frames = frames_of(rdram, rate, projectile_pal_factor);
    const float speed = recomp::read_f32(rdram, data + wd::speed);
    // Yaw, pitch and speed are those left by the previous frame's steering. Steering further down
    // therefore changes the flight one frame later.
    velocity_from_facing(rdram, ctx, rocket, speed);

    // Kept from before the move for two uses: the distance really covered, and the position handed
    // to the checkpoint test after the rocket has moved.
    const Vec3 before = game::objects::position_of(rdram, rocket);
    const TrackStep step = track_step(rdram, ctx, rocket, frames, rocket_radius);
    if (step.hits >= 1) {
        const recomp::StackFrame frame(ctx, 16);
        const uint32_t normal = frame.address(0);
        // A touched surface ends the flight only if a collision normal is reported for it. Zeroing
        // the lifetime does not explode the rocket here: steering and the hit test still run, and
        // the countdown at the bottom then goes below zero for any positive rate.
        if (recomp::call<int32_t>(get_collision_normal, rdram, ctx, normal, normal + 4, normal + 8) != 0) {
            recomp::write_s32(rdram, rocket + wo::lifetime, 0);
        }
    }
    const Vec3 moved = step.to - before;
    // The rocket is moved by the difference to the track-tested position, not by its raw velocity.
    // A non-zero result from the move also ends the flight.
    if (recomp::call<int32_t>(move_object, rdram, ctx, rocket, moved.x, moved.y, moved.z) != 0) {
        recomp::write_s32(rdram, rocket + wo::lifetime, 0);
    }
    // Compares the horizontal distance covered with what the speed should give. At speed -25 over
    // one frame the limit is 625 / 2 = 312.5, so covering less than about 17.7 units ends the
    // flight. Vertical movement is not counted.
    if ((moved.x * moved.x + moved.z * moved.z) / frames < speed * speed / 2.0f) {
        recomp::write_s32(rdram, rocket + wo::lifetime, 0); // blocked
    }

    // The checkpoint has to be brought up to date before steering, which reads both it and the
    // course progress to choose the next direction.
    if (kind == wd::kind_homing_rocket) {
        const int32_t gates = recomp::call<int32_t>(get_checkpoint_count, rdram, ctx);
        if (gates >= 1) {
            const recomp::StackFrame frame(ctx, 8);
            const uint32_t route = frame.address(0);
            const int32_t index = recomp::read_s8(rdram, data + wd::checkpoint);
            if (recomp::call<int32_t>(checkpoint_is_passed, rdram, ctx, index, rocket, before.x, before.y, before.z,
                                      data + wd::course_progress, route) == 0) {
                // A zero result advances to the next checkpoint, wrapping after the last: with 10
                // checkpoints, index 9 is followed by 0.
                recomp::write_s8(rdram, data + wd::checkpoint, static_cast<int8_t>(index + 1 >= gates ? 0 : index + 1));
            }
        } else {
            // Without checkpoints there is no course to follow; the steering takes -1 as the sign
            // to fly straight at its target.
            recomp::write_s8(rdram, data + wd::checkpoint, -1);
        }
        recomp::call(homing_rocket_prevent_overshoot, rdram, ctx, rocket, rate, data);
    } else {
        recomp::call(rocket_prevent_overshoot, rdram, ctx, rocket, rate, data);
    }

    // The hit test sees a forced hit of the steering.
    const Contact touch = contact_of(rdram, rocket);
    const uint32_t owner = word(rdram, data + wd::owner);
    // Read again here because the collision checks above may have set it to 0.
    const int32_t lifetime = recomp::read_s32(rdram, rocket + wo::lifetime);
    // The owner is spared in the first ticks, while the rocket is still leaving it, and also when
    // the flight has just been ended by a collision. Between those two, a rocket can hit the racer
    // that fired it.
    const bool owner_spared =
        touch.toucher == owner &&
        (lifetime == 0 || lifetime >= recomp::call<int32_t>(normalise_time, rdram, ctx, owner_grace));
    // The target is read after steering, which may have dropped it. A homing rocket is generous
    // toward its target (75 units) and strict with anything else it passes (20), so it is less
    // likely to be set off on the way.
    const uint32_t reach = kind == wd::kind_rocket                           ? rocket_reach
                           : touch.toucher == word(rdram, data + wd::target) ? homing_target_reach
                                                                             : homing_other_reach;
    // A touched object that is not a racer also sets off the rocket; it just receives no pending
    // hit.
    if (touch.toucher != 0 && !owner_spared && touch.distance < reach) {
        if (is_racer(rdram, touch.toucher)) {
            const uint32_t victim = racer_data_of(rdram, touch.toucher);
            recomp::write_s8(rdram, victim + rd::pending_hit, hit_by_rocket);
            if (owner != 0) {
                const uint32_t shooter = racer_data_of(rdram, owner);
                // The shooter's flag is set if at least one side is human, so a hit between two
                // computer racers leaves it alone.
                if (player_of(rdram, victim) != computer_player || player_of(rdram, shooter) != computer_player) {
                    recomp::write_u8(
                        rdram, shooter + rd::fx_flags,
                        static_cast<uint8_t>(recomp::read_u8(rdram, shooter + rd::fx_flags) | owner_scored_hit));
                }
            }
            if (recomp::read_s8(rdram, victim + rd::finished) == 0) {
                recomp::call(rumble_set, rdram, ctx, player_of(rdram, victim), rocket_hit_rumble);
            }
        }
        // The rocket is freed by this call, so the function has to return without touching it or
        // its data again. This also keeps the countdown below from detonating it twice.
        detonate(rdram, ctx, rocket);
        return;
    }

    // The rate is added before the scale is worked out, so the attached object is already visible
    // in size on the first frame instead of starting at zero.
    const int32_t age = recomp::read_s32(rdram, rocket + wo::age) + rate;
    recomp::write_s32(rdram, rocket + wo::age, age);
    // Both the attachment record and the object in it may be absent, and each is checked before it
    // is followed.
    if (const uint32_t attached_to = word(rdram, rocket + obj::attachments); attached_to != 0) {
        if (const uint32_t attached = word(rdram, attached_to + att::objects); attached != 0) {
            recomp::write_f32(rdram, attached + obj::scale, attached_scale(rdram, ctx, age));
        }
    }
    const int32_t left = recomp::read_s32(rdram, rocket + wo::lifetime) - rate;
    recomp::write_s32(rdram, rocket + wo::lifetime, left);
    // Strictly below zero: a rocket whose countdown lands exactly on 0 lives for one more frame.
    if (left < 0) {
        detonate(rdram, ctx, rocket);
    }
}

// (rocket, rate, WeaponData): the homing rocket follows the course toward its target
// until it is within 300 units, then flies straight at it.
RECOMP_FUNC void homing_rocket_prevent_overshoot(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("homing_rocket_prevent_overshoot", game::vram::homing_rocket_prevent_overshoot);
    const auto [rocket, rate, data] = recomp::params<uint32_t, int32_t, uint32_t>(rdram, ctx);
    if (const uint32_t target = word(rdram, data + wd::target); target != 0) {
        const uint32_t aimed = racer_data_of(rdram, target);
        // Half of the target's offsets from the track, by arithmetic shift, so 40 becomes 20 and
        // -5 becomes -3. They are refreshed on each frame with a target and passed on to the
        // course direction below.
        recomp::write_s16(rdram, data + wd::target_lateral,
                          static_cast<int16_t>(recomp::read_s16(rdram, aimed + rd::track_offset_x) >> 1));
        recomp::write_s16(rdram, data + wd::target_vertical,
                          static_cast<int16_t>(recomp::read_s16(rdram, aimed + rd::track_offset_y) >> 1));
        Vec3 d = game::objects::position_of(rdram, target) - game::objects::position_of(rdram, rocket);
        const double threshold = recomp::read_f64(rdram, lose_target_threshold);
        // The threshold is compared with squared distances: near in the horizontal plane but far
        // in height. The target is dropped for good here, and the early return also skips this
        // frame's sound and particles. Later frames find no target and leave the heading
        // unchanged.
        if (static_cast<double>(d.x * d.x + d.z * d.z) < threshold && static_cast<double>(d.y * d.y) > threshold) {
            recomp::write_u32(rdram, data + wd::target, 0); // right above or below: lost
            return;
        }
        const float dist = game::objects::length_of(rdram, ctx, d);
        const int32_t checkpoint = recomp::read_s8(rdram, data + wd::checkpoint);
        bool smooth = false;
        int32_t wanted_pitch = 0;
        // Locking is one-way: once locked_target is set this branch is not taken again, even if
        // the target pulls more than 300 units ahead. Without that, the rocket could switch back
        // and forth at the border.
        if (dist > direct_mode_range && checkpoint != -1 && word(rdram, data + wd::locked_target) == 0) {
            const recomp::StackFrame frame(ctx, 16);
            const uint32_t out = frame.address(0);
            // The frame starts out holding the direct offset to the target and is read back after
            // the call, so whatever the call leaves there becomes the direction used for both yaw
            // and pitch.
            game::objects::write_vec3(rdram, out, d);
            smooth =
                recomp::call<int32_t>(homing_rocket_get_next_direction, rdram, ctx, rocket, checkpoint,
                                      uint32_t{recomp::read_u8(rdram, aimed + rd::alt_route)},
                                      int32_t{recomp::read_s16(rdram, data + wd::target_lateral)},
                                      int32_t{recomp::read_s16(rdram, data + wd::target_vertical)},
                                      recomp::read_f32(rdram, data + wd::course_progress), out, out + 4, out + 8) != 0;
            d = game::objects::read_vec3(rdram, out);
            // Pitch on the course is taken over a fixed run of 500 units instead of the real
            // distance.
            wanted_pitch = recomp::call<int32_t>(arctan2_f, rdram, ctx, d.y, course_pitch_run);
        } else {
            recomp::write_u32(rdram, data + wd::locked_target, target);
            recomp::write_f32(rdram, data + wd::speed, locked_speed);
        }
        const int32_t wanted_yaw = facing_toward(rdram, ctx, d.x, d.z);
        if (smooth) {
            const int32_t yaw = recomp::read_s16(rdram, rocket + tf::y_rotation);
            const int32_t pitch = recomp::read_s16(rdram, rocket + tf::x_rotation);
            // Turns by an eighth of the remaining angle per tick: with rate 2 and 2048 units to
            // go, 4096 >> 3 = 512. The shift rounds down, so at rate 1 a remainder of 7 gives no
            // turn while -1 still gives -1.
            recomp::write_s16(rdram, rocket + tf::y_rotation,
                              static_cast<int16_t>(yaw + ((rate * angle_step(wanted_yaw, yaw)) >> smooth_shift)));
            recomp::write_s16(rdram, rocket + tf::x_rotation,
                              static_cast<int16_t>(pitch + ((rate * angle_step(wanted_pitch, pitch)) >> smooth_shift)));
        } else {
            // Reached when locked on, and also when the course call returned 0. In the latter case
            // the direction comes from that call, while dist is still the distance to the target.
            aim_directly(rdram, ctx, rocket, target, wanted_yaw, d.y, dist);
        }
    }
    recomp::call(play_rocket_trailing_sound, rdram, ctx, rocket, data, homing_rocket_sound);
    // The sound is updated for any number of players, but the particle trail is left out from
    // three active players on.
    if (recomp::call<int32_t>(get_number_of_active_players, rdram, ctx) < trail_player_limit) {
        recomp::write_u32(rdram, rocket + obj::particle_flags,
                          recomp::read_u32(rdram, rocket + obj::particle_flags) | trail_emitter);
        recomp::call(obj_spawn_particle, rdram, ctx, rocket, rate);
    }
}

// (rocket, rate, WeaponData): the plain rocket locks on to a racer that comes within
// reach and flies straight at it from then on.
RECOMP_FUNC void rocket_prevent_overshoot(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rocket_prevent_overshoot", game::vram::rocket_prevent_overshoot);
    const auto [rocket, rate, data] = recomp::params<uint32_t, int32_t, uint32_t>(rdram, ctx);
    (void)rate;
    const Contact touch = contact_of(rdram, rocket);
    // The first lock needs a racer within 80 units. Once locked, the distance is no longer asked
    // for, so another racer that becomes the toucher takes over the lock.
    if ((touch.distance < lock_on_range || word(rdram, data + wd::locked_target) != 0) && touch.toucher != 0 &&
        touch.toucher != word(rdram, data + wd::owner) && game::objects::behaviour_of(rdram, touch.toucher) == 1) {
        recomp::write_u32(rdram, data + wd::locked_target, touch.toucher);
    }
    if (const uint32_t locked = word(rdram, data + wd::locked_target); locked != 0) {
        const Vec3 d = game::objects::position_of(rdram, locked) - game::objects::position_of(rdram, rocket);
        const float dist = game::objects::length_of(rdram, ctx, d);
        // At distance zero there is no direction to turn to, so heading and speed stay as they
        // were.
        if (dist > 0.0f) {
            recomp::write_f32(rdram, data + wd::speed, locked_speed);
            aim_directly(rdram, ctx, rocket, locked, facing_toward(rdram, ctx, d.x, d.z), d.y, dist);
        }
    }
    recomp::call(play_rocket_trailing_sound, rdram, ctx, rocket, data, rocket_sound);
}

// (rocket, WeaponData, sound id): the trailing sound plays while a human racer other
// than the owner is within its audible distance; at most eight are started at once.
RECOMP_FUNC void play_rocket_trailing_sound(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("play_rocket_trailing_sound", game::vram::play_rocket_trailing_sound);
    const auto [rocket, data, sound] = recomp::params<uint32_t, uint32_t, uint32_t>(rdram, ctx);
    const uint32_t owner = word(rdram, data + wd::owner);
    // Just the low 16 bits of the result are used as the distance.
    const float audible = static_cast<float>(recomp::call<uint32_t>(sound_distance, rdram, ctx, sound) & 0xFFFF);
    bool heard = false;
    {
        const recomp::StackFrame frame(ctx, 8);
        const uint32_t count_at = frame.address(0);
        const uint32_t racers = recomp::call<uint32_t>(get_racer_objects_by_port, rdram, ctx, count_at);
        const int32_t count = recomp::read_s32(rdram, count_at);
        // The null check on the list sits in the loop condition, so a missing list simply leaves
        // the sound unheard.
        for (int32_t i = 0; i < count && racers != 0; ++i) {
            const uint32_t racer = word(rdram, racers + 4 * static_cast<uint32_t>(i));
            // The player test reads the racer's data, so empty entries have to be ruled out first.
            // The owner's skip means a rocket is silent if its owner is the one human nearby.
            if (racer == 0 || racer == owner || player_of(rdram, racer_data_of(rdram, racer)) == computer_player) {
                continue;
            }
            if (distance_between(rdram, ctx, racer, rocket) <= audible) {
                heard = true;
            }
        }
    }
    const uint32_t handle = word(rdram, data + wd::sound);
    const Vec3 at = game::objects::position_of(rdram, rocket);
    if (heard) {
        // A non-zero handle means the sound is already playing and counted, so it is just moved
        // along with the rocket.
        if (handle != 0) {
            recomp::call(audspat_point_set_position, rdram, ctx, handle, at.x, at.y, at.z);
        } else if (recomp::read_s32(rdram, rocket_sound_count) < rocket_sound_budget) {
            // The address of the handle field is passed along, and that field is what later frames
            // check to tell a started sound from a silent rocket.
            recomp::call(audspat_play_sound_at_position, rdram, ctx, sound, at.x, at.y, at.z, looping_point,
                         data + wd::sound);
            recomp::write_s32(rdram, rocket_sound_count, recomp::read_s32(rdram, rocket_sound_count) + 1);
        }
    } else if (handle != 0) {
        recomp::call(audspat_point_stop, rdram, ctx, handle);
        // Clearing the handle goes together with lowering the count: left in place, it would give
        // the slot back again on the next frame and stop the sound from restarting when a racer
        // comes near.
        recomp::write_u32(rdram, data + wd::sound, 0);
        lower_rocket_sound_count(rdram);
    }
}

// (): no trailing sound counted; a race transition starts the budget afresh.
RECOMP_FUNC void reset_rocket_sound_timer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("reset_rocket_sound_timer", game::vram::reset_rocket_sound_timer);
    (void)ctx;
    // Just the counter is cleared: no sound is stopped and no rocket's handle is touched.
    recomp::write_s32(rdram, rocket_sound_count, 0);
}

// (): one trailing sound fewer, never below none.
RECOMP_FUNC void decrease_rocket_sound_timer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("decrease_rocket_sound_timer", game::vram::decrease_rocket_sound_timer);
    (void)ctx;
    lower_rocket_sound_count(rdram);
}
