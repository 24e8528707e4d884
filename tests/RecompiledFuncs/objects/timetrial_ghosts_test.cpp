// The time-trial ghosts: which courses offer the staff ghost, its loading from the
// ghost index, the player ghost's identity, and beating the staff ghost.
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "race_finish_fixture.h"

namespace {

using namespace test_support;
using namespace game::data;
using namespace game::data::menus;
namespace st = game::records::settings;

constexpr uint32_t table_at = 0x80706000;
constexpr int32_t staff_course = 5; // second course of the list: EEPROM bit 5
// The staff bits start at bit 4 and follow the order of the course list, so position 1 gives 4 + 1
// = 5. That this equals the course's level number is a coincidence of the data.
constexpr uint64_t staff_bit = uint64_t{1} << 5;

// A ghost-index entry: level, vehicle, two spare bytes, the s32 offset.
Bytes index_entry(uint8_t level, uint8_t vehicle, int32_t offset) {
    Bytes e(8, 0);
    e[0] = level;
    e[1] = vehicle;
    put_u32(e, 4, static_cast<uint32_t>(offset));
    return e;
}
Bytes joined(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Runs the staff and player ghost routines on a ROM whose course list, qualifying times and ghost
// index are built here, while the log answers for the loading and saving routines beneath them.
// The tests judge a load by the arguments that reached load_tt_ghost and by the flags left in
// memory.
class GhostTest : public RaceFinishTest {
protected:
    // An entry holds no size: it is the next entry's offset less its own, so course 5 with vehicle
    // 0 has 700 - 300 = 400 bytes. Course 5 also appears with vehicle 1 just before, so a search
    // by level alone would stop at offset 100. Level 255 ends the list, and its offset closes the
    // last ghost.
    static inline const Bytes normal_index =
        joined({index_entry(3, 0, 0), index_entry(5, 1, 100), index_entry(5, 0, 300), index_entry(6, 0, 700),
                index_entry(255, 0, 900)});

    GhostTest() { with_index(normal_index); }

    // Courses 3, 5 and 6 with qualifying times 2000, 1900 and 2100; every level's
    // default vehicle is 0.
    void with_index(const Bytes& index) {
        ObjectRom rom;
        rom.headers = {ObjectHeaderBuilder().build()};
        rom.types = {0};
        rom.misc_asset(staff_ghost_courses_asset, {3, 5, 6, 0xFF});
        // Times are 16-bit values, high byte first, in the order of the course list: 0x076C = 1900
        // belongs to course 5.
        rom.misc_asset(staff_ghost_times_asset, {0x07, 0xD0, 0x07, 0x6C, 0x08, 0x34});
        rom.raw_sections.push_back({staff_ghost_index_section, index});
        start(rom);
        use_real_misc_assets();
        for (const char* routine :
             {"timetrial_init_staff_ghost", "timetrial_init_player_ghost", "timetrial_valid_player_ghost"}) {
            use_real(routine);
        }
        log_.actions["level_header"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, header_at); };
        recomp::write_s32(rdram(), game::data::flow::level_table_count, 8);
        recomp::write_u32(rdram(), game::data::flow::level_table, table_at);
        // Eight level entries of six bytes, zeroed, which is what makes vehicle 0 the default.
        RomData(rdram()).bytes(table_at, Bytes(6 * 8, 0));
        // Tests call with_index again for another index, so the beaten bits and ghost flags go
        // back to zero here too.
        recomp::write_u64(rdram(), eeprom_settings, 0);
        recomp::write_s16(rdram(), time_trial_vehicle, 0);
        recomp::write_u8(rdram(), staff_ghost_unbeaten, 0);
        recomp::write_u8(rdram(), staff_ghost_active, 0);
    }
    // Arguments of the first load: offset in the section, size and destination. An empty list
    // means that no load was tried.
    std::vector<uint32_t> loads() const {
        const auto calls = log_.named("load_tt_ghost");
        return calls.empty() ? std::vector<uint32_t>{} : calls[0].args;
    }
};

TEST_F(GhostTest, TheStaffGhostComesWithTheDefaultVehicleAndAQualifyingRecord) {
    struct Case {
        const char* name;
        int32_t level;
        int16_t vehicle;
        uint16_t record;
        uint64_t eeprom;
        uint32_t load_status;
        uint32_t expected;
        uint8_t unbeaten;
        bool loaded;
    };
    // The ghost is offered with the default vehicle when there is no record (0) or one of at most
    // 1900; 1901 is too slow. A ghost beaten before is still loaded, only without the unbeaten
    // flag. When the load fails the ghost is not active, yet the unbeaten flag is already set. The
    // flags are not cleared between cases, so the refusal at 1901 also shows that the routine
    // clears what the case before it left.
    for (const Case& c : std::vector<Case>{{"no course record", staff_course, 0, 0, 0, 0, 1, 1, true},
                                           {"record within the time", staff_course, 0, 1900, 0, 0, 1, 1, true},
                                           {"record too slow", staff_course, 0, 1901, 0, 0, 0, 0, false},
                                           {"beaten before", staff_course, 0, 0, staff_bit, 0, 1, 0, true},
                                           {"another vehicle", staff_course, 1, 0, 0, 0, 0, 0, false},
                                           {"no staff course", 4, 0, 0, 0, 0, 0, 0, false},
                                           {"the load fails", staff_course, 0, 0, 0, 1, 0, 1, true}}) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        // Records of vehicles 0 and 1 lie 4 bytes apart. The case with vehicle 1 has no record
        // either, so it is the vehicle that refuses the ghost, not the time.
        write_settings(settings().time_record(st::course_second + 4 * static_cast<uint32_t>(c.vehicle & 1),
                                              static_cast<uint32_t>(c.level), c.record));
        recomp::write_u64(rdram(), eeprom_settings, c.eeprom);
        recomp::write_s16(rdram(), time_trial_vehicle, c.vehicle);
        answer("load_tt_ghost", c.load_status);
        EXPECT_EQ(call<uint32_t>(timetrial_init_staff_ghost, c.level), c.expected);
        EXPECT_EQ(u8(staff_ghost_active), c.expected);
        EXPECT_EQ(u8(staff_ghost_unbeaten), c.unbeaten);
        EXPECT_EQ(loads(), c.loaded ? (std::vector<uint32_t>{300, 400, staff_ghost_time}) : std::vector<uint32_t>{});
    }
}

TEST_F(GhostTest, TheGhostIndexIsReadOnlyWithinItsSection) {
    struct Case {
        const char* name;
        Bytes index;
    };
    // The course's entry is the last of the section (no end marker, no next offset),
    // has no size, or a negative one: nothing is loaded.
    for (const Case& c :
         std::vector<Case>{{"last entry", joined({index_entry(3, 0, 0), index_entry(5, 0, 300)})},
                           {"no end marker", joined({index_entry(3, 0, 0), index_entry(4, 0, 300)})},
                           {"empty ghost", joined({index_entry(5, 0, 300), index_entry(255, 0, 300)})},
                           {"negative size", joined({index_entry(5, 0, 300), index_entry(255, 0, 200)})}}) {
        SCOPED_TRACE(c.name);
        with_index(c.index);
        // A result of 1 means nothing was loaded. The sizes of the last two cases come to 300 -
        // 300 = 0 and 200 - 300 = -100. In the second case course 5 is absent and no 255 stops the
        // search, so the end of the section has to.
        EXPECT_EQ(call<int32_t>(timetrial_load_staff_ghost, staff_course), 1);
        EXPECT_TRUE(loads().empty());
        EXPECT_EQ(s16(staff_ghost_vehicle), 0);
    }
    // The same call succeeds with a proper index, which ties the failures above to their index
    // data.
    with_index(normal_index);
    EXPECT_EQ(call<int32_t>(timetrial_load_staff_ghost, staff_course), 0);
    EXPECT_EQ(loads(), (std::vector<uint32_t>{300, 400, staff_ghost_time}));
}

TEST_F(GhostTest, ThePlayerGhostIsRememberedOnlyWhenItLoads) {
    answer("level_id", staff_course);
    recomp::write_s16(rdram(), time_trial_vehicle, 1);
    recomp::write_s16(rdram(), ghost_vehicle, 1);
    recomp::write_s16(rdram(), ghost_character, 3);
    recomp::write_s16(rdram(), player_ghost_time, 2500);

    // The ghost in memory already fits: loaded without asking for its identity.
    answer("timetrial_map_id", staff_course);
    answer("timetrial_load_player_ghost", 7);
    EXPECT_EQ(call<int32_t>(timetrial_valid_player_ghost), 1);
    EXPECT_EQ(call<int32_t>(timetrial_init_player_ghost, 2), 7);
    // Controller, level and vehicle, then two null pointers where the character and time would be
    // returned: a ghost that matches has both in memory already.
    EXPECT_EQ(log_.named("timetrial_load_player_ghost")[0].args, (std::vector<uint32_t>{2, 5, 1, 0, 0}));

    // The failing status runs first, while memory still holds character 3 and time 2500. The
    // successful pass then leaves the identity that the save below sends on.
    for (const uint32_t status : {5u, 0u}) {
        SCOPED_TRACE("status " + std::to_string(status));
        log_.calls.clear();
        answer("timetrial_map_id", 9);
        // The character goes out through the fourth argument and the time through the fifth, which
        // is passed on the stack. The stub fills both even with status 5, so the test shows that
        // the values of a failed load are discarded.
        log_.actions["timetrial_load_player_ghost"] = [status](uint8_t* rdram, recomp_context* ctx) {
            recomp::write_s16(rdram, recomp::arg<uint32_t>(ctx, 3), 6);
            recomp::write_s16(rdram, recomp::stack_arg<uint32_t>(rdram, ctx, 4), 1999);
            recomp::set_result(ctx, status);
        };
        recomp::write_s16(rdram(), ghost_vehicle, 2);
        EXPECT_EQ(call<int32_t>(timetrial_valid_player_ghost), 0);
        EXPECT_EQ(call<uint32_t>(timetrial_init_player_ghost, 0), status);
        EXPECT_EQ(s16(ghost_vehicle), status == 0 ? 1 : 2);
        EXPECT_EQ(s16(ghost_character), status == 0 ? 6 : 3);
        EXPECT_EQ(s16(player_ghost_time), status == 0 ? 1999 : 2500);
    }

    log_.calls.clear();
    answer("timetrial_write_player_ghost", 4);
    EXPECT_EQ(call<int32_t>(timetrial_save_player_ghost, 1), 4);
    // Controller 1 and map 9, then the vehicle, character and time remembered from the successful
    // load.
    EXPECT_EQ(log_.named("timetrial_write_player_ghost")[0].args, (std::vector<uint32_t>{1, 9, 1, 6, 1999}));
}

TEST_F(GhostTest, BeatingTheStaffGhostRecordsItOnceAndTheTwentiethUnlocks) {
    struct Case {
        const char* name;
        uint8_t unbeaten;
        uint64_t eeprom;
        uint32_t jingle, tail, text;
        float delay;
        uint32_t magic;
    };
    // Twenty bits from bit 4 to bit 23 less this course's own: nineteen ghosts beaten, so that the
    // call supplies the last one.
    const uint64_t all_but_this = (uint64_t{0xFFFFF} << 4) & ~staff_bit;
    // The unbeaten flag decides, not the stored bit: the first case has the bit clear and the flag
    // 0, and it only shows the message and leaves the EEPROM settings alone. The other two set the
    // bit and play a sound, a delayed second one and a text; completing the twenty changes those
    // and sets the magic code flag.
    for (const Case& c : std::vector<Case>{{"beaten before", 0, 0, 0, 0, 0, 0.0f, 0},
                                           {"first beaten", 1, 0, 588, 589, 83, 1.0f, 0},
                                           {"the twentieth", 1, all_but_this, 590, 591, 84, 1.5f, 1}}) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        recomp::write_u64(rdram(), eeprom_settings, c.eeprom);
        recomp::write_u32(rdram(), magic_code_flags, 0);
        recomp::write_u8(rdram(), staff_ghost_unbeaten, c.unbeaten);
        recomp::write_u8(rdram(), staff_ghost_active, 1);
        recomp::write_u32(rdram(), staff_ghost, 0x80650000);
        call(tt_ghost_beaten, staff_course, 0x80660000);

        EXPECT_EQ(u32(staff_ghost), 0u);
        EXPECT_EQ(u8(staff_ghost_active), 0u);
        // With the flag cleared, another call would take the message path, which keeps the
        // recording to once.
        EXPECT_EQ(u8(staff_ghost_unbeaten), 0u);
        EXPECT_EQ(log_.named("timetrial_free_staff_ghost").size(), 1u);
        EXPECT_EQ(u32(magic_code_flags), c.magic);
        if (c.jingle == 0) {
            EXPECT_EQ(first_arguments(log_.named("hud_time_trial_message")), (std::vector<uint32_t>{0x80660000}));
            EXPECT_TRUE(log_.named("sound_play").empty());
            EXPECT_EQ(recomp::read_u64(rdram(), eeprom_settings), c.eeprom);
            continue;
        }
        EXPECT_EQ(recomp::read_u64(rdram(), eeprom_settings), c.eeprom | staff_bit);
        EXPECT_EQ(first_arguments(log_.named("sound_play")), (std::vector<uint32_t>{c.jingle}));
        const auto delayed = log_.named("sound_play_delayed");
        ASSERT_EQ(delayed.size(), 1u);
        // The delay is a float passed as its raw bits, hence the cast before comparing.
        EXPECT_EQ(delayed[0].args, (std::vector<uint32_t>{c.tail, 0, std::bit_cast<uint32_t>(c.delay)}));
        EXPECT_EQ(first_arguments(log_.named("set_current_text")), (std::vector<uint32_t>{c.text}));
        EXPECT_TRUE(log_.named("hud_time_trial_message").empty());
    }
}

TEST_F(GhostTest, TheGhostQueries) {
    recomp::write_u32(rdram(), staff_ghost, 0x80650000);
    recomp::write_u32(rdram(), player_ghost, 0x80651000);
    EXPECT_EQ(call<uint32_t>(timetrial_ghost_staff), 0x80650000u);
    EXPECT_EQ(call<uint32_t>(timetrial_player_ghost), 0x80651000u);
    // The check compares addresses, so the player ghost's object gives 0 although it is a ghost as
    // well.
    EXPECT_EQ(call<int32_t>(timetrial_staff_ghost_check, 0x80650000), 1);
    EXPECT_EQ(call<int32_t>(timetrial_staff_ghost_check, 0x80651000), 0);
    for (const uint8_t unbeaten : {0, 1}) {
        recomp::write_u8(rdram(), staff_ghost_unbeaten, unbeaten);
        // The result is the reverse of the flag: 1 when staff_ghost_unbeaten is 0.
        EXPECT_EQ(call<int32_t>(timetrial_staff_unbeaten), unbeaten == 0 ? 1 : 0);
    }
    recomp::write_u8(rdram(), ghost_to_save, 1);
    EXPECT_EQ(call<uint32_t>(has_ghost_to_save), 1u);
    // One call drops both the pending save and the remembered map.
    call(set_ghost_none);
    EXPECT_EQ(call<uint32_t>(has_ghost_to_save), 0u);
    EXPECT_EQ(s16(ghost_map_id), -1);
}

} // namespace
