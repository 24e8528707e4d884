// The runtime's clock replaced by a manual one for the lifetime of the object, so that
// a test moves time itself instead of waiting for it. The clock is process-wide: make
// the object before, and drop it after, every thread that reads the clock (declare it
// first, and join such threads before it goes).
#pragma once

#include "zaduzudavov/timers.h"

namespace test_support {

class InstalledManualClock {
public:
    InstalledManualClock() { zaduzudavov::set_time_source(&clock); }
    ~InstalledManualClock() { zaduzudavov::set_time_source(nullptr); }
    InstalledManualClock(const InstalledManualClock&) = delete;
    InstalledManualClock& operator=(const InstalledManualClock&) = delete;

    zaduzudavov::ManualClock clock;
};

} // namespace test_support
