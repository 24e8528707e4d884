// The hazards bosses drop behind them: fireballs and octoweapons home on their target;
// a fireball bursts on the first human racer it touches and shrinks away once its
// lifetime is over; an octoweapon sticks to the human racer it touches for 60 ticks
// with a looping sound, then pops. One variant rides the water surface.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "behaviour_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::behaviours;
using game::objects::Vec3;
using game::objects::word;
namespace bp = game::records::boss_projectile;
namespace od = game::records::octo_weapon_data;
namespace rd = game::records::racer_data;
namespace tf = game::records::obj_transform;

// These three are addresses of doubles in game memory; the values are read there each time they
// are needed.
constexpr uint32_t projectile_pal_factor = 0x800E6570; // f64
constexpr uint32_t homing_gain = 0x800E6578;           // f64
constexpr uint32_t shrink_factor = 0x800E6580;         // f64
constexpr uint16_t projectile_interaction = 2;
constexpr int32_t octoweapon = 116;
constexpr int32_t water_riding_type = 298;
// Limits each axis separately, so the speed along a diagonal can be higher than 10.
constexpr float homing_limit = 10.0f;
constexpr double homing_share = 0.125;
constexpr float turning_speed = 0.5f;
// A full turn of 65536 takes 128 ticks at this step.
constexpr int32_t spin_per_tick = 512;
constexpr int32_t frames_per_tick = 10;
constexpr uint32_t touch_reach = 60;
// Used twice on a catch: as the racer's stun time and, negated, as the weapon's own timer.
constexpr int16_t stuck_ticks = 60;
constexpr int32_t burst_timer = 20;
constexpr uint32_t stuck_sound = 586, pop_sound = 341;
constexpr uint32_t trail_emitter = 1;
constexpr float smallest_scale = 0.5f;

// The axis is the byte offset of a float field, so this serves positions and velocities alike.
float coordinate(const uint8_t* rdram, uint32_t object, uint32_t axis) {
    return recomp::read_f32(rdram, object + axis);
}

// Each velocity component eases an eighth of the way (times the frames) toward the
// gained, clamped difference to the target.
void home_on(uint8_t* rdram, uint32_t projectile, uint32_t target, float frames) {
    const double gain = recomp::read_f64(rdram, homing_gain);
    const std::pair<uint32_t, uint32_t> axes[] = {
        {obj::x_position, obj::x_velocity}, {obj::y_position, obj::y_velocity}, {obj::z_position, obj::z_velocity}};
    // With a wanted velocity of 10, a current one of 2 and 1 frame, the new velocity is 2 + 8 *
    // 0.125 = 3; with 2 frames it is 4. The steps shrink as the velocity nears the wanted one.
    for (const auto& [position, velocity] : axes) {
        const float difference = coordinate(rdram, target, position) - coordinate(rdram, projectile, position);
        // The clamp makes a far target pull no harder than one just far enough to reach the limit;
        // close to the target the wanted velocity falls towards 0.
        const float wanted =
            std::clamp(static_cast<float>(static_cast<double>(difference) * gain), -homing_limit, homing_limit);
        const float v = coordinate(rdram, projectile, velocity);
        recomp::write_f32(rdram, projectile + velocity,
                          static_cast<float>(static_cast<double>(v) + static_cast<double>(wanted - v) * homing_share *
                                                                          static_cast<double>(frames)));
    }
}

// Steers first, then turns the model, moves it and last corrects the height on water, so each step
// works on the result of the one before.
void fly(uint8_t* rdram, recomp_context* ctx, uint32_t projectile, int32_t rate, float frames) {
    // Without a target (a word of 0) the projectile keeps its velocity.
    if (const uint32_t target = word(rdram, projectile + bp::target); target != 0) {
        home_on(rdram, projectile, target, frames);
    }
    // Read after the homing, so the velocity just changed already drives this update's move.
    const Vec3 v = game::objects::read_vec3(rdram, projectile + obj::x_velocity);
    // Below this horizontal speed the direction is too weakly defined to face along, so yaw and
    // spin are left as they are.
    if (recomp::call<float>(sqrtf_recomp, rdram, ctx, v.x * v.x + v.z * v.z) > turning_speed) {
        recomp::write_s16(rdram, projectile + tf::y_rotation,
                          static_cast<int16_t>(recomp::call<int32_t>(arctan2_f, rdram, ctx, v.x, v.z)));
        // The spin is kept in 16 bits and wraps round, which is harmless for an angle.
        recomp::write_s16(
            rdram, projectile + tf::x_rotation,
            static_cast<int16_t>(recomp::read_s16(rdram, projectile + tf::x_rotation) - rate * spin_per_tick));
    }
    // The velocity is per frame and is scaled here to the time this update covers.
    recomp::call(move_object, rdram, ctx, projectile, v.x * frames, v.y * frames, v.z * frames);
    if (recomp::read_s16(rdram, projectile + obj::object_type) != water_riding_type) {
        return;
    }
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t height = frame.address(0);
    const float y = coordinate(rdram, projectile, obj::y_position);
    // The call reports the height through this scratch float, which starts out as the projectile's
    // own height.
    recomp::write_f32(rdram, height, y);
    // On a result of 0 the projectile keeps the height its move gave it.
    if (recomp::call<int32_t>(get_wave_properties, rdram, ctx, y, height, uint32_t{0}) != 0) {
        recomp::write_f32(rdram, projectile + obj::y_position, recomp::read_f32(rdram, height));
    }
}

// A stuck octoweapon sits on its racer.
void ride_target(uint8_t* rdram, recomp_context* ctx, uint32_t projectile) {
    const uint32_t target = word(rdram, projectile + bp::target);
    if (target == 0) {
        return;
    }
    // The move below takes a displacement, not a position. From the origin, a displacement equal
    // to the racer's position lands exactly on the racer.
    game::objects::write_vec3(rdram, projectile + obj::x_position, {});
    // Must come right before the move, which is a jump from the origin and not an ordinary small
    // step.
    recomp::call(ignore_bounds_check, rdram, ctx);
    const Vec3 at = game::objects::position_of(rdram, target);
    recomp::call(move_object, rdram, ctx, projectile, at.x, at.y, at.z);
}

// The human racer touching the projectile, or 0.
uint32_t human_touching(const uint8_t* rdram, uint32_t projectile) {
    const Contact touch = contact_of(rdram, projectile);
    // The order of the tests matters: racer data is read only once the toucher is known to be a
    // racer. A distance of exactly 60 no longer counts as a touch.
    if (touch.toucher == 0 || touch.distance >= touch_reach || !is_racer(rdram, touch.toucher) ||
        player_of(rdram, racer_data_of(rdram, touch.toucher)) == computer_player) {
        return 0;
    }
    return touch.toucher;
}

// The sign of the timer is the weapon's state. Above 0 it is in flight and counts down; below 0 it
// is stuck to a racer and counts up; reaching 0 from either side ends in the pop.
void octoweapon_frame(uint8_t* rdram, recomp_context* ctx, uint32_t weapon, int32_t rate) {
    const uint32_t data = word(rdram, weapon + obj::behaviour_data);
    int32_t timer = recomp::read_s32(rdram, weapon + bp::timer);
    // Requiring a positive timer keeps a stuck weapon from catching its racer again in every
    // update.
    if (const uint32_t racer = human_touching(rdram, weapon); racer != 0 && timer >= 1) {
        recomp::write_s16(rdram, racer_data_of(rdram, racer) + rd::stun_timer, stuck_ticks);
        // Falls through to the stuck branch below in the same update, so at a rate of 2 the first
        // value stored is -58.
        timer = -stuck_ticks;
        // From now on the target is the racer it caught, who need not be the one it was chasing.
        recomp::write_u32(rdram, weapon + bp::target, racer);
        // The address of the handle field goes along with the call; the pop reads that field to
        // stop the looping sound.
        recomp::call(sound_play, rdram, ctx, stuck_sound, data + od::stuck_sound);
    }
    if (timer < 0) {
        timer += rate;
        if (timer < 0) {
            recomp::write_s32(rdram, weapon + bp::timer, timer);
            return;
        }
    } else if (timer > 0) {
        timer -= rate;
        if (timer >= 1) {
            recomp::write_s32(rdram, weapon + bp::timer, timer);
            return;
        }
    }
    // Reached when a flight runs out, when the stuck time is over, or at once if the timer was
    // already 0.
    recomp::write_s32(rdram, weapon + bp::timer, 0);
    // A weapon that never caught anyone has no looping sound to stop.
    if (const uint32_t handle = word(rdram, data + od::stuck_sound); handle != 0) {
        recomp::call(sndp_stop, rdram, ctx, handle);
    }
    const Vec3 at = game::objects::position_of(rdram, weapon);
    recomp::call(audspat_play_sound_at_position, rdram, ctx, pop_sound, at.x, at.y, at.z, one_shot_point, no_handle);
    // Freed last, because the position and the sound handle are still read from the weapon above.
    recomp::call(free_object, rdram, ctx, weapon);
}

void fireball_frame(uint8_t* rdram, recomp_context* ctx, uint32_t fireball, int32_t rate) {
    if (const uint32_t racer = human_touching(rdram, fireball); racer != 0) {
        recomp::write_u8(rdram, racer_data_of(rdram, racer) + rd::pending_hit, 1);
        recomp::write_s32(rdram, fireball + bp::timer, burst_timer);
        explode_at(rdram, ctx, fireball);
        recomp::call(free_object, rdram, ctx, fireball);
    }
    // Selected anew in each update, just before the call that spawns the trail.
    recomp::write_u32(rdram, fireball + obj::particle_flags, trail_emitter);
    recomp::call(obj_spawn_particle, rdram, ctx, fireball, rate);
    const int32_t timer = recomp::read_s32(rdram, fireball + bp::timer) - rate;
    recomp::write_s32(rdram, fireball + bp::timer, timer);
    // A timer of exactly 0 still counts as alive; shrinking begins with the first negative value.
    if (timer >= 0) {
        return;
    }
    if (recomp::read_s16(rdram, fireball + obj::object_type) == water_riding_type) {
        recomp::call(free_object, rdram, ctx, fireball);
        explode_at(rdram, ctx, fireball);
    }
    // The factor is applied once per update and not scaled by the rate, so the shrinking goes by
    // updates, not ticks.
    const float scale = static_cast<float>(static_cast<double>(recomp::read_f32(rdram, fireball + obj::scale)) *
                                           recomp::read_f64(rdram, shrink_factor));
    recomp::write_f32(rdram, fireball + obj::scale, scale);
    if (scale < smallest_scale) {
        recomp::call(free_object, rdram, ctx, fireball);
    }
}

} // namespace

RECOMP_FUNC void obj_init_fireball_octoweapon(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_fireball_octoweapon", game::vram::obj_init_fireball_octoweapon);
    // The record belongs to the object and is reached through its interaction pointer, which must
    // be set before this runs.
    const uint32_t record = word(rdram, arg<uint32_t>(ctx, 0) + obj::interaction);
    recomp::write_u16(rdram, record + ia::flags, projectile_interaction);
    recomp::write_u8(rdram, record + ia::kind, 0);
}

// (projectile, rate)
RECOMP_FUNC void obj_loop_fireball_octoweapon(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_fireball_octoweapon", game::vram::obj_loop_fireball_octoweapon);
    const uint32_t projectile = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const float frames = frames_of(rdram, rate, projectile_pal_factor);
    const bool is_octoweapon = recomp::read_s16(rdram, projectile + obj::behaviour_id) == octoweapon;
    // Looks at the timer from the previous update. In the update of a catch the weapon therefore
    // still flies, and it sits on the racer from the next one on.
    if (is_octoweapon && recomp::read_s32(rdram, projectile + bp::timer) < 0) {
        ride_target(rdram, ctx, projectile);
    } else {
        fly(rdram, ctx, projectile, rate, frames);
    }
    // The frame simply grows by 10 per tick, with no mask applied here.
    recomp::write_s16(
        rdram, projectile + obj::animation_frame,
        static_cast<int16_t>(recomp::read_s16(rdram, projectile + obj::animation_frame) + rate * frames_per_tick));
    // Runs after the movement, so touch, timer and removal are dealt with once the object has its
    // new position.
    if (is_octoweapon) {
        octoweapon_frame(rdram, ctx, projectile, rate);
    } else {
        fireball_frame(rdram, ctx, projectile, rate);
    }
}
