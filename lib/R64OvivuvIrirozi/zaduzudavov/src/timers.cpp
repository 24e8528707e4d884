#include "zaduzudavov/timers.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>

#include "console_memory.h"
#include "zaduzudavov/message_queues.h"
#include "zaduzudavov/service_threads.h"

namespace zaduzudavov {

namespace {

const std::chrono::steady_clock::time_point start_time = std::chrono::steady_clock::now();

// Null: the host's steady clock. Constant-initialised and never destroyed, like the
// waiters' state below, so that an object whose destructor runs at exit after this
// file's statics are gone (a function-local static elsewhere) still reads the clock.
std::atomic<const TimeSource*> time_source{nullptr};
std::atomic<uint64_t> ostime_offset{0};

// A console doubleword: the high word first, each word in host order.
void store_u64(uint8_t* rdram, uint32_t address, uint64_t value) {
    detail::store_u32(rdram, address, static_cast<uint32_t>(value >> 32));
    detail::store_u32(rdram, address + 4, static_cast<uint32_t>(value));
}

// An action carries the fire time and interval the console thread wrote, so the set's
// ordering key never depends on what the record holds later.
struct AddTimerAction {
    PTR timer;
    uint64_t fire_time;
    uint64_t interval;
};
struct RemoveTimerAction {
    PTR timer;
};
using TimerAction = std::variant<AddTimerAction, RemoveTimerAction>;

struct ActiveTimer {
    uint64_t fire_time;
    PTR timer;
    uint64_t interval;
    bool operator<(const ActiveTimer& other) const {
        return fire_time != other.fire_time ? fire_time < other.fire_time : timer < other.timer;
    }
};

struct TimerContext {
    std::mutex mutex;
    std::condition_variable changed; // an action arrived, the clock moved, or stop
    std::deque<TimerAction> actions;
    bool stopping = false;
};

TimerContext timer_context;

struct ClockWaiters {
    std::mutex mutex;
    std::condition_variable changed;
    std::condition_variable settled; // a waiter went back to waiting
    // Guarded by mutex: how often a ManualClock moved, and how many waiters went back
    // to waiting after reading the clock since its last move.
    uint64_t moves = 0;
    size_t settled_count = 0;
};

ClockWaiters& clock_waiters() {
    static ClockWaiters* const waiters = new ClockWaiters; // never destroyed (see time_source)
    return *waiters;
}

void post_action(TimerAction action) {
    {
        std::lock_guard lock(timer_context.mutex);
        timer_context.actions.push_back(action);
    }
    timer_context.changed.notify_all();
}

// The active timers, ordered by fire time and then address, and the key each timer
// is listed under.
class TimerSet {
public:
    void process(const TimerAction& action) {
        if (const auto* add = std::get_if<AddTimerAction>(&action)) {
            erase(add->timer);
            insert({add->fire_time, add->timer, add->interval});
        } else {
            erase(std::get<RemoveTimerAction>(action).timer);
        }
    }
    void insert(const ActiveTimer& timer) {
        set_.insert(timer);
        keys_[timer.timer] = timer.fire_time;
    }
    void erase(PTR timer) {
        const auto found = keys_.find(timer);
        if (found != keys_.end()) {
            set_.erase(ActiveTimer{found->second, timer, 0});
            keys_.erase(found);
        }
    }
    bool empty() const { return set_.empty(); }
    const ActiveTimer& earliest() const { return *set_.begin(); }

private:
    std::set<ActiveTimer> set_;
    std::unordered_map<PTR, uint64_t> keys_;
};

void timer_thread(uint8_t* rdram) {
    set_native_thread_priority(ThreadPriority::Timer);
    TimerSet timers;
    std::unique_lock lock(timer_context.mutex);
    while (!timer_context.stopping) {
        while (!timer_context.actions.empty()) {
            timers.process(timer_context.actions.front());
            timer_context.actions.pop_front();
        }
        if (timers.empty()) {
            timer_context.changed.wait(lock, [] { return timer_context.stopping || !timer_context.actions.empty(); });
            continue;
        }
        const ActiveTimer next = timers.earliest();
        const uint64_t now = time_now();
        if (next.fire_time > now) {
            // Wait for the fire time, an action, or (on a manual clock) a clock change;
            // whichever comes first, look again.
            const std::chrono::microseconds wait = ticks_to_duration(next.fire_time) - ticks_to_duration(now);
            timer_context.changed.wait_for(lock, wait + std::chrono::microseconds(1));
            continue;
        }
        timers.erase(next.timer);
        if (next.interval != 0) {
            const uint64_t fire_time = next.interval + now;
            store_u64(rdram, next.timer + timer_record::fire_time, fire_time);
            timers.insert({fire_time, next.timer, next.interval});
        }
        const PTR mq = detail::load_u32(rdram, next.timer + timer_record::queue);
        const uint32_t msg = detail::load_u32(rdram, next.timer + timer_record::message);
        lock.unlock();
        enqueue_external_message_src(mq, msg, false, EventMessageSource::Timer);
        lock.lock();
    }
}

} // namespace

void ManualClock::set(std::chrono::nanoseconds since_start) {
    ClockWaiters& waiters = clock_waiters();
    {
        // Under both locks so no waiter misses the change between its clock read and
        // its wait.
        std::scoped_lock lock(timer_context.mutex, waiters.mutex);
        now_.store(since_start);
        ++waiters.moves;
        waiters.settled_count = 0;
    }
    timer_context.changed.notify_all();
    waiters.changed.notify_all();
}

bool ManualClock::wait_for_waiters(size_t count, std::chrono::milliseconds timeout) const {
    ClockWaiters& waiters = clock_waiters();
    std::unique_lock lock(waiters.mutex);
    return waiters.settled.wait_for(lock, timeout, [&] { return waiters.settled_count >= count; });
}

void wait_for_clock(std::chrono::nanoseconds since_start, const std::function<bool()>& stop) {
    ClockWaiters& waiters = clock_waiters();
    std::unique_lock lock(waiters.mutex);
    while (!stop()) {
        const std::chrono::nanoseconds now = time_since_start();
        if (now >= since_start) {
            return;
        }
        const uint64_t moves = waiters.moves;
        ++waiters.settled_count;
        waiters.settled.notify_all();
        waiters.changed.wait_for(lock, since_start - now);
        if (waiters.moves == moves) {
            --waiters.settled_count; // a move already counted this waiter out
        }
    }
}

void wake_clock_waiters() {
    ClockWaiters& waiters = clock_waiters();
    { std::lock_guard lock(waiters.mutex); }
    waiters.changed.notify_all();
}

void set_time_source(const TimeSource* source) {
    time_source.store(source);
    timer_context.changed.notify_all();
    wake_clock_waiters();
}

uint64_t duration_to_ticks(std::chrono::nanoseconds d) {
    const int64_t us = d.count() / 1000;
    return static_cast<uint64_t>(us) * 46875u / 1000u;
}

std::chrono::microseconds ticks_to_duration(uint64_t ticks) {
    return std::chrono::microseconds(static_cast<int64_t>(ticks * 1000u / 46875u));
}

std::chrono::steady_clock::time_point ticks_to_timepoint(uint64_t ticks) {
    return start_time + ticks_to_duration(ticks);
}

uint64_t time_now() { return duration_to_ticks(time_since_start()); }

uint32_t osGetCount() {
    park_if_exiting();
    return static_cast<uint32_t>(time_now());
}

void osSetCount(uint32_t) {}

uint64_t osGetTime() {
    park_if_exiting();
    return time_now() - ostime_offset.load();
}

void osSetTime(uint64_t t) { ostime_offset.store(time_now() - t); }

int32_t osSetTimer(uint8_t* rdram, PTR timer, uint64_t countdown, uint64_t interval, PTR mq, uint32_t msg) {
    const uint64_t fire_time = (countdown != 0 ? countdown : interval) + time_now();
    store_u64(rdram, timer + timer_record::interval, interval);
    store_u64(rdram, timer + timer_record::fire_time, fire_time);
    detail::store_u32(rdram, timer + timer_record::queue, mq);
    detail::store_u32(rdram, timer + timer_record::message, msg);
    post_action(AddTimerAction{timer, fire_time, interval});
    return 0;
}

int32_t osStopTimer(uint8_t*, PTR timer) {
    post_action(RemoveTimerAction{timer});
    return 0;
}

void init_timers(uint8_t* rdram) {
    {
        std::lock_guard lock(timer_context.mutex);
        timer_context.stopping = false;
        timer_context.actions.clear();
    }
    start_service_thread(
        "Timer Thread", [rdram] { timer_thread(rdram); },
        [] {
            {
                std::lock_guard lock(timer_context.mutex);
                timer_context.stopping = true;
            }
            timer_context.changed.notify_all();
        });
}

std::chrono::steady_clock::time_point get_start() { return start_time; }

std::chrono::nanoseconds time_since_start() {
    const TimeSource* source = time_source.load();
    return source != nullptr ? source->since_start() : std::chrono::steady_clock::now() - start_time;
}

double get_speed_multiplier() { return 1.0; }

void sleep_milliseconds(uint32_t ms) {
    if (ms != 0) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(uint64_t{ms} * 1'000'000u));
    }
}

void sleep_until(std::chrono::steady_clock::time_point t) {
    const auto wait = t - std::chrono::steady_clock::now();
    if (wait > std::chrono::steady_clock::duration::zero()) {
        std::this_thread::sleep_for(wait);
    }
}

} // namespace zaduzudavov
