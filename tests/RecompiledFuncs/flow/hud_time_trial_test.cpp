/*
 * Tests the time-trial HUD layout by calling the real routine while the widgets it uses are faked
 * and logged. SetUp builds by hand the chain of records that leads from the stopwatch object to
 * its animations, and frame() then runs the layout once for racer 0. Tests change lap times, music
 * phase, memory pak status or model batches, and look at the animation frame, the draws, the
 * sounds and the text that result. The records must be written before frame(), which reads them,
 * and clear() separates the rounds of a test that counts calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hud_pass_fixture.h"

using namespace hud_widgets;
namespace om = game::records::object_model;

// The time-trial layout itself, past the fake that stands for it in the pass tests.
extern "C" void __real_hud_main_time_trial(uint8_t* rdram, recomp_context* ctx);

namespace {

// Hand-picked addresses in emulated memory for the stopwatch's records; they must stay far enough
// apart that the tables written at them do not overlap.
constexpr uint32_t instances = 0x806EC000;
constexpr uint32_t model = 0x806EC100;
constexpr uint32_t animations = 0x806EC200;
constexpr uint32_t records = 0x806F2900;

class TimeTrialTest : public PassTest {
protected:
    void SetUp() override {
        PassTest::SetUp();
        set_laps(3, 0);
        answer("is_in_time_trial", 1);
        // The stopwatch: one instance of a model whose dance (animation 4) has 5 key frames.
        const uint32_t watch = stopwatch();
        // The object points to a table of instances, its first word to the instance 0x10 further
        // on, and that to the model. Animation entries are 8 bytes with the key frame count at
        // offset 4, so the count of animation 4 is at offset 36.
        recomp::write_u32(rdram(), watch + ob::models, instances);
        recomp::write_u32(rdram(), instances, instances + 0x10);
        recomp::write_u32(rdram(), instances + 0x10, model);
        recomp::write_u32(rdram(), model + om::animations, animations);
        recomp::write_s32(rdram(), animations + 8 * 4 + 4, 5);
        recomp::write_u32(rdram(), settings_area + game::records::settings::best_lap_second, records);
    }
    // The address is computed, not read back, so SetUp can fill the record before the first frame
    // spawns the object.
    static uint32_t stopwatch() { return loaded_record(0x4000, 20); }
    void frame(int32_t countdown = 0) { call(__real_hud_main_time_trial, countdown, object(0), 1); }
    int16_t anim_frame() const { return recomp::read_s16(rdram(), stopwatch() + ob::animation_frame); }
    // Writes lap times from lap 0 up, four bytes each, and sets the index of the lap being run.
    // With current = 2, laps 0 and 1 are finished and times[2] is the time spent in lap 2 so far.
    void set_laps_run(const std::vector<int32_t>& times, int8_t current) {
        for (size_t i = 0; i < times.size(); ++i) {
            recomp::write_s32(rdram(), data(0) + rd::lap_times + 4 * static_cast<uint32_t>(i), times[i]);
        }
        recomp::write_s8(rdram(), data(0) + rd::lap, current);
    }
};

TEST_F(TimeTrialTest, WithoutTheStopwatchNothingIsDrawn) {
    // A spawn that returns 0 leaves no stopwatch, and the layout then skips the other widgets as
    // well.
    answer("spawn_object", 0);
    frame();
    EXPECT_TRUE(draws_.empty());
    EXPECT_TRUE(called(widget_names).empty());
}

TEST_F(TimeTrialTest, TheDanceFollowsTheBeat) {
    frame(10);
    EXPECT_EQ(anim_frame(), 16); // before the start
    EXPECT_EQ(called(widget_names),
              (std::vector<std::string>{"hud_course_arrows", "hud_lap_count", "hud_race_time", "hud_bananas",
                                        "hud_wrong_way", "hud_race_start", "hud_speedometre"}));
    answer("music_is_playing", 1);
    const struct {
        float phase;
        // Five key frames make (5 - 1) * 16 = 64 the last frame. The phase runs up to it at 0.5
        // and back down: 0.25 gives 2 * 0.25 * 64 = 32, and 0.75 gives 32 again on the way back. A
        // phase of -1 gives frame 0.
        int16_t frame;
    } cases[] = {{0.25f, 32}, {0.75f, 32}, {0.5f, 64}, {-1.0f, 0}, {0.0f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        // The fraction is a float returned in register f0, so it needs an action of its own;
        // answer() passes an integer.
        log_.actions["music_animation_fraction"] = [p = c.phase](uint8_t*, recomp_context* ctx) { ctx->f0.fl = p; };
        frame();
        EXPECT_EQ(anim_frame(), c.frame);
    }
    // The log is not cleared in this test: one call before the start and five from the cases.
    EXPECT_EQ(log_.named("obj_animate_recomp").size(), 6u);
}

// The stopwatch is animated whatever instance its object was given. One of a model
// with animations that was made without the animatable kind has no positions to write
// through (its word is 0): the real animation step leaves it alone, and the HUD goes on
// to draw the stopwatch as it stands.
TEST_F(TimeTrialTest, AStopwatchThatIsNotAnimatableIsDrawnUnanimated) {
    namespace mi = game::records::model_instance;
    namespace ma = game::records::model_animation;
    constexpr uint32_t header = 0x806EC300, vertices = 0x806EC400, map = 0x806EC500, keys = 0x806EC600;
    constexpr uint32_t instance = instances + 0x10;
    // Replaces the fake with the real animation step, since the point is how that step treats an
    // instance without positions.
    log_.actions["obj_animate_recomp"] = test_support::real_hud_call("obj_animate_recomp");
    const uint32_t watch = stopwatch();
    recomp::write_u32(rdram(), watch + ob::header, header);
    recomp::write_u8(rdram(), header + game::records::object_header::model_count, 1);
    // Three vertices, all animated, and five animations of five keyframes each.
    recomp::write_s16(rdram(), model + om::vertex_count, 3);
    recomp::write_u32(rdram(), model + om::vertices, vertices);
    recomp::write_s16(rdram(), model + om::animated_vertex_count, 3);
    recomp::write_u32(rdram(), model + om::animated_vertex_map, map);
    recomp::write_s16(rdram(), model + om::animation_count, 5);
    for (uint32_t j = 0; j < 3; ++j) {
        recomp::write_s16(rdram(), map + 2 * j, static_cast<int16_t>(j));
    }
    for (uint32_t a = 0; a < 5; ++a) {
        recomp::write_u32(rdram(), animations + ma::size * a + ma::data, keys);
        recomp::write_s32(rdram(), animations + ma::size * a + ma::keyframes, 5);
    }
    // Both buffers are the model's own vertices, so a write through either would show in the byte
    // check at the end.
    recomp::write_u32(rdram(), instance + mi::vertex_buffer_0, vertices);
    recomp::write_u32(rdram(), instance + mi::vertex_buffer_1, vertices);
    recomp::write_u8(rdram(), instance + mi::vertex_kind, mi::kind_shared);
    ASSERT_EQ(recomp::read_u32(rdram(), instance + mi::positions), 0u);

    frame(10);
    // The object's frame is still set by the layout, even though the instance below stays
    // untouched.
    EXPECT_EQ(anim_frame(), 16);
    EXPECT_EQ(log_.named("obj_animate_recomp").size(), 1u);
    EXPECT_EQ(recomp::read_s16(rdram(), instance + mi::animation), 0); // nothing shown, nothing stepped
    EXPECT_EQ(recomp::read_u8(rdram(), instance + mi::buffer_toggle), 0u);
    for (uint32_t v = 0; v < 3 * game::records::vertex::size; ++v) {
        EXPECT_EQ(recomp::read_u8(rdram(), vertices + v), 0u) << "vertex byte " << v;
    }
    const std::vector<int32_t> elements = drawn();
    EXPECT_NE(std::find(elements.begin(), elements.end(), 26), elements.end());
}

TEST_F(TimeTrialTest, ABestLapIsAnnouncedOnlyWhenItBeatsTheRecordAndEveryEarlierLap) {
    // Lap 1 has just ended and lap 2 is running. In the first case its 800 beats both the record
    // of 850 and lap 0's 900. Equality is not enough, against lap 0 or the record, and 25 into the
    // new lap the moment has passed.
    const struct {
        const char* what;
        std::vector<int32_t> times;
        uint16_t record;
        bool announced;
    } cases[] = {
        {"new best", {900, 800, 5}, 850, true},
        {"beats the record, not lap 0", {700, 800, 5}, 850, false},
        {"equal to lap 0", {800, 800, 5}, 850, false},
        {"record not beaten", {900, 800, 5}, 800, false},
        {"the new lap is under way", {900, 800, 25}, 850, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        set_laps_run(c.times, 2);
        recomp::write_u16(rdram(), records, c.record);
        frame();
        const auto s = sounds();
        EXPECT_EQ(std::count(s.begin(), s.end(), 0x144u), c.announced ? 1 : 0);
    }
}

TEST_F(TimeTrialTest, HandsShowTheTotalUnlessThePakMessageIsUp) {
    recomp::write_s32(rdram(), hud_slide_x, 0);
    set_laps_run({600, 30, 0}, 1);
    std::vector<int16_t> hands;
    // The rotation is read at the moment of each draw, because element 34 is drawn twice with
    // different angles. This action replaces the fixture's recorder, so draws_ stays empty here.
    log_.actions["hud_element_render"] = [&](uint8_t* rdram, recomp_context* ctx) {
        const uint32_t e = recomp::arg<uint32_t>(ctx, 3);
        if (e == el(34)) {
            hands.push_back(recomp::read_s16(rdram, e + game::records::hud_element::rotation_z));
        }
    };
    for (const int32_t code : {0, -1}) {
        SCOPED_TRACE(code);
        hands.clear();
        clear();
        answer("get_contpak_error", code);
        frame();
        // The total is 600 + 30 = 630. One step is 0x444, about a sixtieth of a turn, and 0x7FF8
        // is 30 steps, half a turn. The first hand moves a step per unit: 630 * 1092 + 32760 wraps
        // to -176 in 16 bits. The second moves a step per 60 units: 10 + 30 = 40 steps, which
        // wraps to -21856.
        EXPECT_EQ(hands, (std::vector<int16_t>{static_cast<int16_t>(630 * 0x444 + 0x7FF8),
                                               static_cast<int16_t>((630 / 60 + 30) % 60 * 0x444)}));
        EXPECT_TRUE(log_.named("draw_text").empty());
    }
    hands.clear();
    clear();
    answer("get_contpak_error", 2);
    frame();
    EXPECT_TRUE(hands.empty());
    std::vector<uint32_t> lines;
    for (const auto& c : log_.named("draw_text")) {
        lines.push_back(c.args[3]);
    }
    // Three strings are drawn in two passes, so index 3 is the first string of the second pass.
    EXPECT_EQ(lines, (std::vector<uint32_t>{0x800E8BE8, 0x800E8BF4, 0x800E8BF8, 0x800E8BE8, 0x800E8BF4, 0x800E8BF8}));
    EXPECT_EQ(log_.named("draw_text")[3].args[1], 55u);
    EXPECT_EQ(log_.named("draw_text")[3].args[2], 179u);
}

TEST_F(TimeTrialTest, FaceSwitchesItsTextureSlots) {
    constexpr uint32_t batches = 0x806EC400;
    recomp::write_u32(rdram(), model + om::batches, batches);
    recomp::write_s16(rdram(), model + om::batch_count, 3);
    const uint8_t slots[] = {4, 5, 9};
    // A batch is 12 bytes, with its texture slot in the first byte and its flags at offset 8.
    for (uint32_t i = 0; i < 3; ++i) {
        recomp::write_u8(rdram(), batches + 12 * i, slots[i]);
        recomp::write_u32(rdram(), batches + 12 * i + 8, 0x810001);
    }
    frame(); // spawns the stopwatch
    // The first two arguments are the slots for the two groups: batch 0 goes from 4 to 7 and loses
    // the flag bits 0x810000, while batch 1 already has 5.
    call(hud_stopwatch_face, 7, 5, 0, 4, 0);
    EXPECT_EQ(recomp::read_u8(rdram(), batches), 7);
    EXPECT_EQ(recomp::read_u32(rdram(), batches + 8), 1u);
    EXPECT_EQ(recomp::read_u8(rdram(), batches + 12), 5); // neither slot shown
    EXPECT_EQ(recomp::read_u8(rdram(), hud_stopwatch_anim), 0);
    EXPECT_EQ(recomp::read_s8(rdram(), hud_stopwatch_anim_step), 4);
    // Starts from what the first call left: batch 0 goes from 7 back to 4 and regains its flags.
    // Batch 2, with slot 9, belongs to neither group and keeps its value.
    call(hud_stopwatch_face, 4, 0, 4, 1, 1);
    EXPECT_EQ(recomp::read_u8(rdram(), batches), 4);
    EXPECT_EQ(recomp::read_u32(rdram(), batches + 8), 0x810001u);
    EXPECT_EQ(recomp::read_u8(rdram(), batches + 12), 0); // the second group's slot
    EXPECT_EQ(recomp::read_u8(rdram(), batches + 24), 9);
    EXPECT_EQ(recomp::read_s16(rdram(), model + om::animated_batches), 1);
}

} // namespace
