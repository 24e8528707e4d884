// The racer camera: the zoom button, the forced finish and door modes, the blend
// towards the hub guide, the dying shake and the switch between modes.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "racer_fixture.h"

namespace {

using namespace test_support;
using namespace game::data::racers;
namespace cam = game::records::camera;
namespace rd = game::records::racer_data;

// Runs update_player_camera and second_racer_camera_update on a camera record in emulated memory.
// The constructor points the game at that record and makes player 0 current, which must happen
// before the first update. Functions called on the way are faked and logged in log_, and a test
// gives one a result or a side effect by registering an action under its name. The outcome is then
// read from the camera record, the racer globals and the log.
class RacerCameraTest : public RacerTest {
protected:
    RacerCameraTest() {
        faking_wrapped_calls = true;
        use_real("update_player_camera");
        recomp::write_u32(rdram(), racer_camera, camera_at);
        recomp::write_s32(rdram(), racer_current_player, 0);
    }
    void update(uint32_t object, float rate = 1.0f) { call(update_player_camera, object, racer_record(object), rate); }
    int32_t mode() const { return s16(camera_at + cam::mode); }
    void set_mode(int16_t m) { recomp::write_s16(rdram(), camera_at + cam::mode, m); }
};

TEST_F(RacerCameraTest, CUpStepsTheZoomWithItsSounds) {
    log_.actions["race_starting"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 1); };
    const uint32_t object = racer(0);
    // The press is written once and stays set, so the four updates below count as four presses.
    recomp::write_u32(rdram(), racer_buttons_pressed, 0x0008);
    std::vector<uint32_t> zooms;
    for (int i = 0; i < 4; ++i) {
        update(object);
        zooms.push_back(u8(camera_at + cam::zoom));
    }
    EXPECT_EQ(zooms, (std::vector<uint32_t>{1, 2, 3, 0}));
    std::vector<uint32_t> sounds;
    for (const auto& c : log_.named("sound_play")) {
        sounds.push_back(c.args[0]);
    }
    // Sound 105 goes with the step from 0 to 1, 106 with the steps to 2 and 3, and 104 with the
    // wrap back to 0.
    EXPECT_EQ(sounds, (std::vector<uint32_t>{105, 106, 106, 104}));
}

TEST_F(RacerCameraTest, FinishAndDoorForceTheirModesAndTheModeChoosesTheFunction) {
    struct Case {
        int16_t before;
        int8_t finished;
        uint32_t door;
        int16_t after;
        const char* function; // nullptr: none
    };
    // A door state of 1 wins over a finish (5 becomes 3), a finish turns mode 0 into 7, and mode 5
    // survives a finish. Modes 2, 8 and -1 call no camera function at all.
    const std::vector<Case> cases = {
        {0, 0, 0, 0, "update_camera_car"},
        {1, 0, 0, 1, "update_camera_plane"},
        {2, 0, 0, 2, nullptr},
        {4, 0, 0, 4, "update_camera_hovercraft"},
        {6, 0, 0, 6, "update_camera_loop"},
        {8, 0, 0, 8, nullptr},
        {-1, 0, 0, -1, nullptr},
        {0, 1, 0, 7, "update_camera_finish_race"},
        {5, 1, 0, 5, "update_camera_finish_challenge"},
        {5, 1, 1, 3, "update_camera_fixed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.before << ", finished " << int{c.finished});
        set_mode(c.before);
        const uint32_t object =
            racer(0, RacerDataBuilder().u8(rd::finished, static_cast<uint8_t>(c.finished)).u32(rd::door_state, c.door));
        log_.calls.clear();
        update(object);
        EXPECT_EQ(mode(), c.after);
        // Comparing the whole list also catches a second camera function being called in the same
        // update.
        const auto cameras = log_.names([](const std::string& name) { return name.rfind("update_camera_", 0) == 0; });
        EXPECT_EQ(cameras, c.function ? std::vector<std::string>{c.function} : std::vector<std::string>{});
    }
}

TEST_F(RacerCameraTest, TheGuideBlendRisesInStepsOfAtMost100AndFallsBack) {
    set_mode(2);
    const uint32_t object = racer(0);
    std::vector<int32_t> blends;
    // The emptiness test must come first, as back() on an empty vector is undefined. The bound of
    // 400 ends the loop if the blend stalls; steps of at most 100 need at least 103 updates to
    // reach 10240.
    for (int i = 0; i < 400 && (blends.empty() || blends.back() < 10240); ++i) {
        recomp::write_u8(rdram(), racer_npc_camera, 1);
        update(object);
        blends.push_back(s16(racer_npc_blend));
    }
    ASSERT_EQ(blends.back(), 10240);
    EXPECT_EQ(blends[0], 4);
    EXPECT_EQ(blends[1], 8);
    for (size_t i = 1; i < blends.size(); ++i) {
        EXPECT_GT(blends[i], blends[i - 1]);
        EXPECT_LE(blends[i] - blends[i - 1], 100);
    }
    recomp::write_u8(rdram(), racer_npc_camera, 0);
    update(object);
    EXPECT_EQ(s16(racer_npc_blend), 10240 - 4) << "the request ended";
    for (int i = 0; i < 400 && s16(racer_npc_blend) > 0; ++i) {
        update(object);
    }
    // The loop ends at zero or below, so this also shows that the fall does not run past 0.
    EXPECT_EQ(s16(racer_npc_blend), 0);
}

TEST_F(RacerCameraTest, TheShakeFlipsAsItsTimerRunsOut) {
    set_mode(2);
    const uint32_t object = racer(0);
    recomp::write_s8(rdram(), camera_at + cam::shake_timer, 2);
    recomp::write_f32(rdram(), camera_at + cam::shake, 8.0f);
    // The timer goes from 2 to -1 and so runs out: it restarts at 4, and the shake changes sign
    // and shrinks from 8 to 6.
    update(object, 3.0f);
    EXPECT_EQ(s8(camera_at + cam::shake_timer), 4);
    EXPECT_EQ(f32(camera_at + cam::shake), -6.0f);
}

TEST_F(RacerCameraTest, ASwitchKeepsTheJumpBetweenTheTwoPositions) {
    // The two fakes leave different x positions, so the jump can be worked out: 10 before minus 30
    // after gives an offset of -20, and 30 - 20 puts the view back at 10.
    log_.actions["update_camera_car"] = [](uint8_t* rdram, recomp_context*) {
        recomp::write_f32(rdram, camera_at + cam::x, 10.0f);
    };
    log_.actions["update_camera_hovercraft"] = [](uint8_t* rdram, recomp_context*) {
        recomp::write_f32(rdram, camera_at + cam::x, 30.0f);
    };
    const uint32_t object = racer(0);
    struct Case {
        const char* name;
        int32_t countdown;
        int16_t mode;
        int32_t updates;
        float offset;
    };
    // A countdown still runs both functions but leaves the offset at 0. Asking for the mode
    // already set runs neither.
    for (const Case& c :
         {Case{"racing", 0, 4, 2, -20.0f}, Case{"countdown", 50, 4, 2, 0.0f}, Case{"same mode", 0, 0, 0, 0.0f}}) {
        SCOPED_TRACE(c.name);
        set_mode(0);
        recomp::write_f32(rdram(), camera_at + cam::offset_x, 0.0f);
        recomp::write_s32(rdram(), racer_countdown, c.countdown);
        log_.calls.clear();
        call(second_racer_camera_update, object, racer_record(object), int32_t{c.mode}, 1.0f);
        EXPECT_EQ(mode(), c.mode);
        EXPECT_EQ(f32(camera_at + cam::offset_x), c.offset);
        EXPECT_EQ(static_cast<int32_t>(log_.named("update_camera_car").size() +
                                       log_.named("update_camera_hovercraft").size()),
                  c.updates);
    }
}

} // namespace
