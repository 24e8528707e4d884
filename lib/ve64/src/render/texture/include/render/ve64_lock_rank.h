// A mutex with a rank, for the texture cache's lock order: a thread may take a
// mutex only while every mutex it already holds has a lower rank. Debug builds check
// the order on every lock and end the process with a message when it is broken;
// release builds only lock.
// Threads: a RankedMutex is used like std::mutex (with std::condition_variable_any).
#pragma once

#include <cstdint>
#include <mutex>

namespace VE64 {

enum class LockRank : uint32_t {
    TextureMap = 0,
    StreamRequests = 1,
    UploadPool = 2,
    StreamStatistics = 3,
    UploadQueue = 4, // nothing is taken while it is held
};

class RankedMutex {
public:
    explicit RankedMutex(LockRank rank) : rank(rank) {}
    RankedMutex(const RankedMutex&) = delete;
    RankedMutex& operator=(const RankedMutex&) = delete;

    void lock();
    void unlock();
    bool try_lock();

private:
    std::mutex mutex;
    const LockRank rank;
};

} // namespace VE64
