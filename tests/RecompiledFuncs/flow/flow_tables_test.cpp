// The level-table queries and the Settings record's resets.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/call_log.h"
#include "test_support/flow_fixture.h"

namespace {

using flow_test::Level;
using test_support::SettingsBuilder;
namespace st = game::records::settings;
namespace sr = game::records::settings_racer;
namespace f = game::data::flow;

// Each test here calls sample() first, so level numbers 0 to 6 and world numbers 0 to 2 in the
// case tables refer to the rows set up there. Changing a row shifts the expected answers of
// several tests at once.
class LevelTablesTest : public flow_test::FlowTest {
protected:
    // Level 0 a race with a plane default; hubs 1 and 5 (world 1), challenges, a type
    // byte of -1 (which has the challenge bit too), a boss race.
    void sample() {
        // A row reads world, type, vehicle byte and, where given, the value that func_8006ABB4
        // returns. The vehicle byte holds the usable vehicles in its high half and the default in
        // its low half, so 0x30 on level 5 means usable 3, default 0. The second list holds each
        // world's hub level: 1, 4 and 6.
        tables({{0, 0, 0x72, 77},
                {1, 5, 0x10},
                {1, 0x41, 0x10},
                {2, 0x42, 0x00},
                {-1, -1, 0x10},
                {1, 5, 0x30},
                {2, 8, 0x20}},
               {1, 4, 6});
    }
    int32_t query(recomp_func_ptr func, int32_t a0) { return call<int32_t>(func, a0); }
};

// Besides the plain lookups, this fixes the answer for numbers outside the table: type -1, world 0
// and value 3600. Callers get these defaults in place of whatever lies beyond the seven entries.
TEST_F(LevelTablesTest, QueriesAnswerInsideTheTableAndTheirDefaultsOutside) {
    sample();
    struct Case {
        const char* name;
        recomp_func_ptr func;
        int32_t level, expected;
    };
    // For leveltable_world_level_count and level_world_id the level column holds a world number.
    // World 1 has levels 1, 2 and 5, hence 3. Level 0 holds 0x72, yet it must answer usable 1 and
    // default 0 rather than 7 and 2, and level 3, whose usable half is 0, also answers 1. Worlds
    // -1 and 3 both give 1, which is also world 0's hub. level_header_count gives 6 for seven
    // levels, one less than the number of rows.
    const Case cases[] = {
        {"usable level 0", leveltable_vehicle_usable, 0, 1},
        {"default level 0", leveltable_vehicle_default, 0, 0},
        {"usable", leveltable_vehicle_usable, 5, 3},
        {"usable when 0", leveltable_vehicle_usable, 3, 1},
        {"default", leveltable_vehicle_default, 6, 0},
        {"type level 0", leveltable_type, 0, 0},
        {"type", leveltable_type, 4, -1},
        {"type past", leveltable_type, 7, -1},
        {"world past", leveltable_world, 7, 0},
        {"world", leveltable_world, 4, -1},
        {"value", func_8006ABB4, 0, 77},
        {"value past", func_8006ABB4, 7, 3600},
        {"value negative", func_8006ABB4, -1, 3600},
        {"world levels", leveltable_world_level_count, 1, 3},
        {"hub of -1", level_world_id, -1, 1},
        {"hub of 2", level_world_id, 2, 6},
        {"hub past", level_world_id, 3, 1},
        {"headers", level_header_count, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(query(c.func, c.level), c.expected);
    }
}

TEST_F(LevelTablesTest, MiscAssetsOutsideTheTableGiveTheDataStart) {
    sample();
    // This gives asset 3 an offset far beyond the data although its id is valid, so the offset has
    // to be checked as well as the id.
    recomp::write_u32(rdram(), misc_offsets_at + 4 * 3, 0x7FFFFFFF);
    // Ids 2 and 27 are ordinary lookups. The id -1, the id misc_assets and the spoiled id 3 must
    // all fall back to the start of the data.
    const std::pair<int32_t, uint32_t> cases[] = {
        {2, misc(2)}, {27, misc(27)}, {-1, misc_data_at}, {misc_assets, misc_data_at}, {3, misc_data_at}};
    for (const auto& [id, expected] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(call<uint32_t>(get_misc_asset, id), expected);
    }
}

// Type 0x40 matches any level with that bit set, so it finds 0x41, 0x42 and the -1 of level 4.
// Other types must match whole. World -1 leaves the world open, and type -1 leaves the type open
// when a world is given. With both at -1 the answer is level 4, whose own type and world are -1,
// not the first level.
TEST_F(LevelTablesTest, SearchesMatchTypeAndWorldByTheirRules) {
    sample();
    struct Case {
        bool forwards;
        int32_t from, type, world, expected;
    };
    // The starting level itself is not examined: type 5 in world 1 gives level 1 from 0, level 5
    // from 1 and -1 from 5. Starts outside the table are brought to its ends, so forwards from -5
    // still finds level 0 and backwards from 1000 still finds level 6.
    const Case cases[] = {
        {true, -5, 0, -1, 0},  {false, 1000, 8, -1, 6}, {false, 1000, 0x40, -1, 4}, {true, 0, 0x40, -1, 2},
        {true, 2, 0x40, 2, 3}, {true, 0, 0x40, 2, 3},   {true, -1, -1, -1, 4},      {true, 0, -1, 2, 3},
        {false, 6, -1, 1, 5},  {true, 0, 5, 1, 1},      {true, 1, 5, 1, 5},         {true, 5, 5, 1, -1},
        {false, 0, 0, -1, -1}, {true, 0, 3, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.forwards ? "forwards" : "backwards") << " from " << c.from << " type "
                                        << c.type << " world " << c.world);
        EXPECT_EQ(call<int32_t>(c.forwards ? search_level_properties_forwards : search_level_properties_backwards,
                                c.from, c.type, c.world),
                  c.expected);
    }
}

class SettingsTest : public flow_test::FlowTest {
protected:
    void SetUp() override {
        // Two levels in a single world; the tests below keep their records and progress on level
        // 1, the race.
        tables({{0, 5, 0x10}, {0, 0, 0x10}}, {0});
        // Functions that take no record argument, such as reset_save_data, find the record through
        // this pointer, so it has to be set before they are called.
        recomp::write_u32(rdram(), f::settings_ptr, record_at);
    }
};

// Bit 0 of the flags selects the best-lap fields and bit 1 the course fields, so 3 resets both.
// The half that was not selected has to keep its old contents.
TEST_F(SettingsTest, ClearingLapRecordsTakesTheSelectedHalvesFromTheDefaults) {
    for (uint32_t v = 0; v < 3; ++v) {
        // The defaults are stored in the reverse of the order in which they are checked below. For
        // v = 1 the four numbers are 10, 11, 12 and 13, and they end up as course second, course
        // first, best lap second and best lap first.
        default_record(1, v, static_cast<uint16_t>(10 * v), static_cast<uint16_t>(10 * v + 1),
                       static_cast<uint16_t>(10 * v + 2), static_cast<uint16_t>(10 * v + 3));
    }
    struct Case {
        uint32_t flags;
        bool best, course;
    };
    for (const Case c : {Case{1, true, false}, Case{2, false, true}, Case{3, true, true}}) {
        SCOPED_TRACE(c.flags);
        write_record(SettingsBuilder(levels_, worlds_));
        for (const uint32_t field : {st::best_lap_first, st::best_lap_second, st::course_first, st::course_second}) {
            for (uint32_t v = 0; v < 3; ++v) {
                // The marker 0xBEEF equals none of the defaults, which run from 0 to 23, so an
                // untouched entry can be told from a reset one.
                recomp::write_u16(rdram(), time_entry(field, v, 1), 0xBEEF);
            }
        }
        call(clear_lap_records, record_at, c.flags);
        for (uint32_t v = 0; v < 3; ++v) {
            auto at = [&](uint32_t field) { return recomp::read_u16(rdram(), time_entry(field, v, 1)); };
            EXPECT_EQ(at(st::best_lap_first), c.best ? 10 * v + 3 : 0xBEEF);
            EXPECT_EQ(at(st::best_lap_second), c.best ? 10 * v + 2 : 0xBEEF);
            EXPECT_EQ(at(st::course_first), c.course ? 10 * v + 1 : 0xBEEF);
            EXPECT_EQ(at(st::course_second), c.course ? 10 * v : 0xBEEF);
        }
    }
}

TEST_F(SettingsTest, ClearingProgressKeepsTimesNameAndRace) {
    // Everything that should be cleared starts out nonzero; a zero afterwards then proves that the
    // call wrote it.
    write_record(SettingsBuilder(levels_, worlds_)
                     .progress(1, 0x30007)
                     .balloons(0, 9)
                     .u16(st::keys, 1)
                     .u16(st::unsaved, 2)
                     .u16(st::boss_results, 3)
                     .u16(st::trophies, 4)
                     .u32(st::events, 5)
                     .u16(st::challenges, 6)
                     .u8(st::counter_a, 7)
                     .u8(st::counter_b, 7)
                     .u32(st::file_name, 0x1234)
                     .current(3, 4));
    recomp::write_u16(rdram(), time_entry(st::course_first, 2, 1), 0x5555);
    call(clear_game_progress, record_at);
    EXPECT_EQ(recomp::read_u8(rdram(), record_at + st::new_game), 1);
    EXPECT_EQ(progress_word(1), 0u);
    // The check goes byte by byte from keys up to time_records, so a field placed in that range
    // and forgotten by the clearing code would fail here if it were nonzero. The balloon count
    // lies behind a pointer and is checked separately.
    for (uint32_t at = st::keys; at < st::time_records; ++at) {
        SCOPED_TRACE(at);
        EXPECT_EQ(recomp::read_u8(rdram(), record_at + at), 0);
    }
    EXPECT_EQ(recomp::read_u16(rdram(), recomp::read_u32(rdram(), record_at + st::balloons)), 0);
    EXPECT_EQ(recomp::read_u32(rdram(), record_at + st::file_name), 0x1234u);
    EXPECT_EQ(recomp::read_u8(rdram(), record_at + st::level), 4);
    EXPECT_EQ(recomp::read_u16(rdram(), time_entry(st::course_first, 2, 1)), 0x5555u);
}

TEST_F(SettingsTest, RacersLineUpByPlayerCountAndAdventure) {
    struct Case {
        uint32_t players;
        bool adventure;
        std::vector<uint8_t> places;
    };
    // Start positions count down from 7 for one player and from 5 in the adventure case with no
    // players; two players leave each racer at its own index. Counting down from 5 passes zero for
    // the last two of the eight racers, so as bytes they read 0xFF (-1) and 0xFE (-2).
    const Case cases[] = {
        {1, false, {7, 6, 5, 4, 3, 2, 1, 0}},
        {0, true, {5, 4, 3, 2, 1, 0, 0xFF, 0xFE}},
        {2, true, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    namespace m = game::data::menus;
    // After this reset slot i holds character i, which the character check in the loop relies on.
    call(reset_character_id_slots);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.players);
        recomp::write_u32(rdram(), m::menu_player_count, c.players);
        recomp::write_s32(rdram(), m::menu_two_player_adventure, c.adventure ? 1 : 0);
        // The record is written anew for each case with a nonzero world, race byte and counter, so
        // the zeros checked below cannot be left over from the previous case.
        write_record(SettingsBuilder(levels_, worlds_).current(2, 1).u8(st::race_bytes + 3, 9));
        recomp::write_u16(rdram(), record_at + st::racers + sr::counters + 14, 0x77);
        call(init_racer_headers);
        EXPECT_EQ(recomp::read_u8(rdram(), record_at + st::players), c.players);
        for (uint32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(recomp::read_u8(rdram(), record_at + st::racers + sr::size * i + sr::start_position),
                      c.places[i]);
            EXPECT_EQ(recomp::read_u8(rdram(), record_at + st::racers + sr::size * i + sr::character), i);
        }
        EXPECT_EQ(recomp::read_u16(rdram(), record_at + st::racers + sr::counters + 14), 0);
        EXPECT_EQ(recomp::read_u8(rdram(), record_at + st::race_bytes + 3), 0);
        EXPECT_EQ(recomp::read_u8(rdram(), record_at + st::world), 0);
    }
}

TEST_F(SettingsTest, GetSettingsAndResetReachTheLiveRecord) {
    default_record(1, 0, 1, 2, 3, 4);
    write_record(SettingsBuilder(levels_, worlds_).progress(1, 7));
    EXPECT_EQ(call<uint32_t>(get_settings), record_at);
    // The call receives no record and must reach the same one that get_settings returns. It clears
    // progress and restores both the lap and the course defaults: with 1, 2, 3, 4 as the stored
    // order, best lap first becomes 4 and course second 1.
    call(reset_save_data);
    EXPECT_EQ(progress_word(1), 0u);
    EXPECT_EQ(recomp::read_u16(rdram(), time_entry(st::best_lap_first, 0, 1)), 4u);
    EXPECT_EQ(recomp::read_u16(rdram(), time_entry(st::course_second, 0, 1)), 1u);
}

} // namespace

namespace {

using test_support::LevelHeaderBuilder;
namespace lh = game::records::level_header;
namespace le = game::records::level_table_entry;

// World and type are signed in the tables but written as raw bytes, so -1 is stored as 0xFF and
// has to come back as -1.
LevelHeaderBuilder level(int8_t world, int8_t type, uint8_t allowed, uint8_t vehicle) {
    LevelHeaderBuilder header;
    header.u8(lh::world, static_cast<uint8_t>(world))
        .u8(lh::race_type, static_cast<uint8_t>(type))
        .u8(lh::allowed_vehicles, allowed)
        .u8(lh::vehicle, vehicle);
    return header;
}

class LevelStartUpTest : public test_support::RdramTest {
protected:
    // Runs the real start-up on a synthetic ROM. A replacement offset table has to go in after the
    // regular sections and before the install, because start-up reads the installed ROM. The
    // settings allocation comes last.
    void start(const std::vector<LevelHeaderBuilder>& headers, const std::vector<std::vector<std::string>>& names,
               const test_support::Bytes* header_offsets = nullptr) {
        test_support::GameRomBuilder rom;
        test_support::level_table_sections(rom, headers, names);
        if (header_offsets != nullptr) {
            rom.section(f::level_offsets_section, *header_offsets);
        }
        rom.install();
        test_support::bring_up_assets(rdram(), ctx());
        call(calc_and_alloc_heap_for_settings);
    }
    // A null name becomes "(none)" and an unreadable one "?", so a failing comparison shows which
    // of the two happened.
    std::string name_of(int32_t level) {
        const uint32_t name = call<uint32_t>(level_name, level);
        return name == 0 ? "(none)" : recomp::read_console_string(rdram(), name).value_or("?");
    }
};

// Six levels whose highest world is 3 give four worlds, although world 2 has no level at all.
TEST_F(LevelStartUpTest, HeadersBecomeTablesAndTheSettingsBlockIsLaidOutBehindThem) {
    start({level(0, 5, 1, 0), level(1, 0, 5, 0xF2).u16(lh::table_value, 0xFF00), level(1, 5, 1, 0), level(1, 5, 1, 0),
           level(-1, 5, 1, 0), level(3, 0x41, 1, 0)},
          {{"hub", "Hub", "HUB", "Nabe"}, {"a", "b", "c", "d"}});
    EXPECT_EQ(recomp::read_s32(rdram(), f::level_table_count), 6);
    EXPECT_EQ(recomp::read_s32(rdram(), f::world_table_count), 4);
    // One entry past the table's start is level 1. Its vehicle byte joins the allowed mask 5 with
    // the low half of 0xF2, giving 0x52, and its value 0xFF00 is read back signed as -256.
    const uint32_t entry = u32(f::level_table) + le::size;
    EXPECT_EQ(s8(entry + le::world), 1);
    EXPECT_EQ(recomp::read_u8(rdram(), entry + le::vehicles), 0x52);
    EXPECT_EQ(recomp::read_u8(rdram(), entry + le::valid), 1);
    EXPECT_EQ(recomp::read_s16(rdram(), entry + le::value), -256);
    // The later hub of world 1 wins; a hub of world -1 is recorded nowhere.
    const int8_t hubs[] = {0, 3, -1, -1};
    for (uint32_t w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        EXPECT_EQ(s8(u32(f::world_hub_levels) + w), hubs[w]);
    }
    // Levels 0, 2, 3 and 4 have type 5. The hub of world -1 still counts here, although it has no
    // place in the hub list. A type with the challenge bit, such as 0x41, counts as zero.
    EXPECT_EQ(recomp::read_s32(rdram(), f::level_type_counts + 4 * 5), 4);
    EXPECT_EQ(call<int32_t>(leveltable_non_challenge_count, 0x41), 0);
    EXPECT_EQ(call<int32_t>(leveltable_non_challenge_count, 5), 4);

    const uint32_t block = u32(f::settings_ptr);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(call<uint32_t>(get_settings), block);
    // The arrays follow a fixed part of 0x118 bytes: four bytes of progress for each of six
    // levels, two bytes of balloons for each of four worlds, then twelve time arrays of two bytes
    // per level. That puts balloons at 0x130, the first time array at 0x138 and the second at
    // 0x144. A different level count moves everything after the progress words.
    EXPECT_EQ(u32(block + st::progress), block + 0x118);
    EXPECT_EQ(u32(block + st::balloons), block + 0x118 + 4 * 6);
    for (uint32_t k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(u32(block + st::time_records + 4 * k), block + 0x118 + 4 * 6 + 2 * 4 + 2 * 6 * k);
    }
    EXPECT_EQ(u32(block + st::race_return), 0x801217D0u);
    EXPECT_EQ(u32(f::save_request), 0x107u);
}

TEST_F(LevelStartUpTest, NamesFollowTheLanguage) {
    start({level(0, 5, 1, 0), level(0, 0, 1, 0)}, {{"hub", "Hub", "HUB", "Nabe"}});
    // The language comes from the menus; values they never give are faked too.
    game_test::CallLog log;
    game_test::active_log = &log;
    game_test::faking_wrapped_game_calls = true;
    // Static storage lets the lambda read the variable without capturing it, and each call sees
    // the value the loop has just set.
    static int32_t language;
    log.actions["get_language"] = [](uint8_t*, recomp_context* c) { recomp::set_result(c, language); };
    // Values with no name of their own, 7 and -1, fall back to the first name.
    const std::pair<int32_t, const char*> cases[] = {{0, "hub"}, {2, "HUB"}, {3, "Nabe"}, {7, "hub"}, {-1, "hub"}};
    for (const auto& [lang, expected] : cases) {
        SCOPED_TRACE(lang);
        language = lang;
        EXPECT_EQ(name_of(0), expected);
    }
    // Level 1 exists but was given no names, and level 2 is past the end of the table; both give a
    // null name.
    EXPECT_EQ(name_of(1), "(none)");
    EXPECT_EQ(name_of(2), "(none)");
    game_test::faking_wrapped_game_calls = false;
    // The log is local to this test, so the global pointer must be cleared before the log is
    // destroyed.
    game_test::active_log = nullptr;
}

TEST_F(LevelStartUpTest, DamagedOffsetTablesEndStartUp) {
    // Read as big-endian words these are 0xC4, 0, 0x188 and 0xFFFFFFFF, so the second offset lies
    // below the first and the first header would have a negative size. The other table has a
    // single offset directly followed by 0xFFFFFFFF.
    const test_support::Bytes descending = {0, 0, 0, 0xC4, 0, 0, 0, 0, 0, 0, 1, 0x88, 0xFF, 0xFF, 0xFF, 0xFF};
    const test_support::Bytes empty = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    for (const auto* offsets : {&descending, &empty}) {
        // The start-up runs in a child process, so its exit does not end the test program and
        // nothing it changes is seen by the next pass. The message must name the section as well
        // as end with code 1.
        EXPECT_EXIT(start({level(0, 5, 1, 0), level(0, 0, 1, 0)}, {{"a"}}, offsets), testing::ExitedWithCode(1),
                    "section 22");
    }
}

} // namespace
