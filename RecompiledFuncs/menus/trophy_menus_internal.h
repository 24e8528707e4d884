// What the trophy race's round card and rankings share: the level of a round of the
// cup and the screens' music. Main game thread only.
#pragma once

#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace game::menus {

constexpr uint32_t trophy_racers = 8;

// The level of round `round` of the cup in progress from the trophy-race table
// `rounds`; a round the world does not have (-1) is level 0.
inline int32_t trophy_round_level(const uint8_t* rdram, uint32_t rounds, int32_t round) {
    using namespace game::data::menus;
    const int32_t world = recomp::read_s32(rdram, menu_trophy_race_world);
    const int8_t level = recomp::read_s8(
        rdram, rounds + static_cast<uint32_t>((world - 1) * static_cast<int32_t>(trophy_round_stride) + round));
    return level == -1 ? 0 : level;
}

// Font 2 and the trophy screens' tune, fading in.
inline void start_trophy_music(uint8_t* rdram, recomp_context* ctx) {
    constexpr int32_t trophy_music = 24;
    recomp::call(load_font, rdram, ctx, 2);
    recomp::call(music_voicelimit_set, rdram, ctx, trophy_music);
    recomp::call(music_play, rdram, ctx, trophy_music);
    recomp::call(music_fade, rdram, ctx, 256);
}

} // namespace game::menus
