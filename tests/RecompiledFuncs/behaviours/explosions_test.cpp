// Short-lived effects: how long the puffs live and how they move, and the bomb
// explosion's set-up, growth and fade, chain and particle burst.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "item_bench.h"

namespace explosions_test {

namespace {

using namespace item_bench;

// The values index the header list passed to ItemBench below, so the two must keep the same order:
// bomb is 3 because behaviour 22 is the fourth header.
enum Type : uint32_t { smoke = 0, puff = 1, warden_smoke = 2, bomb = 3 };

class ExplosionsTest : public ItemBench {
protected:
    ExplosionsTest()
        : ItemBench({ObjectHeaderBuilder().behaviour(6), ObjectHeaderBuilder().behaviour(25),
                     ObjectHeaderBuilder().behaviour(90), ObjectHeaderBuilder().behaviour(22).models(0, {0, 0, 0})}) {
        // Pins the random draw to 2, which fixes the model a bomb explosion picks. The bomb header
        // lists three models, so 2 is its last slot.
        log_.actions["rand_range"] = [](uint8_t*, recomp_context* c) { recomp::set_result(c, 2); };
    }
    uint32_t explosion(uint8_t chain) { return spawn_kind(bomb, {chain}); }
    uint32_t fade(uint32_t e) const { return u32(e + 0x7C); }
};

TEST_F(ExplosionsTest, PuffsLiveUntilTheirLastFrame) {
    struct Case {
        Type type;
        int32_t ticks;
    };
    // Stopping one tick short of the lifetime catches a puff that ends early, and the extra tick
    // catches one that ends late.
    for (const Case& c : {Case{smoke, 16}, Case{puff, 32}, Case{warden_smoke, 64}}) {
        SCOPED_TRACE(static_cast<int>(c.type));
        const uint32_t e = spawn_kind(c.type);
        frames(e, c.ticks - 1, 1);
        EXPECT_EQ(frees_of(e), 0u);
        frames(e, 1, 1);
        EXPECT_EQ(frees_of(e), 1u);
        EXPECT_EQ(s16(e + ob::animation_frame), 255);
    }
}

TEST_F(ExplosionsTest, SmokeDriftsAndTheGuidesSmokeRises) {
    struct Case {
        bool pal;
        float factor;
    };
    // The distance moved is velocity times ticks times the factor: an x velocity of 2 over 2 ticks
    // gives 4, so x ends at 14, or at 16 with the PAL factor of 1.5.
    for (const Case& c : {Case{false, 1.0f}, Case{true, 1.5f}}) {
        SCOPED_TRACE(c.pal);
        set_pal(c.pal);
        recomp::write_f64(rdram(), 0x800E65E0, 1.5);
        recomp::write_f64(rdram(), 0x800E65E8, 1.5);
        const uint32_t s = spawn_kind(smoke);
        set_vec3(s + ob::x_velocity, 2.0f, 4.0f, -8.0f);
        frames(s, 1, 2);
        EXPECT_EQ(f32(s + ob::x_position), 10.0f + 4.0f * c.factor);
        EXPECT_EQ(f32(s + ob::y_position), 20.0f + 8.0f * c.factor);
        EXPECT_EQ(f32(s + ob::z_position), 30.0f - 16.0f * c.factor);
        const uint32_t w = spawn_kind(warden_smoke);
        frames(w, 1, 2);
        // No velocity is set here, yet this smoke climbs 0.25 a tick: 0.5 over the two ticks, or
        // 0.75 on PAL.
        EXPECT_EQ(f32(w + ob::y_position), 20.0f + 0.5f * c.factor);
        EXPECT_EQ(f32(w + ob::x_position), 10.0f);
    }
}

TEST_F(ExplosionsTest, ABombExplosionStartsSmallWithItsChainToCome) {
    const uint32_t e = explosion(3);
    EXPECT_EQ(f32(e + ob::scale), 0.5f);
    EXPECT_EQ(u8(e + ob::model_index), 2u);
    EXPECT_EQ(log_.named("rand_range").back().args, (std::vector<uint32_t>{0, 2}));
    // One word holds two values, the fade in the low byte and the chain count above it: 3 * 256 +
    // 255 is 0x3FF.
    EXPECT_EQ(fade(e), 0x3FFu);
    EXPECT_EQ(u32(e + ob::particle_flags), 1u);
    EXPECT_EQ(fade(explosion(0)), 0xFFu);
}

TEST_F(ExplosionsTest, ABombExplosionGrowsFadesAndEnds) {
    const uint32_t e = explosion(0);
    struct Case {
        int32_t age;
        float scale;
        uint32_t fade;
    };
    int32_t age = 0;
    // The scales fit a growth of 0.5 a tick up to tick 20 and 0.25 after it: 10.5 + 19 * 0.25 =
    // 15.25 at tick 39. The fade loses 12 a tick from tick 20, so 255 - 19 * 12 = 27.
    for (const Case& c : {Case{10, 5.5f, 255}, Case{20, 10.5f, 255}, Case{30, 13.0f, 135}, Case{39, 15.25f, 27}}) {
        SCOPED_TRACE(c.age);
        frames(e, c.age - age, 1);
        age = c.age;
        EXPECT_EQ(f32(e + ob::scale), c.scale);
        EXPECT_EQ(fade(e), c.fade);
        EXPECT_EQ(frees_of(e), 0u);
    }
    frames(e, 1, 1);
    EXPECT_EQ(frees_of(e), 1u);
}

TEST_F(ExplosionsTest, AChainedBlastStartsAboveAfterElevenTicks) {
    for (const uint8_t chain : {3, 1, 0}) {
        SCOPED_TRACE(int{chain});
        spawned.clear();
        const uint32_t e = explosion(chain);
        frames(e, 10, 1);
        EXPECT_TRUE(spawned.empty());
        // Ten ticks have passed already, so this runs the explosion through its whole 40 ticks and
        // shows that it chains only once.
        frames(e, 30, 1);
        if (chain == 0) {
            EXPECT_TRUE(spawned.empty());
            continue;
        }
        ASSERT_EQ(spawned.size(), 1u);
        EXPECT_EQ(spawned[0].type, 44u);
        EXPECT_EQ(spawned[0].y, 20 + 36);
        EXPECT_EQ(spawned[0].byte8, chain - 1u);
    }
}

TEST_F(ExplosionsTest, OnlyASinglePlayerSeesTheBurst) {
    for (const int32_t players : {1, 2}) {
        SCOPED_TRACE(players);
        set_players(players);
        const uint32_t e = explosion(0);
        // Drops the calls logged by the spawn and the previous pass, so the count covers just
        // these three ticks.
        log_.calls.clear();
        frames(e, 3, 1);
        const auto bursts = log_.named("obj_spawn_particle");
        ASSERT_EQ(bursts.size(), players == 1 ? 1u : 0u);
        if (players == 1) {
            EXPECT_EQ(bursts[0].args, (std::vector<uint32_t>{e, 2}));
        }
        // The flag set at spawn is cleared again after the single burst; with two players it stays
        // set.
        EXPECT_EQ(u32(e + ob::particle_flags), players == 1 ? 0u : 1u);
    }
}

} // namespace

} // namespace explosions_test
