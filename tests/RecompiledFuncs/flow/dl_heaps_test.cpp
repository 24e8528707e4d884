// The frame's display-list heaps over the real main pool: start-up blocks for code 3,
// re-sizes in place, the restart of the list, the fallback when the old addresses
// cannot take the new blocks, and a pool too small to start with.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/rdram_fixture.h"

namespace {

namespace f = game::data::flow;

// Runs the game's display-list allocator over a real main pool and checks where its two blocks,
// the four heaps in each and the write pointers end up. The fixture starts the pool and fills a
// size table with one entry per code; every test begins with the start-up allocation, since a
// re-size works on blocks already there. A table entry also gives its block's byte count: entry 3
// needs 3200 + 3840 + 4800 + 2000 = 13840. Two shared checks compare the heap starts, capacities
// and restarted pointers with the expected entry.
struct Sizes {
    int32_t commands, vertices, matrices, triangles;
    uint32_t block() const {
        return static_cast<uint32_t>(8 * commands + 64 * matrices + 16 * triangles + 10 * vertices);
    }
};

class DisplayListHeapTest : public test_support::RdramTest {
protected:
    // Entry 3 is what start-up allocates; entry 2 needs more than it.
    static constexpr Sizes entries[4] = {
        {100, 30, 20, 40}, {150, 50, 30, 60}, {900, 300, 120, 400}, {400, 200, 60, 300}};

    // The pool and the tables must be ready before the first allocation. Each table is an array of
    // 32-bit counts indexed by code, hence 4 * code.
    DisplayListHeapTest() {
        call(mempool_init_main);
        for (uint32_t code = 0; code < 4; ++code) {
            recomp::write_s32(rdram(), f::dl_command_counts + 4 * code, entries[code].commands);
            recomp::write_s32(rdram(), f::vtx_counts + 4 * code, entries[code].vertices);
            recomp::write_s32(rdram(), f::mtx_counts + 4 * code, entries[code].matrices);
            recomp::write_s32(rdram(), f::tri_counts + 4 * code, entries[code].triangles);
        }
    }
    uint32_t head(uint32_t heads, uint32_t index) const { return u32(heads + 4 * index); }

    // Every buffer's starts, as offsets from its block.
    void expect_layout(const Sizes& s, bool vertices_first) const {
        // Commands and matrices lead in both orders; only the last two heaps swap. With entry 3
        // the third heap starts at 7040, and the last at 9040 if vertices come first or 11840 if
        // triangles do.
        for (uint32_t index = 0; index < 2; ++index) {
            SCOPED_TRACE("buffer " + std::to_string(index));
            const uint32_t block = head(f::dl_heads, index);
            const uint32_t after_matrices = static_cast<uint32_t>(8 * s.commands + 64 * s.matrices);
            EXPECT_EQ(head(f::mtx_heads, index) - block, static_cast<uint32_t>(8 * s.commands));
            if (vertices_first) {
                EXPECT_EQ(head(f::vtx_heads, index) - block, after_matrices);
                EXPECT_EQ(head(f::tri_heads, index) - block, after_matrices + 10 * s.vertices);
            } else {
                EXPECT_EQ(head(f::tri_heads, index) - block, after_matrices);
                EXPECT_EQ(head(f::vtx_heads, index) - block, after_matrices + 16 * s.triangles);
            }
        }
        EXPECT_EQ(recomp::read_s32(rdram(), f::dl_command_capacity), s.commands);
        EXPECT_EQ(recomp::read_s32(rdram(), f::mtx_capacity), s.matrices);
        EXPECT_EQ(recomp::read_s32(rdram(), f::tri_capacity), s.triangles);
        EXPECT_EQ(recomp::read_s32(rdram(), f::vtx_capacity), s.vertices);
    }

    // The write pointers stand at the starts of buffer `index`, the list holding the
    // full sync and the end.
    void expect_restarted(uint32_t index) const {
        // Two 8-byte commands already stand in the list, so the next goes 16 bytes in; the other
        // heaps are still empty.
        EXPECT_EQ(u32(f::dl_current), head(f::dl_heads, index) + 16);
        EXPECT_EQ(u32(f::mtx_current), head(f::mtx_heads, index));
        EXPECT_EQ(u32(f::vtx_current), head(f::vtx_heads, index));
        EXPECT_EQ(u32(f::tri_current), head(f::tri_heads, index));
        const uint32_t list = head(f::dl_heads, index);
        EXPECT_EQ(u32(list), 0xE9000000u);
        EXPECT_EQ(u32(list + 4), 0u);
        EXPECT_EQ(u32(list + 8), 0xB8000000u);
        EXPECT_EQ(u32(list + 12), 0u);
    }
};

TEST_F(DisplayListHeapTest, StartUpAllocatesTwoSeparateBlocksForFourPlayers) {
    call(default_alloc_displaylist_heap);
    EXPECT_EQ(recomp::read_s32(rdram(), f::dl_heap_config), 3);
    const uint32_t a = head(f::dl_heads, 0), b = head(f::dl_heads, 1);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    // Either block may be the lower one, so the distance is taken upwards from whichever is.
    EXPECT_GE(b > a ? b - a : a - b, entries[3].block());
    expect_layout(entries[3], true);
}

TEST_F(DisplayListHeapTest, TheSameCodeOnlyRestartsTheList) {
    call(default_alloc_displaylist_heap);
    call(alloc_displaylist_heap, 0);
    const uint32_t heads[2] = {head(f::dl_heads, 0), head(f::dl_heads, 1)};
    for (const uint32_t index : {1u, 0u}) {
        SCOPED_TRACE("building buffer " + std::to_string(index));
        // Stale state goes in first: a pointer 512 bytes into the list and a foreign first
        // command. A call that did nothing for an unchanged code would leave both and fail
        // expect_restarted.
        recomp::write_u32(rdram(), f::dl_buffer_index, index);
        recomp::write_u32(rdram(), f::dl_current, heads[index] + 0x200);
        recomp::write_u32(rdram(), head(f::dl_heads, index), 0x12345678); // last frame's first command
        call(alloc_displaylist_heap, 0);
        EXPECT_EQ(head(f::dl_heads, 0), heads[0]);
        EXPECT_EQ(head(f::dl_heads, 1), heads[1]);
        expect_layout(entries[0], false);
        expect_restarted(index);
    }
}

TEST_F(DisplayListHeapTest, TheFirstMenuResizesInPlaceWithTrianglesBeforeVertices) {
    call(default_alloc_displaylist_heap);
    const uint32_t heads[2] = {head(f::dl_heads, 0), head(f::dl_heads, 1)};
    // Start-up left code 3, so each step is a real change: 3 to 0, 0 to 1, 1 to 3. The last shows
    // that the blocks still take their full size after being shrunk.
    for (const int32_t code : {0, 1, 3}) {
        SCOPED_TRACE("code " + std::to_string(code));
        call(alloc_displaylist_heap, code);
        EXPECT_EQ(recomp::read_s32(rdram(), f::dl_heap_config), code);
        EXPECT_EQ(head(f::dl_heads, 0), heads[0]);
        EXPECT_EQ(head(f::dl_heads, 1), heads[1]);
        expect_layout(entries[code], false);
        expect_restarted(0);
        EXPECT_EQ(recomp::read_s32(rdram(), game::data::mempool_free_delay), 2);
    }
}

TEST_F(DisplayListHeapTest, AnEntryLargerThanTheStartUpOneGetsBlocksOfItsOwnSize) {
    call(default_alloc_displaylist_heap);
    const uint32_t heads[2] = {head(f::dl_heads, 0), head(f::dl_heads, 1)};
    // Entry 2 needs 24280 bytes against 13840 for entry 3, so this holds when the blocks lie close
    // together. The subtraction is unsigned: a block 1 below block 0 would wrap to a huge distance
    // and stop the test here.
    ASSERT_LT(heads[1] - heads[0], entries[2].block()) << "block 0 grown in place would cover block 1";
    call(alloc_displaylist_heap, 2);
    const uint32_t a = head(f::dl_heads, 0), b = head(f::dl_heads, 1);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_GE(b > a ? b - a : a - b, entries[2].block()) << "the two frames' heaps overlap";
    expect_layout(entries[2], false);
    expect_restarted(0);
    // The recorded code stays 3 although entry 2's capacities are in force, so the request for
    // code 0 below counts as a change.
    EXPECT_EQ(recomp::read_s32(rdram(), f::dl_heap_config), 3) << "as after the start-up allocation";
    EXPECT_EQ(recomp::read_s32(rdram(), game::data::mempool_free_delay), 2);
    // The next menu re-sizes again, into the new blocks.
    call(alloc_displaylist_heap, 0);
    EXPECT_EQ(head(f::dl_heads, 0), a);
    EXPECT_EQ(head(f::dl_heads, 1), b);
    expect_layout(entries[0], false);
}

TEST_F(DisplayListHeapTest, StartUpBlocksThePoolCannotGiveEndTheGame) {
    recomp::write_s32(rdram(), f::dl_command_counts + 12, 0x200000); // 16 MiB of commands
    // The call ends its process, so it runs in the death test's child, which must exit with status
    // 1 and name the heaps on stderr.
    EXPECT_EXIT(call(default_alloc_displaylist_heap), testing::ExitedWithCode(1), "display-list heaps");
}

} // namespace
