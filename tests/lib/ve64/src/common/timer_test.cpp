/*
 * Checks the timing helpers against the real clock: converting time differences, sleeping until a
 * target, naming threads and the ring of profiling samples. Sleeps are given lower bounds, since a
 * loaded machine can always oversleep. The sleep statistics belong to a thread, so the sleep test
 * compares counts taken on its own thread and then looks at a new one.
 */
#include "common/ve64_timer.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using VE64::ProfilingTimer;
using VE64::TimePoint;
using VE64::Timer;

TEST(Timer, DeltaMicrosecondsTruncatesTowardZero) {
    const TimePoint a{};
    EXPECT_EQ(Timer::deltaMicroseconds(a, a + 1999ns), 1);
    // The negative case tells truncation from flooring: -1.999 us must become -1, where flooring
    // gives -2.
    EXPECT_EQ(Timer::deltaMicroseconds(a + 1999ns, a), -1);
    EXPECT_EQ(Timer::deltaMicroseconds(a, a + 3ms), 3000);
}

TEST(Timer, PreciseSleepReachesTheTarget) {
    // Past targets return at once and leave the statistics alone.
    const Timer::SleepStatistics before = Timer::sleepStatistics();
    Timer::preciseSleepUntil(Timer::current() - 1ms);
    EXPECT_EQ(Timer::sleepStatistics().fixedSleepTotalCount, before.fixedSleepTotalCount);

    // Closer than the estimate: spins only.
    TimePoint target = Timer::current() + 20us;
    Timer::preciseSleepUntil(target);
    EXPECT_GE(Timer::current(), target);
    EXPECT_EQ(Timer::sleepStatistics().fixedSleepTotalCount, before.fixedSleepTotalCount);

    target = Timer::current() + 3ms;
    Timer::preciseSleepUntil(target);
    EXPECT_GE(Timer::current(), target);
    EXPECT_GT(Timer::sleepStatistics().fixedSleepEstimate, 0.0);

    // Each thread learns its own statistics.
    uint64_t otherCount = 0;
    std::thread([&] { otherCount = Timer::sleepStatistics().fixedSleepTotalCount; }).join();
    // A new thread starts at a count of 1, whatever the 3 ms sleep did to this thread's
    // statistics.
    EXPECT_EQ(otherCount, 1u);
}

TEST(ElapsedTimer, CountsFromConstruction) {
    const VE64::ElapsedTimer timer;
    std::this_thread::sleep_for(1ms);
    EXPECT_GE(timer.elapsedMicroseconds(), 1000);
}

TEST(Thread, NamesTheCallingThreadAndSleeps) {
    std::string seen;
    std::thread([&] {
        VE64::Thread::setCurrentThreadName("VE64 Workload");
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        seen = name;
        // Linux allows 15 characters and a terminator, and pthread_setname_np rejects longer names
        // outright, so the helper has to cut the name for "A name longer t" to appear.
        VE64::Thread::setCurrentThreadName("A name longer than fifteen");
        pthread_getname_np(pthread_self(), name, sizeof(name));
        seen += "|";
        seen += name;
    }).join();
    EXPECT_EQ(seen, "VE64 Workload|A name longer t");
    const TimePoint start = Timer::current();
    VE64::Thread::sleepMilliseconds(0);
    VE64::Thread::sleepMilliseconds(1);
    EXPECT_GE(Timer::deltaMicroseconds(start, Timer::current()), 1000);
}

TEST(ProfilingTimer, RingWrapsAndAverages) {
    ProfilingTimer timer(120);
    EXPECT_EQ(timer.size(), 120u);
    EXPECT_EQ(timer.average(), 0.0);
    for (uint32_t i = 0; i < 119; i++) {
        timer.log(2.0);
    }
    EXPECT_EQ(timer.index(), 119u);
    timer.log(2.0);
    EXPECT_EQ(timer.index(), 0u);
    EXPECT_EQ(timer.average(), 2.0);
    // The 121st sample overwrites slot 0, so the average is (119 * 2 + 122) / 120 = 3.
    timer.log(122.0);
    EXPECT_EQ(timer.data()[0], 122.0);
    EXPECT_EQ(timer.average(), 3.0);
}

TEST(ProfilingTimer, MeasuresIntervals) {
    ProfilingTimer timer(4);
    timer.start();
    std::this_thread::sleep_for(1ms);
    timer.end();
    timer.log();
    EXPECT_GE(timer.data()[0], 1.0);
    // Resetting drops the measured interval but not the ring position: the next log writes 0 to
    // slot 1.
    timer.reset();
    timer.log();
    EXPECT_EQ(timer.data()[1], 0.0);
    // An end without a start adds nothing.
    timer.end();
    timer.log();
    EXPECT_EQ(timer.data()[2], 0.0);

    ProfilingTimer fresh(4);
    // Logging without a prior start must still give a small value, not the time since the clock's
    // epoch.
    fresh.logAndRestart();
    EXPECT_EQ(fresh.index(), 1u);
    EXPECT_LT(fresh.data()[0], 50.0);
    std::this_thread::sleep_for(1ms);
    fresh.logAndRestart();
    EXPECT_GE(fresh.data()[1], 1.0);
}

} // namespace
