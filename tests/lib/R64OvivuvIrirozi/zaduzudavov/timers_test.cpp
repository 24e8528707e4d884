/*
 * Tests the console's tick count and timers against a clock that the test moves by hand. The first
 * test checks how clock time converts to ticks; the others set timers, advance the clock and count
 * the messages that reach one queue. Timers expire by the manual clock, but waiting for their
 * messages takes real time, so each test waits before it reads a count.
 */
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/rdram_fixture.h"
#include "zaduzudavov/ultra.h"

namespace timers_test {

namespace {

using namespace zaduzudavov;
using namespace std::chrono_literals;

constexpr PTR mq = 0x80200000;
constexpr PTR buffer = 0x80200100;
constexpr PTR timer_a = 0x80210000;
constexpr PTR timer_b = 0x80210040;
// In ticks, at 46,875,000 per second.
constexpr uint64_t one_ms = 46875;

TEST(CountClock, TicksFollowTheClock) {
    ManualClock clock;
    set_time_source(&clock);
    struct Case {
        std::chrono::nanoseconds at;
        uint32_t count;
    };
    // Fractions of a tick are dropped: 1 us is 46.875 ticks and reads 46. The last two cases are
    // one microsecond apart, on either side of 2^32.
    const Case cases[] = {
        {0ns, 0},          {1us, 46},
        {2s, 93'750'000},  {91'625'968us, 4'294'967'250u}, // just before the 32-bit count wraps
        {91'625'969us, 0},                                 // 2^32 ticks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.count());
        clock.set(c.at);
        EXPECT_EQ(osGetCount(), c.count);
    }
    clock.set(2s);
    EXPECT_EQ(time_now(), 93'750'000u);
    osSetCount(5); // the count cannot be set
    EXPECT_EQ(osGetCount(), 93'750'000u);
    EXPECT_EQ(ticks_to_duration(93'750'000), 2s);

    clock.set(5s);
    // Setting the time moves only its base: one second later it reads 46,875,000 ticks, although
    // the clock stands at 6 s.
    osSetTime(0);
    clock.advance(1s);
    EXPECT_EQ(osGetTime(), 46'875'000u);
    osSetTime(1000);
    EXPECT_EQ(osGetTime(), 1000u);
    osSetTime(0);
    // The clock is a local, so it must be uninstalled before the test ends.
    set_time_source(nullptr);

    const auto before = std::chrono::steady_clock::now();
    sleep_milliseconds(0);
    // A deadline already past must return at once, as must a sleep of zero.
    sleep_until(before - 1s);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 50ms);
    EXPECT_EQ(get_speed_multiplier(), 1.0);
}

class Timers : public ::testing::Test {
protected:
    // The manual clock goes in before the timers are started, so they never run on real time.
    Timers() {
        set_time_source(&clock_);
        set_main_thread();
        osCreateMesgQueue(rdram(), mq, buffer, 8);
        init_timers(rdram());
    }
    // Service threads are joined first, so none can read clock_ or post once the fixture is going
    // away. Messages still pending are then drained so that they do not reach the next test.
    ~Timers() override {
        join_service_threads();
        set_time_source(nullptr);
        dequeue_external_messages(rdram());
    }
    uint8_t* rdram() const { return memory_.get(); }
    uint32_t count() const { return memory_.read_u32(mq + mesg_queue_record::valid_count); }
    // Reads the slot without receiving, so messages stay queued and the counts in a test add up.
    uint32_t message(uint32_t i) const { return memory_.read_u32(buffer + 4 * i); }

    // Delivers timer messages until the queue holds n (or a generous real-time limit).
    uint32_t wait_for_messages(uint32_t n) {
        // Uses the real clock, since clock_ stands still while waiting. On a timeout the caller
        // sees a count below n.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (count() < n && std::chrono::steady_clock::now() < deadline) {
            wait_for_external_message_timed(rdram(), 5);
        }
        return count();
    }
    // Gives the timer thread a moment to post anything it (wrongly) would.
    uint32_t settled_count() {
        wait_for_external_message_timed(rdram(), 20);
        dequeue_external_messages(rdram());
        return count();
    }

    test_support::Rdram memory_;
    ManualClock clock_;
};

TEST_F(Timers, RepeatingTimerFiresEveryInterval) {
    // With a first delay of 0, the first message comes after one full interval, not at once.
    EXPECT_EQ(osSetTimer(rdram(), timer_a, 0, one_ms, mq, 0x11), 0);
    clock_.advance(500us);
    EXPECT_EQ(settled_count(), 0u);
    clock_.advance(500us);
    EXPECT_EQ(wait_for_messages(1), 1u);
    clock_.advance(1ms);
    EXPECT_EQ(wait_for_messages(2), 2u);
    EXPECT_EQ(settled_count(), 2u);
    EXPECT_EQ(message(0), 0x11u);
    EXPECT_EQ(message(1), 0x11u);
    EXPECT_EQ(osStopTimer(rdram(), timer_a), 0);
    clock_.advance(5ms);
    EXPECT_EQ(settled_count(), 2u);
}

TEST_F(Timers, EqualFireTimesFireInAddressOrder) {
    // timer_b is set first, but timer_a has the lower address and must fire first.
    osSetTimer(rdram(), timer_b, one_ms, 0, mq, 0xB);
    osSetTimer(rdram(), timer_a, one_ms, 0, mq, 0xA);
    clock_.advance(1ms);
    ASSERT_EQ(wait_for_messages(2), 2u);
    EXPECT_EQ(message(0), 0xAu);
    EXPECT_EQ(message(1), 0xBu);
    clock_.advance(10ms);
    EXPECT_EQ(settled_count(), 2u); // one-shot timers fire once
}

TEST_F(Timers, OverdueTimerFiresOnceAndRepeatsFromThen) {
    osSetTimer(rdram(), timer_a, 0, one_ms, mq, 0x22);
    clock_.advance(10ms); // ten intervals pass at once: they are not caught up
    ASSERT_EQ(wait_for_messages(1), 1u);
    EXPECT_EQ(settled_count(), 1u);
    // The next interval counts from the late firing at 10 ms, so the timer is due at 11 ms.
    clock_.advance(1ms);
    EXPECT_EQ(wait_for_messages(2), 2u);
}

TEST_F(Timers, SettingAnActiveTimerAgainMovesIt) {
    osSetTimer(rdram(), timer_a, 10 * one_ms, 0, mq, 0x33);
    osSetTimer(rdram(), timer_a, 2 * one_ms, 0, mq, 0x34);
    clock_.advance(2ms);
    ASSERT_EQ(wait_for_messages(1), 1u);
    EXPECT_EQ(message(0), 0x34u);
    // This passes the 10 ms of the first setting, which must no longer fire.
    clock_.advance(20ms);
    EXPECT_EQ(settled_count(), 1u);
    osStopTimer(rdram(), timer_b); // never set: nothing changes
    EXPECT_EQ(settled_count(), 1u);
}

} // namespace

} // namespace timers_test
