// Background loading: the thread's creation, the four-tick countdown before the
// request message, refusals while busy, and the thread's loop over its queue.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/rdram_fixture.h"
#include "zaduzudavov/message_queues.h"
#include "zaduzudavov/threads.h"

namespace bg_load_test {

namespace {

using namespace game::data;

// Each entry begins with a tag, 1 for create, 2 for start and 3 for stop, followed by the call's
// arguments. One shared list also records the order of the calls.
std::vector<std::vector<uint32_t>> thread_calls;
std::vector<std::vector<int32_t>> loads;
std::vector<int32_t> busy_during_load;
// Set by the fixture to the current test's RDRAM, for the wrapper below to read the busy flag
// from.
uint8_t* memory = nullptr;

} // namespace

// The menu-level load, wrapped at link time in this binary: recorded with the busy flag
// it sees.
extern "C" void __wrap_load_level_for_menu(uint8_t*, recomp_context* ctx) {
    loads.push_back({recomp::arg<int32_t>(ctx, 0), recomp::arg<int32_t>(ctx, 1), recomp::arg<int32_t>(ctx, 2)});
    busy_during_load.push_back(recomp::read_s32(memory, game::data::bgload_busy));
}

namespace {

// Records the call and creates nothing, so the thread's loop runs only when a test calls it
// directly.
void probe_create_thread(uint8_t* rdram, recomp_context* ctx) {
    const auto [t, id, entry, arg, sp, pri] =
        recomp::params<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    thread_calls.push_back({1, t, id, entry, arg, sp, pri});
}
void probe_start_thread(uint8_t*, recomp_context* ctx) { thread_calls.push_back({2, recomp::arg<uint32_t>(ctx, 0)}); }
void probe_stop_thread(uint8_t*, recomp_context* ctx) { thread_calls.push_back({3, recomp::arg<uint32_t>(ctx, 0)}); }
// The thread's receive: ends the test's run of the loop once the queue is empty.
struct QueueDrained {};
// Receives with flag 0, which returns nonzero on an empty queue instead of blocking. The thread's
// loop has no exit of its own, so the exception is the way back to the test.
void draining_recv(uint8_t* rdram, recomp_context* ctx) {
    const int32_t got = zaduzudavov::osRecvMesg(rdram, recomp::arg<uint32_t>(ctx, 0), recomp::arg<uint32_t>(ctx, 1), 0);
    if (got != 0) {
        throw QueueDrained{};
    }
    recomp::set_result(ctx, 0);
}

class BgLoadTest : public test_support::RdramTest {
protected:
    BgLoadTest() {
        zaduzudavov::set_main_thread();
        memory = rdram();
        thread_calls.clear(), loads.clear(), busy_during_load.clear();
        using namespace game::external;
        // All four slots are saved here although the receive slot is replaced only in the thread
        // test; the destructor can then restore them alike after each test.
        saved_ = {os_create_thread, os_start_thread, os_stop_thread, os_recv_mesg};
        os_create_thread = probe_create_thread, os_start_thread = probe_start_thread;
        os_stop_thread = probe_stop_thread;
        // Must follow the probes, or the creation and start of the thread would go unrecorded.
        call(bgload_init);
    }
    ~BgLoadTest() override {
        using namespace game::external;
        os_create_thread = saved_[0], os_start_thread = saved_[1], os_stop_thread = saved_[2];
        os_recv_mesg = saved_[3];
    }
    // The count of waiting messages, at offset 8 of the queue.
    int32_t queued() const { return recomp::read_s32(rdram(), bgload_queue + 8); }

    std::vector<recomp_func_ptr> saved_;
};

TEST_F(BgLoadTest, InitCreatesAndStartsThread30) {
    const std::vector<std::vector<uint32_t>> expected = {{1, bgload_thread, 30, 0x800C7A00, 0, bgload_stack_top, 8},
                                                         {2, bgload_thread}};
    EXPECT_EQ(thread_calls, expected);
    EXPECT_EQ(recomp::read_s32(rdram(), bgload_queue + 0x10), 2) << "capacity";
    call(bgload_kill);
    EXPECT_EQ(thread_calls.back(), (std::vector<uint32_t>{3, bgload_thread}));
}

TEST_F(BgLoadTest, CountdownPostsTheRequestOnTheFourthTick) {
    call(bgload_tick);
    EXPECT_EQ(call<int32_t>(bgload_timer), 0) << "a tick while idle changes nothing";
    EXPECT_EQ(queued(), 0);

    EXPECT_EQ(call<int32_t>(bgload_start, 12, 5), 1);
    // A second request while one is pending returns 0 and must leave the stored level 12 and
    // argument 5 alone.
    EXPECT_EQ(call<int32_t>(bgload_start, 13, 6), 0);
    EXPECT_EQ(recomp::read_s32(rdram(), bgload_level), 12);
    EXPECT_EQ(recomp::read_s32(rdram(), bgload_argument), 5);
    EXPECT_EQ(call<int32_t>(bgload_active), 1);
    for (int tick = 0; tick < 3; ++tick) {
        call(bgload_tick);
    }
    // The countdown starts at 4, so three ticks leave 1 and the queue is still empty; the fourth
    // reaches 0 and posts.
    EXPECT_EQ(call<int32_t>(bgload_timer), 1);
    EXPECT_EQ(queued(), 0);
    call(bgload_tick);
    EXPECT_EQ(call<int32_t>(bgload_timer), 0);
    EXPECT_EQ(queued(), 1);
    call(bgload_tick);
    EXPECT_EQ(queued(), 1) << "a countdown at 0 posts nothing more";
    // Posting does not end the request: it stays active until the thread has done the load, and no
    // thread runs here.
    EXPECT_EQ(call<int32_t>(bgload_active), 1);
}

TEST_F(BgLoadTest, ThreadLoadsOnMessageTenOnly) {
    game::external::os_recv_mesg = draining_recv;
    call<int32_t>(bgload_start, 7, 2);
    // Message 3 is queued ahead of the request, so the loop meets it first and must pass over it
    // without loading. The queue's capacity of 2 holds both.
    zaduzudavov::osSendMesg(rdram(), bgload_queue, 3, 0);
    for (int tick = 0; tick < 4; ++tick) {
        call(bgload_tick);
    }
    EXPECT_THROW(call(thread30_bgload), QueueDrained);
    // One load for two messages, with the requested level first, -1 second and the argument last.
    EXPECT_EQ(loads, (std::vector<std::vector<int32_t>>{{7, -1, 2}}));
    EXPECT_EQ(busy_during_load, (std::vector<int32_t>{1}));
    EXPECT_EQ(call<int32_t>(bgload_active), 0);
    // The busy flag is cleared once the load returns, so a new request is accepted.
    EXPECT_EQ(call<int32_t>(bgload_start, 8, 0), 1);
}

} // namespace

} // namespace bg_load_test
