// One frame end to end on the console OS: the scheduler runs as console thread 5,
// the frame's list reaches the render context as a graphics task, its reply comes two
// retraces later, fb_update presents the frame, and an audio task sent to the
// command queue reaches the task runner.
#include <cstdint>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/console_os_session.h"
#include "test_support/display_list.h"
#include "test_support/rom_data.h"
#include "zaduzudavov/events.h"
#include "zaduzudavov/shims.h"
#include "zaduzudavov/threads.h"

namespace frame_session_test {

namespace {

using namespace game::data;
using test_support::Command;
namespace sc = game::records::sc_scheduler;
namespace task = game::records::sc_task;

constexpr uint32_t s = game_scheduler;
// The audio manager's client and the task it sends, as the audio code would keep them.
constexpr uint32_t audio_client = 0x801167A0;
constexpr uint32_t audio_client_queue = 0x801166E0;
constexpr uint32_t audio_reply_queue = 0x80460000;
constexpr uint32_t audio_task = 0x80461000;

TEST(FrameOnConsoleOs, ListBecomesATaskItsReplyComesTwoRetracesLaterAndAudioRuns) {
    test_support::ConsoleOsSession session;
    uint8_t* rdram = session.rdram();
    test_support::RomData(rdram)
        .u32(tv_type, 1)
        .words(fb_resolutions + 8, {320, 240})
        .words(sc_default_reply, {0, 0x55})
        .f32(sc_count_rate, 46875000.0f);
    session.adopt_thread(s + sc::thread);

    struct Seen {
        uint32_t waited = 0, update = 0, audio_reply = 0;
        std::vector<Command> list;
        uint32_t list_start = 0;
    } seen;
    const int frame = session.start_thread(3, 10, [&](uint8_t* rdram, recomp_context* ctx) {
        recomp::call(mempool_init_main, rdram, ctx);
        recomp::call(osCreateScheduler, rdram, ctx, s, game_scheduler_stack, uint32_t(scheduler_priority), 0u, 1u);
        recomp::call(video_init, rdram, ctx, 1u, s);
        recomp::call(gfxtask_init, rdram, ctx, s);
        recomp::call(osScAddClient, rdram, ctx, s, audio_client, audio_client_queue, 1u);
        recomp::call(osCreateMesgQueue_recomp, rdram, ctx, audio_client_queue, audio_client_queue + 0x20, 8);

        test_support::DisplayListCapture dl(rdram);
        recomp::call(rsp_segment, rdram, ctx, dl.cursor(), 1u, recomp::read_u32(rdram, framebuffer_draw));
        recomp::call(rsp_init, rdram, ctx, dl.cursor());
        recomp::call(rdp_init, rdram, ctx, dl.cursor());
        game::gfx::append(rdram, dl.cursor(), 0xE9000000, 0);
        game::gfx::append(rdram, dl.cursor(), 0xB8000000, 0);
        seen.list = dl.commands();
        seen.list_start = dl.start();
        recomp::call(gfxtask_run_xbus, rdram, ctx, dl.start(), dl.position(), 0u);
        seen.waited = recomp::call<uint32_t>(gfxtask_wait, rdram, ctx);
        seen.update = recomp::call<uint32_t>(fb_update, rdram, ctx, seen.waited);

        // The audio manager's part: a task on the command queue, then its reply.
        recomp::call(osCreateMesgQueue_recomp, rdram, ctx, audio_reply_queue, audio_reply_queue + 0x20, 1);
        recomp::write_u32(rdram, audio_task + task::flags, task::needs_rsp);
        recomp::write_u32(rdram, audio_task + task::type, task::type_audio);
        recomp::write_u32(rdram, audio_task + task::reply_queue, audio_reply_queue);
        recomp::write_u32(rdram, audio_task + task::reply_message, 0x80462000);
        recomp::call(osSendMesg_recomp, rdram, ctx, recomp::call<uint32_t>(osScGetCmdQ, rdram, ctx, s), audio_task, 0);
        recomp::call(osRecvMesg_recomp, rdram, ctx, audio_reply_queue, 0x80463000u, 1);
        seen.audio_reply = recomp::read_u32(rdram, 0x80463000);
    });

    // The task reaches the render context, its reply is held back for two retraces.
    ASSERT_TRUE(test_support::ConsoleOsSession::wait_until([&] { return session.renderer().count("send_dl") == 1; }));
    {
        std::lock_guard lock(session.renderer().mutex);
        const zaduzudavov::OSTask& t = session.renderer().tasks.at(0);
        EXPECT_EQ(t.type, 1u);
        EXPECT_EQ(t.ucode, gfx_xbus_ucode);
        EXPECT_EQ(t.ucode_data, gfx_xbus_ucode_data);
        EXPECT_EQ(t.data_ptr, seen.list_start);
        EXPECT_EQ(t.data_size, 7); // commands
    }
    EXPECT_FALSE(session.wait_finished(frame, std::chrono::milliseconds(30)));
    const uint32_t fb0 = session.memory().read_u32(fb_addresses);
    session.retrace(2);
    // fb_update has counted both retraces and handed over slot 0's frame; the next
    // retrace shows it.
    ASSERT_TRUE(
        test_support::ConsoleOsSession::wait_until([&] { return zaduzudavov::osViGetNextFramebuffer() == fb0; }));
    session.retrace();
    ASSERT_TRUE(
        test_support::ConsoleOsSession::wait_until([&] { return zaduzudavov::osViGetCurrentFramebuffer() == fb0; }));
    // The audio task is taken at a retrace and given the RSP at an even one.
    for (int i = 0; i < 4 && !session.wait_finished(frame, std::chrono::milliseconds(20)); ++i) {
        session.retrace();
    }
    ASSERT_TRUE(session.wait_finished(frame));

    EXPECT_EQ(seen.list.size(), 7u);
    EXPECT_EQ(seen.waited, 0x55u);
    EXPECT_EQ(seen.update, 3u);
    EXPECT_EQ(seen.audio_reply, 0x80462000u);
    EXPECT_EQ(session.rsp_tasks(), (std::vector<uint32_t>{audio_task + task::os_task}));
    EXPECT_EQ(session.memory().read_u32(s + sc::thread + zaduzudavov::thread_record::id), scheduler_thread_id);
    EXPECT_EQ(session.memory().read_u32(s + sc::thread + zaduzudavov::thread_record::priority), 13u);
}

} // namespace

} // namespace frame_session_test
