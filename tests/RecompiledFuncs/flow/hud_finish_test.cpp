/*
 * Checks the finish displays frame by frame: the time trial banner, the winner's banner and the
 * placing display. Calls go to the `__real_` functions because the pass fixture has fakes under
 * the plain names. A test seeds elements with put(), calls a display with the first racer's data
 * at rate 1, then reads back positions, states, sounds and draws. The state element carries
 * progress from call to call, so run() calls made one after another continue the same animation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hud_pass_fixture.h"

using namespace hud_widgets;
namespace he = game::records::hud_element;

// The displays themselves, past the fakes that stand for them in the pass tests.
extern "C" void __real_hud_time_trial_finish(uint8_t* rdram, recomp_context* ctx);
extern "C" void __real_hud_race_finish_1player(uint8_t* rdram, recomp_context* ctx);
extern "C" void __real_hud_race_finish_multiplayer(uint8_t* rdram, recomp_context* ctx);

namespace {

class FinishTest : public PassTest {
protected:
    void SetUp() override {
        PassTest::SetUp();
        set_laps(3, 0);
        recomp::write_s16(rdram(), data(0) + rd::finish_position, 2);
    }
    int8_t state(uint32_t n) const { return get(n).state; }
    // Runs the display until its state element reaches `until` (at most `frames` frames).
    int32_t run(recomp_func_ptr display, uint32_t n, int8_t until, int32_t frames = 1000) {
        int32_t f = 0;
        // The frame bound turns a display that never gets there into a wrong count instead of a
        // hang. If the element is already in `until`, no call is made and the result is 0.
        while (state(n) != until && f < frames) {
            call(display, data(0), 1);
            ++f;
        }
        return f;
    }
    uint32_t racer_flags() const {
        return settings_area + game::records::settings::racers + game::records::settings_racer::record_flags;
    }
};

TEST_F(FinishTest, PlacingFramesFollowThePosition) {
    // The frame of element 48 stops at 3 while that of element 47 goes on: position 4 gives 3 and
    // 3, position 6 gives 3 and 5.
    const struct { int16_t position, placing, frame; } cases[] = {{1, 0, 0}, {4, 3, 3}, {6, 3, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        put(47, {});
        recomp::write_s16(rdram(), data(0) + rd::finish_position, c.position);
        call(__real_hud_race_finish_multiplayer, data(0), 1);
        EXPECT_EQ(get(48).frame, c.placing);
        EXPECT_EQ(get(47).frame, c.frame);
        EXPECT_EQ(state(47), 1);
    }
    EXPECT_TRUE(draws_.empty()); // the set-up frame draws nothing
}

TEST_F(FinishTest, OnePlayerPlacingSlidesOutWithoutTimes) {
    put(47, {.x = -200.0f});
    put(48, {.x = -200.0f});
    call(__real_hud_race_finish_multiplayer, data(0), 1);
    EXPECT_EQ(get(47).last_value, -20);
    // From -200 to 140 there are 26 full steps, 338 units, and a 27th that covers the remaining 2,
    // so x ends on 140 exactly.
    EXPECT_EQ(run(__real_hud_race_finish_multiplayer, 47, 2), 27); // 340 units at 13 a frame, the last one short
    EXPECT_EQ(get(47).x, 140.0f);
    EXPECT_EQ(get(48).x, 140.0f);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{22, 258})); // the arrival's voice comment
    run(__real_hud_race_finish_multiplayer, 47, 3);
    EXPECT_EQ(sounds().back(), 22u); // the exit slide
    run(__real_hud_race_finish_multiplayer, 47, 5);
    EXPECT_LT(get(47).x, -200.0f);
    EXPECT_TRUE(log_.named("get_timestamp_from_frames").empty());
    EXPECT_TRUE(log_.named("draw_text").empty());
}

TEST_F(FinishTest, BattlePlacingsNeverSlideOut) {
    set_laps(1, 0x40);
    // -20 + 160 is 140, where the placing came to rest in the slide test above. One call in battle
    // must go on from state 3 to state 4 and leave x there.
    put(47, {.x = -20.0f + 160.0f, .state = 3});
    call(__real_hud_race_finish_multiplayer, data(0), 1);
    EXPECT_EQ(state(47), 4);
    EXPECT_EQ(get(47).x, 140.0f);
}

TEST_F(FinishTest, VoicesWaitForAFreeHandle) {
    // Flag -128 is the top bit of the byte, 0x80. It changes the voice from 258 to 325 in race
    // type 0 but not in type 5, and a nonzero handle means no voice at all.
    const struct {
        const char* what;
        uint32_t handle;
        int8_t flags;
        int32_t race_type;
        std::vector<uint32_t> voices;
    } cases[] = {
        {"free handle", 0, 0, 0, {258}},
        {"a new course time", 0, -128, 0, {325}},
        {"a new course time outside a race", 0, -128, 5, {258}},
        {"busy handle", 0x80640000, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        put(14, {});
        recomp::write_u32(rdram(), hud_voice_handle, c.handle);
        recomp::write_s8(rdram(), racer_flags(), c.flags);
        answer("level_type", c.race_type);
        run(__real_hud_time_trial_finish, 14, 2);
        std::vector<uint32_t> voices;
        // Other sounds may be played the same way, so the handle in the second argument is what
        // picks out the voices.
        for (const auto& s : log_.named("sound_play")) {
            if (s.args[1] == hud_voice_handle) {
                voices.push_back(s.args[0]);
            }
        }
        EXPECT_EQ(voices, c.voices);
    }
    clear();
    call(hud_time_trial_message, 0u);
    EXPECT_TRUE(sounds().empty());
}

TEST_F(FinishTest, TimeTrialBannerRunsToItsEnd) {
    put(14, {});
    // The phases add up to 259 calls at rate 1, so a change in the length of one of them shows in
    // this sum.
    EXPECT_EQ(run(__real_hud_time_trial_finish, 14, 5), 1 + 16 + 240 + 1 + 1);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{22, 258, 22}));
    const uint32_t channel = hud_sound_channels;
    EXPECT_EQ(recomp::read_s8(rdram(), channel + game::records::hud_sound_channel::fade_step), -1);
    const size_t drawn = draws_.size();
    call(__real_hud_time_trial_finish, data(0), 1);
    EXPECT_EQ(draws_.size(), drawn); // state 5 draws nothing
}

TEST_F(FinishTest, WinnerBannerMeetsHoldsAndLeaves) {
    put(56, {.x = -200.0f});
    put(58, {.x = 200.0f});
    call(__real_hud_race_finish_1player, data(0), 1);
    EXPECT_EQ(first_args("music_play"), (std::vector<uint32_t>{25}));
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{22, 258}));
    run(__real_hud_race_finish_1player, 56, 2);
    // The two elements come in from opposite sides and stop at -23 and 22, having moved 177 and
    // 178 units. Element 56 then goes on past 200 instead of turning back to where it came from.
    EXPECT_EQ(get(56).x, -23.0f);
    EXPECT_EQ(get(58).x, 22.0f);
    run(__real_hud_race_finish_1player, 56, 3);
    EXPECT_GT(get(56).x, 200.0f);
    EXPECT_EQ(draws_.back().colour, 0xFFFFFFD2u);
}

TEST_F(FinishTest, SplitScreenPlacingShowsTimesButTheLastPlaceOnlyItsText) {
    recomp::write_u8(rdram(), hud_viewport_count, 2);
    recomp::write_s32(rdram(), hud_layout, 1);
    set_racers(3);
    for (uint32_t lap = 0; lap < 3; ++lap) {
        // Laps of 3000, 3060 and 3120 frames give a best lap of 3000 and a total of 9180, the two
        // values the last part expects.
        recomp::write_s32(rdram(), data(0) + rd::lap_times + 4 * lap, 3000 + 60 * static_cast<int32_t>(lap));
    }
    for (const bool last : {false, true}) {
        SCOPED_TRACE(last ? "last place" : "second");
        clear();
        put(47, {.state = 1, .last_value = 127});
        // With three racers, place 3 is the last one and place 2 is not.
        recomp::write_s16(rdram(), data(0) + rd::finish_position, last ? 3 : 2);
        call(__real_hud_race_finish_multiplayer, data(0), 1);
        const auto texts = first_args("draw_text");
        if (last) {
            EXPECT_EQ(texts, (std::vector<uint32_t>{hud_dlist}));
            EXPECT_EQ(log_.named("draw_text")[0].args[3], hud_last_place_text);
            EXPECT_TRUE(log_.named("hud_timer_render").empty());
        } else {
            ASSERT_EQ(log_.named("draw_text").size(), 2u);
            EXPECT_EQ(log_.named("draw_text")[0].args[3], hud_finish_total_label);
            EXPECT_EQ(log_.named("draw_text")[1].args[3], hud_finish_best_label);
            EXPECT_EQ(log_.named("hud_timer_render").size(), 2u);
        }
    }
    // The set-up frame splits the total and the best lap.
    put(47, {});
    forget();
    call(__real_hud_race_finish_multiplayer, data(0), 1);
    EXPECT_EQ(first_args("get_timestamp_from_frames"), (std::vector<uint32_t>{3000, 9180}));
    EXPECT_EQ(get(11).x, 360.0f);
    EXPECT_EQ(get(23).y, 90.0f);
}

} // namespace
