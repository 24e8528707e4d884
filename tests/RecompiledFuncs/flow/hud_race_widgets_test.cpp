/*
 * Runs the race widgets of the HUD (start signal, lap counter and banners, lap clock, race
 * position) on emulated memory and checks what they draw and play. A test writes racer, layout and
 * element fields, calls a widget once per simulated frame, then compares draws_, sounds() and the
 * logged calls with what is expected. Progress is kept in memory between calls, in the element
 * state and timer fields and in hud_race_start_stage, so the number and order of calls matter.
 * clear() separates what one step drew from the next, and put() resets an element that several
 * cases share.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hud_widget_fixture.h"

using namespace hud_widgets;
namespace rd = game::records::racer_data;

namespace {

class RaceWidgetTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        recomp::write_u8(rdram(), hud_in_place, 1);
        set_laps(3);
    }
    // Writes just as many lap times as are given. Later entries keep what an earlier case wrote,
    // so a test that loops over cases must pass every time it depends on.
    void set_racer(int8_t lap, int8_t highest, std::vector<int32_t> times, int16_t player = 0) {
        recomp::write_s16(rdram(), racer + rd::player_index, player);
        recomp::write_s8(rdram(), racer + rd::lap, lap);
        recomp::write_s8(rdram(), racer + rd::lap_timer_index, highest);
        for (uint32_t i = 0; i < times.size(); ++i) {
            recomp::write_s32(rdram(), racer + rd::lap_times + 4 * i, times[i]);
        }
    }
};

// The expected alphas follow countdown * 255 / 40, cut to its low byte. At 40 that is 255, at 1 it
// is 6, at 41 it is 261, which wraps to 5, and at 80 it is 510 (0x1FE), which wraps to 254.
TEST_F(RaceWidgetTest, CountdownAlphaWrapsInItsLowByte) {
    const struct {
        int32_t countdown;
        uint32_t alpha;
    } cases[] = {{80, 254}, {41, 5}, {40, 255}, {1, 6}};
    recomp::write_u32(rdram(), hud_engine_rev_handle, 1); // no engine revs
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "countdown " << c.countdown);
        clear();
        call(hud_race_start, c.countdown, 1);
        ASSERT_EQ(draws_.size(), 1u);
        EXPECT_EQ(draws_[0].element, 13);
        // The colour word holds alpha in its low byte, so adding the alpha to opaque white's upper
        // three bytes gives the whole value.
        EXPECT_EQ(draws_[0].colour, 0xFFFFFF00 + c.alpha);
        // The widget has to put opaque white back, or whatever is drawn next would inherit the
        // fade.
        EXPECT_EQ(last_colour(), 0xFFFFFFFFu);
    }
}

TEST_F(RaceWidgetTest, PausedGameDrawsNoStartAndLeavesSpriteModeAlone) {
    set_layout(1, 2);
    answer("is_game_paused", 1);
    for (const int32_t countdown : {30, 0}) {
        call(hud_race_start, countdown, 1);
    }
    // Same lap and current lap time as the first row of LapBannersByLapCount, which does start a
    // banner, so element 30 staying at zero below is due to the pause.
    set_racer(1, 1, {100, 10});
    call(hud_lap_count, racer, 1);
    EXPECT_TRUE(draws_.empty());
    // Had either hud_race_start call touched the mode before noticing the pause, there would be
    // more than this one pair.
    EXPECT_EQ(log_.named("sprite_opaque"),
              (std::vector<game_test::Call>{{"sprite_opaque", {1}}, {"sprite_opaque", {0}}})); // the lap counter's own
    EXPECT_EQ(recomp::read_s8(rdram(), el(30) + 0x1A), 0);
}

// Walks the stage byte 2, 3, 4, 5. Each stage acts once and moves on, so the sounds come in a
// fixed order and do not repeat while the countdown stays at 0.
TEST_F(RaceWidgetTest, StartStagesRunFromTheCountdownVoiceToTheMusic) {
    recomp::write_s8(rdram(), hud_race_start_stage, 2);
    recomp::write_u32(rdram(), hud_engine_rev_handle, 1);
    call(hud_race_start, 20, 1);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{0x18}));
    EXPECT_EQ(recomp::read_s8(rdram(), hud_race_start_stage), 3);

    clear();
    call(hud_race_start, 0, 1);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{0x19}));
    EXPECT_EQ(recomp::read_s8(rdram(), hud_race_start_stage), 4);
    EXPECT_EQ(recomp::read_u8(rdram(), hud_restore_sound_limit), 1);
    // Byte 3 of a channel is its signed volume step. With -1 both channels fade out, and the
    // restore flag set above waits for channel 0 to fall silent.
    EXPECT_EQ(recomp::read_s8(rdram(), hud_sound_channels + 3), -1);
    EXPECT_EQ(recomp::read_s8(rdram(), hud_sound_channels + 16 + 3), -1);
    // The call at countdown 0 above was the first frame and this loop makes 58 more, so 59 frames
    // pass without music and the 60th starts it.
    for (int frame = 2; frame < 60; ++frame) {
        call(hud_race_start, 0, 1);
    }
    EXPECT_TRUE(log_.named("level_music_start").empty());
    call(hud_race_start, 0, 1);
    EXPECT_EQ(log_.named("level_music_start").size(), 1u);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{0x19, 0x16}));
    EXPECT_EQ(recomp::read_s8(rdram(), hud_race_start_stage), 5);
    EXPECT_EQ(get(12).x, -8.0f);
}

TEST_F(RaceWidgetTest, StaffGhostSchedulesItsMessageAtTheStartSignal) {
    recomp::write_s8(rdram(), hud_race_start_stage, 3);
    // A non-zero answer is enough to make the widget treat a staff ghost as present.
    answer("timetrial_ghost_staff", 0x80123456);
    call(hud_race_start, 0, 1);
    EXPECT_EQ(recomp::read_u16(rdram(), hud_delayed_sound_id), 0x24B);
    EXPECT_EQ(recomp::read_s32(rdram(), hud_delayed_sound_timer), 102);
    // 0x3FD9999A is the float 1.7. The sound delay uses the same time: 1.7 seconds at 60 frames a
    // second is the 102 checked above.
    EXPECT_EQ(log_.named("set_delayed_text"), (std::vector<game_test::Call>{{"set_delayed_text", {0x52, 0x3FD9999A}}}));
}

// Laps count from 0, so lap + 1 == laps is the final lap: state 3 with elements 29 and 30. An
// earlier lap after the first gives state 2 with 31 and 30. A one-lap race is on its final lap
// from the start and shows no banner.
TEST_F(RaceWidgetTest, LapBannersByLapCount) {
    const struct {
        int8_t laps, lap;
        int32_t state;
        std::vector<int32_t> drawn;
    } cases[] = {{3, 1, 2, {31, 30}}, {2, 1, 3, {29, 30}}, {1, 0, 0, {}}, {3, 2, 3, {29, 30}}};
    for (const auto& c : cases) {
        // The unary plus widens int8_t to int, which would otherwise print as a character.
        SCOPED_TRACE(::testing::Message() << +c.laps << " laps, lap " << +c.lap);
        clear();
        set_laps(c.laps);
        // A banner still running from the previous case would hide whether this case starts one.
        put(30, {});
        set_racer(c.lap, c.lap, {200, 200, 10}, 0);
        // Makes the current lap's time small whichever lap the case is on. Lap 0 would otherwise
        // have 200 from the list above.
        recomp::write_s32(rdram(), racer + rd::lap_times + 4 * static_cast<uint32_t>(c.lap), 10);
        recomp::write_u8(rdram(), racer + rd::finished, 1); // the counter aside
        call(hud_lap_count, racer, 1);
        EXPECT_TRUE(draws_.empty()); // a finished racer starts no banner
        recomp::write_u8(rdram(), racer + rd::finished, 0);
        clear();
        call(hud_lap_count, racer, 1);
        EXPECT_EQ(get(30).state, c.state);
        std::vector<int32_t> banner;
        for (const Draw& d : draws_) {
            // The lap counter draws in the same call, so the banner's elements are picked out by
            // number.
            if (d.element >= 29 && d.element <= 31) {
                banner.push_back(d.element);
                EXPECT_EQ(d.colour, 0xFFFFFFA0u);
            }
        }
        EXPECT_EQ(banner, c.drawn);
        EXPECT_EQ(sounds(), c.state != 0 ? std::vector<uint32_t>{0x16} : std::vector<uint32_t>{});
    }
}

// Follows one banner through its life: it slides in, speaks, waits while the lap clock reads 0,
// and slides out once the clock reaches 60.
TEST_F(RaceWidgetTest, SecondLapBannerArrivesSpeaksOnceAndLeaves) {
    set_racer(1, 1, {200, 0});
    call(hud_lap_count, racer, 1);
    // It starts at -200 and has already moved by 13 when the first call returns.
    EXPECT_EQ(get(30).x, -200.0f + 13.0f);
    for (int frame = 0; frame < 40; ++frame) {
        call(hud_lap_count, racer, 1);
    }
    EXPECT_EQ(get(30).x, -21.0f);
    EXPECT_EQ(get(31).x, 32.0f);
    // 0x16 belongs to the sliding and 0x100 is the voice. Forty frames at rest must not repeat
    // either.
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{0x16, 0x100}));
    recomp::write_s32(rdram(), racer + rd::lap_times + 4, 60);
    for (int frame = 0; frame < 40; ++frame) {
        call(hud_lap_count, racer, 1);
    }
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{0x16, 0x100, 0x16}));
    EXPECT_EQ(get(30).state, 0);
}

// The caps are ten minutes of frames: 600 * 60 = 36000 for type 1 and 600 * 50 = 30000 for type 0.
// The lap time of 40000 is above both.
TEST_F(RaceWidgetTest, ClockIsCappedAndStopsTicking) {
    const struct {
        int32_t tv;
        int32_t cap;
    } cases[] = {{1, 36000}, {0, 30000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "tv " << c.tv);
        clear();
        set_tv_type(c.tv);
        set_racer(0, 0, {40000});
        // State -127 is where the clock rests when no previous lap time is blinking. The timer
        // starts at 4 rather than 0 so that a reset would be noticed as well as a tick.
        put(10, {.state = -127, .timer = 4});
        call(hud_race_time, racer, 1);
        const auto split = log_.named("get_timestamp_from_frames");
        ASSERT_EQ(split.size(), 1u);
        EXPECT_EQ(split[0].args[0], static_cast<uint32_t>(c.cap));
        EXPECT_EQ(get(10).timer, 4);
    }
}

TEST_F(RaceWidgetTest, RunningClockCyclesTheLastDigit) {
    set_racer(0, 0, {125});
    // Arguments 1 to 3 are the addresses for minutes, seconds and hundredths. 125 frames are 2.08
    // seconds, hence 0, 2 and 8.
    log_.actions["get_timestamp_from_frames"] = [](uint8_t* rdram, recomp_context* ctx) {
        recomp::write_s32(rdram, recomp::arg<uint32_t>(ctx, 1), 0);
        recomp::write_s32(rdram, recomp::arg<uint32_t>(ctx, 2), 2);
        recomp::write_s32(rdram, recomp::arg<uint32_t>(ctx, 3), 8);
    };
    std::vector<int16_t> last_digits;
    for (int frame = 0; frame < 11; ++frame) {
        clear();
        call(hud_race_time, racer, 1);
        ASSERT_FALSE(draws_.empty());
        // The last draw is the final hundredths digit. The split above gives 8 every time, so the
        // changing frame comes from the widget's own counter, which wraps from 9 to 0.
        last_digits.push_back(draws_.back().frame);
    }
    EXPECT_EQ(last_digits, (std::vector<int16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
    EXPECT_EQ(draws_[0].element, 10);
}

// Renders 12:34:56 as eight pieces, with separators third and sixth. Large pieces advance 11
// between the digits of a pair and 10 around a separator. Small ones advance 10 between digits, 8
// to a separator and 7 after it.
TEST_F(RaceWidgetTest, TimerDigitsStepRightByTheirSize) {
    const struct {
        int32_t small;
        std::vector<float> xs;
        int16_t digit, separator;
    } cases[] = {{0, {0, 11, 21, 31, 42, 52, 62, 73}, 9, 11}, {1, {0, 10, 18, 25, 35, 43, 50, 60}, 10, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "small " << c.small);
        clear();
        call(hud_timer_render, 0, 50, 12, 34, 56, c.small);
        std::vector<float> xs;
        std::vector<int16_t> frames;
        for (const Draw& d : draws_) {
            xs.push_back(d.x);
            frames.push_back(d.frame);
            EXPECT_EQ(d.asset, (d.x == c.xs[2] || d.x == c.xs[5]) ? c.separator : c.digit);
            // The large separator, asset 11, sits two lower than the digits, while the small one
            // shares their line.
            EXPECT_EQ(d.y, (d.asset == 11) ? 52.0f : 50.0f);
        }
        EXPECT_EQ(xs, c.xs);
        EXPECT_EQ(frames, (std::vector<int16_t>{1, 2, 0, 3, 4, 0, 5, 6}));
    }
}

TEST_F(RaceWidgetTest, PositionShowsTheGridPlaceThenTheRace) {
    const uint32_t settings = settings_area;
    recomp::write_u32(rdram(), hud_settings, settings);
    recomp::write_s32(rdram(), hud_input_port, 1);
    // The grid place is byte 6 of a 24-byte player record. Input port 1 selects the second record,
    // hence the extra 24.
    recomp::write_s8(rdram(), settings + 0x54 + 24 + 6, 5);
    recomp::write_s16(rdram(), racer + rd::display_position, 2);
    const struct {
        const char* name;
        int32_t countdown, race_type;
        // Frame 1 goes with second place and frame 3 with the stored 5, so the suffix shows which
        // place was used.
        int16_t suffix;
    } cases[] = {{"grid", 30, 0, 3}, {"boss grid", 30, 8, 1}, {"racing", 0, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        answer("get_race_countdown", c.countdown);
        answer("level_type", c.race_type);
        call(hud_race_position, racer, 1);
        ASSERT_EQ(draws_.size(), 2u);
        EXPECT_EQ(draws_[0].element, 1);
        EXPECT_EQ(draws_[0].frame, c.suffix);
        EXPECT_EQ(draws_[1].element, 0);
    }
}

TEST_F(RaceWidgetTest, APositionChangePulsesForSixteenStepsAndAnotherMirrorsIt) {
    answer("get_race_countdown", 0);
    answer("level_type", 0);
    recomp::write_s16(rdram(), racer + rd::display_position, 2);
    // Frame is the place less one, so frame 0 shows first while the racer is second, and the first
    // call sees a change.
    put(0, {.frame = 0});
    std::vector<int32_t> timers;
    for (int update = 0; update < 40 && (update == 0 || get(0).state != 0); ++update) {
        call(hud_race_position, racer, 1);
        timers.push_back(get(0).timer);
    }
    ASSERT_EQ(timers.size(), 17u) << "the change, then 16 steps";
    // The timer climbs by 16 from -127. After 15 steps it is 113, and the 16th would give 129, so
    // it is held at 127 and the pulse ends.
    EXPECT_EQ(timers.front(), -127);
    EXPECT_EQ(timers[1], -111);
    EXPECT_EQ(timers.back(), 127);
    EXPECT_EQ(get(0).frame, 1);

    struct Case {
        const char* name;
        int8_t state, timer;
        int8_t after;
    };
    // 17 plus a step of 16 is 33, whose mirror is -33: a pulse already shrinking turns back from
    // its present size instead of jumping.
    const Case cases[] = {{"past the middle: mirrored", 1, 17, -33},
                          {"still rising: started again", 1, -40, -127},
                          {"at rest: started", 0, 127, -127}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(0, {.frame = 1, .state = c.state, .timer = c.timer});
        recomp::write_s16(rdram(), racer + rd::display_position, 3);
        call(hud_race_position, racer, 1);
        EXPECT_EQ(get(0).timer, c.after);
        EXPECT_EQ(get(0).state, 1);
        EXPECT_EQ(get(0).frame, 2);
    }
}

TEST_F(RaceWidgetTest, ThePreviousLapTimeBlinksForThreeSecondsAndBeepsAsItComesBack) {
    struct Case {
        const char* name;
        int32_t layout;
        uint8_t viewports;
        size_t beeps;
    };
    for (const Case& c : {Case{"one player", 0, 1, 6}, Case{"two players", 1, 2, 0}}) {
        SCOPED_TRACE(c.name);
        set_layout(c.layout, c.viewports);
        set_racer(1, 1, {500, 100}); // lap 2, 100 frames in: lap 1's 500 frames show
        put(10, {.state = -127});
        // The flag lives outside the element, so put() does not reset it between the two cases.
        recomp::write_u8(rdram(), hud_time_blink_hidden, 0);
        std::vector<int> hidden;
        size_t beeps = 0;
        std::vector<uint32_t> values;
        for (int update = 0; update < 180; ++update) {
            clear();
            call(hud_race_time, racer, 1);
            hidden.push_back(recomp::read_u8(rdram(), hud_time_blink_hidden));
            for (const uint32_t sound : sounds()) {
                beeps += sound == 0xFE ? 1 : 0;
            }
            for (const auto& split : log_.named("get_timestamp_from_frames")) {
                values.push_back(split.args[0]);
            }
        }
        // 9 hidden frames of every 30, from the first.
        EXPECT_EQ(std::count(hidden.begin(), hidden.end(), 1), 54);
        EXPECT_EQ(std::vector<int>(hidden.begin(), hidden.begin() + 10),
                  (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
        EXPECT_EQ(beeps, c.beeps);
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(values.front(), 500u);
        EXPECT_EQ(get(10).state, -127) << "the three seconds are over";
    }
}

} // namespace
