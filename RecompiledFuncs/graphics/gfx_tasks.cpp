// Graphics tasks: a finished display list becomes an ScTask for the scheduler, the
// game's main thread waits for its reply, and three writers start every frame's list
// (segment table, RSP set-up, RDP set-up). Each of the two task rings holds two
// ScTask slots used in turn, so a caller must have the reply of a task before it
// submits twice more on the same ring.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::read_u32;
using recomp::set_result;
using recomp::write_u32;

namespace {

using namespace game::data;
namespace task = game::records::sc_task;

constexpr int32_t mesg_block = 1;
constexpr uint32_t ring_slots = 2;
constexpr uint32_t rdp_dma_busy = 0x100;

enum class Ucode { Xbus, Fifo };

struct Submission {
    uint32_t ring_counter;
    uint32_t ring;
    uint32_t flags;
    Ucode ucode;
    bool size_in_commands;
};

// The next slot of a ring; the counter wraps at 2.
uint32_t next_slot(uint8_t* rdram, uint32_t counter, uint32_t ring) {
    const uint32_t n = read_u32(rdram, counter);
    write_u32(rdram, counter, n + 1 == ring_slots ? 0 : n + 1);
    return ring + task::size * n;
}

// Fills the next slot of the submission's ring for the list and returns it. The
// reply message and +0x68 are the caller's.
uint32_t fill_task(uint8_t* rdram, const Submission& s, uint32_t start, uint32_t end) {
    const uint32_t t = next_slot(rdram, s.ring_counter, s.ring);
    const bool fifo = s.ucode == Ucode::Fifo;
    const uint32_t bytes = end - start;
    write_u32(rdram, t + task::next, 0);
    write_u32(rdram, t + task::flags, s.flags);
    write_u32(rdram, t + task::framebuffer, read_u32(rdram, framebuffer_other));
    write_u32(rdram, t + task::type, task::type_graphics);
    write_u32(rdram, t + task::os_flags, 2);
    write_u32(rdram, t + task::ucode_boot, gfx_boot_ucode);
    write_u32(rdram, t + task::ucode_boot_size, gfx_boot_ucode_size);
    write_u32(rdram, t + task::ucode, fifo ? gfx_fifo_ucode : gfx_xbus_ucode);
    write_u32(rdram, t + task::ucode_data, fifo ? gfx_fifo_ucode_data : gfx_xbus_ucode_data);
    write_u32(rdram, t + task::ucode_data_size, gfx_ucode_data_size);
    write_u32(rdram, t + task::dram_stack, gfx_rsp_stack);
    write_u32(rdram, t + task::dram_stack_size, gfx_rsp_stack_size);
    write_u32(rdram, t + task::output_buff, fifo ? gfx_fifo_buffer : 0);
    write_u32(rdram, t + task::output_buff_end, fifo ? gfx_fifo_buffer_end : 0);
    write_u32(rdram, t + task::data_ptr, start);
    write_u32(rdram, t + task::data_size, s.size_in_commands ? bytes >> 3 : bytes & ~7u);
    write_u32(rdram, t + task::yield_data_ptr, gfx_yield_buffer);
    write_u32(rdram, t + task::yield_data_size, gfx_yield_buffer_size);
    write_u32(rdram, t + task::reply_queue, gfx_done_queue);
    return t;
}

void send_task(uint8_t* rdram, recomp_context* ctx, uint32_t t) {
    recomp::call(game::external::os_writeback_dcache_all, rdram, ctx);
    recomp::call(game::external::os_send_mesg, rdram, ctx, read_u32(rdram, gfx_task_queue), t, mesg_block);
}

// The variants: reply record 0x800DEA10, +0x68 clear, size in bytes; with `wait`
// they block on their reply queue (the wait queue when `wait_queue` is set).
void submit_variant(uint8_t* rdram, recomp_context* ctx, const Submission& s, bool wait_queue) {
    const uint32_t start = arg<uint32_t>(ctx, 0);
    const uint32_t end = arg<uint32_t>(ctx, 1);
    const bool wait = arg<uint32_t>(ctx, 2) != 0;
    const uint32_t t = fill_task(rdram, s, start, end);
    write_u32(rdram, t + task::reply_message, gfx_variant_reply);
    write_u32(rdram, t + task::reply_as_given, 0);
    const uint32_t reply = wait && wait_queue ? gfx_wait_queue : gfx_done_queue;
    write_u32(rdram, t + task::reply_queue, reply);
    send_task(rdram, ctx, t);
    if (wait) {
        recomp::call(game::external::os_recv_mesg, rdram, ctx, reply, 0u, mesg_block);
    }
}

void wait_rdp_idle(uint8_t* rdram, recomp_context* ctx) {
    while (recomp::call<uint32_t>(game::external::os_dp_get_status, rdram, ctx) & rdp_dma_busy) {
    }
}

} // namespace

RECOMP_FUNC void gfxtask_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("gfxtask_init", game::vram::gfxtask_init);
    const uint32_t scheduler = arg<uint32_t>(ctx, 0);
    write_u32(rdram, gfx_task_queue, recomp::call<uint32_t>(osScGetInterruptQ, rdram, ctx, scheduler));
    recomp::call(game::external::os_create_mesg_queue, rdram, ctx, gfx_wait_queue, gfx_wait_buffer, 1);
    recomp::call(game::external::os_create_mesg_queue, rdram, ctx, gfx_done_queue, gfx_done_buffer, gfx_done_capacity);
}

// One frame's list on ring A, flags 0x23; the reply message and +0x68 keep their
// start-up value 0, so the scheduler answers with its default record. Returns 0.
RECOMP_FUNC void gfxtask_run_xbus(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("gfxtask_run_xbus", game::vram::gfxtask_run_xbus);
    const uint32_t start = arg<uint32_t>(ctx, 0);
    const uint32_t end = arg<uint32_t>(ctx, 1);
    write_u32(rdram, gfx_in_flight, 1);
    const uint32_t t = fill_task(
        rdram, {gfx_ring_a_counter, gfx_ring_a, task::needs_rdp | task::needs_rsp | task::last_task, Ucode::Xbus, true},
        start, end);
    send_task(rdram, ctx, t);
    set_result(ctx, int32_t{0});
}

RECOMP_FUNC void gfxtask_run_xbus2(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("gfxtask_run_xbus2", game::vram::gfxtask_run_xbus2);
    submit_variant(rdram, ctx, {gfx_ring_b_counter, gfx_ring_b, task::needs_rdp | task::needs_rsp, Ucode::Xbus, false},
                   true);
}

RECOMP_FUNC void gfxtask_run_fifo(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("gfxtask_run_fifo", game::vram::gfxtask_run_fifo);
    submit_variant(
        rdram, ctx,
        {gfx_ring_b_counter, gfx_ring_b, task::needs_rdp | task::needs_rsp | task::dram_dlist, Ucode::Fifo, false},
        true);
}

RECOMP_FUNC void gfxtask_run_fifo2(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("gfxtask_run_fifo2", game::vram::gfxtask_run_fifo2);
    submit_variant(
        rdram, ctx,
        {gfx_ring_a_counter, gfx_ring_a, task::needs_rdp | task::needs_rsp | task::dram_dlist, Ucode::Fifo, false},
        false);
}

// The result word (offset 4) of the reply record of the task in flight; 0, without
// touching the done queue, when none is.
RECOMP_FUNC void gfxtask_wait(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("gfxtask_wait", game::vram::gfxtask_wait);
    if (read_u32(rdram, gfx_in_flight) == 0) {
        set_result(ctx, uint32_t{0});
        return;
    }
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t message = frame.address();
    write_u32(rdram, message, 0);
    // A blocking receive fails only off the console threads (the host's main thread):
    // then there is no record to read.
    if (recomp::call<int32_t>(game::external::os_recv_mesg, rdram, ctx, gfx_done_queue, message, mesg_block) != 0) {
        set_result(ctx, uint32_t{0});
        return;
    }
    write_u32(rdram, gfx_in_flight, 0);
    set_result(ctx, read_u32(rdram, read_u32(rdram, message) + 4));
}

// Hands a buffer of RDP commands straight to the RDP.
RECOMP_FUNC void gfxtask_run_rdp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("gfxtask_run_rdp", game::vram::gfxtask_run_rdp);
    const uint32_t buffer = arg<uint32_t>(ctx, 0);
    const int32_t size = arg<int32_t>(ctx, 1);
    recomp::call(game::external::os_writeback_dcache_all, rdram, ctx);
    wait_rdp_idle(rdram, ctx);
    recomp::call(game::external::os_dp_set_next_buffer, rdram, ctx, buffer, static_cast<int64_t>(size));
    wait_rdp_idle(rdram, ctx);
}

// G_MOVEWORD into the segment table: the segment's base as a physical address.
RECOMP_FUNC void rsp_segment(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rsp_segment", game::vram::rsp_segment);
    const uint32_t list = arg<uint32_t>(ctx, 0);
    const uint32_t segment = arg<uint32_t>(ctx, 1);
    const uint32_t address = arg<uint32_t>(ctx, 2);
    game::gfx::append(rdram, list, 0xBC000000u | (((segment * 4) & 0xFFFC) << 8) | 0x06, address + 0x80000000u);
}

// Calls the game's RSP set-up list.
RECOMP_FUNC void rsp_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rsp_init", game::vram::rsp_init);
    game::gfx::append(rdram, arg<uint32_t>(ctx, 0), 0x06000000u, gfx_rsp_setup_list);
}

// Colour image (segment 1), depth image (segment 2) and the game's RDP set-up list.
RECOMP_FUNC void rdp_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rdp_init", game::vram::rdp_init);
    const uint32_t list = arg<uint32_t>(ctx, 0);
    const uint32_t width = recomp::call<uint32_t>(fb_size, rdram, ctx) & 0xFFFF;
    game::gfx::append(rdram, list, 0xFF100000u | ((width - 1) & 0xFFF), 0x01000000u);
    game::gfx::append(rdram, list, 0xFE000000u, 0x02000000u);
    game::gfx::append(rdram, list, 0x06000000u, gfx_rdp_setup_list);
}
