// Graphics tasks: the frame-start writers, the task records of the four submitters
// and their two rings, and the waits on the reply queues.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/call_log.h"
#include "test_support/display_list.h"

namespace gfx_tasks_test {

namespace {

using namespace game::data;
using test_support::Command;
namespace task = game::records::sc_task;

constexpr uint32_t scheduler = game_scheduler;
// The queue is embedded in the scheduler record, so its address is the scheduler's plus a fixed
// offset. The submitters post their task records here.
constexpr uint32_t interrupt_queue = scheduler + game::records::sc_scheduler::interrupt_queue;
constexpr uint32_t list = 0x80300000;
// Scratch word: osRecvMesg stores the received message at the address it is given.
constexpr uint32_t received = 0x80310000;

// Runs the submitters against real message queues, with system calls recorded in log_. No
// scheduler takes tasks off the queue, so they stay there until sent() drains them, and a test
// that waits has to supply the reply itself.
class GfxTaskTest : public game_test::FakeCallsTest {
protected:
    GfxTaskTest() {
        use_real_message_queues();
        call(osCreateMesgQueue_recomp, interrupt_queue, scheduler + game::records::sc_scheduler::interrupt_buffer, 8);
        call(gfxtask_init, scheduler);
        // The submitters copy this word into the task's framebuffer field, where the record test
        // expects 0x80200000 again.
        memory_.write_u32(framebuffer_other, 0x80200000);
    }

    // Addresses of the tasks sent to the scheduler so far (taken off its queue).
    std::vector<uint32_t> sent() {
        std::vector<uint32_t> out;
        // Flag 0 makes the receive return at once, with a non-zero result on an empty queue, which
        // ends the loop. Draining is destructive: a second call gives just the tasks sent since
        // the first.
        while (call<int32_t>(osRecvMesg_recomp, interrupt_queue, received, 0) == 0) {
            out.push_back(memory_.read_u32(received));
        }
        return out;
    }
    // Offset 8 of a message queue counts the messages waiting; its capacity is at 0x10.
    uint32_t queued(uint32_t queue) const { return memory_.read_u32(queue + 8); }
    uint32_t word(uint32_t t, uint32_t offset) const { return memory_.read_u32(t + offset); }
};

TEST_F(GfxTaskTest, InitPointsTheSubmittersAtTheInterruptQueue) {
    EXPECT_EQ(memory_.read_u32(gfx_task_queue), interrupt_queue);
    EXPECT_EQ(memory_.read_u32(gfx_wait_queue + 0x10), 1u); // capacities
    EXPECT_EQ(memory_.read_u32(gfx_done_queue + 0x10), 8u);
}

TEST_F(GfxTaskTest, FrameStartWritersEmitTheirCommands) {
    memory_.write_u32(fb_current_slot, 0);
    memory_.write_u32(fb_widths, 320);
    memory_.write_u32(fb_heights, 240);
    test_support::DisplayListCapture dl(rdram());
    // Segment n is written as offset 4 * n, so 1 gives 0xBC000406 and 2 gives 0xBC000806. The
    // address loses its top bit: 0x80126000 becomes 0x00126000.
    call(rsp_segment, dl.cursor(), 1u, 0x80126000u);
    call(rsp_segment, dl.cursor(), 2u, 0x80300000u);
    call(rsp_init, dl.cursor());
    call(rdp_init, dl.cursor());
    // The colour image command carries the width less one, 320 - 1 = 0x13F. It and the depth image
    // are addressed as segments 1 and 2 at offset 0, so they depend on the segment commands before
    // them.
    const std::vector<Command> expected = {
        {0xBC000406, 0x00126000}, {0xBC000806, 0x00300000}, {0x06000000, 0x800DEA60},
        {0xFF10013F, 0x01000000}, {0xFE000000, 0x02000000}, {0x06000000, 0x800DEAA0},
    };
    EXPECT_EQ(dl.commands(), expected);
}

TEST_F(GfxTaskTest, XbusTasksAlternateRingASlotsApartFromRingB) {
    // Ring A is 0x801264E0 and 0x80126550, ring B 0x801265C0 and 0x80126630. Three xbus tasks take
    // A's first, second and first slot; the two ring B tasks that follow leave A's turn alone, so
    // fifo2 gets A's second slot.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(call<int32_t>(gfxtask_run_xbus, list, list + 64, 0u), 0);
    }
    call(gfxtask_run_xbus2, list, list + 64, 0u);
    call(gfxtask_run_fifo, list, list + 64, 0u);
    call(gfxtask_run_fifo2, list, list + 64, 0u);
    EXPECT_EQ(sent(), (std::vector<uint32_t>{0x801264E0, 0x80126550, 0x801264E0, 0x801265C0, 0x80126630, 0x80126550}));
    EXPECT_EQ(log_.named("os_writeback_dcache_all").size(), 6u); // before each send
}

TEST_F(GfxTaskTest, TaskRecordsCarryTheVariantsFields) {
    struct Case {
        const char* name;
        recomp_func_ptr submit;
        uint32_t slot, flags, ucode, ucode_data, fifo, fifo_end, size, reply;
    };
    // The size column differs in unit: xbus stores the number of commands, 196 / 8 = 24, the
    // others the bytes of whole commands, 24 * 8 = 192. A reply of 0xDEADBEEF is the planted
    // value, left unwritten.
    const Case cases[] = {
        {"xbus", gfxtask_run_xbus, 0x801264E0, 0x23, 0x800DAEE0, 0x800EB120, 0, 0, 24, 0xDEADBEEF},
        {"xbus2", gfxtask_run_xbus2, 0x801265C0, 0x03, 0x800DAEE0, 0x800EB120, 0, 0, 192, 0x800DEA10},
        {"fifo", gfxtask_run_fifo, 0x80126630, 0x07, 0x800D9CF0, 0x800EA920, 0x80124C40, 0x80126440, 192, 0x800DEA10},
        {"fifo2", gfxtask_run_fifo2, 0x80126550, 0x07, 0x800D9CF0, 0x800EA920, 0x80124C40, 0x80126440, 192, 0x800DEA10},
    };
    // Start-up garbage in the words the xbus submitter leaves alone.
    for (const uint32_t slot : {0x801264E0u, 0x80126550u, 0x801265C0u, 0x80126630u}) {
        memory_.write_u32(slot + task::reply_message, 0xDEADBEEF);
        memory_.write_u32(slot + task::reply_as_given, 0x11);
        memory_.write_u32(slot + task::ucode_size, 0x22);
        // This word is cleared by all four submitters, whereas ucode_size keeps its 0x22 in all
        // four.
        memory_.write_u32(slot + task::next, 0x33);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call(c.submit, list, list + 196, 0u); // 24 commands and 4 bytes
        const uint32_t t = c.slot;
        EXPECT_EQ(sent(), (std::vector<uint32_t>{t}));
        EXPECT_EQ(word(t, task::next), 0u);
        EXPECT_EQ(word(t, task::flags), c.flags);
        EXPECT_EQ(word(t, task::framebuffer), 0x80200000u);
        EXPECT_EQ(word(t, task::type), 1u);
        EXPECT_EQ(word(t, task::os_flags), 2u);
        EXPECT_EQ(word(t, task::ucode_boot), 0x800D8A20u);
        EXPECT_EQ(word(t, task::ucode_boot_size), 208u);
        EXPECT_EQ(word(t, task::ucode), c.ucode);
        EXPECT_EQ(word(t, task::ucode_size), 0x22u);
        EXPECT_EQ(word(t, task::ucode_data), c.ucode_data);
        EXPECT_EQ(word(t, task::ucode_data_size), 2048u);
        EXPECT_EQ(word(t, task::dram_stack), 0x80124840u);
        EXPECT_EQ(word(t, task::dram_stack_size), 1024u);
        EXPECT_EQ(word(t, task::output_buff), c.fifo);
        EXPECT_EQ(word(t, task::output_buff_end), c.fifo_end);
        EXPECT_EQ(word(t, task::data_ptr), list);
        EXPECT_EQ(word(t, task::data_size), c.size);
        EXPECT_EQ(word(t, task::yield_data_ptr), 0x80127770u);
        EXPECT_EQ(word(t, task::yield_data_size), 2560u);
        EXPECT_EQ(word(t, task::reply_queue), gfx_done_queue);
        EXPECT_EQ(word(t, task::reply_message), c.reply);
        EXPECT_EQ(word(t, task::reply_as_given), c.submit == gfxtask_run_xbus ? 0x11u : 0u);
    }
    // Only the frame submitter marks a task in flight.
    EXPECT_EQ(memory_.read_u32(gfx_in_flight), 1u);
}

TEST_F(GfxTaskTest, WaitWithNothingInFlightLeavesTheDoneQueueAlone) {
    // The planted message makes a stray receive visible, as the count would drop from 1 to 0.
    call(osSendMesg_recomp, gfx_done_queue, sc_default_reply, 0);
    EXPECT_EQ(call<uint32_t>(gfxtask_wait), 0u);
    EXPECT_EQ(queued(gfx_done_queue), 1u);
}

TEST_F(GfxTaskTest, WaitReturnsTheReplyRecordsResultWord) {
    // The message is the address of a reply record, and gfxtask_wait returns the word at its
    // offset 4.
    memory_.write_u32(sc_default_reply + 4, 0x77);
    call(gfxtask_run_xbus, list, list + 8, 0u);
    call(osSendMesg_recomp, gfx_done_queue, sc_default_reply, 0);
    EXPECT_EQ(call<uint32_t>(gfxtask_wait), 0x77u);
    EXPECT_EQ(memory_.read_u32(gfx_in_flight), 0u);
    EXPECT_EQ(queued(gfx_done_queue), 0u);
}

TEST_F(GfxTaskTest, WaitingVariantsReturnAfterTheirReply) {
    // The scheduler's part: answer each task as it is sent.
    log_.actions["os_send_mesg"] = [](uint8_t* rdram, recomp_context* ctx) {
        // Both arguments are read first because the same ctx is then handed to the real send.
        const uint32_t queue = recomp::arg<uint32_t>(ctx, 0);
        const uint32_t t = recomp::arg<uint32_t>(ctx, 1);
        osSendMesg_recomp(rdram, ctx);
        if (queue == interrupt_queue) {
            recomp::call(osSendMesg_recomp, rdram, ctx, recomp::read_u32(rdram, t + task::reply_queue),
                         recomp::read_u32(rdram, t + task::reply_message), 0);
        }
    };
    struct Case {
        const char* name;
        recomp_func_ptr submit;
        uint32_t reply_queue;
    };
    for (const Case c :
         {Case{"xbus2", gfxtask_run_xbus2, gfx_wait_queue}, Case{"fifo", gfxtask_run_fifo, gfx_wait_queue},
          Case{"fifo2", gfxtask_run_fifo2, gfx_done_queue}}) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        // The last argument asks the submitter to wait. With it xbus2 and fifo name gfx_wait_queue
        // in the task instead of gfx_done_queue; fifo2 stays on gfx_done_queue.
        call(c.submit, list, list + 64, 1u);
        const std::vector<game_test::Call> receives = log_.named("os_recv_mesg");
        ASSERT_EQ(receives.size(), 1u);
        // The null address discards the reply message, and 1 makes the receive block.
        EXPECT_EQ(receives[0].args, (std::vector<uint32_t>{c.reply_queue, 0, 1}));
        EXPECT_EQ(queued(gfx_wait_queue), 0u);
        EXPECT_EQ(queued(gfx_done_queue), 0u);
        sent();
    }
}

TEST_F(GfxTaskTest, RdpBufferWaitsForTheRdpDmaAroundTheHandOver) {
    int polls = 0;
    log_.actions["os_dp_get_status"] = [&](uint8_t*, recomp_context* ctx) {
        // Polls 1, 2 and 4 report busy, 3 and 5 idle, so three polls are due before the hand-over
        // and two after it.
        recomp::set_result(ctx, ++polls <= 2 || polls == 4 ? 0x100u : 0u);
    };
    log_.calls.clear();
    call(gfxtask_run_rdp, 0x80250000u, -8, 0u);
    EXPECT_EQ(log_.names(), (std::vector<std::string>{"os_writeback_dcache_all", "os_dp_get_status", "os_dp_get_status",
                                                      "os_dp_get_status", "os_dp_set_next_buffer", "os_dp_get_status",
                                                      "os_dp_get_status"}));
    const game_test::Call handover = log_.named("os_dp_set_next_buffer").at(0);
    EXPECT_EQ(handover.args[0], 0x80250000u);
    // The size is a 64-bit argument and takes an aligned register pair, so args[1] is padding and
    // the high word comes first.
    EXPECT_EQ(handover.args[2], 0xFFFFFFFFu); // the size widened with its sign
    EXPECT_EQ(handover.args[3], 0xFFFFFFF8u);
}

} // namespace

} // namespace gfx_tasks_test
