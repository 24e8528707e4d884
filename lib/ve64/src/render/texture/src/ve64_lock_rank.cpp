/*
 * Without NDEBUG, makes each thread take ranked mutexes in strictly rising rank and aborts on a
 * breach; with NDEBUG the methods just forward to the wrapped mutex.
 */
#include "render/ve64_lock_rank.h"

#include <cstdio>
#include <cstdlib>

namespace VE64 {

#ifndef NDEBUG
namespace {

thread_local uint32_t heldRanks = 0; // bit r: a mutex of rank r is held

void checkRank(LockRank rank) {
    const uint32_t bit = 1u << static_cast<uint32_t>(rank);
    // Holding ranks 0 and 2 gives 5, so rank 1 (bit value 2) and rank 2 (4) abort while rank 3 (8)
    // passes.
    if (heldRanks >= bit) {
        std::fprintf(stderr, "Lock order broken: rank %u taken while holding ranks 0x%x\n", static_cast<uint32_t>(rank),
                     heldRanks);
        std::abort();
    }
}

} // namespace
#endif

void RankedMutex::lock() {
#ifndef NDEBUG
    checkRank(rank);
#endif
    mutex.lock();
#ifndef NDEBUG
    heldRanks |= 1u << static_cast<uint32_t>(rank);
#endif
}

bool RankedMutex::try_lock() {
#ifndef NDEBUG
    checkRank(rank);
#endif
    if (!mutex.try_lock()) {
        return false;
    }
#ifndef NDEBUG
    heldRanks |= 1u << static_cast<uint32_t>(rank);
#endif
    return true;
}

void RankedMutex::unlock() {
#ifndef NDEBUG
    heldRanks &= ~(1u << static_cast<uint32_t>(rank));
#endif
    mutex.unlock();
}

} // namespace VE64
