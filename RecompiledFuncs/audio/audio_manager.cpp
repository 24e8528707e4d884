// The audio manager: the synthesizer, the output and command-list buffers and the
// audio thread, which renders one block per second retrace as an audio task for the
// scheduler and hands the block to the audio interface one frame later; and the
// cache of 1 KiB DMA buffers through which the sample loaders read the ROM.
//
// Threads: amCreateAudioMgr runs once on the game's main thread; everything else runs
// on the audio thread, which blocks only in its two message-queue receives. The DMA
// cache, the counters and the command lists are the audio thread's alone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "audio_rom_data.h"
#include "audio_synthesis.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::call;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_u32;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_u32;

namespace rec = game::records;
namespace am = game::records::audio_manager;
namespace info_rec = game::records::audio_output_info;
namespace dma = game::records::audio_dma_buffer;
namespace dma_state = game::records::audio_dma_state;
namespace task = game::records::sc_task;

namespace {

constexpr uint32_t manager = game::data::audio_manager;
constexpr int32_t output_rate = 22050;
constexpr int32_t frame_headroom = 112; // sample frames above the nominal frame
constexpr uint32_t pool_colour = 0x00FFFFFF;
constexpr uint32_t output_top = 0x803FFE00; // the output blocks end just below here
constexpr int32_t custom_reverb = 6;
namespace table38 = game::records::audio_table;
constexpr int32_t mesg_no_block = 0, mesg_block = 1;
constexpr int16_t msg_retrace = 1, msg_quit = 10;

int32_t s32_at(const uint8_t* rdram, uint32_t address) { return read_s32(rdram, address); }
uint32_t frame_count(const uint8_t* rdram) { return read_u32(rdram, game::data::audio_frame_count); }
uint32_t physical(uint8_t* rdram, recomp_context* ctx, uint32_t address) {
    return game::audio::physical(rdram, ctx, address);
}

// The audio task of an output block, as the scheduler and the task runner read it.
void fill_task(uint8_t* rdram, uint32_t info, uint32_t list, uint32_t bytes) {
    const uint32_t t = info + info_rec::task;
    write_u32(rdram, t + task::next, 0);
    write_u32(rdram, t + task::flags, task::needs_rsp);
    write_u32(rdram, t + task::type, task::type_audio);
    write_u32(rdram, t + task::os_flags, 2);
    write_u32(rdram, t + task::ucode_boot, game::data::audio_boot_ucode);
    write_u32(rdram, t + task::ucode_boot_size, 0xD0);
    write_u32(rdram, t + task::ucode, game::data::audio_ucode);
    write_u32(rdram, t + task::ucode_data, game::data::audio_ucode_data);
    write_u32(rdram, t + task::ucode_data_size, 0x800);
    write_u32(rdram, t + task::data_ptr, list);
    write_u32(rdram, t + task::data_size, bytes);
    write_u32(rdram, t + task::yield_data_ptr, 0);
    write_u32(rdram, t + task::yield_data_size, 0);
    write_u32(rdram, t + task::reply_queue, manager + am::reply_queue);
    write_u32(rdram, t + task::reply_message, info);
    // The scheduler's own words of an audio task.
    write_s32(rdram, t + 0x58, -1);
    write_u32(rdram, t + 0x5C, 0);
    write_u32(rdram, t + 0x60, 0xFF);
    write_u32(rdram, t + 0x64, 0);
    write_u32(rdram, t + 0x6C, 1);
}

// Sends the output block's task for the list [list, list + bytes) to the scheduler.
void send_task(uint8_t* rdram, recomp_context* ctx, uint32_t info, uint32_t list, uint32_t bytes) {
    fill_task(rdram, info, list, bytes);
    const uint32_t commands = call<uint32_t>(osScGetCmdQ, rdram, ctx, read_u32(rdram, manager + am::scheduler));
    call(game::external::os_send_mesg, rdram, ctx, commands, info + info_rec::task, mesg_no_block);
}

// The output block whose frame is being built.
uint32_t building_info = 0;

// A frame too heavy for its list: the complete chunks so far run as a task of their
// own, waited for as the frame's own task is, before the frame goes on in the list.
void hand_over_part(uint8_t* rdram, recomp_context* ctx, uint32_t list, uint32_t end) {
    send_task(rdram, ctx, building_info, list, end - list);
    call(game::external::os_recv_mesg, rdram, ctx, manager + am::reply_queue, 0u, mesg_block);
}

} // namespace

// (SynthConfig, thread priority, scheduler): frame sizes from the refresh rate, the
// synthesizer (with the ROM's custom reverb when the first bus asks for it), the DMA
// buffers, the command lists, the output blocks at the top of memory, the queues and
// the audio thread, not started.
RECOMP_FUNC void amCreateAudioMgr(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("amCreateAudioMgr", game::vram::amCreateAudioMgr);
    namespace cfg = rec::synth_config;
    const uint32_t config = arg<uint32_t>(ctx, 0);
    const int32_t priority = arg<int32_t>(ctx, 1);
    const uint32_t scheduler = arg<uint32_t>(ctx, 2);
    const uint32_t heap = read_u32(rdram, config + cfg::heap);
    write_u32(rdram, manager + am::scheduler, scheduler);
    write_u32(rdram, manager + am::heap, heap);
    write_u32(rdram, config + cfg::dma_maker, game::vram::__amDmaNew);
    const int32_t rate = call<int32_t>(game::external::os_ai_set_frequency, rdram, ctx, output_rate);
    write_s32(rdram, config + cfg::output_rate, rate);

    const float f = CVT_S_W(mips::mul32(2, rate)) / CVT_S_W(s32_at(rdram, game::data::refresh_rate));
    int32_t n = TRUNC_W_S(f);
    if (CVT_S_W(n) < f) {
        ++n;
    }
    if (n % 16 != 0) {
        n = (n & ~15) + 16;
    }
    write_s32(rdram, game::data::audio_frame_samples, n);
    write_s32(rdram, game::data::audio_min_frame_samples, n - 16);
    write_s32(rdram, game::data::audio_max_frame_samples, n + frame_headroom);

    if (recomp::read_u8(rdram, config + cfg::effect_type) == custom_reverb) {
        const uint32_t table = call<uint32_t>(asset_table_load, rdram, ctx, table38::table_section);
        constexpr const char* what = "custom reverb";
        uint32_t buffer = 0;
        if (table == 0) {
            game::audio::report_refused(what, "section 38 did not load");
        } else {
            buffer = game::audio::load_audio_range(rdram, ctx, what, read_u32(rdram, table + 4 * table38::reverb_start),
                                                   read_u32(rdram, table + 4 * table38::reverb_end));
        }
        if (buffer == 0) {
            // Without its parameters the first bus has no effect: it passes straight on.
            recomp::write_u8(rdram, config + cfg::effect_type, 0);
        }
        write_u32(rdram, config + cfg::custom_effect_params, buffer);
        write_u32(rdram, config + cfg::custom_effect_params + 4, 0);
        call(alInit, rdram, ctx, game::data::audio_manager_globals, config);
        if (buffer != 0) {
            call(mempool_free, rdram, ctx, buffer);
        }
        if (table != 0) {
            call(mempool_free, rdram, ctx, table);
        }
    } else {
        call(alInit, rdram, ctx, game::data::audio_manager_globals, config);
    }

    const auto buffer_at = [](uint32_t i) { return game::data::audio_dma_buffers + dma::size * i; };
    write_u32(rdram, buffer_at(0) + dma::next, 0);
    write_u32(rdram, buffer_at(0) + dma::prev, 0);
    for (uint32_t i = 0; i + 1 < dma::count; ++i) {
        call(alLink, rdram, ctx, buffer_at(i + 1), buffer_at(i));
        write_u32(rdram, buffer_at(i) + dma::data, game::audio::heap_alloc(rdram, ctx, heap, dma::bytes));
    }
    write_u32(rdram, buffer_at(dma::count - 1) + dma::data, game::audio::heap_alloc(rdram, ctx, heap, dma::bytes));

    for (uint32_t i = 0; i < 2; ++i) {
        write_u32(rdram, manager + am::command_lists + 4 * i,
                  game::audio::heap_alloc(rdram, ctx, heap, am::command_list_bytes));
    }

    const int32_t block = 4 * s32_at(rdram, game::data::audio_max_frame_samples);
    const int32_t blocks = am::output_buffers * block;
    const uint32_t base = call<uint32_t>(mempool_alloc_fixed, rdram, ctx, blocks,
                                         output_top - static_cast<uint32_t>(blocks), pool_colour);
    for (int32_t i = 0; i < am::output_buffers; ++i) {
        const uint32_t info = game::audio::heap_alloc(rdram, ctx, heap, info_rec::size);
        write_u32(rdram, manager + am::output_info + 4 * static_cast<uint32_t>(i), info);
        write_u32(rdram, info + info_rec::data, base + static_cast<uint32_t>(i * block));
    }

    call(game::external::os_create_mesg_queue, rdram, ctx, manager + am::reply_queue, manager + am::reply_slots,
         am::queue_slots);
    call(game::external::os_create_mesg_queue, rdram, ctx, manager + am::frame_queue, manager + am::frame_slots,
         am::queue_slots);
    call(game::external::os_create_mesg_queue, rdram, ctx, game::data::audio_dma_queue,
         game::data::audio_dma_queue_slots, static_cast<int32_t>(dma::count));
    call(game::external::os_create_thread, rdram, ctx, manager + am::thread, am::thread_id, game::vram::__amMain, 0u,
         game::data::audio_thread_stack_top, priority);
}

RECOMP_FUNC void audioStartThread(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audioStartThread", game::vram::audioStartThread);
    call(game::external::os_start_thread, rdram, ctx, manager + am::thread);
}

RECOMP_FUNC void audioStopThread(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("audioStopThread", game::vram::audioStopThread);
    call(game::external::os_stop_thread, rdram, ctx, manager + am::thread);
}

// The audio thread: one frame per retrace message, each waited for until its task is
// done; a quit message closes the synthesizer and ends the thread.
RECOMP_FUNC void __amMain(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__amMain", game::vram::__amMain);
    call(osScAddClient, rdram, ctx, read_u32(rdram, manager + am::scheduler), manager + am::client,
         manager + am::frame_queue, uint32_t{rec::sc_client::kind_audio});
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t message = frame.address(), previous = frame.address(4);
    write_u32(rdram, previous, 0);
    for (;;) {
        call(game::external::os_recv_mesg, rdram, ctx, manager + am::frame_queue, message, mesg_block);
        const int16_t kind = read_s16(rdram, read_u32(rdram, message));
        if (kind == msg_quit) {
            break;
        }
        if (kind != msg_retrace) {
            continue;
        }
        const uint32_t info = read_u32(rdram, manager + am::output_info + 4 * (frame_count(rdram) % 3));
        call(__amHandleFrameMsg, rdram, ctx, info, read_u32(rdram, previous));
        call(game::external::os_recv_mesg, rdram, ctx, manager + am::reply_queue, previous, mesg_block);
        call(__amHandleDoneMsg, rdram, ctx, read_u32(rdram, previous));
    }
    call(alClose, rdram, ctx, game::data::audio_manager_globals);
}

// (AudioOutputInfo to fill, previous one or 0): queues the previous block on the
// interface, sizes this one from the interface's backlog, builds its command list and
// sends its task to the scheduler.
RECOMP_FUNC void __amHandleFrameMsg(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__amHandleFrameMsg", game::vram::__amHandleFrameMsg);
    const uint32_t info = arg<uint32_t>(ctx, 0);
    const uint32_t previous = arg<uint32_t>(ctx, 1);
    call(__clearAudioDMA, rdram, ctx);
    const uint32_t out = physical(rdram, ctx, read_u32(rdram, info + info_rec::data));
    if (previous != 0) {
        call(game::external::os_ai_set_next_buffer, rdram, ctx, read_u32(rdram, previous + info_rec::data),
             read_s16(rdram, previous + info_rec::frame_samples) * 4);
    }
    const uint32_t left = call<uint32_t>(game::external::os_ai_get_length, rdram, ctx) >> 2;
    const uint32_t nominal = read_u32(rdram, game::data::audio_frame_samples);
    auto samples = static_cast<int16_t>((nominal - left + frame_headroom) & 0xFFF0);
    const int32_t minimum = s32_at(rdram, game::data::audio_min_frame_samples);
    if (samples < minimum) {
        samples = static_cast<int16_t>(minimum);
    }
    write_s16(rdram, info + info_rec::frame_samples, samples);

    const uint32_t index = read_u32(rdram, game::data::audio_command_list_index);
    const uint32_t list = read_u32(rdram, manager + am::command_lists + 4 * (index & 1));
    building_info = info;
    game::audio::set_command_list(list, list + am::command_list_bytes, hand_over_part);
    const uint32_t end =
        call<uint32_t>(alAudioFrame, rdram, ctx, list, game::data::audio_command_count, out, int32_t{samples});
    send_task(rdram, ctx, info, list, ((end - list) >> 3) << 3);
    write_u32(rdram, game::data::audio_command_list_index, index ^ 1);
}

// (finished AudioOutputInfo): reads the interface's backlog and nothing more.
RECOMP_FUNC void __amHandleDoneMsg(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__amHandleDoneMsg", game::vram::__amHandleDoneMsg);
    static_cast<void>(call<uint32_t>(game::external::os_ai_get_length, rdram, ctx) >> 2);
}

// (ROM address, bytes, state, not read) -> the physical address of the bytes in a
// cached buffer, read from the ROM when no buffer holds them. A request must fit one
// buffer: a longer one is the caller's fault and ends the program.
RECOMP_FUNC void __amDMA(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__amDMA", game::vram::__amDMA);
    const uint32_t addr = arg<uint32_t>(ctx, 0);
    const int32_t len = arg<int32_t>(ctx, 1);
    const uint32_t delta = addr & 1;
    if (len > static_cast<int32_t>(dma::bytes - delta)) {
        std::fprintf(stderr, "__amDMA: %d bytes at 0x%08X do not fit one %u-byte buffer\n", len, addr, dma::bytes);
        std::abort();
    }
    const uint32_t state = game::data::audio_dma_state;
    uint32_t last = 0;
    for (uint32_t b = read_u32(rdram, state + dma_state::first_used); b != 0; b = read_u32(rdram, b + dma::next)) {
        const uint32_t start = read_u32(rdram, b + dma::start_addr);
        if (addr < start) {
            break;
        }
        last = b;
        if (addr + static_cast<uint32_t>(len) <= start + dma::bytes) {
            write_u32(rdram, b + dma::last_frame, frame_count(rdram));
            recomp::set_result(ctx, physical(rdram, ctx, read_u32(rdram, b + dma::data) + (addr - start)));
            return;
        }
    }
    const uint32_t b = read_u32(rdram, state + dma_state::first_free);
    if (b == 0) {
        // Every buffer is in use this frame: the voice plays what a cached one holds.
        const uint32_t x = last != 0 ? last : read_u32(rdram, state + dma_state::first_used);
        recomp::set_result(ctx, physical(rdram, ctx, read_u32(rdram, x + dma::data)) + delta);
        return;
    }
    write_u32(rdram, state + dma_state::first_free, read_u32(rdram, b + dma::next));
    call(alUnlink, rdram, ctx, b);
    if (last != 0) {
        call(alLink, rdram, ctx, b, last);
    } else {
        const uint32_t head = read_u32(rdram, state + dma_state::first_used);
        write_u32(rdram, b + dma::next, head);
        write_u32(rdram, b + dma::prev, 0);
        if (head != 0) {
            write_u32(rdram, head + dma::prev, b);
        }
        write_u32(rdram, state + dma_state::first_used, b);
    }
    const uint32_t start = addr - delta;
    write_u32(rdram, b + dma::start_addr, start);
    write_u32(rdram, b + dma::last_frame, frame_count(rdram));
    const uint32_t transfers = read_u32(rdram, game::data::audio_dma_count);
    call(game::external::os_pi_start_dma, rdram, ctx,
         game::data::audio_dma_io_messages + rec::io_request_size * transfers, 1, 0, start,
         read_u32(rdram, b + dma::data), dma::bytes, game::data::audio_dma_queue);
    write_u32(rdram, game::data::audio_dma_count, transfers + 1);
    recomp::set_result(ctx, physical(rdram, ctx, read_u32(rdram, b + dma::data)) + delta);
}

// (address of the loader's state word) -> the console address of __amDMA. The cache
// sets itself up on the first call.
RECOMP_FUNC void __amDmaNew(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__amDmaNew", game::vram::__amDmaNew);
    const uint32_t state = game::data::audio_dma_state;
    if (recomp::read_u8(rdram, state + dma_state::initialized) == 0) {
        write_u32(rdram, state + dma_state::first_used, 0);
        write_u32(rdram, state + dma_state::first_free, game::data::audio_dma_buffers);
        recomp::write_u8(rdram, state + dma_state::initialized, 1);
    }
    write_u32(rdram, arg<uint32_t>(ctx, 0), state);
    recomp::set_result(ctx, game::vram::__amDMA);
}

// Drains this frame's transfer messages and frees the buffers unused in this frame and
// the one before; then counts the frame.
RECOMP_FUNC void __clearAudioDMA(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__clearAudioDMA", game::vram::__clearAudioDMA);
    const uint32_t transfers = read_u32(rdram, game::data::audio_dma_count);
    for (uint32_t i = 0; i < transfers; ++i) {
        call(game::external::os_recv_mesg, rdram, ctx, game::data::audio_dma_queue, 0u, mesg_no_block);
    }
    const uint32_t state = game::data::audio_dma_state;
    const uint32_t now = frame_count(rdram);
    for (uint32_t b = read_u32(rdram, state + dma_state::first_used); b != 0;) {
        const uint32_t next = read_u32(rdram, b + dma::next);
        if (read_u32(rdram, b + dma::last_frame) + 1 < now) {
            if (b == read_u32(rdram, state + dma_state::first_used)) {
                write_u32(rdram, state + dma_state::first_used, next);
            }
            call(alUnlink, rdram, ctx, b);
            const uint32_t free = read_u32(rdram, state + dma_state::first_free);
            if (free != 0) {
                call(alLink, rdram, ctx, b, free);
            } else {
                write_u32(rdram, b + dma::next, 0);
                write_u32(rdram, b + dma::prev, 0);
                write_u32(rdram, state + dma_state::first_free, b);
            }
        }
        b = next;
    }
    write_u32(rdram, game::data::audio_dma_count, 0);
    write_u32(rdram, game::data::audio_frame_count, now + 1);
}
