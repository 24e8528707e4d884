// The boss race's result: progress, level-return pushes, the level change and the save.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boss_fixture.h"

namespace {

using namespace test_support;
using namespace game::data::racers;
namespace rd = game::records::racer_data;
namespace st = game::records::settings;

using Push = std::array<int32_t, 4>;

// Drives racer_boss_finish against a settings record, a progress table and misc assets laid out by
// hand in emulated memory. A test sets the world, the earlier results and the state byte, then
// calls finish, which stores the finishing position and runs the function. The outcome is read
// back from two places: the memory it changed, and the call log, through pushes and firsts. The
// state byte must hold 1 before a finish; the function leaves 2 there, so a test that finishes
// again has to write it anew.
class BossResultTest : public BossTest {
protected:
    static constexpr uint32_t settings_at = 0x80715000;
    static constexpr uint32_t progress_at = 0x80715200;
    static constexpr uint32_t misc_offsets_at = 0x80715400;
    static constexpr uint32_t pairs_at = 0x80715600;
    static constexpr uint32_t events_at = 0x80715700;
    static constexpr uint32_t hubs_at = 0x80715800;
    static constexpr uint32_t finish_at = frosk_finish_state;
    static constexpr int32_t level = 11, other_level = 21;

    BossResultTest() {
        settings_ = settings_at;
        recomp::write_u32(rdram(), settings_at + st::progress, progress_at);
        recomp::write_u8(rdram(), settings_at + st::level, level);
        // Misc asset 67 holds four pairs; what lies after it is not part of it.
        recomp::write_s32(rdram(), game::data::misc_count, 70);
        // Offsets 0 and 2 bound asset 67 at two four-byte words, so eight bytes, or four pairs,
        // belong to it. The fifth pair {14, 99} is planted just past that end to show an overrun.
        recomp::write_u32(rdram(), game::data::misc_offsets, misc_offsets_at);
        recomp::write_u32(rdram(), misc_offsets_at + 4 * 67, 0);
        recomp::write_u32(rdram(), misc_offsets_at + 4 * 68, 2);
        const std::vector<uint8_t> pairs = {10, 20, level, other_level, 12, 22, 13, 23, 14, 99};
        for (size_t i = 0; i < pairs.size(); ++i) {
            recomp::write_u8(rdram(), pairs_at + static_cast<uint32_t>(i), pairs[i]);
        }
        // The two tables use separate ranges, so an id in a push tells where it came from: 35 is
        // entry 5 of the events and 53 is entry 3 of the hubs.
        for (uint32_t i = 0; i < 8; ++i) {
            recomp::write_u8(rdram(), events_at + i, static_cast<uint8_t>(30 + i));
            recomp::write_u8(rdram(), hubs_at + i, static_cast<uint8_t>(50 + i));
        }
        recomp::write_s32(rdram(), game::data::flow::world_table_count, 6);
        log_.actions["get_misc_asset"] = [](uint8_t* rdram, recomp_context* ctx) {
            (void)rdram;
            const int32_t id = recomp::arg<int32_t>(ctx, 0);
            recomp::set_result(ctx, id == 67 ? pairs_at : (id == 68 ? events_at : hubs_at));
        };
        recomp::write_u8(rdram(), finish_at, 1);
    }

    void world(int32_t w) { recomp::write_u8(rdram(), settings_at + st::world, static_cast<uint8_t>(w)); }
    uint32_t level_word() const { return u32(progress_at + 4 * level); }
    void finish(int16_t position) {
        recomp::write_s16(rdram(), player_racer() + rd::finish_position, position);
        // Setup calls and earlier finishes are dropped here, so the counts in a test belong to
        // this finish alone.
        log_.calls.clear();
        call(racer_boss_finish, player_racer(), finish_at);
    }
    // The arguments are cut to 16 signed bits so that a -1 compares equal whatever the upper half
    // of the logged word holds.
    std::vector<Push> pushes() const {
        std::vector<Push> out;
        for (const auto& c : calls_of("level_properties_push")) {
            out.push_back({static_cast<int16_t>(c.args[0]), static_cast<int16_t>(c.args[1]),
                           static_cast<int16_t>(c.args[2]), static_cast<int16_t>(c.args[3])});
        }
        return out;
    }
    // A call logged without arguments yields 0, so it still adds an entry and the number of calls
    // stays visible.
    std::vector<uint32_t> firsts(const std::string& name) const {
        std::vector<uint32_t> out;
        for (const auto& c : calls_of(name)) {
            out.push_back(c.args.empty() ? 0u : c.args[0]);
        }
        return out;
    }
};

TEST_F(BossResultTest, TheNineOutcomes) {
    constexpr int32_t R = other_level;
    // In these cases a first win sets the bit numbered like the world (0x0004 for world 2) and the
    // second round adds 0x0100. A re-race of world 2 pushes and saves nothing, while world 5
    // pushes its levels even when it was beaten before.
    struct Case {
        const char* name;
        int32_t world;
        bool beaten_here;
        uint16_t bits_before;
        int16_t position;
        uint16_t bits_after;
        std::vector<Push> pushes;
        uint32_t transition;
        bool bear, save;
    };
    const std::vector<Case> cases = {
        {"re-race won", 2, true, 0x0004, 1, 0x0004, {}, 4, true, false},
        {"re-race lost", 2, true, 0x0004, 2, 0x0004, {}, 3, false, false},
        {"first round", 2, false, 0, 1, 0x0004, {{-1, 0, 0, 0}, {R, 4, -1, 4}}, 4, true, true},
        {"second round", 2, false, 0x0004, 1, 0x0104, {{-1, 0, 0, 0}, {43, 0, -1, 0}, {R, 6, -1, 6}}, 4, true, true},
        {"both rounds won", 2, false, 0x0104, 1, 0x0104, {{-1, 0, 0, 0}, {R, 4, -1, 4}}, 4, true, true},
        {"lost", 3, false, 0, 2, 0, {{-10, 0, 0, 0}, {R, 5, -1, 5}}, 3, false, true},
        {"world 0 won", 0, false, 0, 1, 0x0001, {{-2, 0, 0, 0}, {35, 0, -1, 0}, {R, 0, -1, 1}}, 4, false, false},
        {"world 5 won",
         5,
         true,
         0x0020,
         1,
         0x0020,
         {{-2, 0, 0, 0}, {37, 0, -1, 0}, {36, 0, -1, 0}, {R, 0, -1, 1}},
         4,
         false,
         false},
        {"world 0 lost", 0, false, 0, 3, 0, {{-10, 0, 0, 0}, {R, 0, -1, 2}}, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world(c.world);
        // Bit 0x2 of the level's word marks the boss as beaten here; a win turns 0x1 into 0x3.
        recomp::write_u32(rdram(), progress_at + 4 * level, c.beaten_here ? 0x3u : 0x1u);
        recomp::write_u16(rdram(), settings_at + st::boss_results, c.bits_before);
        recomp::write_u8(rdram(), settings_at + st::counter_b, 0);
        recomp::write_u32(rdram(), game::data::menus::eeprom_settings_low, 0);
        // The cases share one memory, and the finish before this one left 2 in the state byte,
        // which would make the next call do nothing.
        recomp::write_u8(rdram(), finish_at, 1);
        finish(c.position);
        EXPECT_EQ(pushes(), c.pushes);
        EXPECT_EQ(firsts("level_transition_begin"), std::vector<uint32_t>{c.transition});
        EXPECT_EQ(calls_of("instShowBearBar").size(), c.bear ? 1u : 0u);
        EXPECT_EQ(calls_of("safe_mark_write_save_file").size(), c.save ? 1u : 0u);
        EXPECT_EQ(firsts("music_play"), std::vector<uint32_t>{c.position == 1 ? 61u : 62u});
        EXPECT_EQ(u16(settings_at + st::boss_results), c.bits_after);
        const bool progressed = c.position == 1;
        // The || binds before the ?:, so this expects 0x3 when the level was beaten earlier or has
        // just been won.
        EXPECT_EQ(level_word(), c.beaten_here || progressed ? 0x3u : 0x1u);
        EXPECT_EQ(u32(game::data::menus::eeprom_settings_low), c.world == 5 && progressed ? 1u : 0u);
        // The counter rises only for the win that completes the second round. The re-race row also
        // starts from 0x0004, which is why beaten_here has to be ruled out.
        EXPECT_EQ(u8(settings_at + st::counter_b), c.bits_before == 0x0004 && !c.beaten_here && progressed ? 1u : 0u);
        EXPECT_EQ(u8(finish_at), 2u);
    }
}

TEST_F(BossResultTest, ALostReRaceInATwoPlayerAdventureSwapsTheLeadPlayer) {
    world(2);
    // The beaten bit alone, without 0x1, is enough to make this a re-race.
    recomp::write_u32(rdram(), progress_at + 4 * level, 0x2);
    returns("is_in_two_player_adventure", 1);
    finish(2);
    EXPECT_EQ(calls_of("swap_lead_player").size(), 1u);
    EXPECT_TRUE(pushes().empty());
}

TEST_F(BossResultTest, TheSecondWinCounterStopsAtFour) {
    world(4);
    // 0x0010 is world 4's first-round bit, so this win counts as the second. The counter stays at
    // 4, and the last value of the 43 push is 3, against 0 when the counter ends at 1.
    recomp::write_u16(rdram(), settings_at + st::boss_results, 0x0010);
    recomp::write_u8(rdram(), settings_at + st::counter_b, 4);
    finish(1);
    EXPECT_EQ(u8(settings_at + st::counter_b), 4u);
    EXPECT_EQ(pushes(), (std::vector<Push>{{-1, 0, 0, 0}, {43, 0, -1, 3}, {other_level, 6, -1, 6}}));
}

TEST_F(BossResultTest, AFinishByteOtherThanOneChangesNothing) {
    world(2);
    // 2 is the value a completed finish leaves behind, so this also covers calling the function
    // again after the race has been settled.
    for (const uint8_t byte : {uint8_t{0}, uint8_t{2}}) {
        SCOPED_TRACE(byte);
        recomp::write_u8(rdram(), finish_at, byte);
        finish(1);
        EXPECT_EQ(u8(finish_at), byte);
        EXPECT_TRUE(calls_of("music_play").empty());
        EXPECT_TRUE(pushes().empty());
        EXPECT_EQ(level_word(), 0u);
    }
}

TEST_F(BossResultTest, ALevelTheReturnTableLacksReturnsToItsWorldsHub) {
    // Level 14's pair lies just past the asset's end: it is not read.
    recomp::write_u8(rdram(), settings_at + st::level, 14);
    world(3);
    finish(2);
    // Only the destination differs from an ordinary loss in world 3: hub entry 3, which is 53,
    // replaces the return level. Reading past the asset would have given 99.
    EXPECT_EQ(pushes(), (std::vector<Push>{{-10, 0, 0, 0}, {53, 5, -1, 5}}));
}

} // namespace
