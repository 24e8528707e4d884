// Helpers shared by the game-flow files.
#pragma once

#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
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

// Points the four write pointers at the starts of buffer `index` of the frame heaps.
inline void start_frame_buffers(uint8_t* rdram, uint32_t index) {
    using namespace game::data::flow;
    const uint32_t at = 4 * (index & 1);
    recomp::write_u32(rdram, dl_current, recomp::read_u32(rdram, dl_heads + at));
    recomp::write_u32(rdram, mtx_current, recomp::read_u32(rdram, mtx_heads + at));
    recomp::write_u32(rdram, vtx_current, recomp::read_u32(rdram, vtx_heads + at));
    recomp::write_u32(rdram, tri_current, recomp::read_u32(rdram, tri_heads + at));
}

// Appends the full sync and the end of the list at dl_current.
inline void close_display_list(uint8_t* rdram) {
    using namespace game::data::flow;
    game::gfx::append(rdram, dl_current, dl_full_sync, 0);
    game::gfx::append(rdram, dl_current, dl_end, 0);
}

} // namespace game::flow
