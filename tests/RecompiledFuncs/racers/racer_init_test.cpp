// The racer set-up: the record obj_init_racer fills from a racer's spawn entry, the
// player swap of a race the second controller started, and the camera of a human
// racer outside hub challenges.
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/object_builders.h"

namespace {

using namespace test_support;
using namespace game::data::racers;
namespace ob = game::records::object;
namespace tr = game::records::obj_transform;
namespace ia = game::records::object_interaction;
namespace cam = game::records::camera;
namespace rd = game::records::racer_data;

// The headers handed to start_with keep the racer's header at this same index, so the constant and
// the order of that list have to change together.
constexpr uint32_t racer_type = 1;

// Each test spawns through racer() and reads the result back from game memory. The dirty_ helpers
// plant values the set-up would not leave there, so they have to run before the spawn; a planted
// value that survives shows that the set-up did not touch it.
class RacerInitTest : public ObjectTest {
protected:
    RacerInitTest() { start_with({ObjectHeaderBuilder(), ObjectHeaderBuilder().behaviour(1).models(0, {0})}); }

    // The three coordinates and the three angles all differ, so a swapped axis shows up in the
    // checks. Several tests hold these numbers as literals (100, -40, 7, 0x0300 and so on), so
    // changing one here means changing them there. The player goes into the entry as given, which
    // lets a test pass one that is out of range.
    uint32_t racer(int16_t player, int16_t yaw = 0x1234) {
        RacerEntry entry;
        entry.x = 100;
        entry.y = -40;
        entry.z = 7;
        entry.z_rotation = 0x0300;
        entry.x_rotation = 0x0200;
        entry.y_rotation = yaw;
        entry.player = player;
        return spawn_racer(racer_type, entry);
    }
    // Cameras lie back to back, cam::size bytes each. The index is not checked, so keep it to
    // cameras that exist.
    static uint32_t camera_record(uint32_t index) { return game::data::cameras + cam::size * index; }
    // The third of the four racer bytes becomes 9 because the human test reads all four as one
    // word and expects 0xFFFFFFFF; a set-up that skipped that byte would fail.
    void dirty_camera(uint32_t index) {
        const uint32_t c = camera_record(index);
        recomp::write_s16(rdram(), c + cam::roll, 77);
        recomp::write_s16(rdram(), c + cam::mode, 3);
        recomp::write_u8(rdram(), c + cam::racer_bytes + 2, 9);
        recomp::write_f32(rdram(), c + cam::racer_reset, 5.0f);
    }
    // All three values differ from what a human's set-up leaves (4, 0 and 0). In a hub challenge
    // only the camera number changes, and the blend and the input flag keep what is planted here.
    void dirty_npc_globals() {
        recomp::write_u8(rdram(), racer_npc_camera, 9);
        recomp::write_s16(rdram(), racer_npc_blend, 1000);
        recomp::write_u8(rdram(), racer_input_disabled, 1);
    }
};

// The spawn runs over a record full of 0xA5, so a field that reads 0 or 1 afterwards was written
// by the set-up and was not just left over from zeroed memory.
TEST_F(RacerInitTest, TheRecordStartsFromTheEntryAndTheSetUpValues) {
    // Handles and counters the set-up must clear, as a reused block would hold them.
    log_.actions["run_object_init_func"] = [](uint8_t* rdram, recomp_context* ctx) {
        // The first argument is the object, and its data pointer is already valid when this call
        // comes. The fill happens before the racer's own set-up; if it came later, every field
        // checked below would read 0xA5.
        const uint32_t data = recomp::read_u32(rdram, recomp::arg<uint32_t>(ctx, 0) + ob::behaviour_data);
        for (uint32_t at = 0; at < rd::size; ++at) {
            recomp::write_u8(rdram, data + at, 0xA5);
        }
    };
    // Only the last byte of the word is set. The check reads all four bytes, so clearing just the
    // first one would not pass.
    recomp::write_u8(rdram(), ai_hunted_by + 3, 2);
    recomp::write_u8(rdram(), racer_final_lap_music, 1);
    recomp::write_s32(rdram(), racer_camera_variant, 4);
    const uint32_t object = racer(2);
    const uint32_t r = racer_record(object);

    EXPECT_EQ(s16(object + tr::y_rotation), 0x1234);
    EXPECT_EQ(s16(object + tr::x_rotation), 0x0200);
    EXPECT_EQ(s16(object + tr::z_rotation), 0x0300);
    // One 64-bit type holds signed and unsigned fields of each width, so a single table and loop
    // can serve them all.
    struct Field {
        std::string name;
        int64_t value, expected;
    };
    // The values are read while the table is built, so it has to come after the spawn. The
    // "untouched" row guards the method itself: lap still holds 0xA5, which shows both that the
    // fill ran and that the set-up does not clear the record as a whole.
    const std::vector<Field> fields = {
        {"heading", s16(r + rd::heading), 0x1234},
        {"roll", s16(r + rd::roll), 0x0300},
        {"camera yaw", s16(r + rd::camera_yaw), 0x1234},
        {"lap timer index", s8(r + rd::lap_timer_index), 0},
        {"ground contacts", s8(r + rd::ground_contacts), 3},
        {"race position", s16(r + rd::race_position), 1},
        {"display position", s16(r + rd::display_position), 1},
        {"spectate index", s8(r + rd::spectate_index), 0},
        {"skid frames", s8(r + rd::skid_frames), 0},
        {"opacity", u8(r + rd::opacity), 255},
        {"ai action", u8(r + rd::ai_action), 6},
        {"ai action timer", s16(r + rd::ai_action_timer), 100},
        {"tail lights", u8(r + rd::tail_lights), 0},
        {"magnet sound", u32(r + rd::magnet_sound), 0},
        {"shield sound", u32(r + rd::shield_sound), 0},
        {"sound point", u32(r + rd::sound_point), 0},
        {"weapon sound", u32(r + rd::weapon_sound), 0},
        {"crash sound", u32(r + rd::crash_sound), 0},
        {"landing sound", u32(r + rd::landing_sound), 0},
        {"untouched", u8(r + rd::lap), 0xA5},
        {"camera variant", s32(racer_camera_variant), 0},
        {"start boost mark", s16(racer_start_boost_mark), 0},
        {"final lap music", u8(racer_final_lap_music), 0},
        {"hunted by", u32(ai_hunted_by), 0},
        {"npc camera", u8(racer_npc_camera), 4},
        {"start boost length", u8(racer_start_boost_length), 0},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.value, f.expected);
    }
    const std::vector<std::pair<uint32_t, float>> floats = {{r + rd::squish, 1.0f},
                                                            {r + rd::squish_target, 1.0f},
                                                            {r + rd::buoyancy, 0.5f},
                                                            {r + rd::checkpoint_fraction, 1.0f},
                                                            {racer_post_start_timer, 300.0f}};
    for (const auto& [address, expected] : floats) {
        SCOPED_TRACE(address);
        EXPECT_EQ(f32(address), expected);
    }
    // With no object the AI call resets the behaviour counters.
    const auto chances = log_.named("increment_ai_behaviour_chances");
    // Stops the test on a wrong count, because the next line indexes the first call.
    ASSERT_EQ(chances.size(), 1u);
    EXPECT_EQ(chances[0].args, (std::vector<uint32_t>{0, 0, 0}));
}

// Only the contact points are raised: -40 + 30 = -10. The stored spawn position and the
// interaction position keep the plain -40.
TEST_F(RacerInitTest, ContactPointsStartThirtyAboveTheSpawnPosition) {
    const uint32_t object = racer(0);
    const uint32_t r = racer_record(object);
    // Each constant is the offset of three consecutive floats, x, y and z, which is why 4 and 8
    // are added below.
    for (const uint32_t point : {rd::contact_point_a, rd::contact_point_b, rd::contact_point_c, rd::contact_point_d}) {
        SCOPED_TRACE(point);
        EXPECT_EQ(f32(r + point), 100.0f);
        EXPECT_EQ(f32(r + point + 4), -10.0f);
        EXPECT_EQ(f32(r + point + 8), 7.0f);
    }
    EXPECT_EQ(f32(r + rd::spawn_x), 100.0f);
    EXPECT_EQ(f32(r + rd::spawn_y), -40.0f);
    EXPECT_EQ(f32(r + rd::spawn_z), 7.0f);
    const uint32_t interaction = u32(object + ob::interaction);
    // The interaction record is reached through a pointer in the object, so a null has to end the
    // test before the reads below.
    ASSERT_NE(interaction, 0u);
    EXPECT_EQ(f32(interaction + ia::x), 100.0f);
    EXPECT_EQ(f32(interaction + ia::y), -40.0f);
    EXPECT_EQ(f32(interaction + ia::z), 7.0f);
    EXPECT_EQ(u16(interaction + ia::flags), 5u);
    EXPECT_EQ(u8(interaction + ia::kind), 0u);
    EXPECT_EQ(u8(interaction + ia::radius), 15u);
    EXPECT_EQ(u8(interaction + ia::weight), 20u);
}

// With the flag set, players 0 and 1 trade places; without it the index stays as it is. Whatever
// lies outside 0 to 3 becomes -1, the mark of a computer. 0x100 is there because its low byte is
// 0: a check on that byte alone would take it for player 0.
TEST_F(RacerInitTest, PlayerIndexSwapsWhenPlayerTwoStartedTheRace) {
    struct Case {
        int16_t entry;
        bool player_two_started;
        int32_t expected;
    };
    const Case cases[] = {{1, true, 0},  {0, true, 1},    {1, false, 1},    {3, false, 3},
                          {4, true, -1}, {-7, false, -1}, {0x100, true, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.entry) + (c.player_two_started ? " after player two" : ""));
        // Both globals are written before the spawn on the last line of the loop, since the index
        // is settled during set-up. The lead player stays 1 throughout, so the two rows for entry
        // 1 differ in the flag alone.
        recomp::write_s8(rdram(), game::data::two_player_adventure, c.player_two_started ? 1 : 0);
        recomp::write_s8(rdram(), game::data::lead_player_index, 1);
        EXPECT_EQ(s16(racer_record(racer(c.entry)) + rd::player_index), c.expected);
    }
}

// The counters match five times the stored index: 0, 5, 10 and 15 for the humans. Player 9 is
// stored as -1, and 5 * -1 = -5 is 0xFB in an unsigned byte.
TEST_F(RacerInitTest, FrameCountersStaggerTheHumansAndMarkComputers) {
    std::vector<uint32_t> counters;
    for (const int16_t player : {0, 1, 2, 3, 9}) {
        counters.push_back(u8(racer_record(racer(player)) + rd::frame_counter));
    }
    EXPECT_EQ(counters, (std::vector<uint32_t>{0, 5, 10, 15, 0xFB}));
    // Computers are counted along with humans: five spawns, five racers.
    EXPECT_EQ(s32(game::data::racer_count), 5);
}

// Player 2 gets camera 2, which also becomes the active one. The yaw comes from the entry, and its
// negative value checks that the sign survives. The pitch of 0x400 does not come from the entry,
// whose x rotation is 0x0200.
TEST_F(RacerInitTest, AHumanOutsideAHubChallengeGetsItsCameraAimed) {
    dirty_camera(2);
    dirty_npc_globals();
    const uint32_t object = racer(2, -0x2000);
    const uint32_t c = camera_record(2);
    EXPECT_EQ(s32(game::data::active_camera), 2);
    EXPECT_EQ(u32(racer_camera), c);
    EXPECT_EQ(s16(c + cam::yaw), -0x2000);
    EXPECT_EQ(s16(c + cam::pitch), 0x400);
    EXPECT_EQ(s16(c + cam::roll), 0);
    EXPECT_EQ(s16(c + cam::mode), cam::mode_car);
    EXPECT_EQ(u32(c + cam::racer_bytes), 0xFFFFFFFFu);
    EXPECT_EQ(f32(c + cam::racer_reset), 0.0f);
    const auto updates = log_.named("update_player_camera");
    ASSERT_EQ(updates.size(), 1u);
    // Arguments are recorded as raw 32-bit words, so the float has to be compared by its bit
    // pattern.
    EXPECT_EQ(updates[0].args, (std::vector<uint32_t>{object, racer_record(object), std::bit_cast<uint32_t>(1.0f)}));
    EXPECT_EQ(s16(racer_npc_blend), 0);
    EXPECT_EQ(u8(racer_input_disabled), 0u);
    EXPECT_EQ(u8(racer_npc_camera), 4u);
}

// There are two separate reasons to skip the camera: the racer is a computer, or dav_status is not
// 0. They differ in the rest: a computer still gets the blend and the input flag cleared and its
// opacity set to 255, while a hub challenge racer keeps all three.
TEST_F(RacerInitTest, ComputersAndHubChallengesLeaveTheCamerasAlone) {
    struct Case {
        std::string name;
        int16_t player;
        uint8_t dav;
    };
    // The hub challenge racer's opacity is set by the challenge, not here.
    log_.actions["run_object_init_func"] = [](uint8_t* rdram, recomp_context* ctx) {
        // Written before the racer's set-up, so 96 survives only if the set-up leaves opacity
        // alone; for the computer it is overwritten with 255.
        const uint32_t data = recomp::read_u32(rdram, recomp::arg<uint32_t>(ctx, 0) + ob::behaviour_data);
        recomp::write_u8(rdram, data + rd::opacity, 96);
    };
    for (const Case& c : {Case{"computer", -1, 0}, Case{"hub challenge", 1, 2}}) {
        SCOPED_TRACE(c.name);
        // Both cases share one log, so it is emptied for the check on camera updates to cover this
        // spawn only.
        log_.calls.clear();
        dirty_camera(0);
        dirty_camera(1);
        dirty_npc_globals();
        // Marker values that aiming would replace: 0x1234 is no camera's address, and camera 3
        // belongs to neither case.
        recomp::write_u32(rdram(), racer_camera, 0x1234);
        recomp::write_s32(rdram(), game::data::active_camera, 3);
        recomp::write_u8(rdram(), dav_status, c.dav);
        const uint32_t r = racer_record(racer(c.player));
        EXPECT_TRUE(log_.named("update_player_camera").empty());
        EXPECT_EQ(u32(racer_camera), 0x1234u);
        EXPECT_EQ(s32(game::data::active_camera), 3);
        EXPECT_EQ(s16(camera_record(1) + cam::mode), 3);
        EXPECT_EQ(f32(camera_record(1) + cam::racer_reset), 5.0f);
        const bool hub = c.dav != 0;
        EXPECT_EQ(s16(racer_npc_blend), hub ? 1000 : 0);
        EXPECT_EQ(u8(racer_input_disabled), hub ? 1u : 0u);
        EXPECT_EQ(u8(racer_npc_camera), 4u);
        EXPECT_EQ(u8(r + rd::opacity), hub ? 96u : 255u);
    }
}

} // namespace
