// The console's count clock (46.875 MHz, counted from one fixed start instant), the
// OS time, the console timers and their "Timer Thread", and the host's own clock
// services built on the same start instant.
//
// Thread contract: the clock queries may be called from any thread. osSetTimer and
// osStopTimer run on console threads; they only write the record and post an action,
// and the set of active timers belongs to the "Timer Thread" alone. set_time_source
// is for tests and tools, before any thread that reads the clock runs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "zaduzudavov/threads.h"

namespace zaduzudavov {

// Count-register ticks per second.
constexpr uint64_t count_rate = 46'875'000;

namespace timer_record {
constexpr uint32_t interval = 0x08;  // 64-bit, ticks; 0 = fires once
constexpr uint32_t fire_time = 0x10; // 64-bit, ticks since the start instant
constexpr uint32_t queue = 0x18;     // the queue that receives the message
constexpr uint32_t message = 0x1C;
} // namespace timer_record

// Where "now" comes from. The default reads the host's steady clock; a test installs
// a ManualClock so that no test waits for real time to pass.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Time since the start instant.
    virtual std::chrono::nanoseconds since_start() const = 0;
};

// A clock that moves only when told to. Moving it wakes the "Timer Thread" and every
// wait_for_clock waiter.
class ManualClock final : public TimeSource {
public:
    std::chrono::nanoseconds since_start() const override { return now_.load(); }
    void set(std::chrono::nanoseconds since_start);
    void advance(std::chrono::nanoseconds by) { set(now_.load() + by); }
    // Blocks until `count` threads have read the clock in wait_for_clock since it last
    // moved and went back to waiting for a later time: a deadline the move did not
    // reach was seen as not reached. False when that does not happen within `timeout`
    // of real time. For tests, which then know a waiter did not act on the move.
    [[nodiscard]] bool wait_for_waiters(size_t count, std::chrono::milliseconds timeout) const;

private:
    std::atomic<std::chrono::nanoseconds> now_{std::chrono::nanoseconds{0}};
};

// Installs source (null: back to the host's steady clock). The source must outlive
// every use of the clock.
void set_time_source(const TimeSource* source);

// Conversions (integer arithmetic, as the console's clock rounds).
uint64_t duration_to_ticks(std::chrono::nanoseconds d);
std::chrono::microseconds ticks_to_duration(uint64_t ticks);
std::chrono::steady_clock::time_point ticks_to_timepoint(uint64_t ticks);
uint64_t time_now(); // ticks since the start instant

// Console clock queries.
uint32_t osGetCount();
void osSetCount(uint32_t value); // the count cannot be set: does nothing
uint64_t osGetTime();
void osSetTime(uint64_t t);

// Console timers. Both return 0. A timer that is set again while active is moved to
// its new fire time (it is never listed twice).
int32_t osSetTimer(uint8_t* rdram, PTR timer, uint64_t countdown, uint64_t interval, PTR mq, uint32_t msg);
int32_t osStopTimer(uint8_t* rdram, PTR timer);
// Starts the "Timer Thread" as a service thread (joined with the others at shutdown).
void init_timers(uint8_t* rdram);

// Blocks the calling host thread until the clock reads at least since_start or stop()
// holds; stop is checked first, and again whenever wake_clock_waiters runs (and when a
// ManualClock moves or the time source changes). stop runs under the waiters' lock: it
// may take work from a queue, but never waits or wakes clock waiters itself.
void wait_for_clock(std::chrono::nanoseconds since_start, const std::function<bool()>& stop);
void wake_clock_waiters();

// Host services on the same clock.
std::chrono::steady_clock::time_point get_start();
std::chrono::nanoseconds time_since_start();
double get_speed_multiplier();
void sleep_milliseconds(uint32_t ms);
void sleep_until(std::chrono::steady_clock::time_point t);

} // namespace zaduzudavov
