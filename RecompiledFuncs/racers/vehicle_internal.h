// What the hovercraft, plane and loop-track drivers share: the eased steering input,
// the local speeds measured back from the velocity,
// the easing of the yaw and roll offsets, the start of a ring or pad boost and the
// velocity steps along the racer's own axes.
#pragma once

#include <cstdint>

#include "car_internal.h"

namespace game::racers {

// The frame of the steering pose for the smoothed steering: 40 straight, 0 hard one
// way, 73 hard the other.
inline int16_t steer_pose_frame(int32_t steer) {
    const int32_t half = steer >> 1;
    if (half > 40) {
        return 0;
    }
    return static_cast<int16_t>(40 - half > 73 ? 73 : 40 - half);
}

// One step of an eased input: the step truncated, at least one toward a target that
// differs.
inline int32_t eased_step(int32_t step, int32_t diff) {
    if (step == 0 && diff != 0) {
        return diff > 0 ? 1 : -1;
    }
    return step;
}

// The object velocity turned back by these angles into (side, vertical, forward) speeds.
void local_speeds(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int16_t yaw, int16_t pitch,
                  int16_t roll);
// The yaw and roll offsets an eighth of the way to this update's targets; the object's
// yaw and roll follow.
void ease_offsets_by_eighth(uint8_t* rdram, uint32_t object, uint32_t racer);
// A boost of normalise_time(45) of kind 2 (6 once A was let go).
void begin_boost(uint8_t* rdram, recomp_context* ctx, uint32_t racer);
// The sound and voice of a ring boost that a player takes.
void ring_boost_sounds(uint8_t* rdram, recomp_context* ctx, uint32_t object);
// The sound and voice of a boost pad.
void pad_boost_sounds(uint8_t* rdram, recomp_context* ctx, uint32_t object);
// The object velocity moved by k times a racer vector (rear_x, up_x or side_x).
void add_along(uint8_t* rdram, uint32_t object, uint32_t racer, uint32_t vector, float k);
// Scales the three parts of the object velocity (in double precision).
void scale_velocity(uint8_t* rdram, uint32_t object, double k);
// The largest surface kind under the contact points (255 skipped, 0 for none).
uint32_t largest_contact_surface(const uint8_t* rdram, uint32_t racer);
// The throttle up by `rise` x rate with A held, at most 1, else down by `fall`, at
// least 0 (f64 game-image constants).
void ease_throttle(uint8_t* rdram, uint32_t racer, float ratef, uint32_t rise, uint32_t fall);
// The brake up by `rise` x rate with B held while pulling back or moving forwards
// (past the f64 at `limit` it takes the f32 at `capped`), else down by `fall`, at
// least 0. True while it rises.
bool ease_brake(uint8_t* rdram, uint32_t racer, float ratef, uint32_t rise, uint32_t limit, uint32_t capped,
                uint32_t fall);

// The sine and cosine of a 16-bit angle through the game's tables.
inline float sin_of(uint8_t* rdram, recomp_context* ctx, int32_t angle) {
    return recomp::call<float>(sins_f, rdram, ctx, int32_t{static_cast<int16_t>(angle)});
}
inline float cos_of(uint8_t* rdram, recomp_context* ctx, int32_t angle) {
    return recomp::call<float>(coss_f, rdram, ctx, int32_t{static_cast<int16_t>(angle)});
}
// The chase cameras' distance while racing: -30 just after a boost starts (more than
// normalise_time(36) left), 180 for the rest of it, `distance` without one.
float boost_chase_distance(uint8_t* rdram, recomp_context* ctx, uint32_t racer, float distance);
// The level segment of the camera's position, kept when it lies in none.
void update_camera_segment(uint8_t* rdram, recomp_context* ctx, uint32_t camera);
// The start of a hit handler: the kind of the pending hit, or 0 when there is none or a
// shield swallows it (then it is cleared). `soft` is the bananas a player carries, 0
// for a computer racer. Any kind but 4 drops two bananas.
int32_t take_pending_hit(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t& soft);

} // namespace game::racers

namespace game::racers {

// What the plane's attitude step hands back to the rest of its update.
struct PlaneAttitude {
    float throttle; // the thrust throttle of this update
    bool r_masked;  // R was taken from the held buttons and is put back at the end
};
// The plane's attitude control: the boost ring, the tumble, the stunts, and in normal
// flight the steering, bank, yaw and pitch and the start of a stunt.
void plane_attitude_control(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t racer, int32_t rate,
                            PlaneAttitude& attitude);

} // namespace game::racers
