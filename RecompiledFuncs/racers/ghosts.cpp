// The time-trial ghosts: the buffers of the player's runs and of the staff ghost, the
// recording of the player's racer (a sample every 30 ticks), the replay of a ghost
// object along its samples, the loading of the staff ghost from the ROM and the
// hand-over of the player ghost to and from the controller pak. Main game thread.
#include <algorithm>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"
#include "recompiled_funcs/race_progress.h"
#include "recompiled_funcs/racers.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data::racers;
using game::data::ghost_map_id;
namespace node = game::records::ghost_node;
namespace obj = game::records::object;
namespace tf = game::records::obj_transform;
namespace rd = game::records::racer_data;
namespace go = game::records::ghost_object;

// Slots 0 and 1 belong to the player and trade recording and replay between them. This third slot
// never comes out of record_slot or replay_slot.
constexpr uint32_t staff_buffer = 2;
// Counted in ticks. Replay divides the elapsed ticks by a literal 30.0, so a new period here has
// to be carried over to timetrial_ghost_read.
constexpr int16_t sample_period = 30;
constexpr uint32_t player_block_colour = 0xFF0000FF;
constexpr uint32_t staff_block_colour = 0xFFFFFFFF;
constexpr int32_t staff_ghost_section = 49;
// Byte offsets in the staff asset: a 16-bit time at 4, a 16-bit node count at 6, and the nodes
// from byte 8 to the end.
constexpr uint32_t staff_header = 8, staff_time = 4, staff_count = 6;
constexpr float tilt_height = 17.0f;
constexpr double ghost_opacity = 96.0;

uint32_t buffer_of(const uint8_t* rdram, uint32_t b) { return recomp::read_u32(rdram, ghost_buffers + 4 * b); }
uint32_t count_at(uint32_t b) { return ghost_node_counts + 2 * b; }
// The mask limits a stored byte to the two player slots, so addresses built from it stay within
// the buffers and the two full flags.
uint32_t record_slot(const uint8_t* rdram) { return recomp::read_u8(rdram, ghost_record_slot) & 1; }
// The player slot that is not being recorded. Replay and the pak load both use it, so neither
// disturbs the run in progress.
uint32_t replay_slot(const uint8_t* rdram) { return (record_slot(rdram) + 1) & 1; }

// The detour through uint16_t keeps just the low 16 bits, so angles wrap round: 40000 becomes
// -25536.
int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// One angle stepped from a towards b by f: the shorter way, with the game's 0xFFFF wrap.
int16_t step_angle(int16_t a, int16_t b, float f) {
    // b is taken signed and a unsigned, so d runs from -98303 to 32767 and can leave the half turn
    // on the low side only. From a = -100 (65436) to b = 100, d is -65336, then 199 after the
    // wrap; with f = 0.5 the step is 99 and the result -1.
    int32_t d = int32_t{b} - int32_t{static_cast<uint16_t>(a)};
    if (d < -0x8000) {
        d += 0xFFFF;
    }
    return low16(int32_t{a} + do_trunc_w_s(static_cast<float>(d) * f));
}

} // namespace

// One block is split into the two player buffers, so there is a single allocation behind both
// addresses. The staff buffer starts as 0 and gets its own block in load_tt_ghost.
RECOMP_FUNC void allocate_ghost_data(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("allocate_ghost_data", game::vram::allocate_ghost_data);
    const uint32_t block =
        recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, 2 * ghost_player_bytes, player_block_colour);
    recomp::write_u32(rdram, ghost_buffers, block);
    // A failed allocation leaves both entries at 0 instead of storing an address counted from
    // null.
    recomp::write_u32(rdram, ghost_buffers + 4, block == 0 ? 0 : block + ghost_player_bytes);
    recomp::write_u32(rdram, ghost_buffers + 8, 0);
    for (uint32_t b = 0; b < 3; ++b) {
        recomp::write_s16(rdram, count_at(b), 0);
    }
    // Two flags are enough, since the staff ghost is never recorded.
    recomp::write_s16(rdram, ghost_full_flags, 0);
    recomp::write_s16(rdram, ghost_full_flags + 2, 0);
    // Just the next slot is chosen here. The slot in use takes it over in
    // timetrial_reset_player_ghost, which therefore has to run before the first sample is written.
    recomp::write_u8(rdram, ghost_next_record_slot, 0);
    // -1 stands for no player ghost to replay. timetrial_ghost_read compares this value with the
    // current level.
    recomp::write_s16(rdram, ghost_map_id, -1);
}

// Starts a recording in the slot picked by the last swap. Without a swap since the previous run,
// the same slot is emptied and written over, and the ghost in the other slot stays available for
// replay.
RECOMP_FUNC void timetrial_reset_player_ghost(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("timetrial_reset_player_ghost", game::vram::timetrial_reset_player_ghost);
    recomp::write_u8(rdram, ghost_record_slot, recomp::read_u8(rdram, ghost_next_record_slot));
    const uint32_t slot = record_slot(rdram);
    recomp::write_s16(rdram, count_at(slot), 0);
    recomp::write_s16(rdram, ghost_full_flags + 2 * slot, 0);
    // With the timer at 0, the first call with a positive rate already falls below 1 and writes a
    // sample at the start.
    recomp::write_s16(rdram, ghost_sample_timer, 0);
}

// (level id): the run just recorded is replayed from the next race on.
RECOMP_FUNC void timetrial_swap_player_ghost(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("timetrial_swap_player_ghost", game::vram::timetrial_swap_player_ghost);
    // The record slot itself is left alone, so until the next reset timetrial_write_player_ghost
    // can still store the finished run. Example: with record slot 0 this stores 1; after the reset
    // slot 1 is recorded and slot 0 replayed.
    recomp::write_u8(rdram, ghost_next_record_slot,
                     static_cast<uint8_t>(~recomp::read_u8(rdram, ghost_record_slot) & 1));
    recomp::write_s16(rdram, ghost_map_id, static_cast<int16_t>(arg<int32_t>(ctx, 0)));
}

RECOMP_FUNC void timetrial_map_id(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("timetrial_map_id", game::vram::timetrial_map_id);
    set_result(ctx, int32_t{recomp::read_s16(rdram, ghost_map_id)});
}

RECOMP_FUNC void timetrial_ghost_full(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("timetrial_ghost_full", game::vram::timetrial_ghost_full);
    set_result(ctx, int32_t{recomp::read_s16(rdram, ghost_full_flags + 2 * record_slot(rdram))});
}

// (racer object, update rate): a sample is due every 30 ticks; a long frame writes one
// per period passed, all at the same place.
RECOMP_FUNC void timetrial_ghost_write(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("timetrial_ghost_write", game::vram::timetrial_ghost_write);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t racer = recomp::read_u32(rdram, object + obj::behaviour_data);
    const int16_t roll_offset = recomp::read_s16(rdram, racer + rd::visual_rot_z);
    const int16_t pitch_offset = recomp::read_s16(rdram, racer + rd::visual_rot_x);
    const int16_t yaw_offset = recomp::read_s16(rdram, racer + rd::visual_rot_y);
    // k shrinks as the visual roll and pitch lean the craft over. The pitch is measured against
    // its target, so a lean that is itself the target does not count.
    float k =
        recomp::call<float>(coss_f, rdram, ctx, int32_t{roll_offset}) *
        recomp::call<float>(coss_f, rdram, ctx,
                            int32_t{low16(pitch_offset - recomp::read_s16(rdram, racer + rd::visual_rot_x_target))});
    // Halving the negative side limits the lift of an overturned craft: k = 1 gives h = 0, k = 0
    // gives 17, and k = -1 becomes -0.5 and gives 25.5.
    if (k < 0.0f) {
        k = static_cast<float>(static_cast<double>(k) * 0.5);
    }
    const float h = tilt_height - k * tilt_height;

    // The timer is stored before the early return, so short frames add up to a full period.
    int16_t timer = low16(recomp::read_s16(rdram, ghost_sample_timer) - rate);
    recomp::write_s16(rdram, ghost_sample_timer, timer);
    if (timer >= 1) {
        return;
    }
    const uint32_t slot = record_slot(rdram);
    const uint32_t buffer = buffer_of(rdram, slot);
    for (;;) {
        const int32_t count = recomp::read_s16(rdram, count_at(slot));
        // Adding the period instead of restarting at 30 keeps the remainder, so the samples do not
        // drift against the clock. A timer of 5 and a rate of 70 give -65, then -35, -5 and 25:
        // three samples in this call.
        timer = low16(timer + sample_period);
        recomp::write_s16(rdram, ghost_sample_timer, timer);
        // A full buffer takes no more nodes. The flag is raised only while no post-race viewport
        // is active, so driving on after the finish does not mark the run as full.
        if (count >= static_cast<int32_t>(ghost_max_nodes)) {
            if (recomp::call<int32_t>(is_postrace_viewport_active, rdram, ctx) == 0) {
                recomp::write_s16(rdram, ghost_full_flags + 2 * slot, 1);
            }
            return;
        }
        // A negative count is treated as 0, which keeps the write from landing ahead of the
        // buffer.
        const uint32_t at = buffer + node::size * static_cast<uint32_t>(std::max(count, 0));
        const auto position = [&](uint32_t field, float add) {
            // Nodes hold whole units: the fraction is cut towards zero and the low 16 bits are
            // kept.
            return low16(do_trunc_w_s(recomp::read_f32(rdram, object + field) + add));
        };
        recomp::write_s16(rdram, at + node::x, position(tf::x_position, 0.0f));
        recomp::write_s16(rdram, at + node::y, position(tf::y_position, h));
        recomp::write_s16(rdram, at + node::z, position(tf::z_position, 0.0f));
        // The visual offsets are added in, so the ghost repeats the pose that was shown and needs
        // no offsets of its own.
        recomp::write_s16(rdram, at + node::roll,
                          low16(recomp::read_s16(rdram, object + tf::z_rotation) + roll_offset));
        recomp::write_s16(rdram, at + node::pitch,
                          low16(recomp::read_s16(rdram, object + tf::x_rotation) + pitch_offset));
        recomp::write_s16(rdram, at + node::yaw, low16(recomp::read_s16(rdram, object + tf::y_rotation) + yaw_offset));
        recomp::write_s16(rdram, count_at(slot), low16(count + 1));
        if (timer >= 1) {
            return;
        }
    }
}

// (ghost object) -> 1 while a segment was played; 0 at the end of the samples or for a
// player ghost of another level.
RECOMP_FUNC void timetrial_ghost_read(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("timetrial_ghost_read", game::vram::timetrial_ghost_read);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const bool staff = recomp::call<int32_t>(timetrial_staff_ghost_check, rdram, ctx, object) != 0;
    const uint32_t b = staff ? staff_buffer : replay_slot(rdram);
    const auto ticks = static_cast<float>(recomp::read_s32(rdram, object + go::elapsed_ticks));
    float t = ticks / 30.0f;
    // On the N64 a TV type of 0 is PAL. There the staff ghost's ticks are scaled before they
    // become a sample position; the player's samples are used unscaled.
    if (staff && recomp::read_s32(rdram, game::data::tv_type) == 0) {
        t = static_cast<float>(static_cast<double>(ticks) * recomp::read_f64(rdram, ghost_pal_scale) / 30.0);
    }
    const int32_t i = do_trunc_w_s(t);
    const int32_t n = recomp::read_s16(rdram, count_at(b));
    const uint32_t racer = recomp::read_u32(rdram, object + obj::behaviour_data);
    // The curve reads samples i - 1 to i + 2, so i + 2 must stay below n. With 10 samples the last
    // segment played is i = 7. Beyond it the ghost loses one step of opacity per call until it
    // reaches 0.
    if (i >= n - 2) {
        if (const uint8_t opacity = recomp::read_u8(rdram, racer + rd::opacity); opacity != 0) {
            recomp::write_u8(rdram, racer + rd::opacity, static_cast<uint8_t>(opacity - 1));
        }
        set_result(ctx, 0);
        return;
    }
    if (!staff && recomp::read_s16(rdram, ghost_map_id) != recomp::call<int32_t>(level_id, rdram, ctx)) {
        set_result(ctx, 0);
        return;
    }
    const uint32_t nodes = buffer_of(rdram, b);
    const auto field = [&](int32_t index, uint32_t f) {
        return recomp::read_s16(rdram, nodes + node::size * static_cast<uint32_t>(index) + f);
    };
    const float f = t - static_cast<float>(i);
    {
        const recomp::StackFrame frame(ctx, 16);
        const uint32_t controls = frame.address();
        static constexpr uint32_t axes[3][2] = {
            {node::x, tf::x_position}, {node::y, tf::y_position}, {node::z, tf::z_position}};
        for (const auto& [from, to] : axes) {
            // The first segment has no sample before it, so one is extended backwards from the
            // first two: 100 and 130 give 70.
            const float first = i == 0 ? static_cast<float>(2 * field(0, from) - field(1, from))
                                       : static_cast<float>(field(i - 1, from));
            recomp::write_f32(rdram, controls, first);
            // The remaining three points are samples i, i + 1 and i + 2; the curve is evaluated at
            // f between the middle pair.
            for (uint32_t k = 1; k < 4; ++k) {
                recomp::write_f32(rdram, controls + 4 * k, static_cast<float>(field(i - 1 + int32_t(k), from)));
            }
            recomp::write_f32(rdram, object + to,
                              recomp::call<float>(catmull_rom_interpolation, rdram, ctx, controls, 0, f));
        }
    }
    static constexpr uint32_t angles[3][2] = {
        {node::yaw, tf::y_rotation}, {node::pitch, tf::x_rotation}, {node::roll, tf::z_rotation}};
    for (const auto& [from, to] : angles) {
        recomp::write_s16(rdram, object + to, step_angle(field(i, from), field(i + 1, from), f));
    }
    recomp::write_u32(rdram, object + go::step_word, 0);
    // Looked up from the position just interpolated, so it has to follow the position loop.
    recomp::write_s16(rdram, object + obj::segment_index,
                      low16(recomp::call<int32_t>(get_level_segment_index_from_position, rdram, ctx,
                                                  recomp::read_f32(rdram, object + tf::x_position),
                                                  recomp::read_f32(rdram, object + tf::y_position),
                                                  recomp::read_f32(rdram, object + tf::z_position))));
    // On the last segment opacity falls with f and is 0 from the stored end fraction on. The test
    // avoids converting a negative number to a byte.
    if (i + 3 == n) {
        const double end = recomp::read_f64(rdram, ghost_fade_end);
        const double fraction = f;
        recomp::write_u8(rdram, racer + rd::opacity,
                         static_cast<uint8_t>(fraction < end ? do_trunc_w_d((end - fraction) * ghost_opacity) : 0));
    }
    set_result(ctx, 1);
}

// (offset, size, time address) -> 0 when the staff ghost at that place of its section
// was loaded, 1 when not. The asset is ROM data that mods patch: a size that cannot hold
// its header, or a node count it cannot hold, loads nothing.
RECOMP_FUNC void load_tt_ghost(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("load_tt_ghost", game::vram::load_tt_ghost);
    const auto [offset, size, time_out] = recomp::params<uint32_t, int32_t, uint32_t>(rdram, ctx);
    if (size < static_cast<int32_t>(staff_header)) {
        set_result(ctx, 1);
        return;
    }
    const uint32_t temporary = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, size, player_block_colour);
    if (temporary == 0) {
        set_result(ctx, 1);
        return;
    }
    // The whole asset goes to a temporary block first, because the header must be checked before
    // the nodes are accepted.
    recomp::call(asset_load, rdram, ctx, staff_ghost_section, temporary, offset, size);
    const int32_t count = recomp::read_s16(rdram, temporary + staff_count);
    // Checked before the old staff ghost is freed, so a refused asset leaves the previous one in
    // place.
    if (count < 0 || count > (size - static_cast<int32_t>(staff_header)) / static_cast<int32_t>(node::size)) {
        recomp::call(mempool_free, rdram, ctx, temporary);
        set_result(ctx, 1);
        return;
    }
    recomp::call(timetrial_free_staff_ghost, rdram, ctx);
    const uint32_t buffer =
        recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, size - int32_t{staff_header}, staff_block_colour);
    recomp::write_u32(rdram, ghost_buffers + 4 * staff_buffer, buffer);
    if (buffer == 0) {
        recomp::call(mempool_free, rdram, ctx, temporary);
        set_result(ctx, 1);
        return;
    }
    recomp::write_s16(rdram, time_out, recomp::read_s16(rdram, temporary + staff_time));
    recomp::write_s16(rdram, count_at(staff_buffer), low16(count));
    // Only the nodes are kept; the header has served its purpose once the time and count are
    // copied out.
    recomp::call(_bcopy, rdram, ctx, temporary + staff_header, buffer, size - int32_t{staff_header});
    recomp::call(mempool_free, rdram, ctx, temporary);
    set_result(ctx, 0);
}

// Clearing the entry after the free keeps a second call from freeing the same block again.
RECOMP_FUNC void timetrial_free_staff_ghost(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("timetrial_free_staff_ghost", game::vram::timetrial_free_staff_ghost);
    if (const uint32_t buffer = buffer_of(rdram, staff_buffer); buffer != 0) {
        recomp::call(mempool_free, rdram, ctx, buffer);
        recomp::write_u32(rdram, ghost_buffers + 4 * staff_buffer, 0);
    }
}

// (pak, level, vehicle, racer address or 0, time address or 0) -> the pak status. With
// no racer address the pak is only asked whether the ghost exists.
RECOMP_FUNC void timetrial_load_player_ghost(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("timetrial_load_player_ghost", game::vram::timetrial_load_player_ghost);
    const auto [pak, level, vehicle, racer_out, time_out] =
        recomp::params<int32_t, int32_t, int32_t, uint32_t, uint32_t>(rdram, ctx);
    const uint32_t b = replay_slot(rdram);
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t count = frame.address();
    // The pak call reports the count into this cell, not into the slot, so a failed load cannot
    // change the slot's count.
    recomp::write_s16(rdram, count, 0);
    const int32_t status =
        recomp::call<int32_t>(func_80074B34, rdram, ctx, pak, int32_t{low16(level)}, int32_t{low16(vehicle)}, racer_out,
                              time_out, count, buffer_of(rdram, b));
    // A mere question leaves the count and the map id as they are. After a real load that failed,
    // the id becomes -1, so the slot is no longer taken for this level's ghost.
    if (racer_out != 0) {
        if (status == 0) {
            recomp::write_s16(rdram, count_at(b), recomp::read_s16(rdram, count));
            recomp::write_s16(rdram, ghost_map_id, low16(level));
        } else {
            recomp::write_s16(rdram, ghost_map_id, -1);
        }
    }
    set_result(ctx, status);
}

// (pak, level, vehicle, racer value, time) -> the pak status of storing the run recorded.
RECOMP_FUNC void timetrial_write_player_ghost(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("timetrial_write_player_ghost", game::vram::timetrial_write_player_ghost);
    const auto [pak, level, vehicle, racer, time] =
        recomp::params<int32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    // Still the finished run after timetrial_swap_player_ghost, but no longer after the next
    // timetrial_reset_player_ghost; saving has to come before that.
    const uint32_t slot = record_slot(rdram);
    set_result(ctx, recomp::call<int32_t>(func_80075000, rdram, ctx, pak, int32_t{low16(level)},
                                          int32_t{low16(vehicle)}, int32_t{low16(racer)}, int32_t{low16(time)},
                                          int32_t{recomp::read_s16(rdram, count_at(slot))}, buffer_of(rdram, slot)));
}
