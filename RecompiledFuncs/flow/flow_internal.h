// Helpers shared by the game-flow files.
#pragma once

#include <cstdint>
#include <string>

#include "../platform/damaged_data.h"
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

// The level misc asset 67 pairs with `level`, or -1 when it lists none. The search
// stays inside the asset, whose extent the misc-asset offsets give.
inline int32_t level_partner(uint8_t* rdram, recomp_context* ctx, int32_t level) {
    const int32_t id = game::data::flow::level_partner_asset;
    if (id + 1 >= recomp::read_s32(rdram, game::data::misc_count)) {
        return -1;
    }
    const uint32_t bytes = game::objects::misc_asset_bytes(rdram, id);
    const uint32_t pairs = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, id);
    for (uint32_t at = 0; at + 1 < bytes; at += 2) {
        if (recomp::read_u8(rdram, pairs + at) == static_cast<uint8_t>(level)) {
            return recomp::read_u8(rdram, pairs + at + 1);
        }
    }
    return -1;
}

// Whether a packed save record (a progress record or a time half) holds the checksum of
// its bytes in its first 16 bits.
bool save_record_intact(const uint8_t* rdram, uint32_t record, uint32_t size);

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

// Restarts the current display list at its buffer's start and closes it.
inline void restart_display_list(uint8_t* rdram) {
    using namespace game::data::flow;
    const uint32_t index = recomp::read_u32(rdram, dl_buffer_index) & 1;
    recomp::write_u32(rdram, dl_current, recomp::read_u32(rdram, dl_heads + 4 * index));
    close_display_list(rdram);
}

// What a frame of the in-game mode decided: its exit flags and the menu to open.
struct FrameExit {
    uint32_t flags = 0;
    int32_t next_menu = 0; // 0 none, 1-8
};
constexpr uint32_t exit_to_title = 0x10;
constexpr uint32_t exit_leave = 0x20;
constexpr uint32_t exit_reload = 0x2000;
constexpr int32_t next_menu_credits = 8;
constexpr int32_t next_menu_trophy_round = 3;

// The level changes of one in-game frame: the rocket return, the unlock countdown, the
// level-change timer, the return-stack pop and the cut-scene return.
void level_change_step(uint8_t* rdram, recomp_context* ctx, int32_t rate, uint32_t pressed, FrameExit& exit);

// The way back through the race-return record into the in-game globals: level, entrance
// (0 for a negative one when `entrance_floor`) and the cut-scene of variant k (100 for a
// negative one when `cutscene_default`).
void read_race_return(uint8_t* rdram, bool entrance_floor, bool cutscene_default);

} // namespace game::flow
