// The adventure track menu: doors that enter at once, the fades out, the vehicle choice
// of a course won twice, the time-trial offer and the drawing of a frame.
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "track_select_fixture.h"

namespace {

using namespace track_select;
namespace st = game::records::settings;

constexpr uint32_t door_at = 0x80545000;
constexpr int32_t door_level = 7;
constexpr uint32_t a = 0x8000, b = 0x4000;

class AdventureTrackTest : public TrackSelectTest {
protected:
    AdventureTrackTest() {
        recomp::write_u32(rdram(), settings_at + st::race_return, door_at);
        recomp::write_s8(rdram(), door_at + 2, door_level);
        answer("leveltable_type", 0);
    }
    void open(uint32_t course_status) {
        status(door_level, course_status);
        call(menu_adventure_track_init);
        clear_input();
        log_.calls.clear();
    }
    int32_t frame(uint32_t buttons = 0, int16_t y = 0) {
        clear_input();
        input(0, buttons, 0, y);
        return call<int32_t>(menu_adventure_track_loop, 1);
    }
    // Frames without input until the menu answers, at most `limit`; returns the answer
    // and the number of frames it took.
    std::pair<int32_t, int> run(int limit) {
        for (int n = 1; n <= limit; ++n) {
            if (const int32_t result = frame(); result != 0) {
                return {result, n};
            }
        }
        return {0, limit};
    }
    int8_t vehicle() const { return recomp::read_s8(rdram(), m::menu_player_vehicle); }
};

TEST_F(AdventureTrackTest, DoorsWithoutAMenuEnterOnTheFirstFrame) {
    struct Case {
        std::string name;
        int32_t type;
        uint32_t status;
    };
    for (const Case& c : {Case{"a race never won", 0, 1}, Case{"level type 5", 5, 6}, Case{"level type 8", 8, 6}}) {
        SCOPED_TRACE(c.name);
        answer("leveltable_type", static_cast<uint32_t>(c.type));
        recomp::write_s16(rdram(), m::leave_voice_table + 2 * door_level, 90);
        open(c.status);
        EXPECT_EQ(frame(), 0x80);
        EXPECT_TRUE(named("draw_text").empty());
    }
}

TEST_F(AdventureTrackTest, ANeverWonRaceQueuesItsVoiceAfterASecond) {
    recomp::write_s16(rdram(), m::leave_voice_table + 2 * door_level, 90);
    status(door_level, 0);
    call(menu_adventure_track_init);
    ASSERT_EQ(named("sound_play_delayed").size(), 1u);
    EXPECT_EQ(named("sound_play_delayed")[0].args, (std::vector<uint32_t>{90, 0, std::bit_cast<uint32_t>(1.0f)}));
    EXPECT_TRUE(named("load_level_for_menu").empty());
}

TEST_F(AdventureTrackTest, BackingOutAnswersAfterThirtyFramesOfDelta) {
    open(2);
    EXPECT_EQ(frame(b), 0);
    EXPECT_EQ(sounds(), std::vector<uint32_t>{577});
    EXPECT_EQ(run(40), (std::pair<int32_t, int>{259, 30}));
    EXPECT_EQ(first_args("menu_assetgroup_free"), std::vector<uint32_t>{m::adventuretrack_group});
}

TEST_F(AdventureTrackTest, AcceptingConfirmsThenEntersTheLevel) {
    open(2);
    EXPECT_EQ(frame(a), 0);
    EXPECT_EQ(s32(m::menu_option_count), 1);
    EXPECT_EQ(frame(b), 0);
    EXPECT_EQ(s32(m::menu_option_count), 0);
    frame(a);
    EXPECT_EQ(frame(a), 0);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{305, 577, 305, 239}));
    EXPECT_EQ(run(40), (std::pair<int32_t, int>{0x80, 30}));
}

TEST_F(AdventureTrackTest, TheVehicleMovesOnlyOnACourseWonTwice) {
    answer("leveltable_vehicle_usable", 5); // car and plane
    for (const uint32_t course : {2u, 6u}) {
        SCOPED_TRACE(course);
        open(course);
        frame(0, -1);
        EXPECT_EQ(vehicle(), course == 6 ? 2 : 0);
        frame(0, -1);
        frame(0, 1);
        EXPECT_EQ(vehicle(), 0);
    }
}

TEST_F(AdventureTrackTest, TheTimeTrialOfferGoesStraightToTheConfirmation) {
    recomp::write_s8(rdram(), settings_at + st::world, 5);
    open(2);
    EXPECT_EQ(frame(a), 0);
    EXPECT_EQ(s32(m::menu_choice_timer), 1);
    EXPECT_EQ(sounds(), std::vector<uint32_t>{239});
    open(2);
    frame(b);
    EXPECT_EQ(s32(m::menu_choice_timer), -1);
}

TEST_F(AdventureTrackTest, OneFrameOfACourseWonTwice) {
    for (uint32_t v = 0; v < 3; ++v) {
        for (uint32_t k = 0; k < 3; ++k) {
            recomp::write_u32(rdram(), m::trackmenu_vehicle_images + 12 * v + 4 * k, 0x80547000 + 0x100 * v + 0x10 * k);
        }
    }
    answer("leveltable_type", 0x40); // a challenge
    open(6);
    recomp::write_s8(rdram(), m::menu_player_vehicle, 1);
    put(m::menu_flash_counter, 40);
    EXPECT_EQ(frame(), 0);
    const std::string frame = listing(calls());
    EXPECT_EQ(frame, checked_in("adventure_track", frame));
}

} // namespace
