// The plane shared by the plane gates and the trigger volumes: a vertical plane through
// the object, facing along its yaw, cut to a sphere of the entry's size byte. A racer
// crosses it when it is inside the sphere and behind the plane.
#pragma once

#include <cstdint>

#include "behaviour_internal.h"

namespace game::behaviours::gates {

// The set-up of a gate's object and GateData from its entry bytes: the scale from the
// size byte (at least 5, in 128ths), the yaw (the angle byte x 1024) and the plane
// through the position, the raw size byte as the radius and the interaction reach,
// and the kind's extra byte.
void set_up(uint8_t* rdram, recomp_context* ctx, uint32_t gate, uint8_t size, uint8_t angle, uint8_t extra);

// Whether this frame's nearest contact lies within the gate's radius.
bool contact_in_reach(const uint8_t* rdram, uint32_t gate);

// Whether the racer object is within the radius (f32 straight-line distance) and
// behind the plane (plane sum below 0).
bool crosses(uint8_t* rdram, recomp_context* ctx, uint32_t gate, uint32_t racer);

} // namespace game::behaviours::gates
