/*
 * Drives the video interrupt thread with a hand-set clock and checks what each tick does. Tests
 * move the clock to a deadline and wait for the callback counter, since the tick itself runs on
 * another thread. The results are then read from register snapshots saved by the screen sink and
 * from message queues in emulated memory. Everything the first tick needs must be set before
 * start(), because that tick comes without any clock movement.
 */
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/rdram_fixture.h"
#include "test_support/wait.h"
#include "zaduzudavov/ultra.h"

namespace events_test {

namespace {

using namespace zaduzudavov;
using namespace std::chrono_literals;

constexpr PTR vi_mq = 0x80200000;
constexpr PTR vi_buffer = 0x80200100;
constexpr PTR ai_mq = 0x80200200;
constexpr PTR ai_buffer = 0x80200300;
constexpr PTR mode_record = 0x80210000;
constexpr PTR framebuffer = 0x80100000;

std::atomic<int> vi_callbacks{0};
void count_vi_callback() { vi_callbacks.fetch_add(1); }

using test_support::wait_until;

// The null memory pointer is enough here because registration only fills a table that
// event_registration() reads back. Event 7 is ignored, so its queue stays 0, as does that of an
// event never registered.
TEST(VideoCalls, AddressesAndIgnoredEvents) {
    struct Case {
        PTR in;
        uint32_t out;
    };
    // Addresses from 0x80000000 to 0xBFFFFFFF lose their top three bits, so 0xBFFFFFFF gives
    // 0x1FFFFFFF. 0xC0001000 lies above that range and comes back unchanged.
    for (const Case c : {Case{0x80001000, 0x1000}, Case{0xA0001000, 0x1000}, Case{0xBFFFFFFF, 0x1FFFFFFF},
                         Case{0xC0001000, 0xC0001000}, Case{0x00001000, 0x1000}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(osVirtualToPhysical(c.in), c.out);
    }
    reset_events();
    osSetEventMesg(nullptr, os_event_ai, ai_mq, 6);
    osSetEventMesg(nullptr, 7, ai_mq, 7);
    EXPECT_EQ(event_registration(os_event_ai).msg, 6u);
    EXPECT_EQ(event_registration(7).mq, 0u);
    EXPECT_EQ(event_registration(os_event_sp).mq, 0u);
    reset_events();
}

class ViThread : public ::testing::Test {
protected:
    ViThread() {
        set_time_source(&clock_);
        reset_events();
        reset_game_status();
        vi_callbacks = 0;
        events::callbacks_t events;
        events.vi_callback = count_vi_callback;
        set_callbacks({}, {}, {}, {}, {}, events, {}, {});
        set_main_thread();
        osCreateMesgQueue(rdram(), vi_mq, vi_buffer, 8);
        osCreateMesgQueue(rdram(), ai_mq, ai_buffer, 8);
        // The sink appends under mutex_ because the tests read screens_ through screen() while the
        // service thread may be presenting.
        set_screen_update_sink([this](const ViRegisters& regs) {
            std::lock_guard lock(mutex_);
            screens_.push_back(regs);
        });
        // A mode record: control 0x3316, width 640, horizontal start 0x1234, field
        // origin 0x500 and Y scale 0x800.
        memory_.write_u32(mode_record + vi_mode_record::control, 0x3316);
        memory_.write_u32(mode_record + vi_mode_record::width, 640);
        memory_.write_u32(mode_record + vi_mode_record::hstart, 0x1234);
        memory_.write_u32(mode_record + vi_mode_record::field0, 0x500);
        memory_.write_u32(mode_record + vi_mode_record::field0 + 4, 0x800);
    }
    // The threads are joined first: they use the clock, the sink and the emulated memory that the
    // following lines detach or destroy. The last drain keeps messages posted for this fixture's
    // queues from reaching the next test.
    ~ViThread() override {
        join_service_threads();
        set_screen_update_sink(nullptr);
        set_callbacks({}, {}, {}, {}, {}, {}, {}, {});
        set_time_source(nullptr);
        reset_events();
        reset_game_status();
        dequeue_external_messages(rdram());
    }
    uint8_t* rdram() const { return memory_.get(); }
    void start() {
        init_vi_thread(rdram());
        ASSERT_TRUE(wait_until([] { return vi_callbacks.load() == 1; })); // the first tick comes at once
    }
    // Moves the clock to the deadline of interrupt number k and waits for that tick.
    void tick_at(uint64_t k) {
        const int before = vi_callbacks.load();
        // Interrupt k falls at k/60 s, rounded up so that the clock never stops short of it: k = 1
        // is 16,666,666.67 ns and becomes 16,666,667.
        clock_.set(std::chrono::nanoseconds(static_cast<int64_t>(std::ceil(k * 1e9 / 60.0))));
        ASSERT_TRUE(wait_until([&] { return vi_callbacks.load() == before + 1; }));
    }
    // Posted messages wait outside the queue until this drain moves them in. Nothing receives
    // them, so the count is a running total, limited by the queue's 8 slots.
    uint32_t delivered(PTR mq) {
        dequeue_external_messages(rdram());
        return memory_.read_u32(mq + mesg_queue_record::valid_count);
    }
    ViRegisters screen(size_t i) {
        std::lock_guard lock(mutex_);
        // A tick that has not been presented reads as blank registers instead of indexing past the
        // end.
        return i < screens_.size() ? screens_[i] : ViRegisters{};
    }

    test_support::Rdram memory_;
    ManualClock clock_;
    std::mutex mutex_;
    std::vector<ViRegisters> screens_;
};

TEST_F(ViThread, BeforeTheGameStartsDummyFramebuffersAlternateAndNothingIsPosted) {
    osViSetEvent(rdram(), vi_mq, 0x55, 1);
    start();
    EXPECT_EQ(total_vis(), 1u);
    tick_at(1);
    tick_at(2);
    EXPECT_EQ(delivered(vi_mq), 0u);
    EXPECT_EQ(vi_register(screen(0), ViRegister::Origin), 0u); // nothing computed before the first tick
    // The two dummy origins differ by 0x25800, and both carry the same 0x280 offset.
    EXPECT_EQ(vi_register(screen(1), ViRegister::Origin), 0x00700000u + 0x280);
    EXPECT_EQ(vi_register(screen(2), ViRegister::Origin), 0x00725800u + 0x280);
    EXPECT_EQ(vi_register(screen(1), ViRegister::Width), 320u);
    EXPECT_EQ(vi_register(screen(1), ViRegister::Status), 0u); // the control word the game has not set
    EXPECT_EQ(vi_register(screen(1), ViRegister::InterruptLine), 2u);
}

TEST_F(ViThread, AStallGivesOneTickAndTheGridResumes) {
    start();
    // At 60 interrupts a second, 100 ms is exactly the deadline of number 6. Numbers 0 to 6 make a
    // total of 7, yet the callback runs only once more.
    clock_.set(100ms);
    ASSERT_TRUE(wait_until([] { return vi_callbacks.load() == 2; }));
    EXPECT_EQ(total_vis(), 7u); // six interrupts were missed, none replayed
    tick_at(7);
    EXPECT_EQ(total_vis(), 8u);
    EXPECT_EQ(vi_callbacks.load(), 3);
}

TEST_F(ViThread, RetraceCountTwoPostsEverySecondTickAndAudioEveryTick) {
    // The game must be running before start(), or the first tick would post nothing and the counts
    // below would be one lower.
    set_game_running();
    osViSetEvent(rdram(), vi_mq, 0x55, 2);
    osSetEventMesg(rdram(), os_event_ai, ai_mq, 0x66);
    start();
    EXPECT_EQ(delivered(vi_mq), 1u);
    tick_at(1);
    EXPECT_EQ(delivered(vi_mq), 1u);
    tick_at(2);
    // Ticks 0 and 2 post to the video queue and tick 1 does not, while the audio queue gets a
    // message from all three.
    EXPECT_EQ(delivered(vi_mq), 2u);
    EXPECT_EQ(delivered(ai_mq), 3u);
    EXPECT_EQ(memory_.read_u32(vi_buffer), 0x55u);
    EXPECT_EQ(memory_.read_u32(ai_buffer), 0x66u);
}

TEST_F(ViThread, VideoCallsReachTheScreenOneTickLate) {
    set_game_running();
    start();
    osViSetMode(rdram(), mode_record);
    osViSwapBuffer(rdram(), framebuffer);
    EXPECT_EQ(osViGetNextFramebuffer(), framebuffer);
    EXPECT_NE(osViGetCurrentFramebuffer(), framebuffer);
    // Tick 1 makes the new framebuffer current but still presents the registers computed earlier.
    // The new state is on screen at tick 2, hence screen(2).
    tick_at(1);
    EXPECT_EQ(osViGetCurrentFramebuffer(), framebuffer);
    tick_at(2);
    ViRegisters regs = screen(2);
    // The physical address 0x00100000 plus the mode's field origin 0x500.
    EXPECT_EQ(vi_register(regs, ViRegister::Origin), 0x00100500u);
    EXPECT_EQ(vi_register(regs, ViRegister::Width), 640u);
    EXPECT_EQ(vi_register(regs, ViRegister::HStart), 0x1234u);
    EXPECT_EQ(vi_register(regs, ViRegister::YScale), 0x800u);
    EXPECT_EQ(vi_register(regs, ViRegister::Status), 0x3316u);

    osViBlack(1);
    osViRepeatLine(1);
    osViSetSpecialFeatures(0x41); // gamma on, dither filter on
    tick_at(3);
    tick_at(4);
    regs = screen(4);
    // Blanking zeroes the horizontal start. With line repeat on, the Y scale is zero and the
    // origin loses its 0x500 field offset.
    EXPECT_EQ(vi_register(regs, ViRegister::HStart), 0u);
    EXPECT_EQ(vi_register(regs, ViRegister::YScale), 0u);
    EXPECT_EQ(vi_register(regs, ViRegister::Origin), 0x00100000u);
    // From 0x3316 the 0x300 bits are removed, giving 0x3016; gamma adds 0x8 and the dither filter
    // adds 0x10000.
    EXPECT_EQ(vi_register(regs, ViRegister::Status), 0x1301Eu);

    osViBlack(0);
    osViSetSpecialFeatures(0x80); // dither filter off: the mode's 0x300 bits return
    tick_at(5);
    tick_at(6);
    regs = screen(6);
    EXPECT_EQ(vi_register(regs, ViRegister::HStart), 0x1234u);
    // Gamma was not switched off, so 0x8 stays: 0x3316 + 0x8 = 0x331E.
    EXPECT_EQ(vi_register(regs, ViRegister::Status), 0x331Eu);
}

} // namespace

} // namespace events_test
