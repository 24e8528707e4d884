/*
 * Measures time on a steady clock, sleeps until an exact moment, names threads and averages
 * timings over a ring of samples. The exact sleep combines short system sleeps with a final busy
 * wait, guided by per-thread statistics of how long such sleeps really take. A ProfilingTimer adds
 * up start and end pairs in accumulated; logging puts a value into the ring, and only reset or
 * logAndRestart clears the sum.
 */
#include "common/ve64_timer.h"

#include <cassert>
#include <cmath>
#include <pthread.h>
#include <string>
#include <thread>

namespace VE64 {

namespace {

double secondsBetween(TimePoint a, TimePoint b) { return std::chrono::duration<double>(b - a).count(); }

// Whole microseconds as milliseconds.
double millisecondsBetween(TimePoint a, TimePoint b) {
    return static_cast<double>(Timer::deltaMicroseconds(a, b)) / 1000.0;
}

} // namespace

TimePoint Timer::current() { return std::chrono::steady_clock::now(); }

// Relies on the clock counting nanoseconds. The division drops the fraction: 1999 ns gives 1.
int64_t Timer::deltaMicroseconds(TimePoint a, TimePoint b) { return (b - a).count() / 1000; }

Timer::SleepStatistics& Timer::sleepStatistics() {
    thread_local SleepStatistics statistics;
    return statistics;
}

void Timer::preciseSleepUntil(TimePoint target) {
    TimePoint mark = current();
    if (mark >= target) {
        return;
    }
    SleepStatistics& s = sleepStatistics();
    double remaining = secondsBetween(mark, target);
    // The estimate is the mean plus two standard deviations of past sleeps, updated by Welford's
    // method. Once less than that remains, another sleep could overshoot the target, so the loop
    // at the end spins instead.
    while (remaining > s.fixedSleepEstimate) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        const TimePoint t = current();
        const double observed = secondsBetween(mark, t);
        // A much longer observation means the thread was descheduled: it says
        // nothing about the sleep itself.
        if (observed < 0.002) {
            s.fixedSleepTotalCount++;
            const double delta = observed - s.mean;
            s.mean += delta / static_cast<double>(s.fixedSleepTotalCount);
            s.m2 += delta * (observed - s.mean);
            // The divisor is the count less one, so the count must start at 1 or more.
            s.fixedSleepEstimate = s.mean + 2.0 * std::sqrt(s.m2 / static_cast<double>(s.fixedSleepTotalCount - 1));
        }
        remaining -= observed;
        mark = t;
    }
    while (current() < target) {
    }
}

ElapsedTimer::ElapsedTimer() : startTime(Timer::current()) {}

int64_t ElapsedTimer::elapsedMicroseconds() const { return Timer::deltaMicroseconds(startTime, Timer::current()); }

void Thread::setCurrentThreadName(const char* name) {
    assert(name != nullptr);
    // The kernel refuses names longer than 15 bytes; keep the start of the name.
    const std::string truncated = std::string(name).substr(0, 15);
    pthread_setname_np(pthread_self(), truncated.c_str());
}

void Thread::sleepMilliseconds(uint32_t ms) {
    if (ms == 0) {
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

ProfilingTimer::ProfilingTimer(uint32_t count) : samples(count, 0.0) { assert(count > 0); }

void ProfilingTimer::reset() { accumulated = 0.0; }

void ProfilingTimer::start() { startTime = Timer::current(); }

void ProfilingTimer::end() {
    // An end without a start would add the whole age of the clock.
    if (running()) {
        accumulated += millisecondsBetween(startTime, Timer::current());
    }
    startTime = TimePoint{};
}

void ProfilingTimer::log() { store(accumulated); }

void ProfilingTimer::log(double value) { store(value); }

void ProfilingTimer::logAndRestart() {
    if (!running()) {
        accumulated = 0.0;
        startTime = Timer::current();
    }
    // One reading of the clock ends this interval and begins the next, so no time is lost between
    // them.
    const TimePoint now = Timer::current();
    store(accumulated + millisecondsBetween(startTime, now));
    accumulated = 0.0;
    startTime = now;
}

double ProfilingTimer::average() const {
    double sum = 0.0;
    for (double v : samples) {
        sum += v;
    }
    // Slots not yet written count as 0: one sample of 8 in a ring of 4 averages 2.
    return sum / static_cast<double>(samples.size());
}

void ProfilingTimer::store(double value) {
    samples[ringIndex] = value;
    ringIndex = (ringIndex + 1) % static_cast<uint32_t>(samples.size());
}

} // namespace VE64
