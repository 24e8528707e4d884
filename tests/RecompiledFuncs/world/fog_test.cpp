// The viewports' fog: range clamping, reset, fades (exact ends, time 0), the appended
// commands (a never-set record included) and the fog changers.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "scene_calls.h"
#include "test_support/display_list.h"
#include "test_support/rdram_fixture.h"

namespace fog_test {

namespace {

using namespace test_support;
namespace fog = game::records::fog_settings;
namespace obj = game::records::object;
namespace cam = game::records::camera;

// Runs the fog routines on the viewport records in emulated memory and reads back the records or
// the captured display list. set_fog writes a range and colour at once, slowly_change_fog lays
// down targets and steps, update_fog moves running fades on by a number of ticks, and apply_fog
// turns a record into two drawing commands. The second fixture adds a changer object whose loop
// starts such fades; the changer field of a record, cleared by set_fog, tells it whether the fog
// there is its own.
constexpr uint32_t outputs = 0x80300000;
constexpr uint32_t racer_list = 0x80301000, racers = 0x80302000, racer_data = 0x80303000;
constexpr uint32_t changer = 0x80304000, entry = 0x80304100, cameras = 0x80305000;

class FogTest : public RdramTest {
protected:
    FogTest() : list_(rdram(), 0x80310000, game::data::scene_display_list) {}

    uint32_t record(int32_t vp) const { return game::data::fog_records + fog::size * static_cast<uint32_t>(vp); }
    // Current values are 16.16 fixed point while the targets are plain integers, so tests compare
    // these with a value shifted left by 16.
    int32_t near(int32_t vp) const { return s32(record(vp) + fog::near); }
    int32_t far(int32_t vp) const { return s32(record(vp) + fog::far); }
    int32_t red(int32_t vp) const { return s32(record(vp) + fog::red); }

    DisplayListCapture list_;
};

TEST_F(FogTest, SetFogClampsTheRangeAndStopsAnyFade) {
    struct Case {
        int32_t near, far, want_near, want_far;
    };
    // A reversed pair is swapped first. Far then stops at 1023 and near at 5 below far, so
    // 1020/2000 becomes 1018/1023 and 600/602 becomes 597/602. Near has no lower limit: -5 stays.
    for (const Case& c : std::vector<Case>{{900, 100, 100, 900},
                                           {1020, 2000, 1018, 1023},
                                           {600, 602, 597, 602},
                                           {0, 1000, 0, 1000},
                                           {-5, 1000, -5, 1000}}) {
        SCOPED_TRACE(testing::Message() << c.near << "/" << c.far);
        // A running fade and a changer's mark are laid down first, so the zeros checked below are
        // set_fog's doing.
        call(slowly_change_fog, 2, 10, 20, 30, 100, 200, 50);
        recomp::write_u32(rdram(), record(2) + fog::changer, changer);
        call(set_fog, 2, c.near, c.far, 0x1FF, 0x12, 0x34);
        EXPECT_EQ(near(2), c.want_near << 16);
        EXPECT_EQ(far(2), c.want_far << 16);
        EXPECT_EQ(recomp::read_s16(rdram(), record(2) + fog::target_near), c.want_near);
        EXPECT_EQ(recomp::read_s16(rdram(), record(2) + fog::target_far), c.want_far);
        // Colours as bytes.
        EXPECT_EQ(red(2), 0xFF << 16);
        EXPECT_EQ(s32(record(2) + fog::blue), 0x34 << 16);
        EXPECT_EQ(recomp::read_u8(rdram(), record(2) + fog::target_red + 1), 0x12);
        for (uint32_t k = 0; k < 5; ++k) {
            EXPECT_EQ(s32(record(2) + fog::steps + 4 * k), 0);
        }
        EXPECT_EQ(s32(record(2) + fog::ticks_left), 0);
        EXPECT_EQ(recomp::read_u32(rdram(), record(2) + fog::changer), 0u);
    }
}

TEST_F(FogTest, AThirtyTickFadeEndsExactlyOnItsTargetsOnTheFifteenthUpdate) {
    call(set_fog, 0, 100, 900, 0, 0, 0);
    call(set_fog, 1, 100, 900, 0, 0, 0);
    // Steps that do not divide evenly: (7 << 16) / 30 and (-800 << 16) / 30.
    call(slowly_change_fog, 0, 7, 255, 1, 900, 1000, 30);
    const int32_t red_step = s32(record(0) + fog::steps);
    // 458752 / 30 truncates to 15291. Thirty such steps reach 458730, 22 short of 7 << 16, so the
    // last update has to write the targets themselves instead of adding a step.
    EXPECT_EQ(red_step, (7 << 16) / 30);
    EXPECT_EQ(s32(record(0) + fog::steps + 12), (800 << 16) / 30);
    for (int call_number = 1; call_number <= 15; ++call_number) {
        SCOPED_TRACE(call_number);
        call(update_fog, 1, 2);
        if (call_number < 15) {
            EXPECT_EQ(red(0), 2 * call_number * red_step);
            EXPECT_EQ(s32(record(0) + fog::ticks_left), 30 - 2 * call_number);
        }
    }
    EXPECT_EQ(red(0), 7 << 16);
    EXPECT_EQ(s32(record(0) + fog::green), 255 << 16);
    EXPECT_EQ(near(0), 900 << 16);
    EXPECT_EQ(far(0), 1000 << 16);
    EXPECT_EQ(s32(record(0) + fog::ticks_left), 0);
    // Viewports past the count, and paused frames (0 ticks), stand still.
    call(slowly_change_fog, 1, 50, 0, 0, 100, 900, 10);
    // A count of 1 covers viewport 0 only; the next call covers both but brings no ticks.
    call(update_fog, 1, 2);
    call(update_fog, 2, 0);
    EXPECT_EQ(red(1), 0);
    EXPECT_EQ(s32(record(1) + fog::ticks_left), 10);
}

TEST_F(FogTest, AFadeTimeOfZeroSetsTheTargetsAtOnce) {
    call(set_fog, 0, 100, 900, 0, 0, 0);
    // There are no ticks to divide by, so the targets are written directly and no fade is left
    // running.
    call(slowly_change_fog, 0, 40, 50, 60, 300, 400, 0);
    EXPECT_EQ(red(0), 40 << 16);
    EXPECT_EQ(near(0), 300 << 16);
    EXPECT_EQ(far(0), 400 << 16);
    EXPECT_EQ(s32(record(0) + fog::ticks_left), 0);
    EXPECT_EQ(s32(record(0) + fog::steps), 0);
}

TEST_F(FogTest, ResetKeepsTheColourTheFadeReached) {
    call(set_fog, 3, 100, 900, 0, 0, 0);
    call(slowly_change_fog, 3, 100, 200, 50, 500, 600, 10);
    // Half of the ten ticks: red, green and blue stand at 50, 100 and 25, exact because each step
    // divides evenly. The count must be 4 to reach viewport 3.
    call(update_fog, 4, 5);
    call(reset_fog, 3);
    // Only the range jumps, to the farthest one set_fog allows. The colour targets move to the
    // colour reached, so nothing pulls red on to 100.
    EXPECT_EQ(red(3), 50 << 16);
    EXPECT_EQ(s32(record(3) + fog::green), 100 << 16);
    EXPECT_EQ(near(3), 1018 << 16);
    EXPECT_EQ(far(3), 1023 << 16);
    EXPECT_EQ(recomp::read_u8(rdram(), record(3) + fog::target_red), 50);
    EXPECT_EQ(recomp::read_u8(rdram(), record(3) + fog::target_red + 2), 25);
    EXPECT_EQ(s32(record(3) + fog::ticks_left), 0);
    EXPECT_EQ(s32(record(3) + fog::steps), 0);

    call(get_fog_settings, 3, outputs, outputs + 2, outputs + 4, outputs + 5, outputs + 6);
    EXPECT_EQ(recomp::read_s16(rdram(), outputs), 1018);
    EXPECT_EQ(recomp::read_s16(rdram(), outputs + 2), 1023);
    EXPECT_EQ(recomp::read_u8(rdram(), outputs + 4), 50);
    EXPECT_EQ(recomp::read_u8(rdram(), outputs + 5), 100);
    EXPECT_EQ(recomp::read_u8(rdram(), outputs + 6), 25);
}

TEST_F(FogTest, ApplyFogAppendsTheColourAndTheFogPosition) {
    struct Case {
        int32_t vp, near, far;
        uint32_t position;
    };
    // fm = 128000 / (far - near), fo = (500 - near) * 256 / (far - near).
    for (const Case& c : std::vector<Case>{{0, 0, 1000, 128u << 16 | 128u},
                                           // -496 * 256 / 27 truncates toward zero to -4702.
                                           {1, 996, 1023, 4740u << 16 | (static_cast<uint32_t>(-4702) & 0xFFFF)}}) {
        SCOPED_TRACE(c.vp);
        list_.reset();
        call(set_fog, c.vp, c.near, c.far, 0x10, 0x20, 0x30);
        call(apply_fog, c.vp);
        // 0xF8 sets the fog colour, with alpha FF, and 0xBC writes the fog word: multiplier in the
        // upper half, offset in the lower. A negative offset is masked to 16 bits, or its sign
        // would spill into the multiplier.
        EXPECT_EQ(list_.commands(), (std::vector<Command>{{0xF8000000, 0x102030FF}, {0xBC000008, c.position}}));
    }
}

TEST_F(FogTest, ANeverSetRecordIsDrawnAsARangeOfFive) {
    // Near and far are both still 0 here; taking the range as 5 avoids a division by zero, and
    // both halves come to 25600.
    call(apply_fog, 2);
    // Range 0 taken as 5: fm = 25600, fo = 500 * 256 / 5.
    EXPECT_EQ(list_.commands(), (std::vector<Command>{{0xF8000000, 0x000000FF}, {0xBC000008, 25600u << 16 | 25600u}}));
}

// ---- Fog changers ---------------------------------------------------------------------

class FogChangerTest : public FogTest {
protected:
    FogChangerTest() : calls_(log_) {
        // update_fog stays real so a test can run a fade on between two calls of the changer.
        scene_test::real = {"update_fog"};
        // A changer at (100, 0, 100), radius 2 x 8 = 16 units, fading to (10, 20, 30)
        // and 200-800 over `time` ticks.
        recomp::write_f32(rdram(), changer + obj::x_position, 100.0f);
        recomp::write_f32(rdram(), changer + obj::z_position, 100.0f);
        // The changer holds its radius already squared, 256, so distances are compared without a
        // root.
        recomp::write_f32(rdram(), changer + obj::related, 16.0f * 16.0f);
        recomp::write_u32(rdram(), changer + obj::spawn_entry, entry);
        recomp::write_u8(rdram(), entry + 0x08, 2);
        recomp::write_u8(rdram(), entry + 0x09, 10);
        recomp::write_u8(rdram(), entry + 0x0A, 20);
        recomp::write_u8(rdram(), entry + 0x0B, 30);
        // The larger distance comes first in this entry, so the range arrives reversed and has to
        // be swapped.
        recomp::write_s16(rdram(), entry + 0x0C, 800);
        recomp::write_s16(rdram(), entry + 0x0E, 200);
        recomp::write_s16(rdram(), entry + 0x10, 20);
        // The count goes out through the first argument and the list as the result. It is read
        // when the hook runs, so racers added after the constructor are included.
        log_.actions["get_racer_objects"] = [this](uint8_t* memory, recomp_context* ctx) {
            recomp::write_s32(memory, recomp::arg<uint32_t>(ctx, 0), racer_count_);
            recomp::set_result(ctx, racer_list);
        };
        // All four viewports start without a fade or a mark, so one found later comes from the
        // changer.
        for (int32_t vp = 0; vp < 4; ++vp) {
            call(set_fog, vp, 900, 1000, 0, 0, 0);
        }
    }

    // Racer i with this player index at (x, z).
    void put_racer(uint32_t i, int16_t player, float x, float z) {
        const uint32_t object = racers + 0x100 * i, data = racer_data + 0x100 * i;
        recomp::write_u32(rdram(), racer_list + 4 * i, object);
        recomp::write_u32(rdram(), object + obj::behaviour_data, data);
        recomp::write_s16(rdram(), data + game::records::racer_data::player_index, player);
        recomp::write_f32(rdram(), object + obj::x_position, x);
        recomp::write_f32(rdram(), object + obj::z_position, z);
        // Racers have to be added from 0 upwards, since the count is simply the last index plus
        // one.
        racer_count_ = static_cast<int32_t>(i + 1);
    }
    // Also false after a fade of time 0, which is over at once.
    bool fading(int32_t vp) const { return s32(record(vp) + fog::ticks_left) != 0; }

    // Declared before calls_, whose construction needs it.
    game_test::CallLog log_;
    scene_test::SceneCalls calls_;
    int32_t racer_count_ = 0;
};

TEST_F(FogChangerTest, APlayersRacerInsideTheRadiusFadesItsOwnViewportOnce) {
    put_racer(0, -1, 100.0f, 100.0f); // a computer racer on the changer
    put_racer(1, 1, 110.0f, 105.0f);  // player 2, 125 < 256 squared units away
    put_racer(2, 2, 116.0f, 100.0f);  // exactly on the radius: outside
    put_racer(3, 7, 100.0f, 100.0f);  // no viewport
    call(obj_loop_fogchanger, changer);
    EXPECT_FALSE(fading(0));
    EXPECT_TRUE(fading(1));
    EXPECT_FALSE(fading(2));
    EXPECT_FALSE(fading(3));
    // The mark names the changer whose fade this is. Without it, each frame inside the radius
    // would start the 20 ticks again and the fade would never end.
    EXPECT_EQ(recomp::read_u32(rdram(), record(1) + fog::changer), changer);
    // The entry's range is clamped (swapped) as set_fog would.
    EXPECT_EQ(recomp::read_s16(rdram(), record(1) + fog::target_near), 200);
    EXPECT_EQ(recomp::read_s16(rdram(), record(1) + fog::target_far), 800);
    EXPECT_EQ(s32(record(1) + fog::steps), (10 << 16) / 20);
    EXPECT_EQ(s32(record(1) + fog::ticks_left), 20);

    // Its own fade is not restarted; once something else took the viewport over, it is.
    call(update_fog, 4, 5);
    call(obj_loop_fogchanger, changer);
    EXPECT_EQ(s32(record(1) + fog::ticks_left), 15);
    // set_fog wipes the mark, so the changer no longer takes the fog as its own and starts a full
    // 20 ticks.
    call(set_fog, 1, 900, 1000, 0, 0, 0);
    call(obj_loop_fogchanger, changer);
    EXPECT_EQ(s32(record(1) + fog::ticks_left), 20);
}

TEST_F(FogChangerTest, AChangerWithFadeTimeZeroSetsTheFogAtOnceAndKeepsItsMark) {
    recomp::write_s16(rdram(), entry + 0x10, 0);
    put_racer(0, 0, 100.0f, 100.0f);
    call(obj_loop_fogchanger, changer);
    EXPECT_EQ(near(0), 200 << 16);
    EXPECT_EQ(red(0), 10 << 16);
    EXPECT_FALSE(fading(0));
    // The mark stays although no fade runs, as the only sign in the record that this changer has
    // already acted.
    EXPECT_EQ(recomp::read_u32(rdram(), record(0) + fog::changer), changer);
}

TEST_F(FogChangerTest, DuringACutsceneTheCamerasOfTheLayoutAreTheCandidates) {
    put_racer(0, 0, 100.0f, 100.0f);
    log_.actions["check_if_showing_cutscene_camera"] = [](uint8_t*, recomp_context* ctx) {
        recomp::set_result(ctx, 1);
    };
    log_.actions["cam_get_cameras"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, cameras); };
    log_.actions["cam_get_viewport_layout"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 1); };
    // Camera 0 far off, cameras 1 and 2 on the changer; the layout has two viewports.
    recomp::write_f32(rdram(), cameras + cam::x, 500.0f);
    for (uint32_t k = 1; k <= 2; ++k) {
        recomp::write_f32(rdram(), cameras + cam::size * k + cam::x, 100.0f);
        recomp::write_f32(rdram(), cameras + cam::size * k + cam::z, 100.0f);
    }
    call(obj_loop_fogchanger, changer);
    // Camera k decides for viewport k. Racer 0 stands on the changer, yet viewport 0 stays as it
    // was because its camera is far away.
    EXPECT_FALSE(fading(0));
    EXPECT_TRUE(fading(1));
    EXPECT_FALSE(fading(2));
    EXPECT_TRUE(log_.named("get_racer_objects").empty());
}

} // namespace

} // namespace fog_test
