// The short jingle that answers a refused bump (a locked door, a closed trophy
// cabinet): the music ducks while it plays, stays quiet for a timer after it, and
// comes back when the timer runs out.
#pragma once

#include <cstdint>

#include "recomp.h"

namespace game::behaviours::refusal {

constexpr int32_t quiet_ticks = 140;

// Ducks the music and plays the jingle; the quiet timer (s32 at `timer`) starts.
// `spatial` silences the positioned sounds too.
void start(uint8_t* rdram, recomp_context* ctx, uint32_t timer, bool spatial);

// Once the jingle has ended, the quiet timer runs down by `rate`; when it runs out the
// music comes back (`spatial`: and the positioned sounds).
void tick(uint8_t* rdram, recomp_context* ctx, uint32_t timer, int32_t rate, bool spatial);

} // namespace game::behaviours::refusal
