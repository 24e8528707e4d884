// Level object maps: loading a map into its slot's buffer and spawning its entries.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/object_builders.h"

namespace {

using test_support::Bytes;
using test_support::level_object_entry;
using test_support::ObjectHeaderBuilder;
using test_support::ObjectRom;
using namespace game::data;
namespace obj = game::records::object;

// A map: the length of its entry area, 12 unread bytes, then the entries.
Bytes object_map(const std::vector<Bytes>& entries, int32_t used = -1) {
    // The header takes 16 bytes: the length goes in the first four once the entries are known, the
    // rest stay zero.
    Bytes map(16, 0);
    for (const Bytes& e : entries) {
        map.insert(map.end(), e.begin(), e.end());
    }
    // A negative used writes the true entry length; other values let a test claim more or fewer
    // bytes than the map holds.
    test_support::put_u32(map, 0, static_cast<uint32_t>(used >= 0 ? used : static_cast<int32_t>(map.size() - 16)));
    return map;
}

// Grows the map without touching the length in its header, so the two disagree.
Bytes padded(Bytes map, size_t extra) {
    map.resize(map.size() + extra, 0);
    return map;
}

Bytes entry_of(uint8_t length) { return level_object_entry(0, 1, 2, 3, length); }

class ObjectMapTest : public test_support::ObjectTest {
protected:
    void start_with_maps(const std::vector<Bytes>& maps) {
        ObjectRom rom;
        rom.headers = {ObjectHeaderBuilder().behaviour(2).build()};
        rom.types = {0};
        rom.maps = maps;
        start(rom);
    }
    uint32_t buffer(uint32_t slot) const { return u32(object_map_buffers + 4 * slot); }
    std::vector<uint32_t> spawned_entries() const {
        std::vector<uint32_t> out;
        for (const uint32_t o : listed()) {
            out.push_back(u32(o + obj::spawn_entry));
        }
        return out;
    }
    size_t path_rebuilds() const { return log_.named("checkpoint_update_all").size(); }
};

// The 16-byte header comes first, so entries of 8, 12 and 16 bytes lie at 16, 24 and 36, and 36
// bytes are in use. The per-slot arrays hold 4-byte values, hence + 4 for slot 1. After the walk
// the cursor is back at the first entry.
TEST_F(ObjectMapTest, SpawnsEachEntryWhereItLies) {
    start_with_maps({object_map({entry_of(8), entry_of(12), entry_of(16)})});
    call(track_spawn_objects, 0, 1);
    const uint32_t b = buffer(1);
    EXPECT_EQ(spawned_entries(), (std::vector<uint32_t>{b + 16, b + 24, b + 36}));
    EXPECT_EQ(u32(object_map_cursors + 4), b + 16);
    EXPECT_EQ(s32(object_map_used + 4), 36);
    EXPECT_EQ(s32(object_map_ids + 4), 0);
    EXPECT_EQ(s32(object_map_latest), 1);
    EXPECT_EQ(s32(object_map_spawned), 1);
    EXPECT_EQ(path_rebuilds(), 1u);
    EXPECT_EQ(log_.named("spectate_update").size(), 1u);
    EXPECT_EQ(log_.named("func_8001E93C").size(), 1u);
    EXPECT_EQ(s32(path_update_flag), 1);

    call(track_spawn_objects, 5, 0); // beyond the table: map 0; the lists are up to date
    EXPECT_EQ(listed().size(), 6u);
    // The requested id is stored as given, although map 0 was loaded in its place.
    EXPECT_EQ(s32(object_map_ids), 5);
    EXPECT_EQ(path_rebuilds(), 1u);
}

// The buffer and the cursor are set even with nothing to read, but the path update is not asked
// for.
TEST_F(ObjectMapTest, AnEmptyMapKeepsItsBufferAndSpawnsNothing) {
    // An empty entry in the ROM: equal offsets.
    ObjectRom rom;
    rom.headers = {ObjectHeaderBuilder().build()};
    rom.raw_sections = {{object_map_offsets_section, test_support::offset_table_bytes({0})}};
    start(rom);
    call(track_spawn_objects, 0, 0);
    EXPECT_NE(buffer(0), 0u);
    EXPECT_EQ(s32(object_map_used), 0);
    EXPECT_EQ(u32(object_map_cursors), buffer(0) + 16);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(path_rebuilds(), 0u);
    EXPECT_EQ(s32(path_update_flag), 0);
}

TEST_F(ObjectMapTest, TheWalkStopsAtEntriesItCannotTrust) {
    struct Case {
        const char* name;
        Bytes map;
        size_t spawned;
    };
    // In the first two cases the good entry behind the bad one is not reached, since the walk ends
    // instead of skipping. In the third, 16 bytes in use hold the first 8, but the second entry
    // would end at 20. The last map has 16 + 8 + 12,300 = 12,324 bytes, so not even its valid
    // entry spawns.
    const Case cases[] = {
        {"a zero-length entry", object_map({entry_of(8), level_object_entry(0, 0, 0, 0, 0), entry_of(8)}), 1},
        {"a short entry", object_map({entry_of(8), Bytes{0, 5, 0, 0, 0, 0, 0, 0}, entry_of(8)}), 1},
        {"an entry past the bytes in use", object_map({entry_of(8), entry_of(12)}, 16), 1},
        {"bytes in use beyond the entries", object_map({entry_of(8), entry_of(8)}, 20000), 2},
        {"a map over 12,256 bytes", padded(object_map({entry_of(8)}, 8), 12300), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_with_maps({c.map});
        call(track_spawn_objects, 0, 0);
        EXPECT_EQ(listed().size(), c.spawned);
        // However early the walk ends, the cursor is left at the first entry.
        EXPECT_EQ(u32(object_map_cursors), buffer(0) + 16);
    }
}

TEST_F(ObjectMapTest, AnInitialiserSeesTheCursorAtItsOwnEntry) {
    start_with_maps({object_map({entry_of(8), entry_of(20), entry_of(8)})});
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    // Copied before the action is replaced, so that the new one can record its arguments and then
    // still run the earlier one.
    const auto stand_in = log_.actions["run_object_init_func"];
    log_.actions["run_object_init_func"] = [&seen, stand_in](uint8_t* r, recomp_context* ctx) {
        seen.push_back({recomp::arg<uint32_t>(ctx, 1), recomp::read_u32(r, object_map_cursors + 4)});
        stand_in(r, ctx);
    };
    call(track_spawn_objects, 0, 1);
    ASSERT_EQ(seen.size(), 3u);
    // The entry passed and the cursor of slot 1 must agree at each of the three calls; a cursor
    // moved only after the walk would fail from the second entry on.
    for (const auto& [entry, cursor] : seen) {
        EXPECT_EQ(entry, cursor);
    }
}

// The flag needs bit 1 of the progress set, bit 2 clear and tracks mode off: 0x2 gives 1, while
// 0x6 has bit 2 as well and gives 0.
TEST_F(ObjectMapTest, SilverCoinRaceFollowsTheLevelsProgress) {
    struct Case {
        const char* name;
        uint32_t progress;
        int32_t tracks_mode;
        uint8_t flag;
    };
    const Case cases[] = {
        {"progress bit 1, boss result bit 5", 0x2, 0, 1},
        {"progress bit 2 set", 0x6, 0, 0},
        {"progress bit 1 clear", 0x0, 0, 0},
        {"tracks mode", 0x2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_with_maps({object_map({})});
        // World 5: bit 5 of (boss results | 0x0820) is set by the constant.
        test_support::SettingsBuilder(2, 8).current(5, 1).progress(1, c.progress).write(rdram(), 0x80580000);
        settings_ = 0x80580000;
        log_.actions["is_in_tracks_mode"] = [&c](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, c.tracks_mode);
        };
        call(track_spawn_objects, 0, 0);
        EXPECT_EQ(u8(silver_coin_race), c.flag);
    }
}

} // namespace
