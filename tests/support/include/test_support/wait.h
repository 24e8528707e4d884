// Waiting on something another thread makes true, with a deadline: a test that waits
// for an event that never comes fails at once with its own message instead of
// hanging until the test runner's time-out ends the whole binary.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// Checks condition until it holds; false once the timeout has passed without it.
// The condition is checked once more after the deadline, so a slow machine that
// made it true just in time still passes. Checks start back to back and space out
// to a millisecond, so a quick event is seen quickly and a slow one costs little.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::microseconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return condition();
        }
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace test_support
