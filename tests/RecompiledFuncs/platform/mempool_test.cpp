// Memory pools: initial layout, best fit, splitting and merging, deferred frees,
// locks, fixed allocations, sub-pools and the limits of the fixed tables.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/call_log.h"
#include "test_support/rdram_fixture.h"
#include "zaduzudavov/message_queues.h"

namespace mempool_test {

namespace {

using namespace game::data;

constexpr uint32_t tag = 0xFF0000FF;
constexpr uint32_t first_block = 0x801356B0;
constexpr int32_t first_block_size = 2926928;

struct Record {
    uint32_t address;
    int32_t size;
    int16_t flags, prev, next, spare;
    uint32_t colour;
};

// Counts critical-section entries and exits, and records crash-dump calls: the dump's
// first step asks for the cheats, with its own arguments still in a0-a2.
int32_t section_depth = 0;
int32_t section_entries = 0;
std::vector<std::array<uint32_t, 3>> dumps;

} // namespace

// The test binary is linked with the linker's wrapping of the two interrupt routines,
// so every call the pool code makes of them passes through these counters on its way
// to the real routines.
extern "C" void __real_interrupts_disable(uint8_t* rdram, recomp_context* ctx);
extern "C" void __real_interrupts_enable(uint8_t* rdram, recomp_context* ctx);
extern "C" void __wrap_interrupts_disable(uint8_t* rdram, recomp_context* ctx) {
    ++section_depth, ++section_entries;
    __real_interrupts_disable(rdram, ctx);
}
extern "C" void __wrap_interrupts_enable(uint8_t* rdram, recomp_context* ctx) {
    --section_depth;
    __real_interrupts_enable(rdram, ctx);
}

namespace {

void probe_cheats(uint8_t*, recomp_context* ctx) {
    const uint32_t depth = recomp::call_stack_depth();
    const recomp::GameFunc caller = depth == 0 ? recomp::GameFunc{} : recomp::call_stack_entry(depth - 1);
    EXPECT_STREQ(caller.name, "dump_memory_to_cpak");
    dumps.push_back({recomp::arg<uint32_t>(ctx, 0), recomp::arg<uint32_t>(ctx, 1), recomp::arg<uint32_t>(ctx, 2)});
    recomp::set_result(ctx, uint32_t{0}); // no memory-dump cheat: the dump returns at once
}

class MempoolTest : public test_support::RdramTest {
protected:
    MempoolTest() {
        game_test::active_log = &log_;
        game_test::faking_wrapped_game_calls = true;
        log_.actions["get_filtered_cheats"] = probe_cheats;
        section_depth = section_entries = 0;
        dumps.clear();
        call(mempool_init_main);
    }
    ~MempoolTest() override {
        EXPECT_EQ(section_depth, 0);
        game_test::faking_wrapped_game_calls = false;
        game_test::active_log = nullptr;
    }

    uint32_t pool_entry(int32_t pool) const { return memory_pools + 16 * static_cast<uint32_t>(pool); }
    int32_t used(int32_t pool = 0) const { return recomp::read_s32(rdram(), pool_entry(pool) + 4); }
    Record record(int32_t k, int32_t pool = 0) const {
        const uint32_t r = recomp::read_u32(rdram(), pool_entry(pool) + 8) + 20 * static_cast<uint32_t>(k);
        return {recomp::read_u32(rdram(), r),      recomp::read_s32(rdram(), r + 4),  recomp::read_s16(rdram(), r + 8),
                recomp::read_s16(rdram(), r + 10), recomp::read_s16(rdram(), r + 12), recomp::read_s16(rdram(), r + 14),
                recomp::read_u32(rdram(), r + 16)};
    }
    // The list in address order, as (address, size, flags).
    std::vector<std::array<int64_t, 3>> blocks(int32_t pool = 0) const {
        std::vector<std::array<int64_t, 3>> out;
        for (int32_t k = 0; k != -1; k = record(k, pool).next) {
            const Record r = record(k, pool);
            out.push_back({r.address, r.size, r.flags});
        }
        return out;
    }
    int16_t flags_at(uint32_t address, int32_t pool = 0) const {
        for (int32_t k = 0; k != -1; k = record(k, pool).next) {
            if (record(k, pool).address == address) {
                return record(k, pool).flags;
            }
        }
        return -1;
    }
    uint32_t alloc(int32_t size) { return call<uint32_t>(mempool_alloc, size, tag); }
    int32_t queued() const { return recomp::read_s32(rdram(), mempool_free_queue_count); }

private:
    game_test::CallLog log_;
};

TEST_F(MempoolTest, MainPoolAfterInit) {
    EXPECT_EQ(recomp::read_s32(rdram(), memory_pool_last_index), 0);
    EXPECT_EQ(recomp::read_s32(rdram(), pool_entry(0)), 1600);
    EXPECT_EQ(used(), 1);
    EXPECT_EQ(recomp::read_u32(rdram(), pool_entry(0) + 8), main_pool_start);
    EXPECT_EQ(recomp::read_s32(rdram(), pool_entry(0) + 12), 2958928);
    const Record r = record(0);
    EXPECT_EQ(r.address, first_block);
    EXPECT_EQ(r.size, first_block_size);
    EXPECT_EQ(r.flags, 0);
    EXPECT_EQ(r.prev, -1);
    EXPECT_EQ(r.next, -1);
    for (int32_t i : {0, 1, 2, 1599}) {
        EXPECT_EQ(record(i).spare, i);
    }
    EXPECT_EQ(recomp::read_s32(rdram(), mempool_free_delay), 2);
    EXPECT_EQ(queued(), 0);
    EXPECT_GT(section_entries, 0);
}

TEST_F(MempoolTest, AllocationSplitsTheFirstFreeBlock) {
    EXPECT_EQ(alloc(1), first_block);
    EXPECT_EQ(used(), 2);
    const Record block = record(0), rest = record(1);
    EXPECT_EQ(block.size, 16);
    EXPECT_EQ(block.flags, 1);
    EXPECT_EQ(block.colour, tag);
    EXPECT_EQ(block.next, 1);
    EXPECT_EQ(rest.address, first_block + 16);
    EXPECT_EQ(rest.size, first_block_size - 16);
    EXPECT_EQ(rest.flags, 0);
    EXPECT_EQ(rest.prev, 0);
    EXPECT_EQ(rest.next, -1);
    // An exact fit takes no new record.
    const uint32_t whole = alloc(first_block_size - 16);
    EXPECT_EQ(whole, first_block + 16);
    EXPECT_EQ(used(), 2);
    EXPECT_EQ(alloc(16), 0u);
}

TEST_F(MempoolTest, BestFitPrefersSmallestThenLowestAddress) {
    call(mempool_free_timer, 0);
    const uint32_t a = alloc(32), b = alloc(16), c = alloc(32), d = alloc(48), e = alloc(16);
    call(mempool_free, a);
    call(mempool_free, c);
    call(mempool_free, d);
    (void)b, (void)e;
    EXPECT_EQ(alloc(20), a);   // 32-byte blocks a and c tie: the lower wins over c and the 48 of d
    EXPECT_EQ(alloc(17), c);   // then c
    EXPECT_EQ(alloc(33), d);   // 48 before the big tail
    EXPECT_EQ(flags_at(d), 1); // an exact fit: nothing split off
}

TEST_F(MempoolTest, SizesOfTwoGibibytesOrMoreFitNoBlock) {
    // Sizes a damaged asset table can give: none is held by any pool, and none may take
    // the smallest free block as if it fitted.
    const auto before = blocks();
    for (const uint32_t size : {0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFFu, 0x7FFFFFF1u}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(call<uint32_t>(mempool_alloc, size, tag), 0u);
        EXPECT_EQ(blocks(), before);
    }
    EXPECT_EQ(alloc(first_block_size), first_block);
}

TEST_F(MempoolTest, FreeMergesWithBothNeighbours) {
    call(mempool_free_timer, 0);
    const uint32_t a = alloc(16), b = alloc(32), c = alloc(16), d = alloc(16);
    call(mempool_free, a);
    call(mempool_free, c);
    const int32_t before = used();
    call(mempool_free, b);
    EXPECT_EQ(used(), before - 2);
    const auto list = blocks();
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list[0], (std::array<int64_t, 3>{a, 64, 0}));
    EXPECT_EQ(list[1], (std::array<int64_t, 3>{d, 16, 1}));
    // The released records went back on the stack and are reused.
    alloc(16), alloc(16);
    EXPECT_EQ(used(), before);
    // Freeing twice, or an address no record holds, changes nothing.
    const auto snapshot = blocks();
    call(mempool_free, d + 4);
    call(mempool_free, first_block);
    call(mempool_free, first_block);
    EXPECT_NE(blocks(), snapshot); // the first free took effect
    const auto after = blocks();
    call(mempool_free, first_block);
    EXPECT_EQ(blocks(), after);
}

TEST_F(MempoolTest, DeferredFreeLandsOnTheSecondFrame) {
    const uint32_t a = alloc(64);
    call(mempool_free, a);
    EXPECT_EQ(flags_at(a), 1);
    EXPECT_EQ(queued(), 1);
    call(mempool_free_queue_clear);
    EXPECT_EQ(flags_at(a), 1);
    call(mempool_free_queue_clear);
    EXPECT_EQ(flags_at(a), 0);
    EXPECT_EQ(queued(), 0);
}

TEST_F(MempoolTest, QueueClearKeepsLaterEntries) {
    const uint32_t a = alloc(16), b = alloc(16), c = alloc(16);
    call(mempool_free, a);
    call(mempool_free_timer, 5);
    call(mempool_free, b);
    call(mempool_free_timer, 2);
    call(mempool_free, c);
    call(mempool_free_queue_clear);
    call(mempool_free_queue_clear); // a and c are due, b has 3 frames left
    EXPECT_EQ(flags_at(a), 0);
    EXPECT_EQ(flags_at(c), 0);
    EXPECT_EQ(flags_at(b), 1);
    EXPECT_EQ(queued(), 1);
    EXPECT_EQ(recomp::read_u32(rdram(), mempool_free_queue_entries), b);
    // Delay 0 flushes what is queued at once.
    call(mempool_free_timer, 0);
    EXPECT_EQ(flags_at(first_block), 0);
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(blocks().size(), 1u);
}

TEST_F(MempoolTest, FreeingAtOnceFirstWaitsForTheFramesTaskInFlight) {
    // The frame's task was submitted and its reply is waiting; freeing at once (as a
    // menu does when it leaves its level) must not hand back memory the task still
    // reads before the task is done.
    namespace mq = zaduzudavov::mesg_queue_record;
    struct Case {
        const char* what;
        uint32_t in_flight;
        uint8_t skip_wait;
        bool waits;
    };
    const std::vector<Case> cases = {
        {"a task in flight", 1, 0, true},
        {"no task in flight", 0, 0, false},
        {"the frame has waited already", 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        call(mempool_free_timer, 2);
        const uint32_t a = alloc(64);
        call(mempool_free, a);
        recomp::write_u32(rdram(), gfx_in_flight, c.in_flight);
        recomp::write_u8(rdram(), flow::skip_task_wait, c.skip_wait);
        recomp::write_u32(rdram(), gfx_done_queue + mq::receivers, 0);
        recomp::write_u32(rdram(), gfx_done_queue + mq::senders, 0);
        recomp::write_u32(rdram(), gfx_done_queue + mq::valid_count, 1);
        recomp::write_u32(rdram(), gfx_done_queue + mq::first, 0);
        recomp::write_u32(rdram(), gfx_done_queue + mq::capacity, gfx_done_capacity);
        recomp::write_u32(rdram(), gfx_done_queue + mq::buffer, gfx_done_buffer);
        recomp::write_u32(rdram(), gfx_done_buffer, sc_default_reply);

        call(mempool_free_timer, 0);
        EXPECT_EQ(flags_at(a), 0);
        EXPECT_EQ(recomp::read_u32(rdram(), gfx_done_queue + mq::valid_count), c.waits ? 0u : 1u);
        EXPECT_EQ(recomp::read_u32(rdram(), gfx_in_flight), c.waits ? 0u : c.in_flight);
        EXPECT_EQ(recomp::read_u8(rdram(), flow::skip_task_wait), c.waits ? 1 : c.skip_wait)
            << "the frame does not wait a second time";
    }
}

TEST_F(MempoolTest, FullQueueFreesAtOnceInsteadOfOverrunning) {
    std::vector<uint32_t> blocks_taken;
    for (uint32_t i = 0; i < mempool_free_queue_capacity + 2; ++i) {
        blocks_taken.push_back(alloc(16));
    }
    const uint32_t after_queue = mempool_free_queue_count;
    for (uint32_t address : blocks_taken) {
        call(mempool_free, address);
    }
    EXPECT_EQ(queued(), 256);
    EXPECT_EQ(recomp::read_s32(rdram(), after_queue + 4), 2); // the delay behind the queue is intact
    EXPECT_EQ(flags_at(blocks_taken[255]), 1);
    EXPECT_EQ(flags_at(blocks_taken[256]), 0);
    // The last two merged into one free block of 32 bytes.
    EXPECT_EQ(alloc(32), blocks_taken[256]);
}

TEST_F(MempoolTest, LockedBlocksSurviveFrees) {
    call(mempool_free_timer, 0);
    const uint32_t a = alloc(16);
    EXPECT_EQ(call<int32_t>(mempool_locked_set, a), 1);
    EXPECT_EQ(flags_at(a), 3);
    EXPECT_EQ(call<int32_t>(mempool_locked_set, a), 0); // already locked: passed over
    call(mempool_free, a);
    call(mempool_free_addr, a);
    EXPECT_EQ(flags_at(a), 3);
    EXPECT_EQ(call<int32_t>(mempool_locked_unset, a), 1);
    EXPECT_EQ(call<int32_t>(mempool_locked_unset, a), 0);
    call(mempool_free, a);
    EXPECT_EQ(flags_at(a), 0);
    EXPECT_EQ(call<int32_t>(mempool_locked_set, a + 0x1000), 0);
}

TEST_F(MempoolTest, FixedAllocations) {
    const uint32_t at = first_block + 0x100;
    EXPECT_EQ(call<uint32_t>(mempool_alloc_fixed, 40, at, tag), at);
    const auto list = blocks();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (std::array<int64_t, 3>{first_block, 0x100, 0}));
    EXPECT_EQ(list[1], (std::array<int64_t, 3>{at, 48, 1}));
    EXPECT_EQ(list[2], (std::array<int64_t, 3>{at + 48, first_block_size - 0x100 - 48, 0}));
    // At the start of a free block, and a range that is taken.
    EXPECT_EQ(call<uint32_t>(mempool_alloc_fixed, 0x100, first_block, tag), first_block);
    EXPECT_EQ(call<uint32_t>(mempool_alloc_fixed, 16, at + 16, tag), 0u);
    EXPECT_EQ(call<uint32_t>(mempool_alloc_fixed, 32, main_pool_end - 16, tag), 0u);
}

TEST_F(MempoolTest, FixedRequestsOfTwoGibibytesOrPastFourFitNoBlock) {
    // In 32 bits these sizes round to 0, or the range's end wraps below the free
    // block's end, and a block would be claimed that the caller writes far past.
    const auto before = blocks();
    const struct {
        uint32_t size, address;
    } cases[] = {{0xFFFFFFF8u, first_block},
                 {0x80000000u, first_block + 0x100},
                 {0x7FFFFFF1u, first_block},
                 {0x100, 0xFFFFFF80u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(call<uint32_t>(mempool_alloc_fixed, c.size, c.address, tag), 0u);
        EXPECT_EQ(blocks(), before);
    }
    EXPECT_EQ(call<uint32_t>(mempool_alloc_fixed, first_block_size, first_block, tag), first_block);
}

TEST_F(MempoolTest, SubPools) {
    const uint32_t handle = call<uint32_t>(mempool_new_sub, 256, 4);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(handle, first_block);
    EXPECT_EQ(record(0).colour, 0xFFFFFFFFu);
    EXPECT_EQ(record(0).size, 256 + 80);
    EXPECT_EQ(recomp::read_s32(rdram(), memory_pool_last_index), 1);
    EXPECT_EQ(call<uint32_t>(get_memory_pool_address, 1), handle);
    const uint32_t x = call<uint32_t>(mempool_alloc_pool, handle, 10);
    EXPECT_EQ(x, handle + 80);
    EXPECT_EQ(record(0, 1).colour, 0u);
    EXPECT_EQ(call<int32_t>(mempool_get_pool, x), 1);
    EXPECT_EQ(call<int32_t>(mempool_get_pool, handle), 0); // the start itself is not inside
    EXPECT_NE(call<uint32_t>(mempool_alloc_pool, handle, 16), 0u);
    EXPECT_EQ(used(1), 3);
    EXPECT_EQ(call<uint32_t>(mempool_alloc_pool, handle, 16), 0u);          // n - 1 records in use: full
    EXPECT_EQ(call<uint32_t>(mempool_alloc_pool, main_pool_start, 16), 0u); // pool 0 has no handle
    call(mempool_free_timer, 0);
    call(mempool_free, x);
    EXPECT_EQ(flags_at(x, 1), 0);
}

TEST_F(MempoolTest, TheTableHoldsFourPools) {
    for (int32_t i = 1; i <= 3; ++i) {
        EXPECT_NE(call<uint32_t>(mempool_new_sub, 64, 4), 0u) << i;
    }
    const int32_t pool0_used = used();
    const uint32_t queue_word = recomp::read_u32(rdram(), mempool_free_queue_entries);
    EXPECT_EQ(call<uint32_t>(mempool_new_sub, 64, 4), 0u);
    EXPECT_EQ(recomp::read_s32(rdram(), memory_pool_last_index), 3);
    EXPECT_EQ(used(), pool0_used);
    EXPECT_EQ(recomp::read_u32(rdram(), mempool_free_queue_entries), queue_word);
}

TEST_F(MempoolTest, SubPoolFromAFullMainPoolIsRefused) {
    ASSERT_NE(alloc(first_block_size), 0u);
    EXPECT_EQ(call<uint32_t>(mempool_new_sub, 64, 4), 0u);
    EXPECT_EQ(recomp::read_s32(rdram(), memory_pool_last_index), 0);
}

TEST_F(MempoolTest, SafeAllocationReportsZeroSizesAndFailures) {
    ctx()->r31 = recomp::sign_extend(0x80012340);
    // Through call() the callee sees the ra the caller left.
    EXPECT_EQ(call<uint32_t>(mempool_alloc_safe, 0, tag), first_block);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0], (std::array<uint32_t, 3>{0x80012340, 0, tag}));
    EXPECT_EQ(call<uint32_t>(mempool_alloc_safe, 0x7FFFFFF0, tag), 0u);
    ASSERT_EQ(dumps.size(), 2u);
    EXPECT_EQ(dumps[1][1], 0x7FFFFFF0u);
    EXPECT_NE(call<uint32_t>(mempool_alloc_safe, 64, tag), 0u);
    EXPECT_EQ(dumps.size(), 2u);
}

TEST_F(MempoolTest, ClearAndTagCounts) {
    alloc(16), alloc(32);
    call<uint32_t>(mempool_alloc, 16, 0x00FF00FFu);
    EXPECT_EQ(call<int32_t>(get_memory_colour_tag_count, tag), 2);
    EXPECT_EQ(call<int32_t>(get_memory_colour_tag_count, 0x00FF00FF), 1);
    call(mempool_clear);
    EXPECT_EQ(blocks().size(), 1u);
    EXPECT_EQ(used(), 1);
    EXPECT_EQ(call<int32_t>(get_memory_colour_tag_count, tag), 0);
}

TEST(MempoolAlign, RoundsUp) {
    test_support::Rdram memory;
    recomp_context ctx{};
    struct Case {
        uint32_t value, a16, a8, a4;
    };
    const Case cases[] = {
        {0, 0, 0, 0}, {1, 16, 8, 4}, {16, 16, 16, 16}, {17, 32, 24, 20}, {0xFFFFFFF1, 0, 0xFFFFFFF8, 0xFFFFFFF4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(recomp::call<uint32_t>(align16, memory.get(), &ctx, c.value), c.a16);
        EXPECT_EQ(recomp::call<uint32_t>(align8, memory.get(), &ctx, c.value), c.a8);
        EXPECT_EQ(recomp::call<uint32_t>(align4, memory.get(), &ctx, c.value), c.a4);
    }
}

} // namespace

} // namespace mempool_test
