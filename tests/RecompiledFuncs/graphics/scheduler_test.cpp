// The task scheduler on hand-fed messages: its set-up, graphics and audio tasks on
// the RSP and RDP, held-back frame replies, client notification, yields, watchdogs
// and the audio timing. The console OS calls are recording fakes; the queues are
// real, and __scMain leaves (by Idled) once its interrupt queue is empty.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/call_log.h"

namespace scheduler_test {

namespace {

using namespace game::data;
namespace sc = game::records::sc_scheduler;
namespace task = game::records::sc_task;
namespace client = game::records::sc_client;

// The scheduler's endless loop is run in short bursts: a test puts messages on the interrupt
// queue, feed runs __scMain until that queue is empty, and the test then looks at the scheduler
// record, the reply queue and the log of faked OS calls. The record lives in RDRAM and keeps its
// state from one burst to the next, so one feed can start a task and a later one finish it.
// Numbers such as 666 stand for hardware events, while a task's address used as a message submits
// that task.
constexpr uint32_t s = game_scheduler;
// The scheduler's two queues are part of its own record: events arrive on this one, and tasks are
// also accepted from the command queue when a retrace is handled.
constexpr uint32_t interrupt_queue = s + sc::interrupt_queue;
constexpr uint32_t command_queue = s + sc::command_queue;
constexpr uint32_t reply_queue = 0x80500000;
constexpr uint32_t gfx_task = 0x80510000;
constexpr uint32_t audio_task = 0x80511000;
// One word that drain has osRecvMesg store each message in.
constexpr uint32_t received = 0x80520000;

class SchedulerTest : public game_test::FakeCallsTest {
protected:
    SchedulerTest() {
        // This has to come before osCreateScheduler, which creates the two queues the tests send
        // to and read from.
        use_real_message_queues();
        // Filling the record with a pattern makes a field that the set-up fails to clear visible
        // as 0xA5A5A5A5.
        for (uint32_t offset = sc::clients; offset < sc::size; offset += 4) {
            memory_.write_u32(s + offset, 0xA5A5A5A5); // whatever was there
        }
        // Written separately so that the tests start with no audio pass pending, whether or not
        // the set-up clears this field.
        memory_.write_u32(s + sc::audio_pending, 0);
        // 13 is the thread priority, 14 the index of the video mode, and 1 the number of retraces
        // per retrace message.
        call(osCreateScheduler, s, game_scheduler_stack, 13u, 14u, 1u);
        make_queue(reply_queue);
        // The console's counter follows count_, so a test sets how long a task seems to take.
        log_.actions["os_get_count"] = [this](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, count_); };
        // Drops the calls made by the set-up, so that the log starts with the test's own.
        log_.calls.clear();
    }

    // The eight message words start 0x20 bytes after the queue, so a queue takes up 0x40 bytes in
    // all and queues must lie at least that far apart.
    void make_queue(uint32_t queue) { call(osCreateMesgQueue_recomp, queue, queue + 0x20, 8); }
    // Messages on the interrupt queue, then __scMain until the queue is empty.
    void feed(std::initializer_list<uint32_t> messages) {
        for (const uint32_t m : messages) {
            // The send does not block, and the interrupt queue has room for eight messages, so a
            // longer list would fail here. A failed ASSERT leaves feed but not the test that
            // called it.
            ASSERT_EQ(call<int32_t>(osSendMesg_recomp, interrupt_queue, m, 0), 0);
        }
        // Idled is the expected way out: __scMain does not return by itself.
        EXPECT_THROW(call(__scMain, s), game_test::Idled);
    }
    // The state field is not written, so a task address used again keeps its old state until the
    // scheduler or the test sets it.
    void make_task(uint32_t t, uint32_t flags, uint32_t type = task::type_graphics, uint32_t message = 0,
                   uint32_t as_given = 0) {
        memory_.write_u32(t + task::flags, flags);
        memory_.write_u32(t + task::type, type);
        memory_.write_u32(t + task::reply_queue, reply_queue);
        memory_.write_u32(t + task::reply_message, message);
        memory_.write_u32(t + task::reply_as_given, as_given);
        memory_.write_u32(t + task::output_buff, 0x80124C40);
        memory_.write_u32(t + task::output_buff_end, 0x80124C40 + 0x100);
    }
    // Takes the messages oldest first and leaves the queue empty, so a second call reports just
    // what has arrived since.
    std::vector<uint32_t> drain(uint32_t queue) {
        std::vector<uint32_t> out;
        while (call<int32_t>(osRecvMesg_recomp, queue, received, 0) == 0) {
            out.push_back(memory_.read_u32(received));
        }
        return out;
    }
    // The recorded argument lies 0x10 bytes into the task, which is why the tests expect gfx_task
    // + 0x10. The list covers the whole log since it was last cleared.
    std::vector<uint32_t> started() const {
        std::vector<uint32_t> out;
        for (const game_test::Call& c : log_.named("os_sp_task_start_go")) {
            out.push_back(c.args[0]);
        }
        return out;
    }
    uint32_t field(uint32_t offset) const { return memory_.read_u32(s + offset); }

    uint32_t count_ = 0;
};

TEST_F(SchedulerTest, CreatesQueuesEventsAndThreadFive) {
    // The constructor has already set the scheduler up once. Spoiling the fields again makes the
    // second set-up prove that it clears them.
    for (uint32_t offset = sc::clients; offset <= sc::frame_retraces; offset += 4) {
        memory_.write_u32(s + offset, 0xA5A5A5A5);
    }
    call(osCreateScheduler, s, game_scheduler_stack, 13u, 14u, 1u);
    using game_test::Call;
    // Order counts in this comparison. The event lines fix the messages used by the other tests:
    // 667 for the RSP finishing, 668 for the RDP finishing, 669 for the reset button and 666 for a
    // retrace. The mode address is entry 14 of a table of 80-byte modes.
    const std::vector<Call> expected = {
        {"os_create_vi_manager", {254}},
        {"os_vi_set_mode", {vi_mode_table + 80 * 14}},
        {"os_vi_black", {1}},
        {"os_create_mesg_queue", {interrupt_queue, s + 0x58, 8}},
        {"os_create_mesg_queue", {command_queue, s + 0x90, 8}},
        {"os_set_event_mesg", {4, interrupt_queue, 667}},
        {"os_set_event_mesg", {9, interrupt_queue, 668}},
        {"os_set_event_mesg", {14, interrupt_queue, 669}},
        {"os_vi_set_event", {interrupt_queue, 666, 1}},
        {"os_create_thread", {s + 0xB0, 5, game::vram::__scMain, s, game_scheduler_stack, 13}},
        {"os_start_thread", {s + 0xB0}},
    };
    EXPECT_EQ(log_.calls, expected);
    for (uint32_t offset = sc::clients; offset <= sc::frame_retraces; offset += 4) {
        EXPECT_EQ(field(offset), 0u) << std::hex << offset;
    }
    EXPECT_EQ(recomp::read_u16(rdram(), s + sc::retrace_message), 1u);
    EXPECT_EQ(recomp::read_u16(rdram(), s + sc::pre_nmi_message), 4u);
    EXPECT_EQ(call<uint32_t>(osScGetInterruptQ, s), interrupt_queue);
    EXPECT_EQ(call<uint32_t>(osScGetCmdQ, s), command_queue);
}

TEST_F(SchedulerTest, FrameTaskStartsOnceAndItsReplyWaitsForTwoRetraces) {
    // Flag 0x02 asks for the RSP and 0x01 for the RDP. The added 0x20 marks a frame, whose reply
    // is held back; without it a task is answered as soon as its parts are done.
    make_task(gfx_task, 0x23);
    feed({gfx_task});
    EXPECT_EQ(started(), (std::vector<uint32_t>{gfx_task + 0x10}));
    EXPECT_EQ(field(sc::rsp_task), gfx_task);
    EXPECT_EQ(field(sc::rdp_task), gfx_task);
    // Both parts finish before a retrace has been counted, so the reply is stored in held_reply
    // instead of being sent.
    feed({667, 668});
    EXPECT_EQ(field(sc::held_reply), gfx_task);
    EXPECT_TRUE(drain(reply_queue).empty());
    feed({666});
    EXPECT_TRUE(drain(reply_queue).empty()); // one retrace since the last reply
    feed({666});
    EXPECT_EQ(drain(reply_queue), (std::vector<uint32_t>{sc_default_reply}));
    EXPECT_EQ(field(sc::held_reply), 0u);
    // The count starts again with the reply, so the next frame is again measured over two
    // retraces.
    EXPECT_EQ(field(sc::frame_retraces), 0u);
    // Two retraces later a frame completing is answered at once.
    feed({666, 666, gfx_task, 667, 668});
    EXPECT_EQ(drain(reply_queue), (std::vector<uint32_t>{sc_default_reply}));
    EXPECT_EQ(started().size(), 2u);
}

TEST_F(SchedulerTest, ReplyIsTheTasksMessageUnlessItIsZeroAndNotGivenAsIs) {
    struct Case {
        uint32_t message, as_given, expected;
    };
    // A message of 0 is replaced by the default reply unless as_given is set, in which case 0
    // itself is sent. A message other than 0 goes out unchanged either way.
    for (const Case c : {Case{0, 0, sc_default_reply}, Case{0x80400000, 0, 0x80400000}, Case{0, 1, 0},
                         Case{0x80400000, 1, 0x80400000}}) {
        SCOPED_TRACE(c.message + c.as_given);
        // Flags 0x03 lack the frame bit, so the reply is there without a retrace being fed.
        make_task(gfx_task, 0x03, task::type_graphics, c.message, c.as_given);
        feed({gfx_task, 667, 668});
        EXPECT_EQ(drain(reply_queue), (std::vector<uint32_t>{c.expected}));
    }
}

TEST_F(SchedulerTest, TasksOfUnservedKindsAndTasksDuringASwapNeverStart) {
    // None of these has the RSP bit 0x02 set. 0x21, for instance, is a frame that asks for the RDP
    // alone. Such a task stays at the head of the list.
    for (const uint32_t flags : {0x00u, 0x01u, 0x04u, 0x05u, 0x21u}) {
        SCOPED_TRACE(flags);
        // The task from the round before is still listed, so the list is emptied before the same
        // address is queued again.
        memory_.write_u32(s + sc::gfx_head, 0);
        memory_.write_u32(s + sc::gfx_tail, 0);
        make_task(gfx_task, flags);
        feed({gfx_task});
        EXPECT_TRUE(started().empty());
        EXPECT_EQ(field(sc::gfx_head), gfx_task);
    }
    memory_.write_u32(s + sc::gfx_head, 0);
    memory_.write_u32(s + sc::gfx_tail, 0);
    uint32_t next_framebuffer = 0x80200000;
    // The fake reads the variable by reference, so setting it to 0 below ends the pending swap
    // without installing a new fake.
    log_.actions["os_vi_get_next_framebuffer"] = [&](uint8_t*, recomp_context* ctx) {
        recomp::set_result(ctx, next_framebuffer);
    };
    make_task(gfx_task, 0x23);
    feed({gfx_task});
    EXPECT_TRUE(started().empty()); // a swap is pending
    next_framebuffer = 0;
    // A retrace makes the scheduler look at its waiting tasks again, so the frame starts without
    // being submitted a second time.
    feed({666});
    EXPECT_EQ(started(), (std::vector<uint32_t>{gfx_task + 0x10}));
}

TEST_F(SchedulerTest, ClientsAreToldByKind) {
    const uint32_t clients[] = {0x80530000, 0x80530010, 0x80530020};
    const uint32_t queues[] = {0x80531000, 0x80531100, 0x80531200};
    for (int i = 0; i < 3; ++i) {
        make_queue(queues[i]);
        // The kinds are 1, 2 and 3. Kind 1 hears of every second retrace, kind 2 of each one and
        // kind 3 of none; the reset message goes to all three.
        call(osScAddClient, s, clients[i], queues[i], uint32_t(i + 1));
    }
    EXPECT_EQ(field(sc::clients), clients[2]); // the newest first
    feed({666, 666, 666, 666});
    EXPECT_EQ(drain(queues[0]).size(), 2u); // every second retrace
    // The message is the address of the 16-bit retrace_message field in the scheduler record, not
    // its value.
    EXPECT_EQ(drain(queues[1]), (std::vector<uint32_t>(4, s + sc::retrace_message)));
    EXPECT_TRUE(drain(queues[2]).empty());
    feed({669});
    for (const uint32_t q : queues) {
        EXPECT_EQ(drain(q), (std::vector<uint32_t>{s + sc::pre_nmi_message}));
    }
    // The list runs from client 2 through 1 to 0, so this takes out the middle and client 2 has to
    // point to client 0 afterwards.
    call(osScRemoveClient, s, clients[1]);
    call(osScRemoveClient, s, 0x80539990u); // not a client
    EXPECT_EQ(field(sc::clients), clients[2]);
    EXPECT_EQ(memory_.read_u32(clients[2] + client::next), clients[0]);
    EXPECT_EQ(memory_.read_u32(clients[0] + client::next), 0u);
}

TEST_F(SchedulerTest, AudioTaskTakenAtARetraceYieldsTheRunningGraphicsTask) {
    const uint32_t audio_client = 0x80530000;
    make_queue(0x80531000);
    // The kind 1 client brings in the audio pass: it is due at every second retrace, the same
    // rhythm in which the client is told.
    call(osScAddClient, s, audio_client, 0x80531000u, 1u);
    make_task(gfx_task, 0x23);
    make_task(audio_task, 0x02, task::type_audio);
    feed({gfx_task});
    // The audio task goes to the command queue, which is looked at when a retrace is handled, so
    // it waits there until the next 666.
    ASSERT_EQ(call<int32_t>(osSendMesg_recomp, command_queue, audio_task, 0), 0);
    feed({666}); // odd count: the audio task is only listed
    EXPECT_EQ(field(sc::audio_head), audio_task);
    EXPECT_TRUE(log_.named("os_sp_task_yield").empty());
    feed({666}); // even: the audio pass asks the graphics task to yield
    EXPECT_EQ(log_.named("os_sp_task_yield").size(), 1u);
    EXPECT_EQ(memory_.read_u32(gfx_task + task::state) & task::state_yield, task::state_yield);
    feed({667}); // it did not yield: its RSP part is done, the audio task takes the RSP
    EXPECT_EQ(started(), (std::vector<uint32_t>{gfx_task + 0x10, audio_task + 0x10}));
    EXPECT_EQ(field(sc::rsp_task), audio_task);
    // The pending audio pass is settled once the audio task has the RSP. The graphics task still
    // owes its RDP part, so no reply has been sent yet.
    EXPECT_EQ(field(sc::audio_pending), 0u);
    EXPECT_TRUE(drain(reply_queue).empty());
    // The two retraces fed earlier already satisfy the frame's wait, so its reply goes out as soon
    // as 668 arrives. The audio reply follows on 667.
    feed({668, 667}); // the graphics task's RDP part, then the audio task
    EXPECT_EQ(drain(reply_queue), (std::vector<uint32_t>{sc_default_reply, sc_default_reply}));
}

TEST_F(SchedulerTest, AudioTimesAverageAtCountsOneAndTwoModuloThousand) {
    recomp::write_f32(rdram(), sc_count_rate, 46875000.0f);
    struct Case {
        uint32_t retrace_count;
        bool averaged;
    };
    // 1001 and 2 leave 1 and 2 when divided by 1000 and trigger the average; 3 and 1000 leave 3
    // and 0 and just add to the sum. No retrace is fed in this test, so the count stays as
    // written.
    for (const Case c : {Case{1001, true}, Case{2, true}, Case{3, false}, Case{1000, false}}) {
        SCOPED_TRACE(c.retrace_count);
        // An averaged round sets the sum and the peak to 0, so both are written afresh for each
        // case.
        recomp::write_f32(rdram(), sc_audio_sum, 4.0f);
        recomp::write_f32(rdram(), sc_audio_peak, 0.5f);
        memory_.write_u32(sc_retrace_count, c.retrace_count);
        make_task(audio_task, 0x02, task::type_audio);
        count_ = 1000;
        feed({audio_task, 99}); // the audio pass message starts it at once
        ASSERT_EQ(started().back(), audio_task + 0x10);
        EXPECT_EQ(memory_.read_u32(sc_audio_start), 1000u);
        // 781250 / 46875000 is 1/60 s, which is reported as 1.0: the times are in sixtieths of a
        // second.
        count_ = 1000 + 781250; // 1/60 s
        feed({667});
        EXPECT_EQ(recomp::read_f32(rdram(), sc_audio_last), 1.0f);
        if (c.averaged) {
            // The sum of 4 plus this task's 1 gives 5, and the divisor is a fixed 500, so the
            // average is 0.01.
            EXPECT_EQ(recomp::read_f32(rdram(), sc_audio_average), 5.0f / 500.0f);
            EXPECT_EQ(recomp::read_f32(rdram(), sc_audio_sum), 0.0f);
            EXPECT_EQ(recomp::read_f32(rdram(), sc_audio_peak), 0.0f);
        } else {
            EXPECT_EQ(recomp::read_f32(rdram(), sc_audio_sum), 5.0f);
            // The peak keeps the larger of 0.5 and 1.0.
            EXPECT_EQ(recomp::read_f32(rdram(), sc_audio_peak), 1.0f);
        }
        // Removes this round's reply so that replies do not pile up in the eight-message queue.
        drain(reply_queue);
    }
    const uint32_t out = 0x80540000;
    call(scGetAudioTaskTimers, out, out + 4, out + 8);
    EXPECT_EQ(recomp::read_f32(rdram(), out + 8), 1.0f);
}

TEST_F(SchedulerTest, WatchdogsGiveUpHungPartsAndAnswerWhereAReplyIsStillOwed) {
    struct Case {
        const char* name;
        uint32_t state; // what the task still needs when the watchdog fires
        bool on_rdp;    // its RDP part is the one hanging
        uint32_t as_given;
        bool replied;
    };
    // State 0x01 means the RDP part is still owed and 0x02 the RSP part. A task with as_given set
    // gets no reply when it is given up.
    const Case cases[] = {
        {"rdp part hangs", 0x01, true, 0, true},
        {"rdp part hangs, reply as given", 0x01, true, 1, false},
        {"rsp part hangs after the rdp part", 0x02, false, 0, true},
        {"rsp part hangs after the rdp part, reply as given", 0x02, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The checks below count calls and take the first one, so the log may hold this case's
        // calls alone.
        log_.calls.clear();
        make_task(gfx_task, 0x23, task::type_graphics, 0, c.as_given);
        // Has to follow make_task. The task is placed in the scheduler as if half done instead of
        // being run there, so exactly one part is left to hang.
        memory_.write_u32(gfx_task + task::state, c.state);
        memory_.write_u32(s + (c.on_rdp ? sc::rdp_task : sc::rsp_task), gfx_task);
        // A count of 0x7FFE trips the watchdog at the next retrace, while the 0x7FFD used at the
        // end does not.
        memory_.write_u32(c.on_rdp ? sc_rdp_busy : sc_rsp_busy, 0x7FFE);
        feed({666});
        EXPECT_EQ(field(sc::rsp_task), 0u);
        EXPECT_EQ(field(sc::rdp_task), 0u);
        EXPECT_EQ(drain(reply_queue), c.replied ? std::vector<uint32_t>{sc_abandon_reply} : std::vector<uint32_t>{});
        EXPECT_EQ(log_.named("sp_set_status").at(0).args[0], 0xAAAA82u);
        // The RDP is reset only if its part was the one that hung; the RSP status is written in
        // all four cases.
        EXPECT_EQ(log_.named("os_dp_set_status").size(), c.on_rdp ? 1u : 0u);
    }
    // Below the limit nothing is given up.
    make_task(gfx_task, 0x23);
    memory_.write_u32(s + sc::rsp_task, gfx_task);
    memory_.write_u32(sc_rsp_busy, 0x7FFD);
    feed({666});
    EXPECT_EQ(field(sc::rsp_task), gfx_task);
}

} // namespace

} // namespace scheduler_test
