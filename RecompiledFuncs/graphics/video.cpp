// Video output and frame pacing: the VI mode chosen from the TV type and the
// framebuffer mode, two colour framebuffers and one depth buffer from the main pool,
// the swap between them, and the number of whole retraces each frame lasts. The
// scheduler posts one message per retrace to the retrace queue (as a kind-2 client);
// when the main thread falls more than eight retraces behind, the surplus is lost and
// a frame is counted short.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::read_s32;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_s32;
using recomp::write_u32;
using recomp::write_u8;

namespace {

using namespace game::data;
namespace vi = game::records::vi_mode;

// Flags of osRecvMesg: 1 sleeps until a message arrives, 0 returns at once when the queue is
// empty.
constexpr int32_t mesg_block = 1;
constexpr int32_t mesg_no_block = 0;
constexpr uint32_t fb_alignment = 64;
// The 48 extra bytes cover the rounding in allocate_buffer only for pool blocks that start on a
// multiple of 16: those move up by at most 48 bytes to reach a multiple of 64.
constexpr uint32_t fb_slack = 48;
// 614400 bytes, 640 x 480 at two bytes a pixel. fb_alloc uses it for modes 2 to 7, whatever size
// the resolution table gives them.
constexpr uint32_t fb_large_size = 640 * 480 * 2;
constexpr uint32_t pal_height_extra = 24;
// The start is the high half of the word and the end the low half, so one subtraction moves both:
// 0x005F0239 becomes 0x00470251.
constexpr uint32_t pal_v_start_shift = 0x180000u - 24u; // 24 lines earlier start, 24 later end
// First entries of three groups of 14 in the mode table, one for each TV type; fb_init_vi adds the
// offset of the wanted mode within the group.
constexpr uint32_t vi_table_ntsc = 0, vi_table_pal = 14, vi_table_mpal = 28;
constexpr uint32_t hires_width = 640;
constexpr uint32_t hires_x_scale = 0x400;
constexpr uint32_t hires_origin = 1280;
constexpr uint32_t divot_on = 0x10, dither_filter_on = 0x40, gamma_off = 0x02;

int32_t tv(const uint8_t* rdram) { return read_s32(rdram, tv_type); }
// Masking to three bits keeps the value within the eight table entries. fb_mode returns the whole
// word, so the two differ if higher bits were set.
uint32_t mode(const uint8_t* rdram) { return read_u32(rdram, fb_mode_word) & 7; }
// An entry is two words, the width and then the height.
uint32_t resolution(uint32_t m) { return fb_resolutions + 8 * m; }

// Index of the TV type among the game's NTSC, PAL and MPAL records.
uint32_t tv_index(const uint8_t* rdram) {
    // A type that is neither PAL nor MPAL counts as NTSC, here and in the other choices by TV
    // type.
    const int32_t t = tv(rdram);
    return t == tv_type_pal ? 1 : t == tv_type_mpal ? 2 : 0;
}

uint32_t allocate_buffer(uint8_t* rdram, recomp_context* ctx, uint32_t size) {
    const uint32_t block = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, size + fb_slack, fb_colour_tag);
    return (block + fb_alignment - 1) & ~(fb_alignment - 1);
}

// The game's record for the TV type copied to 0x80126800, as framebuffer modes 2 and
// 3 use it: 640 wide at scale 1.0, both fields' origins 1280.
void copy_hires(uint8_t* rdram, recomp_context* ctx, uint32_t records) {
    // fb_memcpy takes the source first and the destination second. The copy has to come before the
    // four writes, which replace fields of the copied record.
    recomp::call(fb_memcpy, rdram, ctx, records + vi::size * tv_index(rdram), video_mode_record, vi::size);
    write_u32(rdram, video_mode_record + vi::width, hires_width);
    write_u32(rdram, video_mode_record + vi::x_scale, hires_x_scale);
    write_u32(rdram, video_mode_record + vi::field0_origin, hires_origin);
    write_u32(rdram, video_mode_record + vi::field1_origin, hires_origin);
}

// The null message pointer discards the message, as only its arrival matters. The result is 0 when
// one was taken and -1 when a non-blocking call found none.
int32_t receive(uint8_t* rdram, recomp_context* ctx, int32_t flag) {
    return recomp::call<int32_t>(game::external::os_recv_mesg, rdram, ctx, video_retrace_queue, 0u, flag);
}

} // namespace

// The order matters: the PAL heights and the mode must be set before fb_alloc computes a size from
// them, the two buffers must exist before fb_swap publishes their addresses, and the retrace queue
// must exist before it is handed to the scheduler.
RECOMP_FUNC void video_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("video_init", game::vram::video_init);
    const uint32_t fb_mode_arg = arg<uint32_t>(ctx, 0);
    const uint32_t scheduler = arg<uint32_t>(ctx, 1);
    const int32_t t = tv(rdram);
    write_s32(rdram, refresh_rate, t == tv_type_pal ? 50 : 60);
    const uint32_t source = t == tv_type_pal    ? video_float_pal
                            : t == tv_type_mpal ? video_float_mpal
                                                : video_float_ntsc;
    write_u32(rdram, video_tv_float, read_u32(rdram, source));
    if (t == tv_type_pal) {
        for (uint32_t m = 0; m < 8; ++m) {
            // The table is changed in place, so another call on PAL would add 24 more lines. The
            // heights feed the buffer sizes and what fb_size reports.
            write_u32(rdram, resolution(m) + 4, read_u32(rdram, resolution(m) + 4) + pal_height_extra);
        }
    }
    recomp::call(video_delta_reset, rdram, ctx);
    recomp::call(fb_mode_set, rdram, ctx, fb_mode_arg);
    // A zero address tells fb_alloc that the slot holds no block to free.
    write_u32(rdram, fb_addresses, 0);
    write_u32(rdram, fb_addresses + 4, 0);
    recomp::call(fb_alloc, rdram, ctx, 0u);
    recomp::call(fb_alloc, rdram, ctx, 1u);
    // Starting from slot 1 makes the swap put slot 1 in framebuffer_draw and slot 0 in
    // framebuffer_other, and leaves slot 0 current.
    write_u32(rdram, fb_current_slot, 1);
    recomp::call(fb_swap, rdram, ctx);
    recomp::call(game::external::os_create_mesg_queue, rdram, ctx, video_retrace_queue, video_retrace_buffer,
                 video_retrace_capacity);
    recomp::call(osScAddClient, rdram, ctx, scheduler, video_client, video_retrace_queue,
                 uint32_t{game::records::sc_client::kind_video});
    recomp::call(fb_init_vi, rdram, ctx);
    // fb_update counts this down once per call and switches the black screen off in the call that
    // reaches zero.
    write_u32(rdram, fb_blank_frames, video_start_blank_frames);
    recomp::call(game::external::os_vi_black, rdram, ctx, 1u);
    write_u8(rdram, video_fast_frames, 0);
    write_u8(rdram, video_slowest_pacing, video_start_slowest_pacing);
}

RECOMP_FUNC void video_delta_reset(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("video_delta_reset", game::vram::video_delta_reset);
    write_u8(rdram, video_pacing, video_start_pacing);
    write_u8(rdram, video_fast_frames, 0);
}

// The slowest pacing that slow frames may raise the pacing to.
RECOMP_FUNC void func_8007AB24(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8007AB24", game::vram::func_8007AB24);
    // Only the low byte is kept. The current pacing is not touched, even if it is already above
    // the new limit; fb_update reads the limit when a frame is slow.
    write_u8(rdram, video_slowest_pacing, static_cast<uint8_t>(arg<uint32_t>(ctx, 0)));
}

RECOMP_FUNC void fb_mode_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("fb_mode_set", game::vram::fb_mode_set);
    write_u32(rdram, fb_mode_word, arg<uint32_t>(ctx, 0));
}

RECOMP_FUNC void fb_mode(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("fb_mode", game::vram::fb_mode);
    set_result(ctx, read_u32(rdram, fb_mode_word));
}

// height << 16 | width of the current slot.
RECOMP_FUNC void fb_size(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("fb_size", game::vram::fb_size);
    // A 320 x 240 slot gives 0x00F00140. Both sizes must fit in 16 bits, since the callers split
    // the word again.
    const uint32_t slot = read_u32(rdram, fb_current_slot);
    set_result(ctx, (read_u32(rdram, fb_heights + 4 * slot) << 16) | read_u32(rdram, fb_widths + 4 * slot));
}

RECOMP_FUNC void fb_mode_size(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("fb_mode_size", game::vram::fb_mode_size);
    const uint32_t slot = arg<uint32_t>(ctx, 0);
    const uint32_t entry = resolution(mode(rdram));
    // The size is stored per slot, so a slot keeps the size it was allocated with when the mode
    // word changes later.
    write_u32(rdram, fb_widths + 4 * slot, read_u32(rdram, entry));
    write_u32(rdram, fb_heights + 4 * slot, read_u32(rdram, entry + 4));
}

// (Re)allocates one framebuffer slot, and the depth buffer when there is none.
RECOMP_FUNC void fb_alloc(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("fb_alloc", game::vram::fb_alloc);
    const uint32_t slot = arg<uint32_t>(ctx, 0);
    const uint32_t address = fb_addresses + 4 * slot;
    // A slot in use is unlocked and freed before the new allocation, so its memory can be used
    // again for it.
    if (const uint32_t old = read_u32(rdram, address); old != 0) {
        recomp::call(mempool_locked_unset, rdram, ctx, old);
        recomp::call(mempool_free, rdram, ctx, old);
    }
    recomp::call(fb_mode_size, rdram, ctx, slot);
    const uint32_t m = mode(rdram);
    // Modes 0 and 1 take just what their size needs, for example 320 * 240 * 2 = 153600 bytes.
    const uint32_t size =
        m <= 1 ? read_u32(rdram, fb_widths + 4 * slot) * read_u32(rdram, fb_heights + 4 * slot) * 2 : fb_large_size;
    write_u32(rdram, address, allocate_buffer(rdram, ctx, size));
    // The depth buffer is made by the first call that finds none and takes that call's size. Later
    // calls keep it, even when the slot is allocated again for another mode.
    if (read_u32(rdram, depth_buffer_block) == 0) {
        write_u32(rdram, depth_buffer_block, allocate_buffer(rdram, ctx, size));
    }
}

// The slot that was current goes to framebuffer_draw and the opposite one becomes current, as slot
// ^ 1 turns 0 into 1 and back. Nothing is copied or displayed here; fb_update passes
// framebuffer_draw to the VI afterwards.
RECOMP_FUNC void fb_swap(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("fb_swap", game::vram::fb_swap);
    const uint32_t slot = read_u32(rdram, fb_current_slot);
    write_u32(rdram, framebuffer_draw, read_u32(rdram, fb_addresses + 4 * slot));
    write_u32(rdram, fb_current_slot, slot ^ 1);
    write_u32(rdram, framebuffer_other, read_u32(rdram, fb_addresses + 4 * (slot ^ 1)));
    write_u32(rdram, depth_buffer, read_u32(rdram, depth_buffer_block));
}

RECOMP_FUNC void fb_init_vi(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("fb_init_vi", game::vram::fb_init_vi);
    const int32_t t = tv(rdram);
    const uint32_t base = t == tv_type_pal ? vi_table_pal : t == tv_type_mpal ? vi_table_mpal : vi_table_ntsc;
    // Modes 1 to 3 build their settings in this record in memory; the other modes point straight
    // into the mode table.
    uint32_t applied = video_mode_record;
    switch (mode(rdram)) {
    case 0:
        applied = vi_mode_table + vi::size * base;
        break;
    case 1:
        recomp::call(fb_memcpy, rdram, ctx, vi_game_modes + vi::size * tv_index(rdram), video_mode_record, vi::size);
        // The 24 lines at each end make room for the taller PAL picture set up in video_init. Both
        // fields need the same shift to stay interlaced correctly.
        if (t == tv_type_pal) {
            for (const uint32_t field : {vi::field0_v_start, vi::field1_v_start}) {
                write_u32(rdram, video_mode_record + field,
                          read_u32(rdram, video_mode_record + field) - pal_v_start_shift);
            }
        }
        break;
    case 2:
        copy_hires(rdram, ctx, vi_game_modes);
        break;
    case 3:
        copy_hires(rdram, ctx, vi_game_modes_hires);
        break;
    case 4:
        applied = vi_mode_table + vi::size * (base + 8);
        break;
    case 5:
        applied = vi_mode_table + vi::size * (base + 10);
        break;
    case 6:
        applied = vi_mode_table + vi::size * (base + 9);
        break;
    default: // 7, the last value of mode & 7
        applied = vi_mode_table + vi::size * (base + 11);
        break;
    }
    recomp::call(game::external::os_vi_set_mode, rdram, ctx, applied);
    // The features come after the mode because osViSetMode brings back the mode's own defaults.
    for (const uint32_t feature : {divot_on, dither_filter_on, gamma_off}) {
        recomp::call(game::external::os_vi_set_special_features, rdram, ctx, feature);
    }
}

// Copies count bytes when count is positive: count mod 4 single bytes, then groups
// of four.
RECOMP_FUNC void fb_memcpy(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("fb_memcpy", game::vram::fb_memcpy);
    uint32_t source = arg<uint32_t>(ctx, 0);
    uint32_t destination = arg<uint32_t>(ctx, 1);
    const int32_t count = arg<int32_t>(ctx, 2);
    // The signed test matters: as an unsigned number a negative count would be a huge length.
    if (count <= 0) {
        return;
    }
    const auto total = static_cast<uint32_t>(count);
    // Bytes go one at a time in rising order, so a destination that overlaps the source from above
    // would read bytes already overwritten.
    for (uint32_t i = 0; i < total; ++i) {
        write_u8(rdram, destination++, read_u8(rdram, source++));
    }
}

// Presents the finished frame and returns the retraces it lasted.
RECOMP_FUNC void fb_update(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("fb_update", game::vram::fb_update);
    const uint32_t no_swap = arg<uint32_t>(ctx, 0);
    if (const uint32_t blank = read_u32(rdram, fb_blank_frames); blank != 0) {
        write_u32(rdram, fb_blank_frames, blank - 1);
        if (blank - 1 == 0) {
            recomp::call(game::external::os_vi_black, rdram, ctx, 0u);
        }
    }
    // Without the swap, the buffer in framebuffer_draw is handed to the VI again.
    if (no_swap != fb_no_swap) {
        recomp::call(fb_swap, rdram, ctx);
    }
    // The count starts at 1 for the retrace awaited at the end. Each message already queued is one
    // more that passed while the frame was made, so three queued messages give n = 4.
    uint8_t n = 1;
    while (receive(rdram, ctx, mesg_no_block) == 0) {
        ++n;
    }
    uint8_t pacing = read_u8(rdram, video_pacing);
    uint8_t fast = read_u8(rdram, video_fast_frames);
    // Speeding up needs an unbroken run of fast frames and then takes the count of the last one; a
    // frame at or above the pacing restarts the run. Slowing down happens at once: with pacing 2
    // and a limit of 3, a frame of 3 sets pacing 3, while one of 4 leaves it at 2 and still
    // returns 4.
    if (n < pacing) {
        if (fast < video_fast_frames_to_speed_up) {
            ++fast;
            if (fast == video_fast_frames_to_speed_up) {
                pacing = n;
                fast = 0;
            }
        }
    } else if (n == pacing) {
        fast = 0;
    } else {
        fast = 0;
        if (n <= read_u8(rdram, video_slowest_pacing)) {
            pacing = n;
        }
    }
    write_u8(rdram, video_pacing, pacing);
    write_u8(rdram, video_fast_frames, fast);
    // A frame that finished early waits out the rest of its pacing: with pacing 3 and n = 1, two
    // retraces are awaited here and the third below.
    while (n < pacing) {
        receive(rdram, ctx, mesg_block);
        ++n;
    }
    recomp::call(game::external::os_vi_swap_buffer, rdram, ctx, read_u32(rdram, framebuffer_draw));
    // osViSwapBuffer takes effect at the next retrace, so this wait ends when the new buffer comes
    // on screen.
    receive(rdram, ctx, mesg_block);
    set_result(ctx, uint32_t{n});
}

// Frames per second at the current pacing.
RECOMP_FUNC void vi_refresh_rate(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("vi_refresh_rate", game::vram::vi_refresh_rate);
    const int32_t rate = read_s32(rdram, refresh_rate);
    // With a 60 Hz rate, pacing 2 gives 30 and pacing 3 gives 20. The pacing must not be 0;
    // fb_update takes it from a count that starts at 1.
    set_result(ctx, mips::div32(rate, read_u8(rdram, video_pacing)).quotient);
}
