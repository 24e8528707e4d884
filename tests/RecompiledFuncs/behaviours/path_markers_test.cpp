// Path markers, information points and teleporters spawned through the real kind
// table: what the markers copy from their entries, who reads an information point with
// Z, and the teleporter's arming by the first event flag and its one send-off.
#include <bit>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/behaviour_builders.h"
#include "test_support/level_header_builder.h"

namespace {

using namespace test_support;
using game_test::Call;
namespace ob = game::records::object;
namespace ia = game::records::object_interaction;
namespace rd = game::records::racer_data;
namespace st = game::records::settings;

// Indices into the kind list in the constructor below; the two orders must stay the same.
enum Type : uint32_t { checkpoint = 0, camera = 1, setup = 2, info = 3, teleport = 4 };
constexpr uint32_t settings_at = 0x80701000;
constexpr uint32_t button_z = 0x2000;

// Spawns the markers through the kind table and plays the outside world for them: the event flags
// in a settings block, and the buttons through a replaced input_pressed.
class PathMarkersTest : public BehaviourTest {
protected:
    PathMarkersTest() {
        start_kinds({ObjectHeaderBuilder().behaviour(13), ObjectHeaderBuilder().behaviour(10),
                     ObjectHeaderBuilder().behaviour(11), ObjectHeaderBuilder().behaviour(52),
                     ObjectHeaderBuilder().behaviour(98)});
        SettingsBuilder(4, 6).write(rdram(), settings_at);
        settings_ = settings_at;
        // The buttons are reported for one player number, and any other player reads 0. A marker
        // that asked for the wrong player would therefore see nothing pressed.
        log_.actions["input_pressed"] = [this](uint8_t*, recomp_context* c) {
            recomp::set_result(c, recomp::arg<int32_t>(c, 0) == pressing_player ? pressed : 0u);
        };
    }
    bool hidden(uint32_t o) const { return (u16(o + ob::flags) & ob::flag_hidden) != 0; }
    void set_events(uint32_t events) { recomp::write_u32(rdram(), settings_at + st::events, events); }

    int32_t pressing_player = 0;
    uint32_t pressed = 0;
};

// The size byte is divided by 64 after being raised to at least 5, so 0 and 5 give the same scale
// and 6 is the first to differ. The third byte is the yaw in steps of 1024.
TEST_F(PathMarkersTest, CheckpointsScaleBySizeAtLeastFiveInSixtyFourthsAndAskForThePath) {
    for (const auto& [size, scale] : {std::pair{uint8_t{0}, 5.0f / 64},
                                      {uint8_t{5}, 5.0f / 64},
                                      {uint8_t{6}, 6.0f / 64},
                                      {uint8_t{255}, 255.0f / 64}}) {
        SCOPED_TRACE(int{size});
        log_.calls.clear();
        const uint32_t c = spawn_kind(checkpoint, {size, 0, 3});
        EXPECT_EQ(f32(c + ob::scale), scale);
        EXPECT_EQ(s16(c + ob::trans), 3 * 1024);
        EXPECT_EQ(log_.named("path_enable").size(), 1u);
    }
}

TEST_F(PathMarkersTest, CameraAndSetUpPointsKeepTheirEntryBytesInTheirWords) {
    const uint32_t c = spawn_kind(camera, {0xFD});
    EXPECT_EQ(s32(c + ob::related), -3) << "the camera number is signed";
    EXPECT_EQ(log_.named("path_enable").size(), 1u);
    const uint32_t s = spawn_kind(setup, {200, 255, 96});
    EXPECT_EQ(s32(s + ob::related), 200);
    EXPECT_EQ(s32(s + ob::behaviour_word), 255) << "the bytes are unsigned";
    // 96 x 1024 = 98304 does not fit in sixteen bits and wraps to -32768, half a turn.
    EXPECT_EQ(s16(s + ob::trans), static_cast<int16_t>(96 * 1024));
    EXPECT_EQ(log_.named("path_enable").size(), 1u) << "set-up points ask for no path";
    frames(c, 2, 1);
    frames(s, 2, 1);
    EXPECT_EQ(s32(c + ob::related), -3);
    EXPECT_EQ(s32(s + ob::related), 200);
}

// The text number and the distance share one word: 17 in the low half and 40 in the high half. The
// visible byte chooses the interaction flags at spawn, 0x21 or 0x22.
TEST_F(PathMarkersTest, InformationPointsShowOrHideThemselvesAndKeepTheirSettings) {
    for (const uint8_t visible : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(int{visible});
        const uint32_t p = spawn_kind(info, {17, visible, 40, 8});
        const uint32_t record = u32(p + ob::interaction);
        EXPECT_EQ(u16(record + ia::flags), visible != 0 ? 0x21u : 0x22u);
        EXPECT_EQ(u8(record + ia::kind), 0u);
        EXPECT_EQ(u8(record + ia::radius), 15u);
        EXPECT_EQ(u32(p + ob::related), 17u | (40u << 16));
        EXPECT_EQ(s32(p + ob::behaviour_word), visible);
        EXPECT_EQ(s16(p + ob::trans), 8 * 1024);
        frames(p, 1, 1);
        EXPECT_EQ(hidden(p), visible == 0);
        // The hidden flag follows the behaviour word on each of the two frames run here, so
        // changing the word after the spawn shows or hides the point on the next frame.
        recomp::write_s32(rdram(), p + ob::behaviour_word, 1 - visible);
        frames(p, 1, 1);
        EXPECT_EQ(hidden(p), visible != 0);
    }
}

// The point is read when a human racer is closer than its distance of 40 and Z is among the
// pressed buttons. The test is strict, so 39 reads and 40 does not.
TEST_F(PathMarkersTest, AHumanPressingZWithinTheDistanceReadsThePoint) {
    const uint32_t human = add_touching_racer(0, 0, 0, RacerDataBuilder().u16(rd::player_index, 2));
    const uint32_t computer = add_touching_racer(0, 0, 0, RacerDataBuilder().u16(rd::player_index, 0xFFFF));
    const uint32_t plain = add_object(0, 0, 0, InteractionRecord{}, 1); // a racer id, but a header of 13
    // The object has a racer's id, but its header names behaviour 13. It must be turned away,
    // which shows that the header decides what counts as a racer. The header lives in spare space
    // behind the object.
    recomp::write_u32(rdram(), plain + ob::header, plain + 0x380);
    recomp::write_u8(rdram(), plain + 0x380 + game::records::object_header::behaviour, 13);
    struct Case {
        const char* name;
        uint32_t toucher;
        uint8_t distance;
        uint32_t pressed;
        bool reads;
    };
    const Case cases[] = {
        {"Z within the distance", human, 39, button_z, true},
        {"Z among other buttons", human, 0, button_z | 0x8000, true},
        {"no Z", human, 0, 0x8000 | 0x4000, false},
        {"at the distance", human, 40, button_z, false},
        {"a computer racer", computer, 0, button_z, false},
        {"not a racer", plain, 0, button_z, false},
        {"nobody", 0, 0, button_z, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        const uint32_t p = spawn_kind(info, {17, 0, 40, 0});
        // For the computer racer the buttons are reported under its own index: 0xFFFF read as
        // signed is -1. Z is then really pressed for it, so the refusal must come from its being a
        // computer racer and not from missing input.
        pressing_player = c.toucher == computer ? -1 : 2;
        pressed = c.pressed;
        contact(p, c.toucher, c.distance);
        frames(p, 1, 1);
        EXPECT_EQ(log_.named("set_current_text"), std::vector<Call>(c.reads ? 1 : 0, Call{"set_current_text", {17}}));
    }
}

// Event bit 0 is set before the spawn, which arms the teleporter. It needs no toucher, just a
// distance below 120. The level byte 0xFE is signed and reaches the call as -2, or 0xFFFFFFFE.
TEST_F(PathMarkersTest, ATeleporterArmedAtSpawnSendsThePlayerOnceWithItsSounds) {
    set_events(0x1);
    const uint32_t t = spawn_kind(teleport, {0xFE});
    const uint32_t record = u32(t + ob::interaction);
    EXPECT_EQ(u16(record + ia::flags), 2u);
    EXPECT_EQ(u8(record + ia::radius), 15u);
    contact(t, 0, 120);
    frames(t, 1, 1);
    EXPECT_TRUE(log_.named("begin_level_teleport").empty()) << "120 is out of reach";
    contact(t, 0, 119);
    frames(t, 1, 1);
    EXPECT_EQ(log_.named("begin_level_teleport"), (std::vector<Call>{{"begin_level_teleport", {0xFFFFFFFEu}}}));
    EXPECT_EQ(log_.named("sound_play"), (std::vector<Call>{{"sound_play", {48, 0}}}));
    EXPECT_EQ(log_.named("sound_play_delayed"),
              (std::vector<Call>{{"sound_play_delayed", {298, 0, std::bit_cast<uint32_t>(1.0f)}}}));
    // The contact at distance 119 was set up before, and three more frames must add no second
    // send-off.
    frames(t, 3, 1);
    EXPECT_EQ(log_.named("begin_level_teleport").size(), 1u) << "fired once";
}

// The flag is read at spawn: bit 0 arrives with 0x3 only after the object exists, so even a
// contact at distance 0 over five frames does nothing.
TEST_F(PathMarkersTest, ATeleporterSpawnedBeforeTheFirstEventStaysInert) {
    set_events(0x2);
    const uint32_t t = spawn_kind(teleport, {3});
    set_events(0x3);
    contact(t, 0, 0);
    frames(t, 5, 1);
    EXPECT_TRUE(log_.named("begin_level_teleport").empty());
    EXPECT_TRUE(log_.named("sound_play").empty());
}

} // namespace
