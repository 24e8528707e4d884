// Race and player flags, the controller-pak message of the ghost, the scene switches
// and the edits of the level-object entry buffers.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/object_builders.h"
#include "test_support/rom_data.h"

namespace {

using namespace test_support;
namespace ob = game::records::object;

class RaceFlagsTest : public ObjectTest {
protected:
    // One default object header is enough here, since the buffer tests below only need plain
    // objects that can own an entry.
    RaceFlagsTest() { start_with({ObjectHeaderBuilder()}); }
};

TEST_F(RaceFlagsTest, GettersReturnTheirBytesWidened) {
    struct Case {
        std::string name;
        recomp_func_ptr getter;
        uint32_t address;
        uint8_t stored;
        int32_t expected;
    };
    using namespace game::data;
    // Bytes with the top bit set show how each getter widens: 0xFF comes back as 255 from an
    // unsigned read and as -1 from a signed one. The two cases that store 1 check only that the
    // right address is read.
    for (const Case& c : std::vector<Case>{{"time trial enabled", is_time_trial_enabled, time_trial_enabled, 0xFF, 255},
                                           {"in time trial", is_in_time_trial, in_time_trial, 0x80, 128},
                                           {"demo", racetype_demo, demo_race, 0xFF, -1},
                                           {"mixed vehicles", func_8000E138, mixed_vehicles, 0x80, -128},
                                           {"flies", find_non_car_racers, racer_flies, 1, 1},
                                           {"silver coins", check_if_silver_coin_race, silver_coin_race, 0xFE, -2},
                                           {"player two", is_player_two_in_control, lead_racer_swapped, 1, 1}}) {
        SCOPED_TRACE(c.name);
        recomp::write_u8(rdram(), c.address, c.stored);
        EXPECT_EQ(call<int32_t>(c.getter), c.expected);
    }
    // The argument is cut to its low byte, so 0x1234 is stored as 0x34.
    call(set_time_trial_enabled, 0x1234);
    EXPECT_EQ(u8(time_trial_enabled), 0x34u);
    call(instShowBearBar);
    EXPECT_EQ(u16(pending_grid_yaw), 0x8000u);
}

TEST_F(RaceFlagsTest, TheLeadPlayerCountsOnlyInATwoPlayerAdventureRace) {
    using namespace game::data;
    // The lead index alone is not enough: with two_player_adventure still 0 the answer is 0, and
    // it turns to 1 only after the flag is set.
    recomp::write_s8(rdram(), lead_player_index, 1);
    EXPECT_EQ(call<int32_t>(is_race_started_by_player_two), 0);
    recomp::write_s8(rdram(), two_player_adventure, 1);
    EXPECT_EQ(call<int32_t>(is_race_started_by_player_two), 1);
    // Two toggles bring the index back to 1. The flag set above reads 0 afterwards, so it does not
    // outlast these calls.
    call(toggle_lead_player_index);
    call(toggle_lead_player_index);
    EXPECT_EQ(recomp::read_s8(rdram(), lead_player_index), 1);
    EXPECT_EQ(recomp::read_s8(rdram(), two_player_adventure), 0);
    call(reset_lead_player_index);
    EXPECT_EQ(recomp::read_s8(rdram(), lead_player_index), 0);
}

TEST_F(RaceFlagsTest, ContpakErrorMapsTheGhostStatus) {
    // The faked result 9 is none of the fixed results in the table, so a 9 can only have been
    // passed through from timetrial_ghost_full.
    log_.actions["timetrial_ghost_full"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 9); };
    const std::vector<std::pair<int32_t, int32_t>> cases = {{0, 9}, {5, 9}, {8, 9}, {1, -1}, {2, 3}, {3, 3},
                                                            {4, 2}, {6, 2}, {7, 0}, {9, 0},  {-1, 0}};
    for (const auto& [status, expected] : cases) {
        SCOPED_TRACE("status " + std::to_string(status));
        // The log is emptied for each status so that the count below covers this call alone: one
        // query for 0, 5 and 8, none for the others, including the out-of-table values 9 and -1.
        log_.calls.clear();
        recomp::write_s32(rdram(), game::data::contpak_status, status);
        EXPECT_EQ(call<int32_t>(get_contpak_error), expected);
        EXPECT_EQ(log_.named("timetrial_ghost_full").size(), status == 0 || status == 5 || status == 8 ? 1u : 0u);
    }
}

TEST_F(RaceFlagsTest, SceneSwitchesStoreTheirWords) {
    call(set_scene_viewport_num, 1);
    call(set_anti_aliasing, 1);
    EXPECT_EQ(s32(game::data::scene_viewports), 1);
    EXPECT_EQ(s32(game::data::scene_anti_aliasing), 1);
}

// Buffer 0 with three entries of 8, 12 and 10 bytes, each owned by an object.
class EntryBufferTest : public RaceFlagsTest {
protected:
    static constexpr uint32_t header = 0x80500000;
    static constexpr uint32_t start = header + game::data::object_map_header_size;
    EntryBufferTest() {
        using namespace game::data;
        recomp::write_u32(rdram(), object_map_buffers, header);
        recomp::write_u32(rdram(), object_map_cursors, start);
        uint32_t at = start;
        // The entries land at start, start + 8 and start + 20. Their lengths add up to the 30
        // written to object_map_used below, and the two must agree or walk() runs past the last
        // entry.
        for (const uint8_t length : {8, 12, 10}) {
            // The length also serves as the type byte, so the list returned by walk() tells which
            // entries remain and in what order.
            RomData(rdram()).bytes(at, level_object_entry(length, static_cast<int16_t>(length), 0, 0, length));
            owners.push_back(add_object(0, 0, 0));
            // The object points back at its entry; this is the link that removal has to move or
            // clear.
            recomp::write_u32(rdram(), owners.back() + ob::spawn_entry, at);
            entries.push_back(at);
            at += length;
        }
        recomp::write_s32(rdram(), object_map_used, 30);
        recomp::write_u32(rdram(), object_map_latest, 0);
    }
    uint32_t entry_of(uint32_t object) const { return u32(object + ob::spawn_entry); }
    int32_t used() const { return s32(game::data::object_map_used); }
    // The type byte of each entry walked from the start.
    std::vector<uint32_t> walk() const {
        std::vector<uint32_t> out;
        // The low six bits of an entry's second byte are its length and give the step to the next
        // one. An entry of length 0 would keep this loop from ending.
        for (uint32_t at = start; at < start + static_cast<uint32_t>(used()); at += u8(at + 1) & 0x3F) {
            out.push_back(u8(at));
        }
        return out;
    }
    std::vector<uint32_t> owners, entries;
};

TEST_F(EntryBufferTest, RemovingAnEntryMovesTheLaterEntriesAndTheirObjects) {
    // Taking out the 12-byte entry leaves 30 - 12 = 18 bytes. The third entry slides from start +
    // 20 to start + 8, the old place of the second, and its owner's pointer must follow, while the
    // removed entry's owner is left with 0.
    call(func_8000E5EC, entries[1]);
    EXPECT_EQ(used(), 18);
    EXPECT_EQ(walk(), (std::vector<uint32_t>{8, 10}));
    EXPECT_EQ(entry_of(owners[0]), entries[0]);
    EXPECT_EQ(entry_of(owners[1]), 0u);
    EXPECT_EQ(entry_of(owners[2]), entries[1]);
}

TEST_F(EntryBufferTest, RemovingTheLastEntryClearsOnlyItsOwnPointer) {
    // Nothing lies behind the last entry, so only the count drops, 30 - 10 = 20, and the other
    // owners keep their addresses.
    call(func_8000E5EC, entries[2]);
    EXPECT_EQ(used(), 20);
    EXPECT_EQ(walk(), (std::vector<uint32_t>{8, 12}));
    EXPECT_EQ(entry_of(owners[1]), entries[1]);
    EXPECT_EQ(entry_of(owners[2]), 0u);
    call(func_8000E5EC, 0x80600000u); // in neither buffer
    EXPECT_EQ(used(), 20);
}

TEST_F(EntryBufferTest, ReplacingAnEntryMovesTheRestButNoPointer) {
    // The second entry first shrinks from 12 to 9 bytes (30 becomes 27), then grows from 9 to 20
    // (27 becomes 38), so the tail is moved in both directions.
    for (const uint8_t length : {9, 20}) {
        SCOPED_TRACE("replacement of " + std::to_string(length) + " bytes");
        const uint32_t source = place(level_object_entry(length, 0, 0, 0, length));
        const int32_t before = used();
        // The old length has to be read before the call, which overwrites the entry.
        const int32_t old = static_cast<int32_t>(u8(entries[1] + 1) & 0x3F);
        call(func_8000E79C, entries[1], source);
        EXPECT_EQ(used(), before + length - old);
        EXPECT_EQ(walk().at(1), length);
        EXPECT_EQ(walk().back(), 10u);
        // The last entry now starts at start + 17, and at start + 28 in the second round, yet its
        // owner still holds start + 20. Unlike removal, replacement leaves the objects' pointers
        // alone.
        EXPECT_EQ(entry_of(owners[2]), entries[2]);
    }
    EXPECT_EQ(used(), 8 + 20 + 10);
}

TEST_F(EntryBufferTest, AppendsStayInsideTheBuffer) {
    const uint32_t source = place(level_object_entry(40, 0, 0, 0, 40));
    // The new entry goes right behind the used bytes, and its address is the result.
    EXPECT_EQ(call<uint32_t>(func_8000E898, source, 0), start + 30);
    EXPECT_EQ(used(), 70);
    EXPECT_EQ(walk(), (std::vector<uint32_t>{8, 12, 10, 40}));
    // 22 bytes left: no room for 40 more, nor for an entry growing by 32.
    constexpr int32_t nearly_full =
        static_cast<int32_t>(game::data::object_map_buffer_size - game::data::object_map_header_size) - 22;
    // Only the count is raised; no entries fill the space behind byte 70, so walk() must not be
    // used from here on.
    recomp::write_s32(rdram(), game::data::object_map_used, nearly_full);
    EXPECT_EQ(call<uint32_t>(func_8000E898, source, 0), 0u);
    // A refused replacement must leave both the entry and the count as they were, as 32 more bytes
    // do not fit in 22.
    call(func_8000E79C, entries[0], source); // 8 bytes growing by 32
    EXPECT_EQ(u8(entries[0]), 8u);
    EXPECT_EQ(used(), nearly_full);
}

TEST_F(EntryBufferTest, ClosingWritesTheSizeAndClearsTheTail) {
    recomp::write_u32(rdram(), header + 8, 0xFFFFFFFF);
    // Seventeen bytes are filled although sixteen are cleared, so the last one shows that clearing
    // stops in time.
    for (uint32_t i = 0; i < 17; ++i) {
        recomp::write_u8(rdram(), start + 30 + i, 0xFF);
    }
    call(func_8000E4E8, 0);
    EXPECT_EQ(s32(header), 30);
    EXPECT_EQ(u32(header + 8), 0u);
    for (uint32_t i = 0; i < 17; ++i) {
        EXPECT_EQ(u8(start + 30 + i), i < 16 ? 0u : 0xFFu);
    }
    // The result is 0 for an object whose entry lies in the buffer's range and 1 for one outside
    // it.
    EXPECT_EQ(call<int32_t>(func_8000E558, owners[2]), 0);
    const uint32_t outside = add_object(0, 0, 0);
    EXPECT_EQ(call<int32_t>(func_8000E558, outside), 1);
    // The range reaches eight times the 30 used bytes and includes its end: start + 240 still
    // gives 0, start + 241 gives 1.
    recomp::write_u32(rdram(), outside + ob::spawn_entry, start + 8 * 30); // the far end of the range
    EXPECT_EQ(call<int32_t>(func_8000E558, outside), 0);
    recomp::write_u32(rdram(), outside + ob::spawn_entry, start + 8 * 30 + 1);
    EXPECT_EQ(call<int32_t>(func_8000E558, outside), 1);
}

} // namespace
