// Frogs: the special frog's life at spawn, random hops and their arc, hops kept in the
// home range (and the turn toward home when none fits), fleeing, the squash, lying flat
// and getting up (the steps PAL-scaled, the timers not), the cooldown after, touches
// only at either end of a hop, landing on the ground below, and catching the special
// frog.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/behaviour_builders.h"
#include "test_support/game_tables.h"
#include "test_support/particle_builders.h"

namespace {

using namespace test_support;
using game_test::Call;
namespace ob = game::records::object;
namespace fd = game::records::frog_data;
namespace st = game::records::settings;

// Spawns frogs in emulated memory, steps them with `frames` and checks the outcome in the frog's
// data record, its object fields and the log of calls it made. `FrogTest` prepares the constants,
// Settings record and answers a frog depends on; each test then adds a racer or presets fields
// before stepping. The state byte ties the tests together: 0 waits, 1 hops, 2 is being squashed, 3
// lies flat and 4 gets up, after which it waits again. Logged sounds tell apart outcomes that
// share a state.
constexpr uint32_t frog_type = 0;
constexpr uint32_t settings_at = 0x807E0000;
constexpr uint32_t seed = 0x2468ACE;
// These values, like the PAL factor, are exact binary fractions, so sums such as 1.0 - 0.125 * 2
// have no rounding error and the tests can compare floats with `EXPECT_EQ`.
constexpr float squash_min = 0.25f, squash_rate = 0.125f, recover_rate = 0.0625f, flee_factor = 1.5f;
constexpr double pal_factor = 1.25;

class FrogTest : public BehaviourTest {
protected:
    FrogTest() {
        // The kind needs two models because the special frog selects model index 1 and a plain one
        // keeps 0.
        start_kinds({ObjectHeaderBuilder().behaviour(109).models(0, {0, 1})});
        game_test::write_trig_tables(rdram(), 32768.0); // quarter turns exactly 1.0
        set_pal(false);
        // The behaviour reads its tuning values from these fixed addresses, so they have to be in
        // memory before a frog is stepped.
        recomp::write_f64(rdram(), 0x800E67E0, pal_factor);
        recomp::write_f32(rdram(), 0x800E67FC, flee_factor);
        recomp::write_f32(rdram(), 0x800E6800, squash_min);
        recomp::write_f32(rdram(), 0x800E6804, squash_rate);
        recomp::write_f32(rdram(), 0x800E6808, recover_rate);
        // With all eight low bits set and `unlocked` at 0, a special frog survives its spawn by
        // default; tests that need it removed change one of the two first.
        recomp::write_u16(rdram(), settings_at + st::trophies, 0xFF);
        settings_ = settings_at;
        // The answer is read from `unlocked` at the time of the call, so a test can change it
        // between spawns.
        log_.actions["is_roostel_unlocked"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, unlocked); };
        open_level();
    }
    // The range is stored high byte first: 1000 is 0x03E8 and becomes the bytes 3 and 232. The
    // special flag is the third byte.
    uint32_t frog(int16_t range, uint8_t special = 0, int16_t x = 0, int16_t z = 0) {
        return spawn_kind(frog_type, {static_cast<uint8_t>(range >> 8), static_cast<uint8_t>(range), special}, 12, x, 0,
                          z);
    }
    uint32_t racer_at(float x, float y, float z) { return add_touching_racer(x, y, z, RacerDataBuilder()); }
    uint32_t state(uint32_t f) const { return u8(data_of(f) + fd::state); }
    float squash(uint32_t f) const { return f32(data_of(f) + fd::squash); }
    // Writes the state byte alone. A test that forces a state must also set the fields that state
    // works with, such as the hop counter for state 1.
    void set_state(uint32_t f, uint8_t s) { recomp::write_u8(rdram(), data_of(f) + fd::state, s); }
    void set_cooldown(uint32_t f, uint8_t c) { recomp::write_u8(rdram(), data_of(f) + fd::cooldown, c); }
    // The sounds played, in order.
    std::vector<uint32_t> sounds() const {
        std::vector<uint32_t> out;
        for (const Call& c : log_.named("audspat_play_sound_at_position")) {
            out.push_back(c.args[0]);
        }
        return out;
    }
    // Frames at `rate` while the frog stays in state `s` (at most 100); returns how many.
    int32_t frames_in(uint32_t f, uint32_t s, int32_t rate) {
        // The count includes the frame that leaves the state, and is 0 if the frog was not in `s`
        // to begin with. The cap of 100 ends the loop when a frog never leaves.
        int32_t n = 0;
        while (state(f) == s && n < 100) {
            frames(f, 1, rate);
            ++n;
        }
        return n;
    }
    // Expected values come from the game's own sine routine so that they match to the bit. The
    // mask wraps negative or overlong angles into one turn: -4096 becomes 0xF000.
    float sin_of(int32_t a) { return call<float>(sins_f, a & 0xFFFF); }
    float cos_of(int32_t a) { return call<float>(coss_f, a & 0xFFFF); }

    int32_t unlocked = 0;
};

TEST_F(FrogTest, SetUpAndTheSpecialFrogOnlyWhileTheCharacterIsLockedAndAllTrophiesWon) {
    const uint32_t plain = frog(50, 0, 70, -30);
    const uint32_t d = data_of(plain);
    EXPECT_EQ(f32(d + fd::home_x), 70.0f);
    EXPECT_EQ(f32(d + fd::home_z), -30.0f);
    EXPECT_EQ(f32(d + fd::home_range), 50.0f);
    EXPECT_EQ(f32(d + fd::home_range_squared), 2500.0f);
    EXPECT_EQ(f32(d + fd::hop_start_x), 70.0f);
    EXPECT_EQ(f32(d + fd::hop_start_z), -30.0f);
    EXPECT_EQ(squash(plain), 1.0f);
    EXPECT_EQ(state(plain), 0u);
    EXPECT_EQ(u8(plain + ob::model_index), 0u);
    EXPECT_TRUE(log_.named("free_object").empty());
    EXPECT_TRUE(log_.named("is_roostel_unlocked").empty()) << "only the special frog asks";

    struct Case {
        int32_t unlocked;
        uint16_t trophies;
        bool stays;
    };
    // 0x3FF shows that bits above the low eight do no harm, while 0xBF lacks just 0x40 and is
    // enough to remove the frog. An unlock answer of 2 shows that values other than 1 count as
    // unlocked.
    for (const Case& c : {Case{0, 0xFF, true}, Case{0, 0x3FF, true}, Case{2, 0xFF, false}, Case{0, 0xBF, false}}) {
        SCOPED_TRACE(testing::Message() << c.unlocked << " " << c.trophies);
        log_.calls.clear();
        unlocked = c.unlocked;
        // The word must be written before the spawn, since the frog is kept or freed there: no
        // frame is run in this loop.
        recomp::write_u16(rdram(), settings_at + st::trophies, c.trophies);
        const uint32_t special = frog(50, 1);
        EXPECT_EQ(u8(special + ob::model_index), 1u);
        EXPECT_EQ(u8(data_of(special) + fd::special), 1u);
        EXPECT_EQ(log_.named("free_object").size(), c.stays ? 0u : 1u);
    }
}

TEST_F(FrogTest, AWaitingFrogHopsAtRandomAlongAnArcAndWaitsAgainOnLanding) {
    const uint32_t f = frog(1000);
    // Seeding after the spawn and right before the first frame lines up the frog's draws with the
    // replayed ones.
    recomp::write_u32(rdram(), game::data::rng_seed, seed);
    // The ranges stand in the order the frog draws them: hop length, spread of direction, and the
    // next wait, which is drawn on landing. Another order would give different numbers from the
    // same seed.
    const std::vector<int32_t> draws = replay_random(rdram(), ctx(), seed, {{40, 72}, {-16384, 16384}, {0, 300}});
    frames(f, 1, 1);
    const uint32_t d = data_of(f);
    const auto length = static_cast<float>(draws[0]);
    const auto direction = static_cast<int16_t>(draws[1]);
    ASSERT_EQ(state(f), 1u);
    EXPECT_EQ(f32(d + fd::hop_length), length);
    EXPECT_EQ(s16(d + fd::hop_direction), direction) << "the yaw 0 plus the spread; the first try lands at home";
    EXPECT_EQ(s16(f + ob::trans), static_cast<int16_t>(-direction));
    // Direction 0 points along negative z: the sine gives 0 for x and the negated cosine gives -1
    // for z.
    const float ox = sin_of(direction) * length, oz = -cos_of(direction) * length;
    EXPECT_EQ(f32(d + fd::hop_x), ox);
    EXPECT_EQ(f32(d + fd::hop_z), oz);
    EXPECT_EQ(log_.named("audspat_play_sound_at_position"),
              (std::vector<Call>{{"audspat_play_sound_at_position", {43, 0, 0, 0, 4, 0}}}));
    EXPECT_EQ(recomp::read_s8(rdram(), d + fd::hop_counter), 32);

    // The counter falls from 32 by one per tick, so 16 frames leave it at 16. The animation frame
    // is then (256 - 128) / 3 = 42.
    frames(f, 16, 1);
    EXPECT_EQ(s16(f + ob::animation_frame), (256 - 8 * 16) / 3);
    EXPECT_EQ(f32(f + ob::x_position), ox * 0.5f) << "half way at counter 16";
    EXPECT_EQ(f32(f + ob::z_position), oz * 0.5f);
    EXPECT_EQ(f32(f + ob::x_velocity), ox * 0.5f);
    // After 32 frames the counter is 0 and the whole distance is covered, but the state is still
    // 1; it takes one more frame to land and draw the wait.
    frames(f, 16, 1);
    EXPECT_EQ(state(f), 1u);
    EXPECT_EQ(f32(f + ob::x_position), ox);
    frames(f, 1, 1);
    EXPECT_EQ(state(f), 0u);
    EXPECT_EQ(s16(d + fd::wait), draws[2]);
    EXPECT_EQ(s16(f + ob::animation_frame), 256 / 3);
    EXPECT_EQ(f32(f + ob::x_position), ox) << "landed";
    EXPECT_EQ(f32(f + ob::z_position), oz);
}

TEST_F(FrogTest, HopsStayInTheHomeRangeOrTurnToFaceHome) {
    // Too small a range for any hop: four quarter turns fail, the frog faces home and
    // hops along the fourth try.
    const uint32_t f = frog(10);
    // Even the longest hop, 72, straight toward home would end at x = 28, outside the range of 10,
    // so no direction can succeed.
    recomp::write_f32(rdram(), f + ob::x_position, 100.0f);
    recomp::write_u32(rdram(), game::data::rng_seed, seed);
    const std::vector<int32_t> draws = replay_random(rdram(), ctx(), seed, {{40, 72}, {-16384, 16384}});
    frames(f, 1, 1);
    const uint32_t d = data_of(f);
    const auto length = static_cast<float>(draws[0]);
    // Each further try adds a quarter turn, 0x4000, so the fourth is three past the first. The sum
    // may exceed 16 bits; `sin_of` and `cos_of` wrap it.
    const int32_t fourth = draws[1] + 3 * 0x4000;
    const auto home = static_cast<int16_t>(call<int32_t>(arctan2_f, -100.0f, 0.0f));
    EXPECT_EQ(s16(d + fd::hop_direction), home);
    EXPECT_EQ(s16(f + ob::trans), static_cast<int16_t>(-home));
    EXPECT_EQ(f32(d + fd::hop_x), sin_of(fourth) * length);
    EXPECT_EQ(f32(d + fd::hop_z), -cos_of(fourth) * length);

    // Fleeing from a racer toward the edge of the range: the third try, half a turn
    // on, lands at home.
    const uint32_t fleeing = frog(60);
    // From x = 50 a 72-long hop straight away ends at 122. A quarter turn ends about 88 from home,
    // also beyond 60. Half a turn ends at -22, which fits.
    recomp::write_f32(rdram(), fleeing + ob::x_position, 50.0f);
    racer_at(0.0f, 0.0f, 0.0f); // 50 away: in flight reach, out of squash reach
    // Drops the first frog's hop sound, so that the single 43 expected below belongs to the
    // fleeing frog.
    log_.calls.clear();
    frames(fleeing, 1, 1);
    const uint32_t e = data_of(fleeing);
    ASSERT_EQ(state(fleeing), 1u);
    // The angle from the frog to the racer plus half a turn, 0x8000, is the direction straight
    // away from it.
    const int32_t away = call<int32_t>(arctan2_f, -50.0f, 0.0f) + 0x8000;
    EXPECT_EQ(s16(e + fd::hop_direction), static_cast<int16_t>(away + 2 * 0x4000));
    EXPECT_EQ(f32(e + fd::hop_length), 72.0f);
    const float lx = 50.0f + f32(e + fd::hop_x), lz = f32(e + fd::hop_z);
    EXPECT_LT(lx * lx + lz * lz, 3600.0f);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{43}));
}

TEST_F(FrogTest, ANearRacerSquashesAWaitingFrogUnlessItCoolsDown) {
    struct Case {
        const char* name;
        float distance;
        uint8_t cooldown;
        int32_t rate;
        uint32_t state;
        uint32_t sound;
    };
    const Case cases[] = {
        {"30 away", 30.0f, 0, 1, 2, 319},
        {"exactly 40 away flees", 40.0f, 0, 1, 1, 43},
        {"cooling down flees", 30.0f, 59, 1, 1, 43},
        {"a cooldown of 1 at rate 3 stops at 0", 30.0f, 1, 3, 2, 319},
        {"out of reach", 100.0f, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        const uint32_t f = frog(1000);
        // A long wait keeps the frog from hopping on its own, so state 1 here can only mean that
        // it fled.
        recomp::write_s16(rdram(), data_of(f) + fd::wait, 100);
        // The case with cooldown 1 at rate 3 guards the subtraction: a byte that wrapped would
        // read 254 and the frog would flee instead of being squashed.
        set_cooldown(f, c.cooldown);
        const uint32_t racer = racer_at(0.0f, 0.0f, c.distance);
        frames(f, 1, c.rate);
        EXPECT_EQ(state(f), c.state);
        EXPECT_EQ(sounds(), c.sound == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{c.sound});
        // The next case's racer stands alone.
        recomp::write_u16(rdram(), racer_record(racer) + game::records::racer_data::player_index, 0xFFFF);
    }
}

TEST_F(FrogTest, SquashedFlatThenUpWithPalScaledStepsAndTicksTimersThenACooldown) {
    struct Case {
        bool pal;
        int32_t squash_frames, flat_frames, recover_frames;
        float first_step;
    };
    // On NTSC each frame takes off 0.25, giving 0.75, 0.5 and 0.25, and the fourth frame leaves
    // the state. On PAL the step is 0.125 * 2.5 = 0.3125, giving 0.6875 and 0.375; the third would
    // reach 0.0625, is held at 0.25 and leaves the state.
    for (const Case& c : {Case{false, 4, 21, 8, 1.0f - squash_rate * 2.0f},
                          Case{true, 3, 21, 6, 1.0f - squash_rate * static_cast<float>(2.0 * pal_factor)}}) {
        SCOPED_TRACE(c.pal ? "PAL" : "NTSC");
        set_pal(c.pal);
        log_.calls.clear();
        // The two cases use spots 1000 apart, so neither racer can reach the other case's frog.
        const uint32_t f = frog(1000, 0, c.pal ? 500 : -500);
        const float fx = f32(f + ob::x_position);
        const uint32_t racer = racer_at(fx + 30.0f, 0.0f, 0.0f);
        // The touching frame only changes the state; the squash value takes its first step in the
        // frame after.
        frames(f, 1, 2);
        ASSERT_EQ(state(f), 2u);
        frames(f, 1, 2);
        EXPECT_EQ(squash(f), c.first_step);
        // Adds the frame already run above, since `frames_in` counts from here.
        EXPECT_EQ(frames_in(f, 2, 2) + 1, c.squash_frames);
        EXPECT_EQ(squash(f), squash_min);
        EXPECT_EQ(s16(data_of(f) + fd::wait), 40);
        // At rate 2 the 40 ticks take 20 frames, and one more frame changes the state.
        EXPECT_EQ(frames_in(f, 3, 2), c.flat_frames) << "40 ticks whatever the TV";
        EXPECT_EQ(frames_in(f, 4, 2), c.recover_frames);
        EXPECT_EQ(squash(f), 1.0f);
        EXPECT_EQ(sounds(), (std::vector<uint32_t>{319, 320}));
        EXPECT_EQ(u8(data_of(f) + fd::cooldown), 60u);
        EXPECT_EQ(s16(data_of(f) + fd::wait), 0);
        // At 30 away the racer would squash a frog without a cooldown, so state 1 shows that the
        // cooldown of 60 is in force.
        frames(f, 1, 2);
        EXPECT_EQ(state(f), 1u) << "the racer is still there: the cooling frog flees";
        EXPECT_EQ(sounds().back(), 43u);
        recomp::write_u16(rdram(), racer_record(racer) + game::records::racer_data::player_index, 0xFFFF);
    }
}

TEST_F(FrogTest, AHoppingFrogIsTouchedOnlyAtEitherEndOfItsHop) {
    // The values sit on both sides of each limit: 5 and 6 at the end of the hop, 26 and 27 near
    // its start, as the counter runs down.
    for (const int8_t counter : {0, 5, 6, 26, 27, 31}) {
        SCOPED_TRACE(int{counter});
        log_.calls.clear();
        // Spacing the frogs 200 apart keeps each racer within reach of its own frog alone.
        const uint32_t f = frog(1000, 0, static_cast<int16_t>(200 * counter));
        const uint32_t d = data_of(f);
        set_state(f, 1);
        // One more than the case's value, because the frame takes off a tick before it looks for a
        // touch.
        recomp::write_s8(rdram(), d + fd::hop_counter, static_cast<int8_t>(counter + 1));
        const float fx = f32(f + ob::x_position);
        const uint32_t racer = racer_at(fx, 39.0f, 0.0f); // within 40 in x, y and z
        frames(f, 1, 1);
        const bool touched = counter < 6 || counter >= 27;
        EXPECT_EQ(state(f), touched ? 2u : 1u);
        EXPECT_EQ(sounds(), touched ? std::vector<uint32_t>{319} : std::vector<uint32_t>{});
        recomp::write_u16(rdram(), racer_record(racer) + game::records::racer_data::player_index, 0xFFFF);
    }
}

TEST_F(FrogTest, CatchingTheSpecialFrogUnlocksTheCharacterAndFreesIt) {
    const uint32_t f = frog(1000, 1);
    // Confirms that the frog outlived its spawn, so the free logged later comes from the catch.
    ASSERT_TRUE(log_.named("free_object").empty());
    racer_at(0.0f, 0.0f, 20.0f);
    // Each word starts with another bit set, so the results 0x12 and 0x3 prove that 0x2 is added
    // without clearing what was there.
    recomp::write_u32(rdram(), game::data::menus::eeprom_settings_low, 0x10);
    recomp::write_u32(rdram(), game::data::menus::magic_code_flags, 0x1);
    log_.calls.clear();
    frames(f, 1, 1);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{372}));
    EXPECT_EQ(u32(game::data::menus::eeprom_settings_low), 0x12u);
    EXPECT_EQ(u32(game::data::menus::magic_code_flags), 0x3u);
    EXPECT_EQ(log_.named("set_roostel_unlock_transition").size(), 1u);
    EXPECT_EQ(log_.named("free_object"), (std::vector<Call>{{"free_object", {f}}}));
}

TEST_F(FrogTest, TheSpecialFrogFleesFartherWithItsOwnSound) {
    const uint32_t f = frog(1000, 1);
    // 60 is beyond the squash reach of 40, so the frog flees instead of being caught.
    racer_at(0.0f, 0.0f, 60.0f);
    frames(f, 1, 1);
    // 72 * 1.5 = 108, against 72 for a plain frog.
    EXPECT_EQ(f32(data_of(f) + fd::hop_length), 72.0f * flee_factor);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{420}));
}

TEST_F(FrogTest, AHopLandsOnTheFirstGroundHeightWithRoomForEverySurface) {
    constexpr int32_t triangles = 200;
    open_level(triangles);
    // Fills the list the caller passed with 12.5 first and 99 after it, so the final height tells
    // which entry was used.
    log_.actions["collision_get_y"] = [](uint8_t* rdram, recomp_context* c) {
        const uint32_t list = recomp::arg<uint32_t>(c, 3);
        for (int32_t i = 0; i < triangles; ++i) {
            recomp::write_f32(rdram, list + 4 * static_cast<uint32_t>(i), i == 0 ? 12.5f : 99.0f);
        }
        recomp::set_result(c, triangles);
    };
    // Whatever the list spills past the frog's own frame lands here.
    constexpr uint32_t canary = 0xC0FFEE11;
    // 200 heights of four bytes fill 800 bytes. The same amount is marked above the stack top,
    // where a list too large for the frame below would run over.
    for (uint32_t i = 0; i < 4 * triangles; i += 4) {
        recomp::write_u32(rdram(), test_stack_top + i, canary);
    }
    const uint32_t f = frog(1000);
    set_state(f, 1);
    // Counter 20 is in mid-hop, away from both landing and the touchable ends.
    recomp::write_s8(rdram(), data_of(f) + fd::hop_counter, 20);
    recomp::write_f32(rdram(), f + ob::y_position, -40.0f);
    frames(f, 1, 1);
    EXPECT_EQ(f32(f + ob::y_position), 12.5f);
    const std::vector<Call> queries = log_.named("collision_get_y");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].args[0], 0u);
    for (uint32_t i = 0; i < 4 * triangles; i += 4) {
        ASSERT_EQ(u32(test_stack_top + i), canary) << i;
    }

    // Returns a count of 0 and leaves the list unwritten, so an unchanged height shows that no
    // stale entry was used.
    log_.actions["collision_get_y"] = [](uint8_t*, recomp_context* c) { recomp::set_result(c, 0); };
    frames(f, 1, 1);
    EXPECT_EQ(f32(f + ob::y_position), 12.5f) << "no ground: the height stays";
}

} // namespace
