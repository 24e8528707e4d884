// Steady-clock timing, a precise sleep, a stopwatch, a profiling timer with a ring
// of samples, and thread naming and sleeping for the renderer's threads.
// Knows nothing of the console or the GPU. Timer and Thread functions may be called
// from any thread (the sleep statistics are per thread); an ElapsedTimer or a
// ProfilingTimer is used by one thread at a time (readers of the ring for display
// accept a sample being written meanwhile).
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace VE64 {

using TimePoint = std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds>;

struct Timer {
    static TimePoint current();
    // (b - a) in nanoseconds divided by 1000, truncated toward zero.
    static int64_t deltaMicroseconds(TimePoint a, TimePoint b);
    // Returns at or just after target: short fixed sleeps while the time left is
    // above this thread's learned sleep overshoot, then a spin on the clock.
    static void preciseSleepUntil(TimePoint target);

    // This thread's sleep statistics (Welford's running mean and variance of the
    // observed length of one fixed short sleep).
    struct SleepStatistics {
        double fixedSleepEstimate = 0.0001;
        double mean = 0.0001;
        double m2 = 0.0;
        uint64_t fixedSleepTotalCount = 1;
    };
    static SleepStatistics& sleepStatistics();
};

struct ElapsedTimer {
    TimePoint startTime;

    ElapsedTimer();
    int64_t elapsedMicroseconds() const;
};

struct Thread {
    // Names the calling thread (the system keeps at most 15 characters).
    static void setCurrentThreadName(const char* name);
    static void sleepMilliseconds(uint32_t ms);
};

class ProfilingTimer {
public:
    explicit ProfilingTimer(uint32_t count);
    void reset();
    void start();
    void end();
    void log();
    void log(double value);
    void logAndRestart();
    uint32_t index() const { return ringIndex; }
    uint32_t size() const { return static_cast<uint32_t>(samples.size()); }
    const double* data() const { return samples.data(); }
    double average() const;

private:
    void store(double value);
    bool running() const { return startTime != TimePoint{}; }

    std::vector<double> samples; // Milliseconds.
    uint32_t ringIndex = 0;
    double accumulated = 0.0; // Milliseconds of the current interval.
    TimePoint startTime{};    // Zero when not running.
};

} // namespace VE64
