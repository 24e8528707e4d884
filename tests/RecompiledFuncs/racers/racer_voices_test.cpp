// Racer voices, the horn, head turning, tail lights and the teleport status.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "racer_fixture.h"

namespace {

using namespace test_support;
using namespace game::data::racers;
namespace rd = game::records::racer_data;

// Calls the voice, horn, head, tail light and teleport routines directly and checks the racer's
// fields or the sound calls in the log. Wrapped calls are faked except
// play_random_character_voice, which the horn also goes through under its cheat, so sounds end up
// in the log instead of being played. racer_current_player starts at 0 because some voices depend
// on it, and a test that changes it must put it back before relying on it.
class RacerVoicesTest : public RacerTest {
protected:
    RacerVoicesTest() {
        faking_wrapped_calls = true;
        use_real("play_random_character_voice");
        recomp::write_s32(rdram(), racer_current_player, 0);
    }
};

TEST_F(RacerVoicesTest, TheHeadEasesBackAndRestsNearTheMiddle) {
    struct Case {
        int16_t before, after;
    };
    // The values fit a loss of an eighth followed by a snap to 0 below 10: 80 loses 10, 11 loses 1
    // and stops at 10, while 10 falls to 9 and rests.
    for (const Case& c : {Case{80, 70}, Case{-80, -70}, Case{11, 10}, Case{10, 0}, Case{9, 0}}) {
        SCOPED_TRACE(c.before);
        const uint32_t r =
            racer_record(racer(0, RacerDataBuilder().u16(rd::head_target, static_cast<uint16_t>(c.before))));
        call(slowly_reset_head_angle, r);
        EXPECT_EQ(s16(r + rd::head_target), c.after);
    }
}

TEST_F(RacerVoicesTest, TailLightsStepUpWhileBrakingAndDownAfter) {
    const uint32_t r = racer_record(racer(0));
    std::vector<uint32_t> levels;
    // The record keeps its level between calls. The low four bits climb by 1 to at most 2 while
    // 0x4000 is held, then fall back to 0; bit 0x80 follows the button at once.
    for (const uint32_t held : {0x4000u, 0x4000u, 0x4000u, 0u, 0u, 0u}) {
        recomp::write_u32(rdram(), racer_buttons_held, held);
        call(set_racer_tail_lights, r);
        levels.push_back(u8(r + rd::tail_lights) & 0x0F);
        EXPECT_EQ((u8(r + rd::tail_lights) & 0x80) != 0, held != 0);
    }
    EXPECT_EQ(levels, (std::vector<uint32_t>{1, 2, 2, 1, 0, 0}));
}

TEST_F(RacerVoicesTest, HeadsTurnTowardsARacerInsideTheRange) {
    struct Case {
        float distance;
        int32_t result;
    };
    // The range is passed squared: 160000 is 400 times 400. A distance of 399 gives 159201 and
    // counts, exactly 400 does not.
    for (const Case& c : {Case{399.0f, 1}, Case{400.0f, 0}}) {
        SCOPED_TRACE(c.distance);
        // Frame counters outside the rest windows: both heads move.
        const uint32_t self = racer(0, RacerDataBuilder().u8(rd::frame_counter, 40).u16(rd::head_target, 77));
        const uint32_t other =
            racer(1, RacerDataBuilder().u8(rd::frame_counter, 20).u16(rd::head_target, 77), 0.0f, 0.0f, c.distance);
        EXPECT_EQ(call<int32_t>(turn_head_towards_object, self, racer_record(self), other, 160000.0f), c.result);
        if (c.result == 0) {
            EXPECT_EQ(s16(racer_record(self) + rd::head_target), 77);
        } else {
            EXPECT_NE(s16(racer_record(self) + rd::head_target), 77);
            EXPECT_NE(s16(racer_record(other) + rd::head_target), 77);
        }
    }
    const uint32_t alone = racer(0);
    EXPECT_EQ(call<int32_t>(turn_head_towards_object, alone, racer_record(alone), 0u, 160000.0f), 0) << "no target";
}

TEST_F(RacerVoicesTest, EightClipsNeverRepeatOneMay) {
    const uint32_t object = racer(0, RacerDataBuilder().u8(rd::character_id, 3));
    const uint32_t r = racer_record(object);
    for (const int32_t clips : {8, 1}) {
        SCOPED_TRACE(clips);
        log_.calls.clear();
        for (int i = 0; i < 24; ++i) {
            // A voice point left non-zero would block the next clip, so it is cleared before each
            // call.
            recomp::write_u32(rdram(), r + rd::voice_point, 0);
            call(play_random_character_voice, object, uint32_t{100}, clips, uint32_t{0});
        }
        const auto played = log_.named("audspat_play_sound_at_position");
        ASSERT_EQ(played.size(), 24u);
        for (size_t i = 0; i < played.size(); ++i) {
            const uint32_t sound = played[i].args[0];
            // Clips lie twelve sounds apart, with the character as the offset: 100 + 3 + 12 *
            // clip, so eight clips give 103, 115 and so on up to 187.
            EXPECT_EQ((sound - 100 - 3) % 12, 0u);
            EXPECT_LT(sound, 100u + 3 + 12 * static_cast<uint32_t>(clips));
            if (clips == 8 && i > 0) {
                EXPECT_NE(sound, played[i - 1].args[0]);
            }
            // With a single clip there is no other to choose, so the rule against repeats has to
            // give way.
            if (clips == 1) {
                EXPECT_EQ(sound, 103u);
            }
        }
    }
}

TEST_F(RacerVoicesTest, VoicesAndHornsAnswerTheirGuards) {
    const uint32_t object = racer(0, RacerDataBuilder().u8(rd::character_id, 2));
    const uint32_t r = racer_record(object);
    // A clip playing blocks another unless flags 2 interrupt one of another group.
    recomp::write_u32(rdram(), r + rd::voice_point, 0x80700000);
    recomp::write_u16(rdram(), r + rd::voice_group, 50);
    log_.calls.clear();
    call(play_random_character_voice, object, uint32_t{100}, 1, uint32_t{0});
    EXPECT_TRUE(log_.named("audspat_play_sound_at_position").empty());
    // The playing clip belongs to group 50 and the new one to 100, so flag 2 stops the first and
    // starts the second.
    call(play_random_character_voice, object, uint32_t{100}, 1, uint32_t{2});
    EXPECT_EQ(log_.named("audspat_point_stop").size(), 1u);
    EXPECT_EQ(log_.named("audspat_play_sound_at_position").size(), 1u);
    // Human-only voices stay silent for a computer racer being updated.
    recomp::write_u32(rdram(), r + rd::voice_point, 0);
    recomp::write_s32(rdram(), racer_current_player, -1);
    log_.calls.clear();
    call(play_random_character_voice, object, uint32_t{100}, 1, uint32_t{0x80});
    EXPECT_TRUE(log_.named("audspat_play_sound_at_position").empty());

    // The horn: the character's own, or one of its voices under the horn cheat.
    recomp::write_s32(rdram(), racer_current_player, 0);
    log_.calls.clear();
    call(play_char_horn_sound, object, r);
    const auto horns = log_.named("sound_play_spatial");
    ASSERT_EQ(horns.size(), 1u);
    EXPECT_EQ(horns[0].args[0], 344u);
    log_.actions["get_filtered_cheats"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 0x100u); };
    log_.calls.clear();
    call(play_char_horn_sound, object, r);
    const auto voices = log_.named("audspat_play_sound_at_position");
    ASSERT_EQ(voices.size(), 1u);
    // Under the cheat the sound comes from base 354 in the same steps of twelve, offset by
    // character 2.
    EXPECT_EQ((voices[0].args[0] - 354 - 2) % 12, 0u);
    EXPECT_TRUE(log_.named("sound_play_spatial").empty());
}

TEST_F(RacerVoicesTest, TheTeleportAnswersOnce) {
    // Faked, it would leave dav_status unwritten.
    use_real("set_dav_status");
    call(set_dav_status, 2u);
    // Answering uses the request up: status 2 gives 1 and drops to 1, so the second question gets
    // 0.
    EXPECT_EQ(call<int32_t>(should_dav_teleport), 1);
    EXPECT_EQ(u8(dav_status), 1u);
    EXPECT_EQ(call<int32_t>(should_dav_teleport), 0);
}

} // namespace
