// Fish: the set-up from the entry (the swim phases drawn in order, the place on the
// figure-eight, the mesh from the game's templates with coordinates scaled to the
// texture, texture 0 past the count), the split-screen free, the random drift and its
// exact end, the pitch easing, and the tail written into the vertex copy drawn.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/behaviour_builders.h"
#include "test_support/game_tables.h"
#include "test_support/particle_builders.h"

namespace fish_test {

namespace {

using namespace test_support;
namespace ob = game::records::object;
namespace fd = game::records::fish_data;
namespace cm = game::records::creature_mesh;
namespace vtx = game::records::vertex;
namespace tri = game::records::triangle;

// The vertex template takes 6 vertices of 6 bytes, 36 in all, and so ends before the triangle
// template starts 40 bytes further on.
constexpr uint32_t vertex_template = 0x800DCF18, triangle_template = 0x800DCF40, size_unit = 0x800E65D8;
constexpr uint32_t seed = 0x13579BD;
// The vertices come in left and right pairs. The last pair is the tail, which the fish's update
// places relative to the pair before it.
constexpr int16_t template_xyz[6][3] = {{-8, 0, 10}, {8, 0, 10}, {-4, 1, -6}, {4, 1, -6}, {-5, 2, -20}, {5, 2, -20}};

// Texture coordinates of the triangle template, in quarters of the texture.
int16_t template_u(uint32_t t, uint32_t corner) { return t == 7 && corner == 0 ? -1 : (t + corner) % 5; }
// The results stay within 0 to 4, where 4 is the full height of the texture: triangle 7, corner 0
// gives 4 - 2 = 2.
int16_t template_v(uint32_t t, uint32_t corner) { return 4 - static_cast<int16_t>((t + 2 * corner) % 5); }

// The constructor fills the game's templates, trig tables and random seed before a fish is
// spawned, because the set-up code reads them at spawn. Tests then change single fields of the
// fish's data block and run frames.
class FishTest : public BehaviourTest {
protected:
    FishTest() {
        start_kinds({ObjectHeaderBuilder().behaviour(3).models(4, {1, 2})});
        // With this scale the sine of a quarter turn comes out as exactly 1.0, which the exact
        // position checks in the set-up test rely on.
        game_test::write_trig_tables(rdram(), 32768.0);
        set_players(1);
        for (uint32_t v = 0; v < 6; ++v) {
            for (uint32_t k = 0; k < 3; ++k) {
                recomp::write_s16(rdram(), vertex_template + 6 * v + 2 * k, template_xyz[v][k]);
            }
        }
        for (uint32_t t = 0; t < 8; ++t) {
            const uint32_t at = triangle_template + tri::size * t;
            recomp::write_u8(rdram(), at + tri::flags, 0x40);
            for (uint32_t c = 0; c < 3; ++c) {
                // The indices run from t % 4 to t % 4 + 2, so the highest is 5 and they stay
                // within the six template vertices.
                recomp::write_u8(rdram(), at + tri::vertex_indices + c, static_cast<uint8_t>(c + t % 4));
                recomp::write_s16(rdram(), at + tri::uvs + 4 * c, template_u(t, c));
                recomp::write_s16(rdram(), at + tri::uvs + 4 * c + 2, template_v(t, c));
            }
        }
        // The entry's size byte is multiplied by this unit: the default size of 16 gives a scale
        // of 2.0.
        recomp::write_f32(rdram(), size_unit, 0.125f);
        faked_racer_calls.insert("move_object");
        // Adds the deltas straight to the position, so a test can work out where a fish ends up
        // from its velocity alone.
        log_.actions["move_object"] = [](uint8_t* r, recomp_context* c) {
            const auto [object, dx, dy, dz] = recomp::params<uint32_t, float, float, float>(r, c);
            for (const auto& [field, d] : {std::pair{ob::x_position, dx}, {ob::y_position, dy}, {ob::z_position, dz}}) {
                recomp::write_f32(r, object + field, recomp::read_f32(r, object + field) + d);
            }
        };
        // The layout is read through the fixture when the call is made, so a test can change the
        // view after a fish has spawned.
        log_.actions["cam_get_viewport_layout"] = [this](uint8_t*, recomp_context* c) {
            recomp::set_result(c, layout);
        };
        recomp::write_u32(rdram(), game::data::rng_seed, seed);
    }
    // A fish about (100, 50, -200) of this radius, vertical range, texture slot, size,
    // phase speed / 16 and heading / 256.
    uint32_t fish(uint16_t radius, uint8_t range, uint8_t texture = 0, uint8_t size = 16, uint8_t speed = 0,
                  uint8_t heading = 0) {
        // The radius is stored high byte first: 40 becomes 0, 40 and 300 becomes 1, 44.
        return spawn_kind(
            0,
            {static_cast<uint8_t>(radius >> 8), static_cast<uint8_t>(radius), range, texture, size, 0, speed, heading},
            16, 100, 50, -200);
    }
    // The expected values go through the game's own sine and cosine, so they carry the same table
    // rounding as the code under test and can be compared exactly.
    float sine(int32_t a) { return recomp::call<float>(sins_f, rdram(), ctx(), a); }
    float cosine(int32_t a) { return recomp::call<float>(coss_f, rdram(), ctx(), a); }
    uint32_t copy(uint32_t f, uint32_t which) const { return data_of(f) + cm::vertex_copies + cm::copy_size * which; }
    int32_t vertex(uint32_t f, uint32_t which, uint32_t v, uint32_t field) const {
        return s16(copy(f, which) + vtx::size * v + field);
    }
    uint32_t slot_texture(uint32_t f, uint32_t slot) const { return u32(u32(f + ob::models) + 4 * slot); }
    int32_t layout = 0;
};

TEST_F(FishTest, SetUpFromTheEntry) {
    const uint32_t f = fish(40, 12, 1, 16, 3, 64);
    const uint32_t d = data_of(f);
    // Replays the generator from the fixture's seed with the same ranges in the same order. An
    // extra draw in the set-up, or a swapped order, would give other phases.
    const std::vector<int32_t> draws = replay_random(rdram(), ctx(), seed, {{0, 65536}, {0, 65536}});
    // The draw can reach 65536 but the field holds 16 signed bits, so it wraps: 40000 is stored as
    // -25536 and 65536 as 0.
    const auto phase = static_cast<int16_t>(draws[0]);
    EXPECT_EQ(s16(d + fd::phase), phase);
    EXPECT_EQ(s16(d + fd::tail_phase), static_cast<int16_t>(draws[1]));
    EXPECT_EQ(s16(d + fd::phase_speed), 48);
    EXPECT_EQ(s16(d + fd::heading), 0x4000);
    EXPECT_EQ(f32(d + fd::radius), 40.0f);
    EXPECT_EQ(f32(d + fd::vertical_range), 12.0f);
    EXPECT_EQ(f32(d + fd::centre), 100.0f);
    EXPECT_EQ(f32(d + fd::centre + 4), 50.0f);
    EXPECT_EQ(f32(d + fd::centre + 8), -200.0f);
    EXPECT_EQ(u8(d + fd::drift_ticks), 0u);
    // On the figure-eight: heading a quarter turn, so x = B and z = -A.
    const float a = 40.0f * sine(static_cast<int16_t>(phase * 2));
    const float b = 40.0f * cosine(phase);
    EXPECT_EQ(f32(f + ob::x_position), 100.0f + (a * 0.0f + b * 1.0f));
    EXPECT_EQ(f32(f + ob::y_position), 50.0f);
    EXPECT_EQ(f32(f + ob::z_position), -200.0f + (b * 0.0f - a * 1.0f));
    EXPECT_EQ(f32(f + ob::scale), 2.0f);
    EXPECT_EQ(u32(d + cm::texture), slot_texture(f, 1));
    // Starting on copy 1 makes the first frame switch to copy 0.
    EXPECT_EQ(u8(d + cm::copy_in_use), 1u);
    for (uint32_t which = 0; which < 2; ++which) {
        for (uint32_t v = 0; v < 6; ++v) {
            SCOPED_TRACE(testing::Message() << "copy " << which << " vertex " << v);
            EXPECT_EQ(vertex(f, which, v, vtx::x), template_xyz[v][0]);
            EXPECT_EQ(vertex(f, which, v, vtx::y), template_xyz[v][1]);
            EXPECT_EQ(vertex(f, which, v, vtx::z), template_xyz[v][2]);
            for (const uint32_t colour : {vtx::red, vtx::green, vtx::blue, vtx::alpha}) {
                EXPECT_EQ(u8(copy(f, which) + vtx::size * v + colour), 255u);
            }
        }
    }
}

TEST_F(FishTest, TextureCoordinatesScaleToTheTexture) {
    const uint32_t f = fish(40, 12, 1);
    // The same set-up over a texture 8 wide and 16 high.
    const uint32_t texture = slot_texture(f, 1);
    // The first two bytes of a texture are its width and height. They are changed after the spawn,
    // so the set-up is called again on the same fish to read the new size.
    recomp::write_u8(rdram(), texture, 8);
    recomp::write_u8(rdram(), texture + 1, 16);
    call(obj_init_fish, f, u32(f + ob::spawn_entry), 0);
    const uint32_t d = data_of(f);
    for (uint32_t t = 0; t < 8; ++t) {
        const uint32_t at = d + tri::size * t;
        EXPECT_EQ(u8(at + tri::flags), 0x40u);
        EXPECT_EQ(u8(at + tri::vertex_indices + 1), 1 + t % 4);
        for (uint32_t c = 0; c < 3; ++c) {
            SCOPED_TRACE(testing::Message() << "triangle " << t << " corner " << c);
            // The full width is (8 - 1) * 32 = 224 and the full height (16 - 1) * 32 = 480, at 32
            // units a texel. The template's -1 checks that the sign survives: it becomes -56.
            EXPECT_EQ(s16(at + tri::uvs + 4 * c), template_u(t, c) * 224 / 4);
            EXPECT_EQ(s16(at + tri::uvs + 4 * c + 2), template_v(t, c) * 480 / 4);
        }
    }
}

TEST_F(FishTest, ATextureSlotPastTheCountShowsTextureZero) {
    // The header has two models, so 2 is the first slot past the end and 255 the largest the byte
    // can hold.
    for (const uint8_t slot : {2, 255}) {
        SCOPED_TRACE(int{slot});
        const uint32_t f = fish(40, 12, slot);
        EXPECT_EQ(u32(data_of(f) + cm::texture), slot_texture(f, 0));
    }
}

TEST_F(FishTest, SplitScreenFishFreeThemselvesOnTheFirstFrame) {
    for (const int32_t views : {0, 1, 2, 3}) {
        SCOPED_TRACE(views);
        // The speed of 3 keeps the phase moving, so an unchanged x shows that a freed fish stopped
        // before its swim step.
        const uint32_t f = fish(40, 12, 0, 16, 3);
        layout = views;
        const float x = f32(f + ob::x_position);
        log_.calls.clear();
        frames(f, 1, 1);
        EXPECT_EQ(log_.named("free_object").size(), views == 0 ? 0u : 1u);
        EXPECT_EQ(f32(f + ob::x_position) == x, views != 0);
    }
}

TEST_F(FishTest, ARangeBelowOneNeverDrifts) {
    const uint32_t f = fish(40, 0);
    // The entry byte holds whole numbers only, so a range just under 1 has to be written into the
    // data block.
    recomp::write_f32(rdram(), data_of(f) + fd::vertical_range, 0.99f);
    // Reseeding before each of the 133 frames gives the start draw many different values, so a
    // drift that the range failed to block would show up.
    for (uint32_t s = 1; s < 400; s += 3) {
        recomp::write_u32(rdram(), game::data::rng_seed, s);
        frames(f, 1, 1);
    }
    EXPECT_EQ(u8(data_of(f) + fd::drift_ticks), 0u);
    EXPECT_EQ(f32(f + ob::y_velocity), 0.0f);
    EXPECT_EQ(f32(f + ob::y_position), 50.0f);
}

TEST_F(FishTest, ADriftReachesItsHeightInExactlyItsTicks) {
    // A seed whose first draw of 0-7 starts a drift.
    uint32_t s = 1;
    while (replay_random(rdram(), ctx(), s, {{0, 7}})[0] != 0) {
        ++s;
    }
    // The draws are the chance of a start, the length in ticks, and the distance, whose upper
    // bound is the fish's vertical range of 12.
    const std::vector<int32_t> draws = replay_random(rdram(), ctx(), s, {{0, 7}, {160, 255}, {0, 12}});
    const int32_t n = draws[1], k = draws[2];
    for (const float start : {50.0f, 40.0f}) { // at the centre: down by k; below it: up to k above
        SCOPED_TRACE(start);
        const uint32_t f = fish(40, 12);
        recomp::write_f32(rdram(), f + ob::y_position, start);
        // The seed goes in after the spawn, because the set-up makes two draws of its own and
        // would shift the sequence.
        recomp::write_u32(rdram(), game::data::rng_seed, s);
        frames(f, 1, 2);
        const float target = start == 50.0f ? 50.0f - static_cast<float>(k) : 50.0f + static_cast<float>(k);
        EXPECT_EQ(u8(data_of(f) + fd::drift_ticks), static_cast<uint32_t>(n));
        // The speed spreads the whole distance over the ticks: from 40 with k = 5 and n = 200 the
        // target is 55 and the velocity 15 / 200 = 0.075.
        EXPECT_EQ(f32(f + ob::y_velocity), (target - start) / static_cast<float>(n));
        EXPECT_EQ(f32(f + ob::y_position), start); // the drift starts next frame
        int32_t ticks = 0;
        while (u8(data_of(f) + fd::drift_ticks) != 0) {
            // Steps of 3 need not divide n: 200 ticks take 67 frames, and the last may move only
            // the 2 ticks left or the fish would overshoot.
            frames(f, 1, 3);
            ticks += 3;
        }
        EXPECT_LT(ticks - n, 3); // the last step took the ticks left
        EXPECT_NEAR(f32(f + ob::y_position), target, 1e-3f);
        frames(f, 1, 1);
        EXPECT_NEAR(f32(f + ob::y_position), target, 1e-3f);
    }
}

TEST_F(FishTest, PitchEasesTowardTheMotion) {
    for (const int16_t pitch : {0x1000, -0x1000}) {
        SCOPED_TRACE(pitch);
        const uint32_t f = fish(40, 0); // still: the motion is level
        recomp::write_s16(rdram(), f + ob::trans + 2, pitch);
        frames(f, 1, 2);
        // One frame takes off a quarter of the pitch, the same for both signs: 4096 becomes 3072
        // and -4096 becomes -3072.
        EXPECT_EQ(s16(f + ob::trans + 2), pitch - pitch / 4);
    }
}

TEST_F(FishTest, TheTailIsWrittenIntoTheCopyDrawnThisFrame) {
    struct Case {
        uint16_t tail;
        int32_t sx, cx;
    };
    // The values fit a tail 32 long whose angle follows the sine of the phase up to an eighth of a
    // turn: 32 * 0.707 = 22.6, cut to 22 on either side.
    for (const Case& c : {Case{0, 0, 32}, Case{0x4000, 22, 22}, Case{0xC000, -22, 22}}) {
        SCOPED_TRACE(c.tail);
        const uint32_t f = fish(40, 0); // a still fish keeps its tail phase
        recomp::write_s16(rdram(), data_of(f) + fd::tail_phase, static_cast<int16_t>(c.tail));
        // The 99 is a marker. It must survive the first frame, which writes copy 0, and be
        // replaced in the second, when copy 1 comes into use.
        recomp::write_s16(rdram(), copy(f, 1) + vtx::size * 4, 99); // last frame's tail in copy 1
        frames(f, 1, 1);
        EXPECT_EQ(u16(data_of(f) + fd::tail_phase), c.tail);
        EXPECT_EQ(u8(data_of(f) + cm::copy_in_use), 0u);
        // Tail vertices 4 and 5 take x and z from vertices 2 and 3 plus the swing, but keep their
        // own y. At phase 0x4000 vertex 4 lands at x = -4 + 22 = 18 and z = -6 + 22 = 16.
        for (uint32_t k = 0; k < 2; ++k) {
            EXPECT_EQ(vertex(f, 0, 4 + k, vtx::x), template_xyz[2 + k][0] + c.sx);
            EXPECT_EQ(vertex(f, 0, 4 + k, vtx::z), template_xyz[2 + k][2] + c.cx);
            EXPECT_EQ(vertex(f, 0, 4 + k, vtx::y), template_xyz[4 + k][1]);
        }
        EXPECT_EQ(vertex(f, 1, 4, vtx::x), 99);
        frames(f, 1, 1);
        EXPECT_EQ(u8(data_of(f) + cm::copy_in_use), 1u);
        EXPECT_EQ(vertex(f, 1, 4, vtx::x), template_xyz[2][0] + c.sx);
    }
}

} // namespace

} // namespace fish_test
