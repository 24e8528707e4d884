// The music objects' set-up: the fade volume's scale, gate plane and box from its
// model, the fade point's distances over the model's unit radius, the channel-set
// point's fields, and the models too small to give a box or a radius.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/game_tables.h"
#include "test_support/object_builders.h"

namespace music_objects_test {

namespace {

using namespace test_support;
namespace ob = game::records::object;
namespace om = game::records::object_model;
namespace fg = game::records::music_fade_gate;
namespace fp = game::records::music_fade_point;
namespace cs = game::records::music_channel_set;

struct V {
    int16_t x, y, z;
};

// Calls the init functions directly on hand-built objects instead of spawning them, because the
// result depends on the model's vertices and these have to be in place first.
class MusicObjectsTest : public ObjectTest {
protected:
    MusicObjectsTest() {
        start_with({});
        // The yaw and the box corners are worked out with the game's sine table, which has to be
        // in memory before an init function runs.
        game_test::write_trig_tables(rdram());
    }
    // A hand-built object of `behaviour` at (100, 50, -20) whose first model has these
    // vertices, header scale 2.0 and its data at +0xC0.
    uint32_t object_with(int16_t behaviour, const std::vector<V>& vertices) {
        const uint32_t o = add_object(100.0f, 50.0f, -20.0f, {}, behaviour);
        const uint32_t header = place(Bytes(64, 0));
        recomp::write_f32(rdram(), header + game::records::object_header::scale, 2.0f);
        recomp::write_u32(rdram(), o + ob::header, header);
        recomp::write_u32(rdram(), o + ob::behaviour_data, o + 0xC0);
        // Vertex records are ten bytes, with the position in the first six. The one extra record
        // gives an empty vertex list a real address as well.
        const uint32_t list = place(Bytes(10 * (vertices.size() + 1), 0));
        for (size_t i = 0; i < vertices.size(); ++i) {
            const uint32_t v = list + 10 * static_cast<uint32_t>(i);
            recomp::write_s16(rdram(), v, vertices[i].x);
            recomp::write_s16(rdram(), v + 2, vertices[i].y);
            recomp::write_s16(rdram(), v + 4, vertices[i].z);
        }
        recomp::write_u32(rdram(), model_of(o) + om::vertices, list);
        recomp::write_s16(rdram(), model_of(o) + om::vertex_count, static_cast<int16_t>(vertices.size()));
        return o;
    }
    // A fade volume: size, yaw byte, plan bytes 1..15 (entry 10-24), entry byte 25 = 9,
    // fade length 3, sequence 17.
    uint32_t fade_volume(uint8_t size, uint8_t yaw, const std::vector<V>& vertices) {
        // The object is built with its model first and then given to the init function with an
        // entry of 28 bytes: 8 before the settings, then 2 + 15 + 3 setting bytes.
        const uint32_t o = object_with(71, vertices);
        Bytes settings = {size, yaw};
        for (uint8_t i = 1; i <= 15; ++i) {
            settings.push_back(i);
        }
        settings.insert(settings.end(), {9, 3, 17});
        call(obj_init_midifade, o, place(level_object_entry(0, 100, 50, -20, 28, settings)));
        return o;
    }
    uint32_t fade_point(uint16_t inner, uint16_t outer, const std::vector<V>& vertices) {
        const uint32_t o = object_with(112, vertices);
        // Two of the angles start out non-zero so that the later check for zero shows the init
        // function clearing them.
        recomp::write_s16(rdram(), o + ob::trans, 0x1234);
        recomp::write_s16(rdram(), o + ob::trans + 2, 0x0100);
        Bytes settings = {static_cast<uint8_t>(inner >> 8), static_cast<uint8_t>(inner),
                          static_cast<uint8_t>(outer >> 8), static_cast<uint8_t>(outer)};
        // The pattern 0, 1, 2 repeats over the fifteen channels, so modes copied with an offset of
        // one would be noticed.
        for (uint8_t i = 0; i < 15; ++i) {
            settings.push_back(i % 3);
        }
        settings.insert(settings.end(), {2, 21}); // byte 27 (not read), sequence
        call(obj_init_midifadepoint, o, place(level_object_entry(0, 100, 50, -20, 29, settings)));
        return o;
    }
    uint32_t data(uint32_t o) const { return u32(o + ob::behaviour_data); }
    // The box (minimum x, y, z, maximum x, y, z) to the sine table's precision.
    void expect_box(uint32_t o, const std::vector<float>& expected) const {
        // The six floats lie in a row from box_min on, the minimum corner first and the maximum
        // right behind it.
        for (uint32_t i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(f32(data(o) + fg::box_min + 4 * i), expected[i], 1e-2);
        }
    }
};

// Vertex 0 lies far outside and is not part of the box.
const std::vector<V> square = {{900, 900, 900}, {-10, 0, -10}, {10, 5, 10}, {10, 0, -10}};

// With this header the scale is a quarter of the size byte, and size 0 gives the same 0.25 as size
// 1. At size 16 the scale is 4, so the box runs from 60 to 140 in x, 50 to 70 in y and -60 to 20
// in z. The unturned gate faces along z, and plane_d is minus the normal times the position: -(1 x
// -20) = 20.
TEST_F(MusicObjectsTest, TheFadeVolumesScaleGateAndCopiedPlan) {
    for (const auto& [size, scale] : {std::pair{uint8_t{0}, 0.25f}, {uint8_t{1}, 0.25f}, {uint8_t{16}, 4.0f}}) {
        SCOPED_TRACE(int{size});
        const uint32_t o = fade_volume(size, 0, square);
        EXPECT_EQ(f32(o + ob::scale), scale);
        expect_box(o, {100.0f - 10 * scale, 50.0f, -20.0f - 10 * scale, 100.0f + 10 * scale, 50.0f + 5 * scale,
                       -20.0f + 10 * scale});
        EXPECT_NEAR(f32(data(o) + fg::normal), 0.0f, 1e-3);
        EXPECT_NEAR(f32(data(o) + fg::normal + 8), 1.0f, 1e-3);
        EXPECT_NEAR(f32(data(o) + fg::plane_d), 20.0f, 1e-2);
        EXPECT_EQ(u8(data(o) + fg::progress), 0u);
        EXPECT_EQ(u8(data(o) + fg::seconds), 3u);
        EXPECT_EQ(u8(data(o) + fg::sequence), 17u);
        for (uint32_t c = 0; c < 15; ++c) {
            EXPECT_EQ(u8(data(o) + fg::plans + c), c + 1);
        }
        EXPECT_EQ(u8(data(o) + fg::plans + 15), 0u) << "channel 15 has no plan";
    }
}

// Yaw byte 8 is 8 x 1024 = 0x2000, an eighth of a turn. The scaled corners (-20, -20) and (20, 20)
// in x and z turn onto the x axis at about -28.3 and 28.3, so both end up with z offset 0 and the
// box has no depth in z.
TEST_F(MusicObjectsTest, ATurnedFadeVolumesBoxComesFromTheTwoTurnedCornersOnly) {
    const uint32_t o = fade_volume(8, 8, square); // yaw 0x2000, scale 2.0
    EXPECT_EQ(s16(o + ob::trans), 0x2000);
    const float r = 2.0f * 10.0f * std::sqrt(2.0f);
    expect_box(o, {100.0f - r, 50.0f, -20.0f, 100.0f + r, 60.0f, -20.0f}); // the full turned bound reaches 28 in z
    EXPECT_NEAR(f32(data(o) + fg::normal), std::sqrt(0.5f), 1e-3);
    EXPECT_NEAR(f32(data(o) + fg::normal + 8), std::sqrt(0.5f), 1e-3);
}

// Since vertex 0 is skipped, an empty model and a model with one vertex both leave nothing to
// measure. The minimum and maximum then collapse onto the object's position, whatever the scale
// and the yaw.
TEST_F(MusicObjectsTest, AModelWithoutBoxVerticesGivesABoxAtThePosition) {
    for (const auto& vertices : {std::vector<V>{}, std::vector<V>{{5, 5, 5}}}) {
        SCOPED_TRACE(vertices.size());
        const uint32_t o = fade_volume(8, 3, vertices);
        expect_box(o, {100.0f, 50.0f, -20.0f, 100.0f, 50.0f, -20.0f});
    }
}

// The unit radius comes from the vertices after the first: (3, 4, 0) gives 5. Where there is none,
// or it lies at the origin, 1 is used, so the division cannot be by zero. An outer distance below
// the inner one is replaced: 80 and 50 store 90, and over radius 5 these become 16 and 18.
TEST_F(MusicObjectsTest, FadePointDistancesOverTheUnitRadius) {
    struct Case {
        uint16_t inner, outer, stored_outer;
        std::vector<V> vertices;
        float unit;
    };
    for (const Case& c :
         {Case{80, 50, 90, {{0, 0, 0}, {3, 4, 0}}, 5.0f}, Case{20, 60, 60, {{0, 0, 0}, {0, 0, 10}}, 10.0f},
          Case{20, 60, 60, {{7, 7, 7}}, 1.0f}, Case{20, 60, 60, {{7, 7, 7}, {0, 0, 0}}, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << c.inner << " " << c.outer << " " << c.vertices.size());
        const uint32_t o = fade_point(c.inner, c.outer, c.vertices);
        EXPECT_EQ(u16(data(o) + fp::inner), c.inner);
        EXPECT_EQ(u16(data(o) + fp::outer), c.stored_outer);
        EXPECT_EQ(f32(data(o) + fp::inner_scaled), c.inner / c.unit);
        EXPECT_EQ(f32(data(o) + fp::outer_scaled), c.stored_outer / c.unit);
        // The object is scaled to the outer distance, so a model of the given unit radius grows to
        // exactly that size.
        EXPECT_EQ(f32(o + ob::scale), c.stored_outer / c.unit);
        for (const uint32_t angle : {0u, 2u, 4u}) {
            EXPECT_EQ(s16(o + ob::trans + angle), 0);
        }
        for (uint32_t m = 0; m < 15; ++m) {
            EXPECT_EQ(u8(data(o) + fp::modes + m), m % 3);
        }
        // The entry has fifteen modes, and the sixteenth byte of the field stays 0.
        EXPECT_EQ(u8(data(o) + fp::modes + 15), 0u);
        EXPECT_EQ(u8(data(o) + fp::sequence), 21u);
    }
}

// This init needs no model, hence the empty vertex list. The mask's high byte comes first in the
// entry: 0xA5, 0x0F gives 0xA50F.
TEST_F(MusicObjectsTest, TheChannelSetCopiesMaskRadiusAndSequence) {
    const uint32_t o = object_with(118, {});
    call(obj_init_midichset, o, place(level_object_entry(0, 0, 0, 0, 12, {0xA5, 0x0F, 30, 4})));
    EXPECT_EQ(u16(data(o) + cs::mask), 0xA50Fu);
    EXPECT_EQ(u8(data(o) + cs::radius), 30u);
    EXPECT_EQ(u8(data(o) + cs::sequence), 4u);
}

} // namespace

} // namespace music_objects_test
