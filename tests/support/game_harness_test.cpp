// The game-test harness against the game's own loaders and the real console OS: a
// built asset ROM loads through the game's tables, and a session's console threads
// block on retraces and are ended at teardown even while blocked.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/console_os_session.h"
#include "test_support/game_rom.h"
#include "test_support/rdram_fixture.h"
#include "zaduzudavov/events.h"
#include "zaduzudavov/message_queues.h"
#include "zaduzudavov/renderer_types.h"
#include "zaduzudavov/shims.h"

namespace {

using test_support::Bytes;

Bytes pattern(size_t size, uint8_t seed) {
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) {
        out[i] = static_cast<uint8_t>(seed + 13 * i + (i >> 7));
    }
    return out;
}

class GameRomHarness : public test_support::RdramTest {};

TEST_F(GameRomHarness, OffsetTablesAndCompressedEntriesLoadThroughTheGamesTables) {
    const Bytes first = pattern(40, 1);
    const Bytes second = pattern(3000, 2);
    test_support::GameRomBuilder rom;
    rom.section(0, pattern(24, 7)).offset_table(5, 4, {first, second}, true);
    rom.install();
    test_support::bring_up_assets(rdram(), ctx());

    const uint32_t table = call<uint32_t>(asset_table_load, 5);
    ASSERT_NE(table, 0u);
    const Bytes first_stored = test_support::compressed_entry(first);
    const Bytes second_stored = test_support::compressed_entry(second);
    const auto first_size = static_cast<uint32_t>(first_stored.size());
    EXPECT_EQ(memory_.read_u32(table), 0u);
    EXPECT_EQ(memory_.read_u32(table + 4), first_size);
    EXPECT_EQ(memory_.read_u32(table + 8), first_size + static_cast<uint32_t>(second_stored.size()));
    EXPECT_EQ(memory_.read_u32(table + 12), 0xFFFFFFFFu);

    // The second entry inflates to what went in.
    const uint32_t block = call<uint32_t>(mempool_alloc, 4096u, 0u);
    const uint32_t source = block + 4096 - static_cast<uint32_t>(second_stored.size() + 16) / 16 * 16;
    EXPECT_EQ(call<int32_t>(asset_load, 4, source, first_size, static_cast<uint32_t>(second_stored.size())),
              static_cast<int32_t>(second_stored.size()));
    call(gzip_inflate, source, block);
    Bytes out(second.size());
    recomp::copy_from_rdram(rdram(), block, out.data(), out.size());
    EXPECT_EQ(out, second);
    // Section 0 sits right after the master table.
    EXPECT_EQ(rom.section_rom(0), test_support::GameRomBuilder::area_rom);
    EXPECT_EQ(call<int32_t>(asset_table_size, 0), 24);
}

constexpr uint32_t queue = 0x80500000;
constexpr uint32_t queue_buffer = 0x80500020;
constexpr uint32_t received = 0x80500040;
constexpr uint32_t retrace_message = 0x1234;

TEST(ConsoleOsSessionHarness, ThreadsBlockOnRetracesAndEndAtTeardown) {
    test_support::ConsoleOsSession session;
    std::vector<int32_t> results;
    std::atomic<bool> listening{false};
    const int waiter = session.start_thread(20, 12, [&](uint8_t* rdram, recomp_context* ctx) {
        recomp::call(osCreateMesgQueue_recomp, rdram, ctx, queue, queue_buffer, 4);
        recomp::call(osViSetEvent_recomp, rdram, ctx, queue, retrace_message, 1);
        listening = true;
        for (int i = 0; i < 2; ++i) {
            results.push_back(recomp::call<int32_t>(osRecvMesg_recomp, rdram, ctx, queue, received, 1));
        }
    });
    // Left blocked for good: teardown must still end it.
    session.start_thread(21, 11, [](uint8_t* rdram, recomp_context* ctx) {
        recomp::call(osCreateMesgQueue_recomp, rdram, ctx, queue + 0x100, queue_buffer + 0x100, 1);
        recomp::call(osRecvMesg_recomp, rdram, ctx, queue + 0x100, 0u, 1);
        ADD_FAILURE() << "nothing was sent";
    });
    // Retraces before the event is set post nothing, so a loaded machine that starts
    // the thread late must not make the test wait for good.
    ASSERT_TRUE(test_support::ConsoleOsSession::wait_until([&] { return listening.load(); }));
    EXPECT_FALSE(session.wait_finished(waiter, std::chrono::milliseconds(50)));
    session.retrace(2);
    ASSERT_TRUE(session.wait_finished(waiter));
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(session.memory().read_u32(received), retrace_message);
}

// A task that takes a while on the "SP Task Thread": while it runs, the console's
// threads are all blocked, yet the console is not idle.
bool slow_task(uint8_t*, uint32_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
}

constexpr uint32_t task = 0x80500100;
constexpr uint32_t sp_queue = 0x80500200, sp_queue_buffer = 0x80500220;
constexpr uint32_t sp_message = 0x44;

// Each retrace sets a chain going: the retrace wakes a thread that starts a task and
// waits for its signal-processor message. settle() returns only once the chain is
// through, so the count of frames done is exact after every retrace, without polling.
TEST(ConsoleOsSessionHarness, SettleWaitsForEverythingARetraceSetsGoing) {
    test_support::SessionServices services;
    services.run_task = slow_task;
    test_support::ConsoleOsSession session(services);
    std::atomic<int> frames{0};
    session.memory().write_u32(task + zaduzudavov::task_record::type, zaduzudavov::task_type_audio);
    session.start_thread(20, 12, [&](uint8_t* rdram, recomp_context* ctx) {
        recomp::call(osCreateMesgQueue_recomp, rdram, ctx, queue, queue_buffer, 4);
        recomp::call(osCreateMesgQueue_recomp, rdram, ctx, sp_queue, sp_queue_buffer, 4);
        recomp::call(osSetEventMesg_recomp, rdram, ctx, zaduzudavov::os_event_sp, sp_queue, sp_message);
        recomp::call(osViSetEvent_recomp, rdram, ctx, queue, retrace_message, 1);
        for (;;) {
            recomp::call(osRecvMesg_recomp, rdram, ctx, queue, 0u, 1);
            recomp::call(osSpTaskStartGo_recomp, rdram, ctx, task);
            recomp::call(osRecvMesg_recomp, rdram, ctx, sp_queue, received, 1);
            frames.fetch_add(1);
        }
    });
    ASSERT_TRUE(session.settle()); // started and listening
    EXPECT_EQ(frames.load(), 0);
    for (int i = 1; i <= 3; ++i) {
        session.retrace();
        ASSERT_TRUE(session.settle());
        EXPECT_EQ(frames.load(), i);
    }
    EXPECT_EQ(session.rsp_tasks().size(), 3u);
    EXPECT_EQ(session.memory().read_u32(received), sp_message);
}

} // namespace
