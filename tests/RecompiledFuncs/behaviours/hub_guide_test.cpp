// The hub guide: how a talk or a teleport starts, the dialogue results and the vehicle
// magic, the goodbyes and the challenge, standing on water, the idle walk and his music,
// and the voice clips of both hub characters.
#include <algorithm>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "hub_fixture.h"

namespace hub_guide_test {

namespace {

using namespace hub_test;

// The addresses are in the emulated memory. The fixture puts its own numbers there, so the tests
// can trace them: the 40 at goodbye_start comes back as the guide's animation when a goodbye
// begins.
constexpr uint32_t talk_distance = 0x800E65F8, first_talk_end = 0x800E66D0, goodbye_start = 0x800E66D8;

// The constants are written before the guide is spawned, so they are in place before any of his
// code runs.
class HubGuideTest : public HubTest {
protected:
    HubGuideTest() {
        recomp::write_f64(rdram(), talk_distance, 60.0);
        recomp::write_f64(rdram(), first_talk_end, 70.0);
        recomp::write_f32(rdram(), goodbye_start, 40.0f);
        guide = spawn_at(guide_type);
        // Added once the guide exists. From then on each puff is a recorded call, which the
        // teleport test counts.
        faked_racer_calls.insert("spawn_object"); // the puffs
    }
    uint32_t guide = 0;
};

// One guide serves every case, so state, buttons, contact and heading are all set again each time;
// a case that starts a talk would otherwise leave state 1 to the next.
TEST_F(HubGuideTest, ZOrABumpStartsATalkOnlyWhenThePlayerFacesTheGuide) {
    struct Case {
        const char* name;
        bool z, bump;
        int32_t rel; // the direction from the guide to the racer minus the racer's heading
        bool horn;
        int32_t state_after;
    };
    // A full turn is 0x10000, so 0x2000 is 45 degrees. A bump at 0x1FFF to either side starts the
    // talk, while one at exactly 0x2000 does not. Z sounds the horn in both of its cases, whether
    // or not a talk follows.
    const Case cases[] = {
        {"Z facing away: horn only", true, false, 0x4000, true, 0},
        {"Z facing him", true, false, 0, true, 1},
        {"bump at the edge of the cone", false, true, 0x1FFF, false, 1},
        {"bump just outside", false, true, 0x2000, false, 0},
        {"bump from the other side", false, true, -0x1FFF, false, 1},
    };
    // Behind the guide (the heading read whole, no case wraps past a turn) and too far
    // to be reached in the first frame.
    place_racer(0.0f, -12.0f);
    const int32_t toward = yaw_to_racer(guide);
    // These bounds keep every heading within one turn: the largest rel gives at least 0x4000 -
    // 0x4000 = 0, and the most negative at most 0xC000 + 0x1FFF = 0xDFFF.
    ASSERT_GE(toward, 0x4000);
    ASSERT_LE(toward, 0xC000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        set_state(guide, 0);
        pressed = c.z ? 0x2000 : 0;
        // The racer is equally near in all cases, and only the touched flag differs. The Z cases
        // therefore show that the button needs no bump.
        contact(guide, racer, 10, c.bump ? ia::flag_touched : 0);
        set_yaw(racer, toward - c.rel);
        frames(guide, 1, 1);
        EXPECT_EQ(log_.named("play_char_horn_sound").size(), c.horn ? 1u : 0u);
        EXPECT_EQ(state(guide), c.state_after);
        // He stays touchable whether or not the talk began, unlike in state 30, where the flags
        // drop to 0.
        EXPECT_EQ(interaction_flags(guide), 1u);
        if (c.state_after == 1) {
            EXPECT_EQ(log_.named("music_play"), (std::vector<Call>{{"music_play", {32}}}));
            EXPECT_EQ(log_.named("slowly_change_fog"),
                      (std::vector<Call>{{"slowly_change_fog", {0, 255, 0, 120, 960, 1100, 240}}}));
            EXPECT_EQ(u32(racer_data + rd::engine_sound), 0u);
        }
    }
}

TEST_F(HubGuideTest, ATeleportRequestComesToThePlayerOnlyFromIdle) {
    struct Case {
        int32_t state;
        int32_t after; // 10 started, else the request is used up and lost
    };
    // States 0 and 31 accept the request. States 4 and 30 keep running undisturbed, yet the
    // request is cleared there too, so it does not fire later when he is idle again.
    for (const Case& c : {Case{0, 10}, Case{31, 10}, Case{4, 4}, Case{30, 30}}) {
        SCOPED_TRACE(testing::Message() << "state " << c.state);
        log_.calls.clear();
        set_state(guide, c.state);
        // Raised anew for each case, because the frame before has cleared it.
        teleport = true;
        frames(guide, 1, 1);
        EXPECT_EQ(state(guide), c.after);
        EXPECT_FALSE(teleport);
        EXPECT_EQ(log_.named("spawn_object").size(), c.after == 10 ? 1u : 0u); // the puff
    }
}

// rear_z is 1, so the whole offset of 150 falls on z and he ends at 10 - 150 = -140. His heading
// is the racer's plus half a turn, which read as a signed 16-bit value is 0x1000 - 0x8000.
TEST_F(HubGuideTest, AnIdleTeleportVanishesAppearsBehindThePlayerAndWalksUp) {
    set_yaw(racer, 0x1000);
    recomp::write_f32(rdram(), racer_data + rd::rear_z, 1.0f);
    teleport = true;
    std::vector<int32_t> seen;
    // The limit of 200 frames ends the loop if state 1 is never reached; the comparison of the
    // states then fails instead of the test hanging.
    for (int32_t i = 0; i < 200 && state(guide) != 1; ++i) {
        frames(guide, 1, 1);
        // Only changes are kept, so the expected list means that each state was entered once and
        // in this order, however many frames it lasted.
        if (seen.empty() || seen.back() != state(guide)) {
            seen.push_back(state(guide));
        }
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{10, 11, 1}));
    EXPECT_EQ(f32(guide + ob::z_position), 10.0f - 150.0f);
    EXPECT_EQ(s16(guide), 0x1000 - 0x8000);
    EXPECT_EQ(u8(guide + ob::opacity), 255u);
}

// The same result is on offer in all three states, but only state 3 asks for it and moves on to 4.
// States 1 and 2 never call the dialogue loop, so the result cannot cut them short. The racer's
// input is disabled in each of them.
TEST_F(HubGuideTest, ADialogueResultInTheFirstTalkJumpsToTheMenu) {
    place_racer(0.0f, 500.0f); // too far to reach him this frame
    result = 0x20;             // no action of the menu's own
    struct Case {
        int32_t state;
        bool asks_the_menu;
        int32_t after;
    };
    for (const Case& c : {Case{1, false, 1}, Case{2, false, 2}, Case{3, true, 4}}) {
        SCOPED_TRACE(testing::Message() << "state " << c.state);
        log_.calls.clear();
        set_state(guide, c.state);
        set_animation(guide, 0.0f);
        frames(guide, 1, 1);
        EXPECT_EQ(log_.named("npc_dialogue_loop").size(), c.asks_the_menu ? 1u : 0u);
        EXPECT_EQ(log_.named("disable_racer_input").size(), 1u);
        EXPECT_EQ(state(guide), c.after);
    }
}

TEST_F(HubGuideTest, TheMenuResultsChooseGoodbyeVehicleOrChallenge) {
    struct Case {
        const char* name;
        // 3 and 4 are the plain results. With 0x80 set, the low bits name a vehicle to change to,
        // and with 0x40 set, a vehicle for a challenge: 0x82 asks for vehicle 2, and 0x42 for a
        // challenge in it.
        uint32_t result;
        int32_t state_after;
        // The vehicle number, with the top bit set when a challenge waits for the change of
        // vehicle. Result 0x42 is therefore stored as 0x82, which is -126 as a signed byte.
        int8_t choice_after;
        std::vector<uint32_t> sounds;
        bool back_to_option_2;
        bool challenge_transition;
    };
    // The racer drives vehicle 1.
    const Case cases[] = {
        {"goodbye", 3, 7, 0, {273}, false, false},
        {"goodbye with the reward", 4, 8, 0, {273}, false, false},
        {"the vehicle the player has", 0x81, 4, 1, {}, true, false},
        {"another vehicle", 0x82, 5, 2, {566}, false, false},
        {"a challenge for the vehicle the player has", 0x41, 15, 1, {272}, false, true},
        {"a challenge for another vehicle", 0x42, 5, static_cast<int8_t>(0x82), {566}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        recomp::write_s8(rdram(), dav_vehicle_choice, 0);
        // A handle that is not zero counts as a clip still playing, which can make a new clip be
        // dropped. Clearing it keeps the cases independent.
        recomp::write_u32(rdram(), dav_voice_handle, 0);
        set_state(guide, 4);
        result = c.result;
        frames(guide, 1, 1);
        EXPECT_EQ(state(guide), c.state_after);
        EXPECT_EQ(recomp::read_s8(rdram(), dav_vehicle_choice), c.choice_after);
        EXPECT_EQ(sounds(), c.sounds);
        // Asking for the vehicle he already drives changes nothing, so the guide stays in state 4
        // and the menu is put back on its option.
        EXPECT_EQ(log_.named("set_menu_id_if_option_equal").size(), c.back_to_option_2 ? 1u : 0u);
        EXPECT_EQ(log_.named("transition_begin").size(), c.challenge_transition ? 1u : 0u);
        if (c.challenge_transition) {
            EXPECT_EQ(log_.named("transition_begin")[0].args, std::vector<uint32_t>{0x800DCEE8});
        }
        // Both goodbyes begin alike: the animation jumps to the value the fixture wrote at
        // goodbye_start, and the music changes. They differ only in the state that follows, 7 or
        // 8.
        if (c.state_after == 7 || c.state_after == 8) {
            EXPECT_EQ(animation(guide), 40.0f);
            EXPECT_EQ(log_.named("music_play"), (std::vector<Call>{{"music_play", {7}}}));
            EXPECT_EQ(log_.named("music_voicelimit_set"), (std::vector<Call>{{"music_voicelimit_set", {18}}}));
            EXPECT_EQ(log_.named("audspat_jingle_on").size(), 1u);
        }
    }
}

TEST_F(HubGuideTest, TheVehicleMagicFadesTheRacerOutThenRebuildsIt) {
    set_state(guide, 5);
    set_animation(guide, 0.0f);
    // Vehicle 3 with the waiting challenge's bit. The despawn call below must get 3 alone, so the
    // bit has to be stripped before the number is used as a vehicle.
    recomp::write_s8(rdram(), dav_vehicle_choice, static_cast<int8_t>(0x83));
    // At rate 2 the animation gains 4 a frame: 60 after 15 frames, which is not yet past, and 64
    // after 16. The fade from 255 starts in that same frame and reaches 31 after seven steps, in
    // frame 22. Frame 23 rebuilds the racer.
    int32_t frames_run = 0;
    while (state(guide) == 5 && frames_run < 100) {
        frames(guide, 1, 2);
        ++frames_run;
    }
    // 2 x rate a frame passes 60 in frame 16; then the opacity falls by 32 a frame while
    // above 32, and the frame after that rebuilds the racer.
    EXPECT_EQ(frames_run, 16 + 7);
    EXPECT_EQ(state(guide), 6);
    EXPECT_EQ(u8(racer_data + rd::opacity), 0u);
    EXPECT_EQ(log_.named("despawn_player_racer"), (std::vector<Call>{{"despawn_player_racer", {racer, 3}}}));
    EXPECT_EQ(sounds(), std::vector<uint32_t>{275});
    EXPECT_EQ(log_.named("transition_begin"), (std::vector<Call>{{"transition_begin", {0x800DCEE0}}}));
}

TEST_F(HubGuideTest, TheNewVehicleReturnsToTheMenuOrStartsTheWaitingChallenge) {
    struct Case {
        int8_t choice;
        int32_t state_after;
    };
    // The top bit of the choice decides the way on: 2 goes back to the menu in state 4, while 0x82
    // starts the challenge in state 15 and leaves the menu alone.
    for (const Case& c : {Case{2, 4}, Case{static_cast<int8_t>(0x82), 15}}) {
        SCOPED_TRACE(testing::Message() << "choice " << int{c.choice});
        log_.calls.clear();
        set_state(guide, 6);
        set_animation(guide, 0.0f);
        recomp::write_s8(rdram(), dav_vehicle_choice, c.choice);
        // So near to full that one frame ends the fade-in. The opacity is one byte and must stop
        // at 255, since a sum beyond that would wrap to a nearly invisible racer.
        recomp::write_u8(rdram(), racer_data + rd::opacity, 250);
        frames(guide, 1, 1);
        EXPECT_EQ(u8(racer_data + rd::opacity), 255u);
        EXPECT_EQ(state(guide), c.state_after);
        EXPECT_EQ(log_.named("set_menu_id_if_option_equal"),
                  c.state_after == 4 ? (std::vector<Call>{{"set_menu_id_if_option_equal", {98, 2}}})
                                     : std::vector<Call>{});
    }
}

// The balloons go 50 units against the racer's rear vector, measured from the guide: x is 100 - 50
// * 0.5 = 75 and z is 200 - 50 * -0.25 = 212.5. The different signs of the two parts would expose
// a swapped or negated axis.
TEST_F(HubGuideTest, OnlyTheRewardGoodbyePlacesTheBalloonsBesideTheGuide) {
    recomp::write_f32(rdram(), racer_data + rd::rear_x, 0.5f);
    recomp::write_f32(rdram(), racer_data + rd::rear_z, -0.25f);
    recomp::write_f32(rdram(), guide + ob::x_position, 100.0f);
    recomp::write_f32(rdram(), guide + ob::z_position, 200.0f);
    for (const int32_t s : {7, 8}) {
        SCOPED_TRACE(testing::Message() << "state " << s);
        log_.calls.clear();
        set_state(guide, s);
        set_animation(guide, 0.0f);
        frames(guide, 1, 1);
        // Both goodbyes end in state 20 and set up the racer's sound again; the reward is their
        // only difference here.
        EXPECT_EQ(state(guide), 20);
        EXPECT_EQ(log_.named("racer_sound_init").size(), 1u);
        const auto placed = log_.named("obj_dav_create_balloon");
        if (s == 7) {
            EXPECT_TRUE(placed.empty());
            continue;
        }
        ASSERT_EQ(placed.size(), 1u);
        EXPECT_EQ(placed[0].args[1], bits(100.0f - 25.0f));
        EXPECT_EQ(placed[0].args[2], bits(0.0f));
        EXPECT_EQ(placed[0].args[3], bits(200.0f + 12.5f));
    }
}

// The contact is close and flagged as touched, so nothing but the state keeps it from counting. He
// stays fully visible meanwhile.
TEST_F(HubGuideTest, DuringAChallengeTheGuideCannotBeTouched) {
    set_state(guide, 30);
    contact(guide, racer, 5, ia::flag_touched);
    frames(guide, 2, 1);
    EXPECT_EQ(interaction_flags(guide), 0u);
    EXPECT_EQ(u8(guide + ob::opacity), 255u);
    EXPECT_EQ(u8(guide + ob::animation_index), 6u);
}

// The order of the list decides, not the height: with usable surfaces at 7 and 9 he takes 7
// because it has the lower number. A surface whose normal has y 0 is passed over like the two
// excluded kinds.
TEST_F(HubGuideTest, OnWaterHeStandsOnTheLowestNumberedSurfaceThatIsNotOfKind11Or14) {
    struct Case {
        const char* name;
        std::vector<std::tuple<float, float, int8_t>> list; // height, normal y, kind
        float y;
    };
    const Case cases[] = {
        {"no water", {}, 0.0f},
        {"the first usable wins", {{7.0f, 1.0f, 5}, {9.0f, 1.0f, 3}}, 7.0f},
        {"kinds 11 and 14 ignored", {{7.0f, 1.0f, 11}, {8.0f, 1.0f, 14}, {9.0f, 1.0f, 3}}, 9.0f},
        {"a surface facing down ignored", {{7.0f, 0.0f, 5}, {9.0f, 1.0f, 3}}, 9.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the surfaces of the case before, so that a shorter list does not see leftovers.
        waves = 0;
        for (uint32_t i = 0; i < c.list.size(); ++i) {
            surface(i, std::get<0>(c.list[i]), std::get<1>(c.list[i]), std::get<2>(c.list[i]));
        }
        recomp::write_f32(rdram(), guide + ob::y_position, 0.0f);
        set_state(guide, 30);
        frames(guide, 1, 1);
        EXPECT_EQ(f32(guide + ob::y_position), c.y);
        // The conversation height follows him onto the water; get_npc_pos_y returns this same
        // value.
        EXPECT_EQ(f32(npc_pos_y), c.y);
    }
}

class HubGuideIdleTest : public HubGuideTest {};

TEST_F(HubGuideIdleTest, WithoutAnAiNodeHeWaitsAndAsksAgain) {
    nearest_node = 255;
    frames(guide, 2, 1);
    EXPECT_EQ(log_.named("ainode_find_nearest").size(), 2u);
    // 255 stands for no node. While it is there he takes no step along the path, and he searches
    // again on the next frame.
    EXPECT_EQ(u8(data_of(guide) + 0x0D), 255u);
    EXPECT_TRUE(log_.named("func_8001C6C4").empty());
    nearest_node = 7;
    frames(guide, 1, 1);
    const uint32_t data = data_of(guide);
    // Once a node is found, it fills the first two bytes, and the nodes that follow it on the path
    // fill the other three.
    EXPECT_EQ(
        (std::vector<uint32_t>{u8(data + 0x0C), u8(data + 0x0D), u8(data + 0x0E), u8(data + 0x0F), u8(data + 0x10)}),
        (std::vector<uint32_t>{7, 7, 8, 9, 10}));
}

// A call of func_8001C6C4 marks a frame in which he walks. At one tick a frame, frames 0 to 119
// have none, frames 120 to 239 each have one, and frame 240 begins the next look although the
// player never moved away.
TEST_F(HubGuideIdleTest, APlayerWithin55UnitsIsWatched120TicksThenHeWalksOn120) {
    frames(guide, 1, 1); // onto the path
    place_racer(0.0f, 54.0f);
    std::vector<bool> walked;
    for (int32_t i = 0; i < 241; ++i) {
        // Cleared on every pass, so that an entry in walked speaks for its own frame only.
        log_.calls.clear();
        frames(guide, 1, 1);
        walked.push_back(!log_.named("func_8001C6C4").empty());
    }
    EXPECT_EQ(std::count(walked.begin(), walked.begin() + 120, true), 0);
    EXPECT_EQ(std::count(walked.begin() + 120, walked.begin() + 240, false), 0);
    EXPECT_FALSE(walked[240]); // the next look
}

TEST_F(HubGuideIdleTest, OnPalTheWalkIsScaledButTheTurnsStepUsesThePlainRate) {
    set_pal(true);
    // Each factor shows up in a single result: 1.2 in the step along the path, 2.0 in the movement
    // while turning, and 0.25 in the animation. At 3 ticks the animation gains 3 * 0.25 = 0.75;
    // the scaled rate of 3.6 would give 0.9.
    recomp::write_f64(rdram(), 0x800E65F0, 1.2);
    recomp::write_f64(rdram(), 0x800E66E0, 2.0);
    recomp::write_f64(rdram(), 0x800E66E8, 0.25);
    place_racer(0.0f, 500.0f);
    frames(guide, 2, 3); // onto the path, then a step along it
    ASSERT_EQ(log_.named("func_8001C6C4").size(), 1u);
    EXPECT_EQ(log_.named("func_8001C6C4")[0].args[2], bits(static_cast<float>(3.0 * 1.2)));

    place_racer(0.0f, 54.0f);
    set_animation(guide, 0.0f);
    log_.calls.clear();
    frames(guide, 1, 3);
    // Half a turn from his heading after the frame, wrapped to 16 bits as the game's angles are.
    const auto back = static_cast<int16_t>(s16(guide) + 0x8000);
    const float sx = 3.0f * call<float>(sins_f, int32_t{back}), sz = 3.0f * call<float>(coss_f, int32_t{back});
    ASSERT_EQ(log_.named("move_object").size(), 1u);
    EXPECT_EQ(log_.named("move_object")[0].args,
              (std::vector<uint32_t>{guide, bits(static_cast<float>(2.0 * sx)), bits(0.0f),
                                     bits(static_cast<float>(2.0 * sz))}));
    EXPECT_EQ(animation(guide), 0.75f);
}

// The theme's fade and that of channel 3 add up to 127: 127 and 0 beside him, 63 and 64 at
// distance 500. At 1000 the theme's three channels are switched off instead.
TEST_F(HubGuideIdleTest, TheThemeFollowsThePlayersDistance) {
    struct Case {
        float z;
        bool off;
        uint32_t fade, level_fade;
    };
    for (const Case& c : {Case{1000.0f, true, 0, 0}, Case{0.0f, false, 127, 0}, Case{500.0f, false, 63, 64}}) {
        SCOPED_TRACE(testing::Message() << "distance " << c.z);
        log_.calls.clear();
        place_racer(0.0f, c.z);
        // Only the low part, 0x40, may reach the pan calls; the 0x12 above it has to be cut off.
        log_.actions["audspat_calculate_spatial_pan"] = [](uint8_t*, recomp_context* x) {
            recomp::set_result(x, 0x1240);
        };
        frames(guide, 1, 1);
        // A set, so a channel switched off more than once still counts once and three means all
        // three channels.
        std::set<uint32_t> off;
        for (const Call& call : log_.named("music_channel_off")) {
            off.insert(call.args[0]);
        }
        EXPECT_EQ(off.count(10) + off.count(11) + off.count(15), c.off ? 3u : 0u);
        if (c.off) {
            continue;
        }
        std::vector<Call> fades, pans;
        for (const Call& call : log_.named("music_channel_fade_set")) {
            // Channel 14 has its own timing, tested below, and would disturb the exact list.
            if (call.args[0] != 14) {
                fades.push_back(call);
            }
        }
        EXPECT_EQ(fades, (std::vector<Call>{{"music_channel_fade_set", {10, c.fade}},
                                            {"music_channel_fade_set", {11, c.fade}},
                                            {"music_channel_fade_set", {15, c.fade}},
                                            {"music_channel_fade_set", {3, c.level_fade}}}));
        EXPECT_EQ(log_.named("music_channel_pan_set"), (std::vector<Call>{{"music_channel_pan_set", {10, 0x40}},
                                                                          {"music_channel_pan_set", {11, 0x40}},
                                                                          {"music_channel_pan_set", {15, 0x40}}}));
    }
}

TEST_F(HubGuideIdleTest, Channel14WaitsOnlyOnTheQuietMaskThenFadesInAndPlays) {
    place_racer(0.0f, 2000.0f);
    uint32_t mask = 0xB | 0x4000; // channel 14's own bit does not count
    // The mask is captured by reference, so changing the variable later changes what the game
    // reads.
    log_.actions["music_channel_get_mask"] = [&mask](uint8_t*, recomp_context* x) { recomp::set_result(x, mask); };
    const uint32_t data = data_of(guide);
    // The wait ends only above 600, so after exactly 600 ticks the channel is still silent. The
    // stored mask is 0xB, with channel 14's bit, 1 << 14 = 0x4000, removed.
    frames(guide, 600, 1);
    EXPECT_EQ(static_cast<int8_t>(u8(data + 0x36)), 0);
    EXPECT_EQ(s32(data + 0x30), 600);
    EXPECT_EQ(u16(data + 0x28), 0xBu);
    frames(guide, 1, 1); // 601 > 600
    EXPECT_EQ(static_cast<int8_t>(u8(data + 0x36)), 1);
    EXPECT_EQ(s32(data + 0x2C), 600); // how long it plays
    // The volume rises by 128 a tick: 253 * 128 = 0x7E80, and one tick more gives 0x7F00. The
    // channel receives the high byte, 0x7F.
    frames(guide, 253, 1);
    EXPECT_EQ(u16(data + 0x34), 253u * 128);
    frames(guide, 1, 1);
    EXPECT_EQ(u16(data + 0x34), 0x7F00u);
    EXPECT_EQ(log_.named("music_channel_fade_set").back().args, (std::vector<uint32_t>{14, 0x7F}));

    // Any other mask stops it, and the wait starts from nothing.
    mask = 0x3;
    frames(guide, 1, 1);
    EXPECT_EQ(static_cast<int8_t>(u8(data + 0x36)), 0);
    EXPECT_EQ(s32(data + 0x2C), 0);
    EXPECT_EQ(s32(data + 0x30), 0);
}

class VoiceClipTest : public HubTest {};

// Both characters follow the same rule, each with a handle of its own. With flag 0 a running clip
// stays untouched; with flag 1 it is stopped and the new one starts.
TEST_F(VoiceClipTest, AClipWhileAnotherPlaysIsDroppedUnlessItMayReplaceIt) {
    struct Voice {
        const char* name;
        recomp_func_ptr play;
        uint32_t handle;
    };
    const Voice voices[] = {{"guide", play_dav_voice_clip, dav_voice_handle},
                            {"stopwatch man", play_tt_voice_clip, tt_voice_handle}};
    for (const Voice& v : voices) {
        for (const uint32_t flags : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << v.name << " flags " << flags);
            log_.calls.clear();
            recomp::write_u32(rdram(), v.handle, 0x80123000);
            // 0x10141 cut to 16 bits is 0x141, or 321, the id that must reach sound_play.
            call(v.play, 0x10141u, flags); // only the low 16 bits are the id
            if (flags == 0) {
                EXPECT_TRUE(log_.named("sound_play").empty());
                EXPECT_TRUE(log_.named("sndp_stop").empty());
                EXPECT_EQ(u32(v.handle), 0x80123000u);
                continue;
            }
            EXPECT_EQ(log_.named("sndp_stop"), (std::vector<Call>{{"sndp_stop", {0x80123000}}}));
            EXPECT_EQ(log_.named("sound_play"), (std::vector<Call>{{"sound_play", {0x141, v.handle}}}));
            EXPECT_EQ(u32(v.handle), 0u); // the fake starts nothing
        }
        log_.calls.clear();
        // With no clip running, flag 0 is enough to start one.
        recomp::write_u32(rdram(), v.handle, 0);
        call(v.play, 321u, 0u);
        EXPECT_EQ(log_.named("sound_play"), (std::vector<Call>{{"sound_play", {321, v.handle}}}));
    }
}

TEST_F(VoiceClipTest, TheConversationHeightAndTheNextOpeningLine) {
    recomp::write_f32(rdram(), npc_pos_y, 12.5f);
    EXPECT_EQ(call<float>(get_npc_pos_y), 12.5f);
    call(set_dav_voice_line, 592u);
    EXPECT_EQ(s16(dav_voice_line), 592);
    // Spawning a guide puts the opening line back to 271, so a line chosen earlier does not
    // outlive him.
    spawn_at(guide_type);
    EXPECT_EQ(s16(dav_voice_line), 271);
}

} // namespace

} // namespace hub_guide_test
