// The containers for mods: each kind's results, blocks of the guest heap, handles
// that name nothing, an exhausted heap and a destroy racing work on another thread.
#include "zorv/recomp_api/recomp_data_api.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/heap.h"
#include "recomp/overlays.h"
#include "recompui/ui_context.h"
#include "test_support/rdram_fixture.h"
#include "test_support/wait.h"

namespace api = zorv::recomp_api;

namespace {

// The guest word that get functions write their result to. It lies below heap_start, so no block
// from the fixture's heap can overlap it.
constexpr uint32_t out_address = 0x80200000;
// A marker that no test stores in a container. Finding it still in the out word after a failed get
// shows that the call wrote nothing.
constexpr uint32_t untouched = 0xDEADBEEF;
constexpr uint32_t heap_start = 0x80800000;

// EXPECT_DEATH matches its pattern against the stderr of the dying process, so fatal messages have
// to be sent there.
void print_data_fatal(const char* message) { std::fprintf(stderr, "%s\n", message); }

// Calls the exported functions the way recompiled guest code does, with arguments in registers r4
// to r6 and the result in r2. SetUp starts a new heap at heap_start for each test, so blocks from
// an earlier test do not count against a later one.
class DataApi : public test_support::RdramTest {
protected:
    void SetUp() override {
        recompui::set_fatal_message_sink(&print_data_fatal);
        EXPECT_TRUE(recomp::init_heap(rdram(), heap_start));
    }
    void TearDown() override { recompui::set_fatal_message_sink(nullptr); }

    // v0 of func called with a0-a2.
    int64_t call3(recomp_func_ptr func, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
        // Registers are 64 bits wide and hold 32-bit guest values sign-extended, so 0x80200000 is
        // passed as 0xFFFFFFFF80200000.
        ctx_.r4 = recomp::sign_extend(a0);
        ctx_.r5 = recomp::sign_extend(a1);
        ctx_.r6 = recomp::sign_extend(a2);
        // Fills v0 with a value no test expects, so a function that forgets to set its result
        // cannot pass on what the previous call left there.
        ctx_.r2 = 0x5A5A5A5A;
        func(rdram(), ctx());
        // The whole 64-bit register is returned, so a comparison with 0 or 1 also fails on stray
        // upper bits.
        return static_cast<int64_t>(ctx_.r2);
    }
    // Cuts the result to its low 32 bits; call3 sign-extends it again when the handle is passed
    // back in.
    uint32_t handle(recomp_func_ptr create, uint32_t a0 = 0) { return static_cast<uint32_t>(call3(create, a0)); }
    uint32_t out() const { return memory_.read_u32(out_address); }
    void clear_out() { memory_.write_u32(out_address, untouched); }
    // Whether every byte of the block is zero.
    bool zeroed(uint32_t address, uint32_t size) const {
        for (uint32_t i = 0; i < size; ++i) {
            if (recomp::read_u8(rdram(), address + i) != 0) {
                return false;
            }
        }
        return true;
    }
    // Leaves non-zero bytes behind, so a later block over the same memory reads as zero only if it
    // was cleared.
    void scribble(uint32_t address, uint32_t size) {
        for (uint32_t i = 0; i < size; ++i) {
            recomp::write_u8(rdram(), address + i, 0xAB);
        }
    }
    // A block the heap still holds (recomp::free of an already-freed block is refused).
    bool block_live(uint32_t address) {
        // Holds back anything a refused free prints, so that an expected refusal does not clutter
        // the test output.
        testing::internal::CaptureStderr();
        // The probe is itself a free: a block that was still live is gone afterwards. Use it once
        // per block, and only when its container should already have released it.
        const bool freed = recomp::free(rdram(), rdram() + recomp::rdram_offset(address));
        testing::internal::GetCapturedStderr();
        return freed;
    }
};

} // namespace

// Insert returns 1 for a new key and 0 when it replaces a value. Key 5 gets 7 and then 9, so the
// size counts it once and get must give 9.
TEST_F(DataApi, ValueHashmapInsertReplacesAndGetWritesOnlyWhenPresent) {
    const uint32_t map = handle(api::recomputil_create_u32_value_hashmap);
    EXPECT_NE(map, 0u);
    EXPECT_EQ(call3(api::recomputil_u32_value_hashmap_insert, map, 5, 7), 1);
    EXPECT_EQ(call3(api::recomputil_u32_value_hashmap_insert, map, 5, 9), 0);
    // Both numbers have the top bit set and so arrive sign-extended. The map has to treat them as
    // plain 32-bit values for the lookup below to find the key and read back 0x80000000.
    EXPECT_EQ(call3(api::recomputil_u32_value_hashmap_insert, map, 0xFFFFFFFF, 0x80000000), 1);
    EXPECT_EQ(call3(api::recomputil_u32_value_hashmap_size, map), 2);
    EXPECT_EQ(call3(api::recomputil_u32_value_hashmap_get, map, 5, out_address), 1);
    EXPECT_EQ(out(), 9u);
    EXPECT_EQ(call3(api::recomputil_u32_value_hashmap_get, map, 0xFFFFFFFF, out_address), 1);
    EXPECT_EQ(out(), 0x80000000u);
    // The word still holds the last result, so it is reset before the lookup of missing key 6 to
    // make a stray write visible.
    clear_out();
    EXPECT_EQ(call3(api::recomputil_u32_value_hashmap_get, map, 6, out_address), 0);
    EXPECT_EQ(out(), untouched);
    EXPECT_EQ(call3(api::recomputil_u32_value_hashmap_contains, map, 5), 1);
    EXPECT_EQ(call3(api::recomputil_u32_value_hashmap_erase, map, 5), 1);
    EXPECT_EQ(call3(api::recomputil_u32_value_hashmap_erase, map, 5), 0);
    EXPECT_EQ(call3(api::recomputil_u32_value_hashmap_contains, map, 5), 0);
    EXPECT_EQ(call3(api::recomputil_u32_value_hashmap_size, map), 1);
    call3(api::recomputil_destroy_u32_value_hashmap, map);
}

// The return value says whether the set changed: a second insert or a second erase of 3 gives 0
// and leaves the size alone.
TEST_F(DataApi, HashsetInsertAndEraseReportChanges) {
    const uint32_t set = handle(api::recomputil_create_u32_hashset);
    EXPECT_EQ(call3(api::recomputil_u32_hashset_insert, set, 3), 1);
    EXPECT_EQ(call3(api::recomputil_u32_hashset_insert, set, 3), 0);
    EXPECT_EQ(call3(api::recomputil_u32_hashset_contains, set, 3), 1);
    EXPECT_EQ(call3(api::recomputil_u32_hashset_contains, set, 4), 0);
    EXPECT_EQ(call3(api::recomputil_u32_hashset_size, set), 1);
    EXPECT_EQ(call3(api::recomputil_u32_hashset_erase, set, 3), 1);
    EXPECT_EQ(call3(api::recomputil_u32_hashset_erase, set, 3), 0);
    EXPECT_EQ(call3(api::recomputil_u32_hashset_size, set), 0);
    call3(api::recomputil_destroy_u32_hashset, set);
}

// The argument to the create function is the size in bytes of each block, here 12. Get returns the
// block's guest address in v0, or 0 for a missing key, and takes no out address.
TEST_F(DataApi, MemoryHashmapBlocksAreZeroedAndFreed) {
    const uint32_t map = handle(api::recomputil_create_u32_memory_hashmap, 12);
    EXPECT_EQ(call3(api::recomputil_u32_memory_hashmap_create, map, 1), 1);
    const auto block = static_cast<uint32_t>(call3(api::recomputil_u32_memory_hashmap_get, map, 1));
    // An assertion rather than an expectation, because the lines below read and write guest memory
    // at this address.
    ASSERT_GE(block, heap_start);
    EXPECT_TRUE(zeroed(block, 12));
    scribble(block, 12);
    EXPECT_EQ(call3(api::recomputil_u32_memory_hashmap_create, map, 1), 0); // keeps the first block
    EXPECT_EQ(static_cast<uint32_t>(call3(api::recomputil_u32_memory_hashmap_get, map, 1)), block);
    EXPECT_EQ(call3(api::recomputil_u32_memory_hashmap_contains, map, 1), 1);
    EXPECT_EQ(call3(api::recomputil_u32_memory_hashmap_size, map), 1);
    EXPECT_EQ(call3(api::recomputil_u32_memory_hashmap_erase, map, 1), 1);
    EXPECT_EQ(call3(api::recomputil_u32_memory_hashmap_erase, map, 1), 0);
    EXPECT_EQ(call3(api::recomputil_u32_memory_hashmap_get, map, 1), 0);
    // Erase must already have returned the block to the heap, so freeing it again here is refused.
    EXPECT_FALSE(block_live(block));

    // A new block over the scribbled bytes still starts zeroed.
    EXPECT_EQ(call3(api::recomputil_u32_memory_hashmap_create, map, 2), 1);
    const auto second = static_cast<uint32_t>(call3(api::recomputil_u32_memory_hashmap_get, map, 2));
    EXPECT_TRUE(zeroed(second, 12));
    // Key 2 is still in the map, so its block can only be released by the destroy itself.
    call3(api::recomputil_destroy_u32_memory_hashmap, map);
    EXPECT_FALSE(block_live(second));
}

// A slotmap picks the key itself and returns it from create. Once erased, that key must fail in
// contains, get, set and erase alike, without touching the out word.
TEST_F(DataApi, ValueSlotmapKeysGoStaleOnErase) {
    const uint32_t slots = handle(api::recomputil_create_u32_slotmap);
    const auto key = static_cast<uint32_t>(call3(api::recomputil_u32_slotmap_create, slots));
    EXPECT_NE(key, 0u);
    // The top two bits of a key stay clear, so keys are below 0x40000000 and sign extension leaves
    // them unchanged.
    EXPECT_EQ(key >> 30, 0u);
    EXPECT_EQ(call3(api::recomputil_u32_slotmap_contains, slots, key), 1);
    EXPECT_EQ(call3(api::recomputil_u32_slotmap_get, slots, key, out_address), 1);
    // A new slot holds 0 until the first set.
    EXPECT_EQ(out(), 0u);
    EXPECT_EQ(call3(api::recomputil_u32_slotmap_set, slots, key, 42), 1);
    EXPECT_EQ(call3(api::recomputil_u32_slotmap_get, slots, key, out_address), 1);
    EXPECT_EQ(out(), 42u);
    EXPECT_EQ(call3(api::recomputil_u32_slotmap_size, slots), 1);
    EXPECT_EQ(call3(api::recomputil_u32_slotmap_erase, slots, key), 1);

    clear_out();
    EXPECT_EQ(call3(api::recomputil_u32_slotmap_contains, slots, key), 0);
    EXPECT_EQ(call3(api::recomputil_u32_slotmap_get, slots, key, out_address), 0);
    EXPECT_EQ(out(), untouched);
    EXPECT_EQ(call3(api::recomputil_u32_slotmap_set, slots, key, 1), 0);
    EXPECT_EQ(call3(api::recomputil_u32_slotmap_erase, slots, key), 0);
    // Key 0 names no slot, which lets create return 0 to report failure.
    EXPECT_EQ(call3(api::recomputil_u32_slotmap_contains, slots, 0), 0);
    EXPECT_EQ(call3(api::recomputil_u32_slotmap_size, slots), 0);
    call3(api::recomputil_destroy_u32_slotmap, slots);
}

// Here create returns a key and get writes the block's address to the out word, unlike the memory
// hashmap, whose get returns the address directly.
TEST_F(DataApi, MemorySlotmapBlocksAreZeroedAndDestroyFreesThemAll) {
    const uint32_t slots = handle(api::recomputil_create_memory_slotmap, 24);
    const auto first = static_cast<uint32_t>(call3(api::recomputil_memory_slotmap_create, slots));
    const auto second = static_cast<uint32_t>(call3(api::recomputil_memory_slotmap_create, slots));
    // Later checks tell the two slots apart by key, so the test stops if either key is unusable.
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, first);
    EXPECT_EQ(call3(api::recomputil_memory_slotmap_get, slots, first, out_address), 1);
    const uint32_t first_block = out();
    EXPECT_EQ(call3(api::recomputil_memory_slotmap_get, slots, second, out_address), 1);
    const uint32_t second_block = out();
    EXPECT_NE(first_block, second_block);
    EXPECT_TRUE(zeroed(first_block, 24));
    EXPECT_EQ(call3(api::recomputil_memory_slotmap_size, slots), 2);

    // Only the first slot is erased. The second stays filled so that the destroy below has a block
    // left to free.
    EXPECT_EQ(call3(api::recomputil_memory_slotmap_erase, slots, first), 1);
    EXPECT_EQ(call3(api::recomputil_memory_slotmap_erase, slots, first), 0);
    EXPECT_EQ(call3(api::recomputil_memory_slotmap_contains, slots, first), 0);
    clear_out();
    EXPECT_EQ(call3(api::recomputil_memory_slotmap_get, slots, first, out_address), 0);
    EXPECT_EQ(out(), untouched);
    EXPECT_FALSE(block_live(first_block));

    call3(api::recomputil_destroy_memory_slotmap, slots);
    EXPECT_FALSE(block_live(second_block));
}

TEST_F(DataApi, AnExhaustedHeapCreatesNothing) {
    // Starts the heap again with just 0x100 bytes before the end of accessible memory, so a block
    // of 0x1000 bytes cannot fit.
    EXPECT_TRUE(recomp::init_heap(rdram(), 0x80000000u + recomp::rdram_accessible_size - 0x100));
    const uint32_t map = handle(api::recomputil_create_u32_memory_hashmap, 0x1000);
    // A failed allocation returns 0 and must not leave an entry without a block behind, hence the
    // contains and size checks. The container still exists: an invalid handle would have been
    // fatal here.
    EXPECT_EQ(call3(api::recomputil_u32_memory_hashmap_create, map, 1), 0);
    EXPECT_EQ(call3(api::recomputil_u32_memory_hashmap_contains, map, 1), 0);
    EXPECT_EQ(call3(api::recomputil_u32_memory_hashmap_size, map), 0);
    const uint32_t slots = handle(api::recomputil_create_memory_slotmap, 0x1000);
    EXPECT_EQ(call3(api::recomputil_memory_slotmap_create, slots), 0);
    EXPECT_EQ(call3(api::recomputil_memory_slotmap_size, slots), 0);
    call3(api::recomputil_destroy_u32_memory_hashmap, map);
    call3(api::recomputil_destroy_memory_slotmap, slots);
}

TEST_F(DataApi, AnOutAddressOutsideConsoleMemoryIsFatal) {
    const uint32_t map = handle(api::recomputil_create_u32_value_hashmap);
    // The key has to be present, since get writes to the out address only when it finds a value.
    call3(api::recomputil_u32_value_hashmap_insert, map, 1, 2);
    // 0x7FFFFFFC is the last word below 0x80000000, where console memory starts.
    EXPECT_DEATH(call3(api::recomputil_u32_value_hashmap_get, map, 1, 0x7FFFFFFC),
                 "Fatal error in mod - recomputil_u32_value_hashmap_get : out address 0x7FFFFFFC lies outside");
    // The death ran in a child process, so the map is still alive in this one and has to be
    // destroyed.
    call3(api::recomputil_destroy_u32_value_hashmap, map);
}

TEST_F(DataApi, HandlesThatNameNoContainerAreFatal) {
    // Every function that takes a handle, with handle 0 (never valid).
    const struct {
        // Kept beside the function because the fatal message must contain the exported name. The
        // table is filled from the export list macro, so a newly exported function is tested
        // without an edit here.
        const char* name;
        recomp_func_ptr func;
    } functions[] = {
#define ZORV_TAKES_HANDLE(name) {#name, api::name},
        ZORV_DATA_API_EXPORTS(ZORV_TAKES_HANDLE)
#undef ZORV_TAKES_HANDLE
    };
    for (const auto& f : functions) {
        // The create functions take a block size or nothing, so passing 0 would not be an invalid
        // handle and they would not die.
        if (std::string(f.name).starts_with("recomputil_create_")) {
            continue;
        }
        SCOPED_TRACE(f.name);
        // The other arguments are a plain key and a usable out address, which leaves the handle as
        // the reason for the death.
        EXPECT_DEATH(call3(f.func, 0, 1, out_address),
                     std::string("Fatal error in mod - ") + f.name + " : handle is invalid");
    }

    const uint32_t set = handle(api::recomputil_create_u32_hashset);
    call3(api::recomputil_destroy_u32_hashset, set);
    EXPECT_DEATH(call3(api::recomputil_destroy_u32_hashset, set),
                 "Fatal error in mod - recomputil_destroy_u32_hashset : handle is invalid");
    // A handle of one kind names nothing in another kind's table.
    const uint32_t map = handle(api::recomputil_create_u32_value_hashmap);
    // The hashmap handle is live at this point, so only its kind can make the slotmap call fail.
    EXPECT_DEATH(call3(api::recomputil_u32_slotmap_size, map),
                 "Fatal error in mod - recomputil_u32_slotmap_size : handle is invalid");
    call3(api::recomputil_destroy_u32_value_hashmap, map);
}

// The whole race runs inside the death test's child process. The worker has no exit of its own, so
// the process ends through the fatal message and not through the join.
TEST_F(DataApi, DestroyRacingWorkOnAnotherThreadNeverFreesItUnderThatWork) {
    // The worker inserts until the handle goes away; its next call is the fatal
    // invalid handle, never a use of the destroyed map (which the sanitizers report).
    EXPECT_DEATH(
        {
            const uint32_t map = handle(api::recomputil_create_u32_value_hashmap);
            std::atomic<bool> started{false};
            std::thread worker([&] {
                // The worker has its own register context; sharing the fixture's would let the two
                // threads overwrite each other's arguments.
                recomp_context work{};
                work.r4 = recomp::sign_extend(map);
                for (uint32_t key = 0;; ++key) {
                    work.r5 = key;
                    api::recomputil_u32_value_hashmap_insert(rdram(), &work);
                    started.store(true);
                }
            });
            test_support::wait_until([&] { return started.load(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            call3(api::recomputil_destroy_u32_value_hashmap, map);
            worker.join();
        },
        "Fatal error in mod - recomputil_u32_value_hashmap_insert : handle is invalid");
}

// The registry is emptied first and one name is looked up, so the later matches can only come from
// the registration call. It is emptied again at the end so that the exports do not reach other
// tests.
TEST(DataApiRegistration, NamesAllThirtyFiveFunctions) {
    recomp::overlays::reset_registry();
    EXPECT_EQ(recomp::overlays::get_base_export("recomputil_create_u32_value_hashmap"), nullptr);
    api::register_data_api_exports();
    // The macro adds one for each entry in the export list, so adding or removing an export
    // changes the total and fails the test until the number is updated.
    size_t count = 0;
#define ZORV_CHECK_REGISTERED(name)                                                                                    \
    EXPECT_EQ(recomp::overlays::get_base_export(#name), &api::name) << #name;                                          \
    ++count;
    ZORV_DATA_API_EXPORTS(ZORV_CHECK_REGISTERED)
#undef ZORV_CHECK_REGISTERED
    EXPECT_EQ(count, 35u);
    recomp::overlays::reset_registry();
}
