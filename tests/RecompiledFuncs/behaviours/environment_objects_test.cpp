// The level's environment objects spawned through the real kind table: the texture
// scroller over a level model in console memory, the weather volume's racer and
// radius, the gurgler's roll, the boost's record and the range trigger's emitters, with
// the services they hand their settings to recorded.
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/behaviour_builders.h"
#include "test_support/particle_builders.h"

namespace environment_objects_test {

// Builds small level data in console memory, spawns each kind from hand-written entry bytes and
// checks the memory or the recorded service calls after a few frames. The fixture starts the kinds
// and the level model first, since the scroller looks up its texture when it spawns. The volume
// and trigger tests share the racer list, so they empty it before adding the racers of a case.
// Where a service only receives settings, its call log is the result, and it is cleared after the
// spawn so that just the frame's calls count.
extern "C" void __real_get_racer_objects(uint8_t* rdram, recomp_context* ctx);

namespace {

using namespace test_support;
namespace ob = game::records::object;
namespace lm = game::records::level_model;
namespace seg = game::records::level_segment;
namespace bat = game::records::triangle_batch;
namespace tri = game::records::triangle;
namespace rd = game::records::racer_data;

// The values index the header list made in the constructor, so both must keep the same order:
// scroller is behaviour 29, range is behaviour 105.
enum Type : uint32_t {
    scroller = 0,
    light = 1,
    weather = 2,
    flare = 3,
    flare_switch = 4,
    wave = 5,
    gurgler = 6,
    boost = 7,
    reserved = 8,
    range = 9
};

// A level model of two textures (64 x 32 and 16 x 16 texels) and one segment: batch 0
// of texture 1 (triangles 0-1, the second flagged without collision), batch 1 of
// texture 0 (triangle 2).
constexpr uint32_t model = 0x807E0000, textures = model + 0x100, headers = model + 0x200, segment = model + 0x300,
                   batches = model + 0x400, triangles = model + 0x500;
constexpr uint32_t misc_offsets_at = 0x807E2000, misc_data_at = 0x807E3000;

class EnvironmentObjectsTest : public BehaviourTest {
protected:
    EnvironmentObjectsTest() {
        std::vector<ObjectHeaderBuilder> headers_;
        for (uint8_t kind : {29, 33, 37, 43, 44, 59, 75, 89, 94, 105}) {
            headers_.push_back(ObjectHeaderBuilder().behaviour(kind));
        }
        start_kinds(headers_);
        // Runs the real lookup, so the volume and the trigger see the racers that the test has put
        // in memory.
        log_.actions["get_racer_objects"] = __real_get_racer_objects;
        build_level_model(2);
    }

    // Only the count follows the argument; both texture entries are still written, so a count of 0
    // tests the count itself and not missing data.
    void build_level_model(int16_t texture_count) {
        uint8_t* ram = rdram();
        recomp::write_u32(ram, game::data::current_level_model, model);
        recomp::write_u32(ram, model + lm::textures, textures);
        recomp::write_u32(ram, model + lm::segments, segment);
        recomp::write_s16(ram, model + lm::texture_count, texture_count);
        recomp::write_s16(ram, model + lm::segment_count, 1);
        for (uint32_t t = 0; t < 2; ++t) {
            recomp::write_u32(ram, textures + 8 * t, headers + 0x40 * t);
        }
        recomp::write_u8(ram, headers + game::records::texture_header::width, 64);
        recomp::write_u8(ram, headers + game::records::texture_header::height, 32);
        recomp::write_u8(ram, headers + 0x40 + game::records::texture_header::width, 16);
        recomp::write_u8(ram, headers + 0x40 + game::records::texture_header::height, 16);
        recomp::write_u32(ram, segment + seg::batches, batches);
        recomp::write_u32(ram, segment + seg::triangles, triangles);
        recomp::write_s16(ram, segment + seg::batch_count, 2);
        // The third batch lies past batch_count and serves as the end mark: a batch runs up to the
        // next one's first triangle, so batch 1 covers triangle 2 and stops at 3.
        const uint8_t batch_textures[] = {1, 0, 0};
        const int16_t firsts[] = {0, 2, 3};
        for (uint32_t b = 0; b < 3; ++b) {
            recomp::write_u8(ram, batches + bat::size * b + bat::texture, batch_textures[b]);
            recomp::write_s16(ram, batches + bat::size * b + bat::first_triangle, firsts[b]);
        }
        // One triangle size past the start is triangle 1, the one the scroller must leave alone.
        recomp::write_u8(ram, triangles + tri::size + tri::flags, tri::no_collision);
        for (uint32_t t = 0; t < 3; ++t) {
            set_uvs(t, {100, 200, 110, 210, 120, 220});
        }
    }
    // Takes three u, v pairs, one for each corner, and needs at least six values because it reads
    // the vector without a check.
    void set_uvs(uint32_t triangle, const std::vector<int16_t>& uvs) {
        for (uint32_t i = 0; i < 6; ++i) {
            recomp::write_s16(rdram(), triangles + tri::size * triangle + tri::uvs + 2 * i, uvs[i]);
        }
    }
    std::vector<int16_t> uvs(uint32_t triangle) const {
        std::vector<int16_t> out;
        for (uint32_t i = 0; i < 6; ++i) {
            out.push_back(recomp::read_s16(rdram(), triangles + tri::size * triangle + tri::uvs + 2 * i));
        }
        return out;
    }
    // The entry holds the texture as a big-endian 16-bit value, then the two speeds as signed
    // bytes; -5 goes in as 0xFF, 0xFB.
    uint32_t texture_scroller(int16_t texture, int8_t u_speed, int8_t v_speed) {
        return spawn_kind(scroller, {static_cast<uint8_t>(texture >> 8), static_cast<uint8_t>(texture),
                                     static_cast<uint8_t>(u_speed), static_cast<uint8_t>(v_speed)});
    }
    // Player -1, a computer racer, is stored as 0xFFFF.
    uint32_t racer_for(int16_t player, float x, float z) {
        RacerDataBuilder data;
        data.u16(rd::player_index, static_cast<uint16_t>(player));
        return add_touching_racer(x, 0.0f, z, data);
    }
    static Bytes weather_entry(int16_t radius) {
        // settings 1-3: 2, -3, 4; settings 4 and 5: 10, 255; 90 frames
        return {
            static_cast<uint8_t>(radius >> 8), static_cast<uint8_t>(radius), 0, 2, 0xFF, 0xFD, 0, 4, 10, 255, 0, 90};
    }
};

TEST_F(EnvironmentObjectsTest, TheScrollerKeepsItsTextureIndexInsideTheModel) {
    // With two textures the highest index is 1, so 2 and 300 come down to 1 and -5 goes up to 0.
    for (const auto& [given, kept] : {std::pair{-5, 0}, {0, 0}, {1, 1}, {2, 1}, {300, 1}}) {
        SCOPED_TRACE(given);
        EXPECT_EQ(s16(data_of(texture_scroller(static_cast<int16_t>(given), 1, 1))), kept);
    }
}

TEST_F(EnvironmentObjectsTest, TheScrollerStepsInQuarterUnitsWithRemainders) {
    // The speed is added to the remainder, the sum is divided by 4 rounding down, and the rest is
    // carried. For -3 the sums are -3, -2, -1 and 0, giving -1, -1, -1, 0; for 5 they are 5, 6, 7
    // and 8, giving 1, 1, 1, 2.
    const uint32_t s = texture_scroller(1, -3, 5);
    std::vector<int16_t> us, vs;
    for (int i = 0; i < 4; ++i) {
        frames(s, 1, 1);
        us.push_back(uvs(0)[0]);
        vs.push_back(uvs(0)[1]);
    }
    EXPECT_EQ(us, (std::vector<int16_t>{99, 98, 97, 97})) << "-3: steps -1, -1, -1, 0";
    EXPECT_EQ(vs, (std::vector<int16_t>{201, 202, 203, 205})) << "5: steps 1, 1, 1, 2";
    EXPECT_EQ(uvs(1), (std::vector<int16_t>{100, 200, 110, 210, 120, 220})) << "bit 7 triangles stay";
    EXPECT_EQ(uvs(2), (std::vector<int16_t>{100, 200, 110, 210, 120, 220})) << "another texture's batch stays";
    // A rate of 2 moves twice as far in one frame.
    const uint32_t fast = texture_scroller(0, 8, 0);
    frames(fast, 1, 2);
    EXPECT_EQ(uvs(2)[0], 104);
}

TEST_F(EnvironmentObjectsTest, CoordinatesWrapBeforeTheStepKeepingTheirSpacing) {
    // Texture 1 is 16 x 16 texels: both wraps are 4096.
    struct Case {
        std::vector<int16_t> before, after;
    };
    // Both speeds are 4 quarters, hence the + 1 on each value. Exactly 4096 does not wrap, and
    // 5000 and 6000 stay with it, so coordinates are not wrapped one by one. When a wrap does
    // happen, all three u or all three v values shift by the same 4096, which keeps the texture
    // from stretching across the triangle.
    for (const Case& c : {
             Case{{4097, 4100, 4200, 4110, 4150, 4120},
                  {1 + 1, 4100 - 4096 + 1, 104 + 1, 4110 - 4096 + 1, 54 + 1, 24 + 1}},
             Case{{4096, 0, 5000, 10, 6000, 20}, {4097, 1, 5001, 11, 6001, 21}},
             Case{{-1, -5, 100, 90, 200, 80}, {4095 + 1, 4091 + 1, 4196 + 1, 4186 + 1, 4296 + 1, 4176 + 1}},
         }) {
        SCOPED_TRACE(c.before[0]);
        set_uvs(0, c.before);
        const uint32_t s = texture_scroller(1, 4, 4);
        frames(s, 1, 1);
        EXPECT_EQ(uvs(0), c.after);
    }
}

TEST_F(EnvironmentObjectsTest, AModelWithoutTexturesLeavesTheScrollerIdle) {
    // Index 3 has nothing to be limited to here, so the scroller must leave every triangle as it
    // was, even with speeds that would move it each frame.
    build_level_model(0);
    const uint32_t s = texture_scroller(3, 8, 8);
    frames(s, 3, 1);
    for (uint32_t t = 0; t < 3; ++t) {
        EXPECT_EQ(uvs(t), (std::vector<int16_t>{100, 200, 110, 210, 120, 220}));
    }
}

TEST_F(EnvironmentObjectsTest, RegistrationKindsHandTheirObjectToTheirService) {
    // Returns a recognisable address, so the next check shows that the light keeps the service's
    // result as its behaviour data.
    log_.actions["light_add_from_level_object_entry"] = [](uint8_t*, recomp_context* c) {
        recomp::set_result(c, uint32_t{0x80654320});
    };
    const uint32_t l = spawn_kind(light, {1, 2, 3});
    EXPECT_EQ(u32(l + ob::behaviour_data), 0x80654320u);
    ASSERT_EQ(log_.named("light_add_from_level_object_entry").size(), 1u);
    EXPECT_EQ(log_.named("light_add_from_level_object_entry")[0].args[0], l);
    EXPECT_EQ(log_.named("light_add_from_level_object_entry")[0].args[1], u32(l + ob::spawn_entry));

    const uint32_t f = spawn_kind(flare);
    ASSERT_EQ(log_.named("lensflare_init").size(), 1u);
    EXPECT_EQ(log_.named("lensflare_init")[0].args[0], f);

    // The two bytes are a big-endian size of 100, and 100 / 40 is 2.5.
    const uint32_t sw = spawn_kind(flare_switch, {0x00, 0x64});
    ASSERT_EQ(log_.named("lensflare_override_add").size(), 1u);
    EXPECT_EQ(log_.named("lensflare_override_add")[0].args[0], sw);
    EXPECT_FLOAT_EQ(f32(sw + ob::scale), 2.5f) << "size / 40";

    const uint32_t w = spawn_kind(wave, {9, 9});
    ASSERT_EQ(log_.named("wavegen_add").size(), 1u);
    EXPECT_EQ(log_.named("wavegen_add")[0].args[0], w);

    // Checked after two frames, so both the spawn and the update have to leave these 96 bytes
    // alone.
    const uint32_t r = spawn_kind(reserved);
    frames(r, 2, 1);
    for (uint32_t i = 0; i < 96; i += 4) {
        EXPECT_EQ(u32(data_of(r) + i), 0u) << "the reserved kind's data stays zero";
    }
}

TEST_F(EnvironmentObjectsTest, TheWeatherVolumeTestsTheViewportsRacerInsideItsRadius) {
    struct Case {
        const char* name;
        int32_t viewport;
        float near_x;  // the racer of player 1
        float other_x; // the racer of player 0
        bool asks;
    };
    for (const Case& c : {
             Case{"viewport 1's racer exactly on the radius", 1, 100.0f, 5000.0f, true},
             Case{"viewport 1's racer just outside", 1, 100.5f, 0.0f, false},
             Case{"viewport 0's racer inside", 0, 5000.0f, 10.0f, true},
             Case{"no racer of viewport 3: the last racer", 3, 5000.0f, 10.0f, true},
             Case{"no racer of viewport 3, the last outside", 3, 10.0f, 5000.0f, false},
         }) {
        SCOPED_TRACE(c.name);
        // Memory carries over between cases, so the count is reset or the earlier racers would
        // still be found.
        recomp::write_s32(rdram(), game::data::racer_count, 0);
        // Player 1 is added first so that list position and player number differ, which makes
        // player 0's racer the last one, the fallback for viewport 3.
        racer_for(1, c.near_x, 0.0f);
        racer_for(0, c.other_x, 0.0f);
        recomp::write_s32(rdram(), game::data::active_camera, c.viewport);
        const uint32_t v = spawn_kind(weather, weather_entry(100), 20, 0, 0, 0);
        // The radius is kept squared, 100 x 100, and compared with the squared distance: 100.0
        // gives 10000 and is inside, 100.5 gives 10100.25 and is outside.
        EXPECT_EQ(f32(v + ob::related), 10000.0f);
        log_.calls.clear();
        frames(v, 1, 1);
        const auto asked = log_.named("weather_set");
        ASSERT_EQ(asked.size(), c.asks ? 1u : 0u);
        if (c.asks) {
            // Settings 1 to 3 are multiplied by 256, so 2, -3 and 4 become 512, -768 and 1024.
            // Settings 4 and 5 are multiplied by 257, which spreads a byte over 16 bits: 10
            // becomes 2570 and 255 becomes 65535. The frame count passes unchanged.
            EXPECT_EQ(asked[0].args, (std::vector<uint32_t>{512, static_cast<uint32_t>(-768), 1024, 2570, 65535, 90}));
        }
    }
    // No racers: nothing asked.
    recomp::write_s32(rdram(), game::data::racer_count, 0);
    const uint32_t v = spawn_kind(weather, weather_entry(100), 20, 0, 0, 0);
    log_.calls.clear();
    frames(v, 1, 1);
    EXPECT_TRUE(log_.named("weather_set").empty());
}

TEST_F(EnvironmentObjectsTest, TheGurglerRollsEveryFrameAndBubblesOnlyInOneOrNoPlayerGames) {
    // No emitters in its header: nothing to set up.
    const uint32_t g = spawn_kind(gurgler, {5, 7, 0x04, 0x00});
    EXPECT_TRUE(log_.named("emitter_change_settings").empty());
    // The last two entry bytes, 0x04 and 0x00, form the threshold 1024, which is stored as an
    // integer in the field where the weather volume keeps a float.
    EXPECT_EQ(s32(g + ob::related), 1024);

    struct Case {
        uint16_t threshold;
        int32_t players;
    };
    // Rolls run from 0 to 1024, so threshold 1024 is met by each roll and threshold 0 only by a
    // roll of 0. The two cases of 500 differ only in the player count.
    for (const Case& c : {Case{1024, 1}, Case{0, 1}, Case{500, 0}, Case{500, 2}}) {
        SCOPED_TRACE(testing::Message() << c.threshold << " " << c.players);
        set_players(c.players);
        const uint32_t o =
            spawn_kind(gurgler, {5, 7, static_cast<uint8_t>(c.threshold >> 8), static_cast<uint8_t>(c.threshold)});
        constexpr uint32_t seed = 0x1234567;
        // The rolls are worked out in advance from a fixed seed, and the seed is written again
        // before the frames so that the gurgler draws the same ones. It must draw exactly once a
        // frame with this range; an extra draw would shift the later rolls.
        const std::vector<int32_t> rolls =
            replay_random(rdram(), ctx(), seed, std::vector<std::pair<int32_t, int32_t>>(6, {0, 1024}));
        recomp::write_u32(rdram(), game::data::rng_seed, seed);
        for (int32_t roll : rolls) {
            log_.calls.clear();
            frames(o, 1, 2);
            EXPECT_EQ(s32(o + ob::particle_flags), c.threshold >= roll ? 1 : 0) << roll;
            const auto spawned = log_.named("obj_spawn_particle");
            // With two players the flag is still updated from the roll above, but the particle
            // call is left out.
            ASSERT_EQ(spawned.size(), c.players < 2 ? 1u : 0u);
            if (!spawned.empty()) {
                EXPECT_EQ(spawned[0].args, (std::vector<uint32_t>{o, 2}));
            }
        }
    }
}

TEST_F(EnvironmentObjectsTest, TheBoostTakesItsRecordOrTheFirstWhenItWouldEndPastTheAsset) {
    // Misc asset 20 spans 256 bytes: two records.
    uint8_t* ram = rdram();
    recomp::write_u32(ram, game::data::misc_offsets, misc_offsets_at);
    recomp::write_s32(ram, game::data::misc_count, 22);
    // The offsets count 4-byte words: 0x80 - 0x40 is 64 words, or 256 bytes. Entry 21 is needed as
    // well, because the asset's size is the distance to the next offset.
    recomp::write_u32(ram, misc_offsets_at + 4 * 20, 0x40);
    recomp::write_u32(ram, misc_offsets_at + 4 * 21, 0x80);
    log_.actions["get_misc_asset"] = [](uint8_t*, recomp_context* c) { recomp::set_result(c, misc_data_at); };
    // Records are 128 bytes. Record 1 ends exactly at 256 and is accepted; record 2 would end at
    // 384, so the boost falls back to record 0, as it does for 255.
    for (const auto& [index, record] : {std::pair{0u, 0u}, {1u, 1u}, {2u, 0u}, {255u, 0u}}) {
        SCOPED_TRACE(index);
        const uint32_t b = spawn_kind(boost, {static_cast<uint8_t>(index)});
        EXPECT_EQ(u32(b + ob::spawn_entry), 0u);
        EXPECT_EQ(u32(b + ob::behaviour_data), misc_data_at + 128 * record);
    }
}

TEST_F(EnvironmentObjectsTest, TheRangeTriggerLightsItsEmittersWhileAPlayerIsNear) {
    struct Case {
        const char* name;
        int16_t player;
        float x;
        uint32_t mask;
    };
    // The bytes 0x01, 0x2C give a radius of 300 and 0xA5, 0xF0 the emitter mask. Unlike the
    // weather volume, a racer exactly on the radius counts as outside, and a racer with player
    // index -1 never lights the emitters.
    for (const Case& c : {
             Case{"a player inside", 0, 299.0f, 0xA5F0},
             Case{"a player at the radius", 2, 300.0f, 0},
             Case{"a computer racer inside", -1, 10.0f, 0},
         }) {
        SCOPED_TRACE(c.name);
        recomp::write_s32(rdram(), game::data::racer_count, 0);
        racer_for(c.player, c.x, 0.0f);
        // The trigger stands 500 above the racers, yet the one at x 299 counts as inside, so
        // height is left out of the distance; with it the distance would be about 583.
        const uint32_t t = spawn_kind(range, {0x01, 0x2C, 0xA5, 0xF0}, 16, 0, 500, 0);
        log_.calls.clear();
        frames(t, 1, 3);
        EXPECT_EQ(u32(t + ob::particle_flags), c.mask);
        // The particle call is made even when the mask is 0, and the frame's rate of 3 is passed
        // on as its second argument.
        ASSERT_EQ(log_.named("obj_spawn_particle").size(), 1u);
        EXPECT_EQ(log_.named("obj_spawn_particle")[0].args, (std::vector<uint32_t>{t, 3}));
    }
}

} // namespace

} // namespace environment_objects_test
