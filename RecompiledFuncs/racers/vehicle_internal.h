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
