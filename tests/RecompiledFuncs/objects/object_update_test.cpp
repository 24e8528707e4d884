// The per-frame object update: its order, the race countdown, which objects run in
// which pass, the AI adaptation call, and the small per-object routines (tick bytes,
// texture scrolling, footsteps) and the time conversion.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/object_builders.h"
#include "test_support/rom_data.h"

namespace {

using namespace test_support;
using namespace game::data;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;
namespace om = game::records::object_model;
namespace ia = game::records::object_interaction;

// Shared state for the obj_update tests. GoogleTest builds a fresh fixture for each test, so
// memory written in one test is gone in the next. Tests place objects and racers, script the
// routines obj_update calls through log_.actions, run it with call(), then read back memory and
// the recorded calls.
class ObjectUpdateTest : public ObjectTest {
protected:
    ObjectUpdateTest() {
        start_with({ObjectHeaderBuilder()});
        // Fixed header fields only: a 3D-model header with two slots, and a billboard.
        RomData(rdram()).bytes(header_at(0), ObjectHeaderBuilder().models(0, {0, 0}).build());
        RomData(rdram()).bytes(header_at(1), ObjectHeaderBuilder().models(1, {0}).build());
        recomp::write_s32(rdram(), tv_type, 1);
        recomp::write_s32(rdram(), path_update_flag, 1);
        // The pre-race test overwrites this 2 with 0, because it is the one that follows this
        // state as it steps on.
        recomp::write_u8(rdram(), pre_race_state, 2);
    }
    // Header blocks sit 0x1000 bytes apart, so id 1 is at 0x80631000. Objects made with the same
    // id share one block, and a header write made through one of them is seen by the others.
    static uint32_t header_at(uint32_t id) { return 0x80630000 + 0x1000 * id; }
    // A hand-built object using header `id`.
    uint32_t object_with(uint32_t id, int16_t behaviour = 0, std::optional<InteractionRecord> interaction = {}) {
        // The header pointer is replaced after add_object() returns, so the object ends up on the
        // fixture's block and not on the one it was built with.
        const uint32_t object = add_object(0, 0, 0, interaction, behaviour);
        recomp::write_u32(rdram(), object + ob::header, header_at(id));
        return object;
    }
    // add_racer() of a racer driven by `player` (-1 a computer) using header 0.
    uint32_t racer_of(int16_t player) {
        // The field is written as 16 unsigned bits, so a player of -1 is stored as 0xFFFF and
        // keeps its bit pattern.
        const uint32_t object =
            add_racer(1, 2, 3, RacerDataBuilder().u16(rd::player_index, static_cast<uint16_t>(player)));
        recomp::write_u32(rdram(), object + ob::header, header_at(0));
        return object;
    }
    // The first argument of run_object_loop_func is the object, so this gives the objects in the
    // order they ran, with a repeat if one ran twice.
    std::vector<uint32_t> looped() const { return first_arguments(log_.named("run_object_loop_func")); }
    std::vector<std::string> names() const { return log_.names(); }
};

TEST_F(ObjectUpdateTest, TheCountdownRunsOnlyWhileTheRaceStarts) {
    struct Case {
        int32_t countdown, starting, rate, expected, idle;
    };
    // At rate 2, a countdown of 5 drops to 3, and 1 stops at 0 instead of going to -1. While it
    // runs the idle count is reset to 0. If the race is not starting, or the countdown is already
    // 0, the idle count grows from 7 to 7 + 2 = 9 and the countdown is left alone.
    for (const Case& c : std::vector<Case>{{5, 1, 2, 3, 0}, {1, 1, 2, 0, 0}, {5, 0, 2, 5, 9}, {0, 1, 2, 0, 9}}) {
        SCOPED_TRACE("countdown " + std::to_string(c.countdown) + " starting " + std::to_string(c.starting));
        recomp::write_s32(rdram(), race_countdown, c.countdown);
        recomp::write_s32(rdram(), idle_ticks, 7);
        // The value is copied into the lambda because the action stays in the log after this loop
        // pass; the next case replaces it.
        log_.actions["race_starting"] = [s = c.starting](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, s); };
        call(obj_update, c.rate);
        EXPECT_EQ(call<int32_t>(get_race_countdown), c.expected);
        // The start timer holds the countdown as it was before this update took its ticks off, so
        // the first case reads 5 here and 3 above.
        EXPECT_EQ(call<int32_t>(get_race_start_timer), c.countdown);
        EXPECT_EQ(call<int32_t>(func_800113BC), c.idle);
    }
}

TEST_F(ObjectUpdateTest, OneUpdateRunsItsStepsInOrder) {
    const uint32_t racer = racer_of(0);
    recomp::write_u32(rdram(), u32(racers_by_position), racer);
    recomp::write_u32(rdram(), u32(racers_by_port), racer);
    // Starts at 0 so that the 1 checked at the end can only have been written during the update.
    recomp::write_s32(rdram(), path_update_flag, 0);
    recomp::write_u8(rdram(), start_dav_race, 1);
    // The racer has a shading record and light_count answers 1, which brings light_update_shading
    // into the expected list.
    recomp::write_u32(rdram(), racer + ob::shading, 0x80600000);
    log_.actions["light_count"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 1); };
    // The previous position is copied before any behaviour runs.
    log_.actions["func_8001E89C"] = [&](uint8_t* rdram, recomp_context*) {
        EXPECT_EQ(recomp::read_f32(rdram, u32(racer + ob::behaviour_data) + rd::spawn_z), 3.0f);
    };
    call(obj_update, 2);
    const std::vector<std::string> expected = {"func_800245B4",
                                               "func_8001E89C",
                                               "func_8001E6EC",
                                               "run_object_loop_func",
                                               "update_player_racer",
                                               "level_type",
                                               "increment_ai_behaviour_chances",
                                               "light_update_all",
                                               "light_count",
                                               "light_update_shading",
                                               "func_8001E6EC",
                                               "mode_init_dav_race",
                                               "checkpoint_update_all",
                                               "spectate_update",
                                               "func_8001E93C",
                                               "race_check_finish",
                                               "audspat_update_all",
                                               "dialogue_try_close"};
    std::vector<std::string> seen = names();
    // These two are queries rather than steps, so they are dropped and the list pins only the
    // order of the real work.
    std::erase_if(seen, [](const std::string& n) { return n == "race_starting" || n == "get_misc_asset"; });
    EXPECT_EQ(seen, expected);
    // func_8001E6EC runs twice, on either side of the object and light work; this checks that the
    // first of the two calls is passed 1.
    EXPECT_EQ(log_.named("func_8001E6EC").front().args.at(0), 1u);
    EXPECT_EQ(log_.named("audspat_update_all").front().args, (std::vector<uint32_t>{u32(racers_by_port), 1, 2}));
    EXPECT_EQ(s32(path_update_flag), 1);
    EXPECT_EQ(f32(previous_update_rate), 2.0f);
    EXPECT_EQ(u8(frame_parity), 1u);
}

TEST_F(ObjectUpdateTest, EachObjectRunsInItsPassOnce) {
    const uint32_t solid = object_with(0, 0, InteractionRecord{.kind = ia::kind_solid_model});
    const uint32_t plain = object_with(0);
    const uint32_t weapon = object_with(0, 5);
    const uint32_t fog = object_with(0, 15);
    object_with(0, 33);
    recomp::write_u32(rdram(), solid + ob::collision, 0x80640000); // solid models keep a collision record
    // A behaviour spawning during the main pass: its object waits a frame.
    uint32_t spawned = 0;
    log_.actions["run_object_loop_func"] = [&](uint8_t*, recomp_context* ctx) {
        // The check on spawned limits this to one new object; without it the second update would
        // add another and change the expected list.
        if (recomp::arg<uint32_t>(ctx, 0) == plain && spawned == 0) {
            spawned = object_with(0);
        }
    };
    call(obj_update, 1);
    // The object with behaviour 33 exists but is never passed to run_object_loop_func, and the
    // object spawned during this update is missing as well.
    EXPECT_EQ(looped(), (std::vector<uint32_t>{solid, plain, weapon, fog}));
    log_.calls.clear();
    call(obj_update, 1);
    // This order comes from the passes and not from creation: spawned was added last, yet it runs
    // with plain, ahead of weapon and fog.
    EXPECT_EQ(looped(), (std::vector<uint32_t>{solid, plain, spawned, weapon, fog}));
}

TEST_F(ObjectUpdateTest, TheAiWatchesTheFirstHumanOnly) {
    for (const int16_t player : {-1, 1, 0}) {
        const uint32_t r = racer_of(player);
        // racer_count has already grown when this runs, so count - 1 is the new racer's slot. The
        // position table becomes computer, player 1, player 0.
        recomp::write_u32(rdram(), u32(racers_by_position) + 4 * (s32(racer_count) - 1), r);
    }
    call(obj_update, 1);
    const auto calls = log_.named("increment_ai_behaviour_chances");
    ASSERT_EQ(calls.size(), 1u);
    // Slot 1 holds player 1, the first entry that is not -1. Player 0 comes later in the table and
    // is not chosen, so table order decides and not the player number.
    const uint32_t second = u32(u32(racers_by_position) + 4);
    EXPECT_EQ(calls[0].args, (std::vector<uint32_t>{second, u32(second + ob::behaviour_data), 1}));
    log_.calls.clear();
    // With a level type of 1 the AI call is skipped, although the same racers are still in place.
    log_.actions["level_type"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 1); };
    call(obj_update, 1);
    EXPECT_TRUE(log_.named("increment_ai_behaviour_chances").empty());
}

TEST_F(ObjectUpdateTest, ModelsGetTheRateAndTickBytesStep) {
    const uint32_t object = object_with(0);
    const uint32_t instance = u32(object + ob::size);
    const uint32_t billboard = object_with(1);
    for (const auto& [before, after] :
         std::vector<std::pair<int8_t, int8_t>>{{6, 1}, {4, -1}, {1, 0}, {0, 0}, {-3, -3}}) {
        SCOPED_TRACE("tick byte " + std::to_string(before));
        recomp::write_s8(rdram(), instance + 0x20, before);
        recomp::write_s8(rdram(), u32(billboard + ob::size) + 0x20, before);
        call(obj_tick_anims);
        EXPECT_EQ(recomp::read_s8(rdram(), instance + 0x20), after);
        // The billboard's byte keeps its value in every case, so the step depends on the header's
        // model type.
        EXPECT_EQ(recomp::read_s8(rdram(), u32(billboard + ob::size) + 0x20), before);
    }
    call(obj_update, 3);
    // The update rate reaches the 3D model as its tick count, while the billboard's stays 0.
    EXPECT_EQ(s16(model_of(object) + om::animation_ticks), 3);
    EXPECT_EQ(s16(model_of(billboard) + om::animation_ticks), 0);
}

TEST_F(ObjectUpdateTest, TextureScrollWrapsAndKeepsTheTriangleShape) {
    namespace hd = game::records::object_header;
    const uint32_t object = object_with(0);
    const uint32_t header = u32(object + ob::header);
    recomp::write_u8(rdram(), header + hd::scroll_texture, 1);
    recomp::write_u8(rdram(), header + hd::scroll_slot, 255);
    recomp::write_s8(rdram(), header + hd::scroll_u, 40);
    recomp::write_s8(rdram(), header + hd::scroll_v, -3);
    const uint32_t m = model_of(object), textures = 0x80610000, tex = 0x80611000, batches = 0x80612000,
                   triangles = 0x80613000;
    recomp::write_u32(rdram(), m + om::textures, textures);
    recomp::write_s16(rdram(), m + om::texture_count, 2);
    // Texture entries are 8 bytes each, so this fills entry 1, the one scroll_texture selects.
    recomp::write_u32(rdram(), textures + 8, tex);
    // Coordinates count 32 units to a texel, so the masks are 16 * 32 - 1 = 511 and 8 * 32 - 1 =
    // 255.
    recomp::write_u8(rdram(), tex, 16); // 16 x 8 texels: masks 511 and 255
    recomp::write_u8(rdram(), tex + 1, 8);
    recomp::write_u32(rdram(), m + om::batches, batches);
    recomp::write_s16(rdram(), m + om::batch_count, 2);
    recomp::write_u32(rdram(), m + om::triangles, triangles);
    recomp::write_u8(rdram(), batches, 1);
    recomp::write_s16(rdram(), batches + 4, 0);
    recomp::write_u8(rdram(), batches + 12, 0); // another texture
    recomp::write_s16(rdram(), batches + 12 + 4, 1);
    // Batch records are 12 bytes and store only their first triangle, so a batch ends where the
    // next begins. This third record lies past the batch_count of 2 and closes batch 1 at triangle
    // 2.
    recomp::write_s16(rdram(), batches + 24 + 4, 2);
    const int16_t first[] = {500, 2, 510, 30, 480, 0};
    for (uint32_t k = 0; k < 6; ++k) {
        recomp::write_s16(rdram(), triangles + 4 + 2 * k, first[k]);
        // Both triangles start with the same coordinates, so any difference afterwards comes from
        // the texture their batch uses.
        recomp::write_s16(rdram(), triangles + 16 + 4 + 2 * k, first[k]);
    }
    call(func_80014090, object, 2);
    // u: (500 + 80) & 511 = 68; v: (2 - 6) & 255 = 252; the others keep their offsets.
    std::vector<int32_t> scrolled, other;
    for (uint32_t k = 0; k < 6; ++k) {
        scrolled.push_back(s16(triangles + 4 + 2 * k));
        other.push_back(s16(triangles + 16 + 4 + 2 * k));
    }
    // Only the first corner is wrapped. The others are moved by their old distance from it: 510 -
    // 500 = 10 gives 78, and 30 - 2 = 28 gives 280, which goes past the mask of 255. Wrapping each
    // corner separately would tear the triangle's texture.
    EXPECT_EQ(scrolled, (std::vector<int32_t>{68, 252, 78, 280, 48, 250}));
    EXPECT_EQ(other, (std::vector<int32_t>{500, 2, 510, 30, 480, 0}));
}

TEST_F(ObjectUpdateTest, FootstepsFireWhenTheAnimationPassesAListedFrame) {
    namespace hd = game::records::object_header;
    const uint32_t object = object_with(0);
    const uint32_t header = u32(object + ob::header);
    recomp::write_u8(rdram(), header + hd::footstep_count, 1);
    recomp::write_u8(rdram(), header + hd::footsteps, 30);
    // Being constexpr, this can be used inside the lambda below without a capture.
    constexpr uint32_t steps = 0x80620000;
    log_.actions["get_misc_asset"] = [](uint8_t*, recomp_context* ctx) {
        recomp::set_result(ctx, recomp::arg<uint32_t>(ctx, 0) == 30 ? steps : 0u);
    };
    struct Case {
        std::vector<uint8_t> frames;
        int16_t previous, now;
        int32_t expected;
        uint32_t sound;
    };
    // Positions hold 16 steps to a frame, so 0x50 to 0x70 is frame 5 to 7. The frame being left
    // does not count (5 gives 0) but the one reached does (7 is found). The result is the 1-based
    // place in the list: place 1 plays the second sound, 0xE, and place 2 the first, 0xD. Playing
    // backwards from 7 to 5 still finds 6.
    for (const Case& c : std::vector<Case>{{{6}, 0x50, 0x70, 1, 0xE},
                                           {{5}, 0x50, 0x70, 0, 0},
                                           {{1, 7}, 0x50, 0x70, 2, 0xD},
                                           {{6}, 0x70, 0x50, 1, 0xE},
                                           {{7}, 0x70, 0x50, 0, 0}}) {
        SCOPED_TRACE("frames from " + std::to_string(c.previous) + " to " + std::to_string(c.now));
        // The log keeps growing between calls, so an earlier case's sound would spoil the count
        // below.
        log_.calls.clear();
        recomp::write_u8(rdram(), steps, static_cast<uint8_t>(c.frames.size()));
        for (size_t i = 0; i < c.frames.size(); ++i) {
            // The table starts with its frame count, and the frames themselves begin at byte 3.
            recomp::write_u8(rdram(), steps + 3 + static_cast<uint32_t>(i), c.frames[i]);
        }
        recomp::write_s16(rdram(), object + ob::animation_frame, c.now);
        EXPECT_EQ(call<int32_t>(play_footstep_sounds, object, 0, int32_t{c.previous}, 0xD, 0xE), c.expected);
        const auto sounds = log_.named("audspat_play_sound_at_position");
        // An assert, not an expect, because the next check indexes the list and must not run when
        // it is empty.
        ASSERT_EQ(sounds.size(), c.expected == 0 ? 0u : 1u);
        if (c.expected != 0) {
            EXPECT_EQ(sounds[0].args.at(0), c.sound);
        }
    }
    EXPECT_EQ(call<int32_t>(play_footstep_sounds, object, 1, 0, 0xD, 0xE), 0); // no such table
}

TEST_F(ObjectUpdateTest, NormaliseTimeScalesNonNegativeTicksOnPal) {
    struct Case {
        int32_t tv, ticks, expected;
    };
    for (const Case& c :
         std::vector<Case>{{0, 60, 50}, {1, 60, 60}, {2, 60, 60}, {0, 7, 5}, {0, -6, -6}, {1, -6, -6}}) {
        SCOPED_TRACE("tv " + std::to_string(c.tv) + " ticks " + std::to_string(c.ticks));
        recomp::write_s32(rdram(), tv_type, c.tv);
        EXPECT_EQ(call<int32_t>(normalise_time, c.ticks), c.expected);
    }
    call(path_enable);
    EXPECT_EQ(call<int32_t>(path_update_check), 1);
}

TEST_F(ObjectUpdateTest, ThePreRaceCheckWaitsForItsTick) {
    recomp::write_u8(rdram(), pre_race_state, 0);
    recomp::write_s32(rdram(), race_countdown, 80);
    // A rate of 0 keeps the countdown at 80 through all three updates, so only the state and the
    // buttons change.
    call(obj_update, 0);
    EXPECT_EQ(u8(pre_race_state), 1u);
    EXPECT_TRUE(log_.named("level_transition_begin").empty());
    recomp::write_u16(rdram(), buttons_pressed, 0x4000);
    call(obj_update, 0);
    // The state had to reach 1 in the previous update before the button could start the
    // transition.
    EXPECT_EQ(log_.named("level_transition_begin").size(), 1u);
    recomp::write_u16(rdram(), buttons_pressed, 0xC000);
    call(obj_update, 0);
    EXPECT_EQ(log_.named("func_8001E45C").size(), 1u);
    // The log is not cleared in this test, so a count of 1 means the third update started no
    // second transition.
    EXPECT_EQ(log_.named("level_transition_begin").size(), 1u);
}

} // namespace
