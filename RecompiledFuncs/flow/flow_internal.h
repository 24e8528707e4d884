// Helpers shared by the game-flow files.
#pragma once

#include <cstdint>

#include "recomp/abi.h"
#include "recompiled_funcs.h"

namespace game::flow {

struct Counts {
    int32_t levels = 0;
    int32_t worlds = 0;
};

// The level and world counts, through level_count as the game asks them.
inline Counts counts(uint8_t* rdram, recomp_context* ctx) {
    const recomp::StackFrame frame(ctx, 8);
    recomp::call(level_count, rdram, ctx, frame.address(0), frame.address(4));
    return {recomp::read_s32(rdram, frame.address(0)), recomp::read_s32(rdram, frame.address(4))};
}

} // namespace game::flow
