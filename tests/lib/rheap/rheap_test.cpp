/*
 * Both tests build a heap inside a byte vector they own. One checks refusals, alignment and the
 * largest block, the other a long random mix of allocations and frees. Each takes the fresh heap's
 * diagnostics first, as the baseline for the figures it expects later.
 */
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "rheap/rheap.h"

namespace {

TEST(Rheap, AllocationsAreAlignedInsideAndRefuseZeroAndOversize) {
    std::vector<uint8_t> arena(1 << 16);
    // Starting 3 bytes into the vector hands the heap an odd address, so it has to align its
    // blocks itself.
    rheap::Instance* heap = rheap::init(arena.data() + 3, arena.size() - 3);
    ASSERT_NE(heap, nullptr);
    const rheap::Diagnostics start = rheap::diagnostics(heap);
    EXPECT_EQ(rheap::allocate(heap, 0), nullptr);
    EXPECT_EQ(rheap::allocate(heap, arena.size()), nullptr);
    EXPECT_EQ(rheap::allocate(heap, SIZE_MAX), nullptr);
    for (size_t size : {1, 15, 16, 17, 100, 4096}) {
        SCOPED_TRACE(size);
        void* p = rheap::allocate(heap, size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % rheap::alignment, 0u);
        EXPECT_TRUE(rheap::owns(heap, p));
        std::memset(p, 0xAB, size);
        rheap::free(heap, p);
    }
    rheap::free(heap, nullptr);
    // The largest block the whole arena can hold is allocatable.
    void* whole = rheap::allocate(heap, start.capacity - 32);
    ASSERT_NE(whole, nullptr);
    // With the largest block taken, not even one byte can be served.
    EXPECT_EQ(rheap::allocate(heap, 1), nullptr);
    rheap::free(heap, whole);
    EXPECT_EQ(rheap::init(arena.data(), 16), nullptr);
}

TEST(Rheap, RandomTrafficNeverOverlapsAndFreeingAllRestoresOneFragment) {
    std::vector<uint8_t> arena(1 << 20);
    rheap::Instance* heap = rheap::init(arena.data(), arena.size());
    ASSERT_NE(heap, nullptr);
    const rheap::Diagnostics start = rheap::diagnostics(heap);
    std::mt19937 rng(1234);
    struct Block {
        uint8_t* p;
        size_t size;
        uint8_t tag;
    };
    std::vector<Block> live;
    for (int i = 0; i < 100000; ++i) {
        if (live.empty() || rng() % 2 == 0) {
            // About one request in eight draws from 1 to 20000 bytes, the rest from 1 to 200.
            const size_t size = 1 + rng() % ((rng() % 8 == 0) ? 20000 : 200);
            auto* p = static_cast<uint8_t*>(rheap::allocate(heap, size));
            // A full heap is an accepted outcome: the round records nothing and goes on.
            if (p == nullptr) {
                continue;
            }
            // The tag is the round's low byte, so round 256 writes 0 again and two live blocks may
            // share a tag.
            const auto tag = static_cast<uint8_t>(i);
            std::memset(p, tag, size);
            live.push_back({p, size, tag});
        } else {
            const size_t at = rng() % live.size();
            const Block b = live[at];
            // A block still holds its own bytes: no other block overlapped it.
            ASSERT_TRUE(std::all_of(b.p, b.p + b.size, [&](uint8_t v) { return v == b.tag; }));
            rheap::free(heap, b.p);
            // The last entry fills the gap. The list's order has no meaning, and b is a copy, so
            // the overwrite does not touch it.
            live[at] = live.back();
            live.pop_back();
        }
    }
    for (const Block& b : live) {
        ASSERT_TRUE(std::all_of(b.p, b.p + b.size, [&](uint8_t v) { return v == b.tag; }));
        rheap::free(heap, b.p);
    }
    const rheap::Diagnostics end = rheap::diagnostics(heap);
    EXPECT_EQ(end.allocated, 0u);
    EXPECT_EQ(end.free_fragments, 1u);
    // One fragment of the starting capacity shows that neighbours were merged, whatever order they
    // were freed in.
    EXPECT_EQ(end.largest_free, start.capacity);
}

} // namespace
