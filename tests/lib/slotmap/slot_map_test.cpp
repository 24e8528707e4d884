/*
 * Checks a slot map whose keys pack a slot index with a version, so that a key kept after its
 * value is erased stops resolving. The tests add values with emplace, hold on to the returned
 * keys, and then look at what get and erase make of them. Freed slots wait in a queue before
 * reuse, and two tests depend on the exact number waiting.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <slotmap/slot_map.h>

namespace {

using Map = slotmap::slot_map<std::string>;

// The index sits in the low 20 bits and the version above it: 0x00100001 is index 1 with version
// 1.
constexpr uint32_t index_of(slotmap::key key) { return key & Map::index_mask; }
constexpr uint32_t version_of(slotmap::key key) { return (key >> Map::index_bits) & Map::version_mask; }

TEST(SlotMap, KeysStartAtVersionOneAndGoStaleOnErase) {
    Map map;
    const slotmap::key first = map.emplace("a");
    const slotmap::key second = map.emplace("b");
    EXPECT_EQ(first, 0x00100000u);
    EXPECT_EQ(second, 0x00100001u);
    ASSERT_NE(map.get(first), nullptr);
    EXPECT_EQ(*map.get(first), "a");

    EXPECT_TRUE(map.erase(first));
    EXPECT_EQ(map.get(first), nullptr);
    EXPECT_FALSE(map.erase(first));
    EXPECT_EQ(*map.get(second), "b");
    EXPECT_EQ(map.size(), 1u);
}

TEST(SlotMap, StaleAndForeignKeysResolveToNothing) {
    Map map;
    const slotmap::key live = map.emplace("a");
    // The live key is 0x00100000, so live + 1 names index 1, which was not handed out, and the
    // last case names the right slot with version 2 instead of 1.
    const struct {
        const char* name;
        slotmap::key key;
    } cases[] = {
        {"key 0 (version 0)", 0},
        {"index beyond the highest used", live + 1},
        {"index on a page that does not exist", (1u << 20) | 5000u},
        {"wrong version", (2u << 20) | index_of(live)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(map.get(c.key), nullptr);
    }
    // The caller's bits 30 and 31 do not take part.
    EXPECT_NE(map.get(live | 0x40000000u), nullptr);
}

TEST(SlotMap, AFreedSlotIsReusedOnlyWhileMoreThan64Wait) {
    Map map;
    std::vector<slotmap::key> keys;
    for (int i = 0; i < 65; ++i)
        keys.push_back(map.emplace(std::to_string(i)));
    // keys[64] stays live, which leaves exactly 64 slots waiting; one more would let the next
    // emplace reuse slot 0.
    for (int i = 0; i < 64; ++i)
        map.erase(keys[i]);
    // 64 waiting: a new index.
    const slotmap::key fresh = map.emplace("fresh");
    EXPECT_EQ(index_of(fresh), 65u);
    map.erase(keys[64]);
    map.erase(fresh);
    // 66 waiting: the oldest freed slot comes back with a higher version.
    const slotmap::key reused = map.emplace("reused");
    EXPECT_EQ(index_of(reused), 0u);
    EXPECT_EQ(version_of(reused), 2u);
    EXPECT_EQ(map.get(keys[0]), nullptr);
    EXPECT_EQ(*map.get(reused), "reused");
}

TEST(SlotMap, AWrappingVersionSkipsZero) {
    EXPECT_EQ(Map::next_version(1), 2u);
    EXPECT_EQ(Map::next_version(1023), 1u);

    // Cycle one slot through every version by keeping more than 64 slots waiting.
    Map map;
    std::vector<slotmap::key> keys;
    for (int i = 0; i < 66; ++i)
        keys.push_back(map.emplace("x"));
    for (slotmap::key key : keys)
        map.erase(key);
    std::vector<uint32_t> versions_of_slot0;
    // All 66 slots wait, so each round takes the oldest and puts it back last. Slot 0 comes up
    // once in 66 rounds, 1100 times in all, enough to pass 1023 and wrap.
    for (int round = 0; round < 66 * 1100; ++round) {
        const slotmap::key key = map.emplace("y");
        if (index_of(key) == 0)
            versions_of_slot0.push_back(version_of(key));
        map.erase(key);
    }
    ASSERT_GT(versions_of_slot0.size(), 1023u);
    for (size_t i = 1; i < versions_of_slot0.size(); ++i) {
        ASSERT_NE(versions_of_slot0[i], 0u);
        ASSERT_EQ(versions_of_slot0[i], Map::next_version(static_cast<uint16_t>(versions_of_slot0[i - 1])));
    }
}

TEST(SlotMap, ValuesNeverMoveAcrossPages) {
    Map map;
    const slotmap::key first = map.emplace("first");
    const std::string* address = map.get(first);
    // The pointer is held across 12288 more insertions, so storage that relocated its values while
    // growing would change the address.
    for (int i = 0; i < 3 * 4096; ++i)
        map.emplace("more");
    EXPECT_EQ(map.get(first), address);
    EXPECT_EQ(map.size(), 3u * 4096u + 1u);
}

TEST(SlotMap, ForEachVisitsLiveValuesInIndexOrderAndResetStartsOver) {
    Map map;
    const slotmap::key a = map.emplace("a");
    const slotmap::key b = map.emplace("b");
    map.emplace("c");
    map.erase(b);
    std::string seen;
    map.for_each([&](slotmap::key, std::string& value) { seen += value; });
    EXPECT_EQ(seen, "ac");

    map.reset();
    EXPECT_TRUE(map.empty());
    // The old key must be looked up before the next emplace, which hands out the same number again
    // and would make it resolve.
    EXPECT_EQ(map.get(a), nullptr);
    EXPECT_EQ(map.emplace("again"), 0x00100000u);
}

// A value that can neither be copied nor moved is built in place.
TEST(SlotMap, HoldsImmovableValues) {
    // Deleting the copy constructor also suppresses the implicit move, so a map that copied or
    // moved its values would not compile here.
    struct Pinned {
        explicit Pinned(int v) : value(v) {}
        Pinned(const Pinned&) = delete;
        int value;
    };
    slotmap::slot_map<Pinned> map;
    const slotmap::key key = map.emplace(7);
    EXPECT_EQ(map.get(key)->value, 7);
}

} // namespace
