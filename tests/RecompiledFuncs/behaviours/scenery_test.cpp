// Scenery and ambient kinds: the prop's set-up, its damped wobble, one sound per hit
// window and the particle burst of a one-player game; torch mist's animation speed;
// the lava spurt's hidden wait and eruption; the effect box's turned, strict box and
// the fading strength of kind 1.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/behaviour_builders.h"
#include "test_support/game_tables.h"
#include "test_support/particle_builders.h"

namespace scenery_test {

// Spawns props, torch mist, lava spurts and effect boxes from short settings lists, steps them by
// frames of a chosen number of ticks and checks their fields, the logged sounds and particle
// calls, and the racer they mark. Contacts are set by hand through bump and calm, and they stay in
// force until changed. Random results are compared with a replay from a known seed, so the seed
// has to be written before the step that draws, and the number of draws matters as much as their
// values.
extern "C" void __real_get_racer_objects(uint8_t* rdram, recomp_context* ctx);

namespace {

using namespace test_support;
namespace ob = game::records::object;
namespace ia = game::records::object_interaction;
namespace rd = game::records::racer_data;
namespace so = game::records::scenery_object;

// The values index the list passed to start_kinds in the constructor, so both have to keep the
// same order.
enum Type : uint32_t { prop_type = 0, plain_prop_type = 1, mist_type = 2, lava_type = 3, box_type = 4 };
constexpr uint32_t seed = 0x2468ACE;

class AmbientKindsTest : public BehaviourTest {
protected:
    // The two props differ where the tests need it: the first has two models, three emitters and a
    // shadow, the plain one a single model and a single emitter.
    AmbientKindsTest() {
        start_kinds({ObjectHeaderBuilder()
                         .behaviour(2)
                         .scale(2.0f)
                         .models(0, {1, 2})
                         .emitters({{0, 0}, {0, 0}, {0, 0}})
                         .shadow(0, 0, 3.0f),
                     ObjectHeaderBuilder().behaviour(2).models(0, {1}).emitters({{0, 0}}),
                     ObjectHeaderBuilder().behaviour(28).scale(0.5f), ObjectHeaderBuilder().behaviour(68),
                     ObjectHeaderBuilder().behaviour(73)});
        game_test::write_trig_tables(rdram(), 32768.0); // the quarter turn is exactly 1.0
        set_players(1);
        log_.actions["get_racer_objects"] = __real_get_racer_objects;
        recomp::write_u32(rdram(), game::data::rng_seed, seed);
    }
    uint32_t prop(uint8_t model, uint8_t size, uint8_t yaw, uint8_t window, Type type = prop_type) {
        return spawn_kind(type, {model, size, yaw, window});
    }
    uint32_t record(uint32_t o) const { return u32(o + ob::interaction); }
    void bump(uint32_t p, uint32_t by) { contact(p, by, 10, ia::flag_bumped); }
    // Calling off a hit takes all three parts: no object, distance 255 and no flags.
    void calm(uint32_t p) { contact(p, 0, 255, 0); }
    // The rotation is three 16-bit angles, and the roll is the third, 4 bytes in.
    int32_t roll(uint32_t p) const { return s16(p + ob::trans + 4); }
    size_t hit_sounds() const { return log_.named("audspat_play_sound_at_position").size(); }
    size_t bursts() const { return log_.named("obj_spawn_particle").size(); }
};

TEST_F(AmbientKindsTest, PropSetUpFromTheEntry) {
    struct Case {
        uint8_t model, size, window;
        uint32_t model_index;
        float factor;
    };
    // The header has two models, so index 1 is kept while 2 and 200 fall back to 0. Size is
    // divided by 64 after being raised to at least 10: 0 gives 10/64, 64 gives 1 and 128 gives 2.
    // The same factor multiplies the header's object scale of 2 and its shadow scale of 3.
    for (const Case& c : {Case{1, 0, 0, 1, 10.0f / 64.0f}, Case{2, 64, 7, 0, 1.0f}, Case{200, 128, 0, 0, 2.0f}}) {
        SCOPED_TRACE(testing::Message() << "model " << int{c.model} << " size " << int{c.size});
        const uint32_t p = prop(c.model, c.size, 16, c.window);
        EXPECT_EQ(u8(p + ob::model_index), c.model_index);
        EXPECT_EQ(f32(p + ob::scale), c.factor * 2.0f);
        EXPECT_EQ(f32(u32(p + ob::shadow)), c.factor * 3.0f);
        EXPECT_EQ(s16(p + ob::trans), 0x4000);
        EXPECT_NE(u16(p + ob::flags) & ob::flag_spawned, 0u);
        EXPECT_EQ(u32(p + so::hitter), 0u);
        EXPECT_EQ(s32(p + ob::behaviour_word), 0);
        const uint32_t r = record(p);
        // A window of 0 makes a prop that cannot be hit, so set-up leaves its interaction record
        // alone. Any other value becomes the upper height, above a fixed lower one of -5.
        if (c.window == 0) { // left as spawned
            EXPECT_EQ(u8(r + ia::radius), 0u);
            EXPECT_EQ(u16(r + ia::flags), 0u);
        } else {
            EXPECT_EQ(u16(r + ia::flags), 1u);
            EXPECT_EQ(u8(r + ia::kind), 1u);
            EXPECT_EQ(u8(r + ia::radius), 20u);
            EXPECT_EQ(u8(r + ia::weight), 0u);
            EXPECT_EQ(recomp::read_s8(rdram(), r + ia::height_low), -5);
            EXPECT_EQ(u8(r + ia::height_high), c.window);
        }
    }
}

TEST_F(AmbientKindsTest, AHitWobblesDampedOncePerFrameWhateverTheRate) {
    // Each roll is the one before times -200/256, rounded down: 1820 gives -1421.9, stored as
    // -1422, and that gives 1110.9, stored as 1110. The rounding lets the end run 2, -2, 1, -1, 0
    // instead of sticking at 1.
    const std::vector<int32_t> first = {1820, -1422, 1110, -868, 678};
    const std::vector<int32_t> last = {2, -2, 1, -1, 0}; // frames 29 to 33
    // The rolls are the same for 1, 2 and 5 ticks a frame, so the damping counts frames. Scaling
    // it by the ticks would break this.
    for (const int32_t rate : {1, 2, 5}) {
        SCOPED_TRACE(rate);
        const uint32_t p = prop(0, 64, 0, 3);
        bump(p, 0x80123450);
        std::vector<int32_t> rolls;
        for (int32_t f = 0; f < 34; ++f) {
            frames(p, 1, rate);
            // The hit must count in the first frame only. Left in place, it would start the wobble
            // again once the hit window had passed.
            calm(p);
            rolls.push_back(roll(p));
        }
        EXPECT_EQ(std::vector<int32_t>(rolls.begin(), rolls.begin() + 5), first);
        // Index 28 is frame 29, as the list starts at frame 1, and the end index of 33 is not
        // included. The check below covers frame 34, which has to stay at rest.
        EXPECT_EQ(std::vector<int32_t>(rolls.begin() + 28, rolls.begin() + 33), last);
        EXPECT_EQ(rolls[33], 0);
    }
}

TEST_F(AmbientKindsTest, OneSoundPerHitWindow) {
    const uint32_t p = prop(0, 64, 0, 3, plain_prop_type);
    const uint32_t hitter = 0x80123450;
    bump(p, hitter);
    frames(p, 1, 1);
    ASSERT_EQ(log_.named("audspat_play_sound_at_position").size(), 1u);
    const game_test::Call sound = log_.named("audspat_play_sound_at_position")[0];
    EXPECT_EQ(sound.args[0], 316u);
    EXPECT_EQ(sound.args[4], 4u); // one-shot point, no handle
    EXPECT_EQ(sound.args[5], 0u);
    EXPECT_EQ(u32(p + so::hitter), hitter);
    // The hit sets the timer to 10. Nine frames of one tick bring it to 1 with the contact still
    // in force, and the tenth lets the same contact count as a new hit, with a second sound and a
    // fresh window.
    EXPECT_EQ(s16(p + so::hit_timer), 10);
    // Bumped on every frame: the ticks of the window pass before the next hit counts.
    frames(p, 9, 1);
    EXPECT_EQ(hit_sounds(), 1u);
    EXPECT_EQ(u32(p + so::hitter), hitter);
    frames(p, 1, 1);
    EXPECT_EQ(hit_sounds(), 2u);
    // Once the window ran out without a hit, the hitter is forgotten.
    calm(p);
    frames(p, 10, 1);
    EXPECT_EQ(u32(p + so::hitter), 0u);
    EXPECT_EQ(hit_sounds(), 2u);
}

TEST_F(AmbientKindsTest, BurstsFromOneEmitterOnlyInAOnePlayerGame) {
    struct Case {
        Type type;
        int32_t players;
        size_t bursts;
    };
    // The first two cases compare several emitters with one in a one-player game. The third adds a
    // player, which drops the burst but keeps the sound and the wobble.
    for (const Case& c : {Case{prop_type, 1, 1}, Case{plain_prop_type, 1, 1}, Case{prop_type, 2, 0}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " players " << c.players);
        set_players(c.players);
        log_.calls.clear();
        const uint32_t p = prop(0, 64, 0, 3, c.type);
        // The seed is written after the spawn, so whatever set-up does with it, the hit starts
        // from the value that is replayed below.
        recomp::write_u32(rdram(), game::data::rng_seed, seed);
        bump(p, 0x80123450);
        frames(p, 1, 1);
        EXPECT_EQ(hit_sounds(), 1u);
        EXPECT_EQ(roll(p), 1820);
        ASSERT_EQ(bursts(), c.bursts);
        if (c.type == plain_prop_type || c.bursts == 0) { // a single emitter draws no number
            EXPECT_EQ(u32(game::data::rng_seed), seed);
            EXPECT_EQ(u32(p + ob::particle_flags), c.bursts == 0 ? 0u : 1u);
        } else {
            // With three emitters one draw from 0 to 2 picks the bit to set in the particle flags.
            // The stored seed must then match a replay of a single draw, so an extra draw would
            // fail the test too.
            const int32_t e = replay_random(rdram(), ctx(), seed, {{0, 2}})[0];
            EXPECT_EQ(u32(p + ob::particle_flags), 1u << e);
            EXPECT_EQ(u32(game::data::rng_seed),
                      static_cast<uint32_t>(replay_random(rdram(), ctx(), seed, {{0, -1}})[0]));
        }
        if (c.bursts != 0) {
            EXPECT_EQ(log_.named("obj_spawn_particle")[0].args, (std::vector<uint32_t>{p, 2}));
        }
    }
}

TEST_F(AmbientKindsTest, TorchMistRunsAtTheEntrysSpeed) {
    // The first byte is the speed and the second the size, where 128/64 times the header scale of
    // 0.5 gives 1. The size of 3 further down is raised to 10 and gives 10/128.
    const uint32_t m = spawn_kind(mist_type, {5, 128});
    EXPECT_EQ(f32(m + ob::scale), 1.0f);
    EXPECT_EQ(s32(m + ob::related), 5);
    frames(m, 1, 3);
    // The frame advances by speed times ticks, 5 x 3 = 15. Further down, 32760 + 5 x 2 = 32770
    // does not fit 16 bits and wraps to -32766.
    EXPECT_EQ(s16(m + ob::animation_frame), 15);
    recomp::write_s16(rdram(), m + ob::animation_frame, 32760);
    frames(m, 1, 2);
    EXPECT_EQ(s16(m + ob::animation_frame), -32766); // 16-bit
    EXPECT_EQ(f32(spawn_kind(mist_type, {5, 3}) + ob::scale), 10.0f / 128.0f);
}

// The delay byte is doubled, so 3 waits 6 ticks. Three frames of 2 ticks use them up with the
// spurt still hidden, even in the frame that reaches 0; the fourth shows it and advances 4 per
// tick, to 8.
TEST_F(AmbientKindsTest, LavaSpurtWaitsHiddenThenErupts) {
    const uint32_t l = spawn_kind(lava_type, {0, 3}); // base interval 0, first delay 6
    EXPECT_EQ(s32(l + ob::related), 6);
    for (int32_t f = 0; f < 3; ++f) {
        frames(l, 1, 2);
        EXPECT_NE(u16(l + ob::flags) & ob::flag_hidden, 0u);
        EXPECT_EQ(s16(l + ob::animation_frame), 0);
    }
    frames(l, 1, 2);
    EXPECT_EQ(u16(l + ob::flags) & ob::flag_hidden, 0u);
    EXPECT_EQ(s16(l + ob::animation_frame), 8);
    recomp::write_s16(rdram(), l + ob::animation_frame, 252);
    frames(l, 1, 1); // 256: the run is over
    EXPECT_EQ(s16(l + ob::animation_frame), 0);
    // The replay starts from the seed set in the constructor, so this also requires that neither
    // set-up nor the hidden wait drew a number.
    const int32_t wait = replay_random(rdram(), ctx(), seed, {{0, 30}})[0];
    EXPECT_EQ(s32(l + ob::related), wait);
    // A base interval adds to the draw.
    const uint32_t l2 = spawn_kind(lava_type, {40, 0});
    recomp::write_s16(rdram(), l2 + ob::animation_frame, 255);
    // Going back to the same seed repeats the draw of the first spurt, so the two waits differ by
    // the base interval of 40 alone.
    recomp::write_u32(rdram(), game::data::rng_seed, seed);
    frames(l2, 1, 1);
    EXPECT_EQ(s32(l2 + ob::related), 40 + wait);
}

TEST_F(AmbientKindsTest, LavaSpurtWaitsUpToThirtyTicks) {
    // With no first delay and the frame at 255, one tick passes 256 and ends the run, so each seed
    // gives a new wait at once. Both 0 and 30 are allowed.
    for (uint32_t s = 1; s < 200; s += 7) {
        SCOPED_TRACE(s);
        recomp::write_u32(rdram(), game::data::rng_seed, s);
        const uint32_t l = spawn_kind(lava_type, {0, 0});
        recomp::write_s16(rdram(), l + ob::animation_frame, 255);
        frames(l, 1, 1);
        EXPECT_GE(s32(l + ob::related), 0);
        EXPECT_LE(s32(l + ob::related), 30);
    }
}

TEST_F(AmbientKindsTest, EffectBoxMarksRacersStrictlyInside) {
    // Half sizes 30 across, 60 high, 90 along, at (10, 20, 30).
    struct Case {
        const char* name;
        uint8_t turn, kind;
        float dx, dy, dz;
        int32_t strength; // -1: outside, left alone
    };
    // A turn of 64 is a quarter turn here, which lays the long side along x: 89 across x is then
    // inside and 89 along z outside. Kind 1 keeps full strength up to half the height and fades to
    // the top: at 45 of 60 it is 200 x 15/30 = 100. At 59.99 it rounds down to 0, but the racer is
    // still marked, unlike one outside.
    const Case cases[] = {
        {"centre", 0, 2, 0, 0, 0, 200},
        {"inside every face", 0, 2, 29.9f, -59.9f, 89.9f, 200},
        {"on the side face", 0, 2, 30, 0, 0, -1},
        {"on the end face", 0, 2, 0, 0, -90, -1},
        {"on the top face", 0, 2, 0, 60, 0, -1},
        {"along the turned box", 64, 2, 89, 0, 0, 200},
        {"across the turned box", 64, 2, 0, 0, 89, -1},
        {"kind 1 at half height", 0, 1, 0, 30, 0, 200},
        {"kind 1 three quarters up", 0, 1, 0, 45, 0, 100},
        {"kind 1 at the very top", 0, 1, 0, 59.99f, 0, 0},
        {"kind 1 below the middle", 0, 1, 0, -59, 0, 200},
        {"other kinds at the very top", 0, 3, 0, 59.99f, 0, 200},
    };
    // One racer serves all cases and is moved to each spot, so its surface bytes are reset every
    // time.
    const uint32_t r = add_touching_racer(0, 0, 0, RacerDataBuilder());
    const uint32_t data = racer_record(r);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recomp::write_f32(rdram(), r + ob::x_position, 10 + c.dx);
        recomp::write_f32(rdram(), r + ob::y_position, 20 + c.dy);
        recomp::write_f32(rdram(), r + ob::z_position, 30 + c.dz);
        // 0xEE is neither a kind nor a strength used in the cases, so finding it afterwards proves
        // that the box did not write to the racer.
        recomp::write_u8(rdram(), data + rd::surface_kind, 0xEE);
        recomp::write_u8(rdram(), data + rd::surface_value, 0xEE);
        // The 10, 20 and 30 here are size bytes, a third of the half sizes, and only happen to
        // equal the position used above.
        const uint32_t box = spawn_kind(box_type, {10, 20, 30, c.turn, c.kind, 200});
        frames(box, 1, 1);
        EXPECT_EQ(u8(data + rd::surface_kind), c.strength < 0 ? 0xEEu : c.kind);
        EXPECT_EQ(u8(data + rd::surface_value), c.strength < 0 ? 0xEEu : static_cast<uint32_t>(c.strength));
    }
}

} // namespace

} // namespace scenery_test
