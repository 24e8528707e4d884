// Racer boost effects: the effect objects and the geometry pool, the flame's growth
// and settling, its placement behind the racer by vehicle kind, the borrowed slots,
// and the cone written while the flame is settled.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/game_tables.h"
#include "test_support/object_builders.h"

namespace {

using namespace test_support;
using namespace game::data;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;

constexpr uint32_t asset = 0x80580000; // misc asset 20: ten 128-byte records
constexpr uint32_t level = 0x80570000; // a level model without segments
constexpr uint32_t record_size = 128;
// Byte offsets within a record. The three 36-byte shapes fill it up to 0x6C, two halfwords follow,
// and the flame's running state begins at 0x70.
constexpr uint32_t phase = 0x70, angle = 0x72, linger = 0x73, size = 0x74, texture = 0x7C;
// Flame offsets of vehicle kinds 0, 1 and 2/13.
constexpr float offset_z[] = {-10.0f, -20.0f, -30.0f};

class BoostTest : public ObjectTest {
protected:
    // The order matters: the asset, its records and the constants must be in place before
    // racerfx_alloc runs, because it takes the images to load from the records.
    BoostTest() {
        ObjectRom rom;
        rom.headers = {ObjectHeaderBuilder().models(0, {0}).build(), ObjectHeaderBuilder().behaviour(1).build()};
        // Types 0 to 0x11F all map to header 0, which covers the types 0x7E, 0x8D and 0x11B that
        // racerfx_alloc spawns.
        rom.types.assign(0x120, 0);
        start(rom);
        game_test::write_trig_tables(rdram());
        log_.actions["get_misc_asset"] = [](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, recomp::arg<uint32_t>(ctx, 0) == boost_asset ? asset : 0u);
        };
        for (uint32_t s = 0; s < 10; ++s) {
            const uint32_t r = record(s);
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t shape = r + 36 * k;
                // Each shape has its own offset, so the z position of a placed flame tells which
                // shape was picked.
                set_f32(shape + 8, offset_z[k]);
                set_f32(shape + 0x14, 4.0f);  // ring radius base
                set_f32(shape + 0x18, 2.0f);  // swing
                set_f32(shape + 0x1C, 20.0f); // length base
                set_f32(shape + 0x20, 10.0f);
            }
            // Both image numbers equal the slot number, so the alloc test can expect
            // cached_texture(s) in slot s.
            recomp::write_s16(rdram(), r + 0x6C, static_cast<int16_t>(s));
            recomp::write_s16(rdram(), r + 0x6E, static_cast<int16_t>(s));
        }
        // Eight cosine and sine pairs an eighth of a turn apart: ring point 0 lies along x and
        // ring point 2 along y.
        for (uint32_t k = 0; k < 8; ++k) {
            set_f32(boost_ring + 8 * k, std::cos(static_cast<float>(k) * 0.785398f));
            set_f32(boost_ring + 8 * k + 4, std::sin(static_cast<float>(k) * 0.785398f));
        }
        // The peak and the reflection shape the growth test: a size of 2.0 passes 1.5 and is
        // turned back to 3.0 - 2.0 = 1.0. The two decays are per tick.
        const std::pair<uint32_t, float> constants[] = {
            {boost_size_low_1, 2.0f}, {boost_size_low_2, 0.5f},    {boost_pal_scale, 1.2f}, {boost_peak, 1.5f},
            {boost_reflection, 3.0f}, {boost_settle_decay, 0.05f}, {boost_idle_decay, 0.1f}};
        for (const auto& [address, value] : constants) {
            set_f32(address, value);
        }
        recomp::write_s32(rdram(), tv_type, 1);
        recomp::write_u32(rdram(), current_level_model, level);
        // Room for exactly eight cones, each taking 9 vertices and 8 triangles: 8 x 9 = 72 and 8 x
        // 8 = 64.
        call(racerfx_alloc, 72, 64);
        log_.calls.clear();
    }
    static uint32_t record(uint32_t slot) { return asset + record_size * slot; }
    uint32_t effect(uint32_t slot) const { return u32(boost_objects + 4 * slot); }
    // Sets only the phase and the size; angle and linger keep what earlier calls left in them.
    void set_flame(uint32_t slot, uint8_t p, float s) {
        recomp::write_u8(rdram(), record(slot) + phase, p);
        set_f32(record(slot) + size, s);
    }
    // A racer in entry slot `slot` on a vehicle kind.
    uint32_t racer(uint32_t slot, uint8_t kind, float x = 100.0f) {
        RacerDataBuilder data;
        data.u8(rd::racer_slot, static_cast<uint8_t>(slot)).u8(rd::vehicle_real, kind);
        return add_racer(x, 50.0f, 0.0f, data);
    }
    uint32_t data_of(uint32_t object) const { return u32(object + ob::behaviour_data); }
};

TEST_F(BoostTest, AllocSpawnsTheEffectsAndLoadsTheirImages) {
    for (uint32_t s = 0; s < 10; ++s) {
        SCOPED_TRACE("slot " + std::to_string(s));
        ASSERT_NE(effect(s), 0u);
        EXPECT_EQ(s16(effect(s) + ob::object_type), 0x7E);
        EXPECT_EQ(u32(record(s) + texture), cached_texture(static_cast<int32_t>(s)));
        EXPECT_EQ(u8(boost_managed + s), 1u);
    }
    EXPECT_EQ(s16(u32(shield_effect) + ob::object_type), 0x8D);
    EXPECT_EQ(s16(u32(magnet_effect) + ob::object_type), 0x11B);
    // Triangles 0 and 1, then vertices 0 and 1, in one block.
    EXPECT_EQ(u32(boost_triangles + 4) - u32(boost_triangles), 64u * 16);
    EXPECT_EQ(u32(boost_vertices) - u32(boost_triangles), 2u * 64 * 16);
    EXPECT_EQ(u32(boost_vertices + 4) - u32(boost_vertices), 72u * 10);

    const uint32_t sprite = u32(record(3) + 0x78);
    // The user count is taken before the release, so the drop by one shows that freeing gives back
    // this record's reference to the sprite.
    const int32_t users = sprite_users(sprite);
    call(racerfx_free);
    EXPECT_EQ(sprite_users(sprite), users - 1);
    EXPECT_EQ(u32(record(3) + texture), 0u);
    EXPECT_EQ(u32(shield_effect), 0u);
    EXPECT_EQ(u32(boost_vertices), 0u);
}

TEST_F(BoostTest, TheFlameGrowsSettlesAndLingers) {
    const uint32_t car = racer(0, 3); // a kind without a flame: only the record animates
    // Sets the boost timer anew, runs one update of the given ticks and returns the phase and size
    // of slot 0.
    const auto step = [&](bool boosting, int32_t ticks) {
        recomp::write_s8(rdram(), data_of(car) + rd::boost_timer, boosting ? 5 : 0);
        call(racerfx_update, ticks);
        return std::pair{u8(record(0) + phase), f32(record(0) + size)};
    };
    set_flame(0, 0, 0.0f);
    // Phase 0 grows by 0.25 a tick, so four ticks give 1.0. Phase 1 shrinks at the same rate, and
    // phase 2 grows at half of it, from 0.25 to 0.75 in four ticks.
    EXPECT_EQ(step(true, 4), std::pair(0u, 1.0f));
    EXPECT_EQ(step(true, 4), std::pair(1u, 1.0f));  // 2.0 passes the peak: 3.0 - 2.0
    EXPECT_EQ(step(true, 1), std::pair(2u, 0.25f)); // 0.75 below 1.0: 1.0 - 0.75
    EXPECT_EQ(step(true, 4), std::pair(2u, 0.75f));
    EXPECT_EQ(step(true, 4), std::pair(2u, 1.0f)); // capped
    // Twenty ticks of linger leave the flame alone.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(step(false, 2), std::pair(2u, 1.0f));
    }
    // Ten updates of two ticks use up the linger counter exactly, so the next update is the first
    // to shrink the flame.
    EXPECT_EQ(recomp::read_s8(rdram(), record(0) + linger), 0);
    // Then it settles by 0.05 a tick, and idles down by 0.1 once it wraps to phase 0.
    EXPECT_EQ(step(false, 10).first, 2u);
    // Ten ticks at 0.05 take 1.0 down to 0.5. The decay has no exact binary form, hence the
    // tolerant comparison, while the quarter steps above are exact.
    EXPECT_FLOAT_EQ(f32(record(0) + size), 0.5f);
    const auto [p, s] = step(false, 20); // 0.5 - 1.0 = -0.5 -> 0.5 in phase 0, then - 2.0 stops at 0
    EXPECT_EQ(p, 0u);
    EXPECT_EQ(s, 0.0f);
    // Kind 3 builds nothing and leaves its effect object unlinked.
    EXPECT_EQ(u32(effect(0) + ob::related), 0u);
    EXPECT_EQ(s32(boost_vertices_used), 0);
}

TEST_F(BoostTest, TheFlameSitsBehindTheVehicleByKind) {
    struct Case {
        uint8_t kind;
        bool placed;
        float z;
    };
    for (const Case& c : std::vector<Case>{{0, true, -10.0f},
                                           {1, true, -20.0f},
                                           {2, true, -30.0f},
                                           {13, true, -30.0f},
                                           {3, false, 0.0f},
                                           {12, false, 0.0f}}) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        const uint32_t r = add_object(100.0f, 50.0f, 0.0f, {}, 1);
        const uint32_t fx = effect(2);
        // The 77 and the cleared link are markers: for kinds 3 and 12 both must still be there
        // after the call.
        recomp::write_f32(rdram(), fx + ob::z_position, 77.0f);
        recomp::write_u32(rdram(), fx + ob::related, 0);
        // Phase 1 keeps the cone from being written, so this test sees only the linking and
        // placing of the effect object.
        set_flame(2, 1, 0.5f);
        call(func_8000B750, r, 2, c.kind, 0, 0);
        EXPECT_EQ(u32(fx + ob::related), c.placed ? r : 0u);
        // The table cosine of 0 is a shade below 1.
        EXPECT_NEAR(f32(fx + ob::z_position), c.placed ? c.z : 77.0f, 0.01f);
        if (c.placed) {
            EXPECT_NEAR(f32(fx + ob::x_position), 100.0f, 0.01f);
            EXPECT_EQ(u8(boost_kinds + 2), c.kind);
        }
    }
    EXPECT_EQ(s32(boost_vertices_used), 0); // no cone outside phase 2
}

TEST_F(BoostTest, BorrowersTakeSlotsFromNineDown) {
    const uint32_t boss = add_object(0, 0, 0);
    call(racerfx_update, 1);
    for (const uint32_t expected : {9u, 8u, 7u}) {
        SCOPED_TRACE("slot " + std::to_string(expected));
        // Asking with -1 only looks up the next free slot. The call below, also with -1, takes
        // that same slot and clears its managed byte, which is why the next round gets the slot
        // one lower.
        EXPECT_EQ(call<uint32_t>(racerfx_get_boost, -1), effect(expected));
        call(func_8000B750, boss, -1, 0, 0, 1);
        EXPECT_EQ(u32(effect(expected) + ob::related), boss);
        EXPECT_EQ(u8(boost_managed + expected), 0u);
    }
    // Slots run from 0 to 9, so 10 yields no object.
    EXPECT_EQ(call<uint32_t>(racerfx_get_boost, 10), 0u);
    // The next update unlinks the claimed slots' objects only once they are managed again.
    call(racerfx_update, 1);
    // The link outlasts the first update after the claim and is gone after the second.
    EXPECT_EQ(u32(effect(9) + ob::related), boss);
    call(racerfx_update, 1);
    EXPECT_EQ(u32(effect(9) + ob::related), 0u);
}

TEST_F(BoostTest, ASettledFlameWritesItsCone) {
    const uint32_t r = add_object(0, 0, 0, {}, 1);
    set_flame(4, 2, 1.0f);
    recomp::write_u8(rdram(), record(4) + angle, 0);
    call(func_8000B750, r, 4, 0, 1, 0); // texture record 1: its size factor 2.0
    // One tip and eight ring points make 9 vertices, and each of the 8 triangles joins the tip to
    // two neighbouring ring points.
    EXPECT_EQ(s32(boost_vertices_used), 9);
    EXPECT_EQ(s32(boost_triangles_used), 8);
    // The slot number sits in the top four bits of the word, so slot 4 gives 0x40000000.
    EXPECT_EQ(u32(effect(4) + ob::behaviour_word), 4u << 28);
    // cos 0 gives radius (2 + 4) x 2 = 12 and length (10 + 20) x 2 = 60; the cone is
    // turned half round about y with its base at the kind-0 offset.
    const uint32_t vertices = u32(boost_vertices + 4 * u32(boost_buffer));
    const auto vertex = [&](uint32_t k) {
        return std::vector<int32_t>{s16(vertices + 10 * k), s16(vertices + 10 * k + 2), s16(vertices + 10 * k + 4),
                                    static_cast<int32_t>(u8(vertices + 10 * k + 9))};
    };
    // The half turn puts the tip at -10 + 60 = 50 and the first ring point at x = -12. The table
    // values fall slightly short, and truncation toward zero then makes these 49 and -11.
    EXPECT_EQ(vertex(0), (std::vector<int32_t>{0, 0, 49, 255}));
    EXPECT_EQ(vertex(1), (std::vector<int32_t>{-11, 0, -10, 255}));
    EXPECT_EQ(vertex(3), (std::vector<int32_t>{0, 11, -10, 255}));
}

TEST_F(BoostTest, ConeWordsFollowTheTextureAndTheRing) {
    const uint32_t transform = 0x80590000, vertices = 0x80591000, triangles = 0x80592000;
    const uint32_t tex = cached_texture(0);
    // Texture coordinates carry five fraction bits, 32 steps to a texel, so (n - 1) x 16 is the
    // middle of a side: a byte of 32 gives 496, or 15.5 texels.
    const int32_t w = (static_cast<int32_t>(u8(tex)) - 1) * 16, h = (static_cast<int32_t>(u8(tex + 1)) - 1) * 16;
    // A scale of 1.0 and the position (100, 50, -20), with no rotation, so the tip should lie at z
    // = -20 - 30 = -50.
    set_f32(transform + 8, 1.0f);
    set_f32(transform + 0x0C, 100.0f);
    set_f32(transform + 0x10, 50.0f);
    set_f32(transform + 0x14, -20.0f);
    call(func_8000B38C, vertices, triangles, transform, 10.0f, 30.0f, 0x2000, tex);
    EXPECT_EQ(s16(vertices + 4), -49);         // the tip at -49.99, truncated toward zero
    EXPECT_EQ(s16(vertices + 10 * 1), 109);    // ring 0 at radius 10 along x (truncated)
    EXPECT_EQ(s16(vertices + 10 * 3 + 2), 59); // ring 2 along y
    for (uint32_t k = 0; k < 8; ++k) {
        SCOPED_TRACE("triangle " + std::to_string(k));
        const uint32_t t = triangles + 16 * k;
        // The ring closes on itself: triangle 7 joins ring points 7 and 0, which are vertices 8
        // and 1 because the tip is vertex 0.
        const uint32_t next = (k + 1) & 7;
        EXPECT_EQ((std::vector<uint32_t>{u8(t), u8(t + 1), u8(t + 2), u8(t + 3)}),
                  (std::vector<uint32_t>{0, 0, k + 1, next + 1}));
        EXPECT_EQ(s16(t + 4), w);
        EXPECT_EQ(s16(t + 6), h);
        for (const auto& [ring, at] : {std::pair{k, 8u}, std::pair{next, 12u}}) {
            // Each ring point turns the image by 0x2000, an eighth of a turn, and the sum wraps at
            // 16 bits: for ring point 7, 0x2000 + 0xE000 becomes 0.
            const uint32_t a = (0x2000 + ring * 0x2000) & 0xFFFF;
            const int32_t c = call<int32_t>(coss_s16, a), s = call<int32_t>(static_0_80070A70, a);
            // Sine and cosine have 16 fraction bits, hence the shift: with h = 496 and a cosine of
            // 0x8000 the coordinate is 496 + 248 = 744. The first halfword is built from h and the
            // second from w, the reverse of the tip's order.
            EXPECT_EQ(s16(t + at), static_cast<int16_t>(h + ((h * c) >> 16)));
            EXPECT_EQ(s16(t + at + 2), static_cast<int16_t>(w + ((w * s) >> 16)));
        }
    }
}

TEST_F(BoostTest, ANinthFlameDoesNotPassThePool) {
    for (uint32_t slot = 0; slot < 9; ++slot) {
        SCOPED_TRACE("flame " + std::to_string(slot));
        const uint32_t r = add_object(static_cast<float>(slot), 0, 0, {}, 1);
        set_flame(slot, 2, 1.0f);
        call(func_8000B750, r, slot, 0, 0, 0);
        // The ninth cone would need 81 vertices and 72 triangles, more than the 72 and 64
        // allocated, so the counts must stay at their values for eight.
        const int32_t flames = static_cast<int32_t>(slot < 8 ? slot + 1 : 8);
        EXPECT_EQ(s32(boost_vertices_used), 9 * flames);
        EXPECT_EQ(s32(boost_triangles_used), 8 * flames);
        EXPECT_EQ(u32(effect(slot) + ob::related), r); // linked and moved all the same
    }
}

} // namespace
