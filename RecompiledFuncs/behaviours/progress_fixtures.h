// What the solid progress fixtures share (doors, the trophy cabinet, the signposts):
// the entry's size as a scale, the model slot kept within the header's models, the
// racer that bumped into the fixture this frame, and the short jingle that answers a
// refused bump: the music ducks while it plays, stays quiet for a timer after it, and
// comes back when the timer runs out.
#pragma once

#include <cstdint>

#include "recomp.h"

namespace game::behaviours::fixtures {

// Scale = max(10, size) / 64 x the header's scale.
void scale_by_size(uint8_t* rdram, uint32_t object, uint8_t size);
// A model slot not below the header's model count becomes 0.
void limit_model(uint8_t* rdram, uint32_t object);
// The object that collided with this one this frame (0 none), and clearing it.
uint32_t bumped_by(const uint8_t* rdram, uint32_t object);
void clear_bump(uint8_t* rdram, uint32_t object);

constexpr int32_t quiet_ticks = 140;

// Ducks the music and plays the jingle; the quiet timer (s32 at `timer`) starts.
// `spatial` silences the positioned sounds too.
void start_refusal(uint8_t* rdram, recomp_context* ctx, uint32_t timer, bool spatial);

// Once the jingle has ended, the quiet timer runs down by `rate`; when it runs out the
// music comes back (`spatial`: and the positioned sounds).
void run_refusal(uint8_t* rdram, recomp_context* ctx, uint32_t timer, int32_t rate, bool spatial);

} // namespace game::behaviours::fixtures
