/*
 * Drives the mod heap the way mod code does, with the argument in r4 and the result in r2, and
 * also through the direct functions. A heap has to be set up by init_heap before a block can be
 * had; a refused start leaves none. The later tests free wrong, repeated and randomly chosen
 * blocks, then ask for nearly the whole arena at once to see whether the free space is still in
 * one piece.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/heap.h"
#include "recomp/overlays.h"
#include "test_support/rdram_fixture.h"

namespace {

class ModHeap : public test_support::RdramTest {};

TEST_F(ModHeap, ArenaStartsRoundedUpAndExportsHandOutConsoleAddresses) {
    ASSERT_TRUE(recomp::init_heap(rdram(), 0x81000005));
    // 0x1000005 rounded up to the next multiple of 16 is 0x1000010.
    EXPECT_EQ(recomp::heap_offset(), 0x1000010u);

    ctx()->r4 = 16;
    recomp_alloc(rdram(), ctx());
    const auto address = static_cast<uint32_t>(ctx()->r2);
    EXPECT_EQ(ctx()->r2, static_cast<gpr>(static_cast<int32_t>(address))); // sign-extended
    EXPECT_GE(address, 0x81000010u);
    // 0xA0000000 is the end of the writable memory, 0x20000000 bytes from 0x80000000.
    EXPECT_LT(address, 0xA0000000u);
    recomp::write_u32(rdram(), address, 0x12345678);
    EXPECT_EQ(recomp::read_u32(rdram(), address), 0x12345678u);

    ctx()->r4 = 0;
    recomp_free(rdram(), ctx()); // nothing happens
    ctx()->r4 = address;
    recomp_free(rdram(), ctx());
    ctx()->r4 = 16;
    recomp_alloc(rdram(), ctx());
    EXPECT_EQ(static_cast<uint32_t>(ctx()->r2), address); // the freed block comes back

    ctx()->r4 = 0xFFFFFFFF; // larger than the arena
    recomp_alloc(rdram(), ctx());
    EXPECT_EQ(ctx()->r2, 0u);
    EXPECT_EQ(recomp::alloc(rdram(), 0), nullptr);

    recomp::register_heap_exports();
    EXPECT_EQ(recomp::overlays::get_base_export("recomp_alloc"), &recomp_alloc);
    EXPECT_EQ(recomp::overlays::get_base_export("recomp_free"), &recomp_free);
}

// A start whose arena would begin at or past the end of the writable memory (or below
// console memory) is refused, and no allocation then succeeds; up to just before the
// end a heap is made.
TEST_F(ModHeap, StartsThatLeaveNoRoomAreRefused) {
    // 0x9FFFFFF1 is below the end but rounds up to 0xA0000000, and rounding 0xFFFFFFF8 up would
    // overflow 32 bits to 0. The last two lie below 0x80000000.
    for (const uint32_t start : {0x9FFFFFF1u, 0xA0000000u, 0xA0000400u, 0xFFFFFFF8u, 0x7FFFFFF0u, 0u}) {
        SCOPED_TRACE(start);
        // A working heap is made first in each pass, so the zero offset and the null block below
        // show that a refused start also drops the heap before it.
        ASSERT_TRUE(recomp::init_heap(rdram(), 0x81000000));
        EXPECT_FALSE(recomp::heap_fits(start));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(recomp::init_heap(rdram(), start));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("No room for the recomp heap"), std::string::npos);
        EXPECT_EQ(recomp::heap_offset(), 0u);
        EXPECT_EQ(recomp::alloc(rdram(), 16), nullptr);
    }
    EXPECT_TRUE(recomp::heap_fits(0x9FFFF000u));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(recomp::init_heap(rdram(), 0x9FFFF000u));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Initializing recomp heap at offset 0x1FFFF000 with size 0x00001000\n");
    void* block = recomp::alloc(rdram(), 16);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(static_cast<uint8_t*>(block), rdram() + 0x1FFFF000);
    EXPECT_LE(static_cast<uint8_t*>(block) + 16, rdram() + 0x20000000);
    EXPECT_TRUE(recomp::free(rdram(), block));
}

class ModHeapFrees : public ModHeap {
protected:
    // EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    ModHeapFrees() { EXPECT_TRUE(recomp::init_heap(rdram(), 0x81000000)); }

    uint32_t mod_alloc(uint32_t size) {
        ctx()->r4 = size;
        recomp_alloc(rdram(), ctx());
        return static_cast<uint32_t>(ctx()->r2);
    }
    void mod_free(uint32_t address) {
        ctx()->r4 = static_cast<gpr>(static_cast<int32_t>(address));
        recomp_free(rdram(), ctx());
    }
    // The whole arena in one block but for the allocator's own records: only
    // possible when every free neighbour merged back into one free block.
    bool arena_is_one_free_block() {
        // With the arena at 0x81000000 this asks for 0x20000000 - 0x1000000 - 0x400 = 0x1EFFFC00
        // bytes. One block still in use, or one free neighbour left unmerged, splits the arena and
        // the request fails.
        void* all = recomp::alloc(rdram(), 0x20000000u - recomp::heap_offset() - 1024);
        return all != nullptr && recomp::free(rdram(), all);
    }
};

TEST_F(ModHeapFrees, FreesOfAddressesNoAllocationReturnedAreRefused) {
    const uint32_t block = mod_alloc(256);
    const uint32_t neighbour = mod_alloc(256);
    ASSERT_NE(block, 0u);
    ASSERT_NE(neighbour, 0u);
    struct Case {
        const char* name;
        uint32_t address;
    };
    // block + 32 is as well aligned as block itself for any alignment up to 32, so an alignment
    // check alone would let it through.
    const Case cases[] = {
        {"inside a block", block + 32},
        {"inside a block, unaligned", block + 4},
        {"the allocator's own records", 0x81000010},
        {"below the arena", 0x80400000},
        {"past the writable memory", 0xA0000100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        mod_free(c.address);
        const std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_NE(warning.find("[WARN] recomp_free"), std::string::npos) << warning;
    }
    mod_free(block);
    testing::internal::CaptureStderr();
    mod_free(block); // twice
    EXPECT_NE(testing::internal::GetCapturedStderr().find("freed already"), std::string::npos);
    // Both blocks can still be freed after the refused calls, and the arena merges whole, so none
    // of those calls changed the records.
    mod_free(neighbour);
    EXPECT_TRUE(arena_is_one_free_block());
}

TEST_F(ModHeapFrees, RandomValidStepsMergeBackIntoOneBlock) {
    // A fixed seed and plain remainders repeat the same steps in each run. About two steps in
    // three allocate, so the list grows and frees hit blocks at random places in it.
    std::mt19937 random(1000);
    std::vector<uint32_t> live;
    for (int step = 0; step < 1000; ++step) {
        if (live.empty() || random() % 3 != 0) {
            // Sizes run from 1 to 5000 bytes. Even 1000 live blocks hold at most 5 MB of an arena
            // of about 496 MiB, so a zero address here means a fault in the heap and not a full
            // one.
            const uint32_t address = mod_alloc(1 + random() % 5000);
            ASSERT_NE(address, 0u);
            recomp::write_u32(rdram(), address, 0xFFFFFFFF); // a mod scribbles on its block
            live.push_back(address);
        } else {
            const size_t index = random() % live.size();
            mod_free(live[index]);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(index));
        }
    }
    for (const uint32_t address : live) {
        mod_free(address);
    }
    EXPECT_TRUE(arena_is_one_free_block());
}

} // namespace
