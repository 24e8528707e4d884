// Object shading: the shading records, the environment-map direction, the fast and the
// fine vertex lighting (one light and two) and the environment mapping, on small
// hand-built models whose expected values are worked out from the integer steps.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/game_tables.h"
#include "test_support/model_assets.h"
#include "test_support/rdram_fixture.h"

namespace {

namespace obj = game::records::object;
namespace hdr = game::records::object_header;
namespace shading = game::records::object_shading;
namespace vtx = game::records::vertex;
namespace tri = game::records::triangle;
namespace th = game::records::texture_header;
using game::data::envmap_direction;
using test_support::envmap_batch;
using test_support::lit_batch;
using test_support::ModelBatch;
using test_support::ModelLayout;
using test_support::ModelPlan;
using test_support::ModelTriangle;

// Builds small models in console memory, runs the shading routines on them and compares the
// colours, texture coordinates and work vectors they leave. A test fills the shading record or
// sets the view direction, places a model, which also points the object at its vertices, and then
// calls the fast or the fine routine. The first tests hold results worked out by hand. The
// reference tests instead compute the expected bytes one vertex at a time in the same memory, take
// a copy, set everything up afresh and only then run the routine.
constexpr uint32_t object_at = 0x80300000;
constexpr uint32_t header_at = 0x80300100;
constexpr uint32_t record_at = 0x80300200;
constexpr uint32_t model_at = 0x80310000;
constexpr uint32_t texture_at = 0x80320000;

using Normal = std::array<int16_t, 3>;

// The channels are 32-bit numbers so that the stream operator prints digits in a failure; a
// uint8_t would print as a character.
struct Colour {
    uint32_t r, g, b, a;
    bool operator==(const Colour&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Colour& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

class ShadingTest : public test_support::RdramTest {
protected:
    ShadingTest() {
        // Sines of amplitude 32768: quarter turns are exactly 0 and 1.
        game_test::write_trig_tables(rdram(), 32768.0);
        recomp::write_u32(rdram(), object_at + obj::header, header_at);
        recomp::write_u32(rdram(), object_at + obj::shading, record_at);
    }

    // The shading record: main light (0, 0, 16384) from zero angles, these factors.
    void light(float ambient, float diffuse, float brightness = 1.0f) {
        // This call sets the brightness to 1.0, so the test's own value has to be written after
        // it.
        call(set_shading_properties, record_at, ambient, diffuse, 0, 0, 0);
        recomp::write_f32(rdram(), record_at + shading::brightness, brightness);
    }

    // A model of these batches and normals; one vertex per normal slot unless given.
    ModelLayout model(std::vector<ModelBatch> batches, std::vector<Normal> normals, size_t vertices,
                      std::vector<ModelTriangle> triangles = {}, std::array<uint8_t, 2> texture_size = {32, 32},
                      uint32_t second_texture = 0) {
        ModelPlan plan;
        plan.textures = {0};
        std::vector<uint32_t> headers = {texture_at};
        // Batches name textures by index, so a second one becomes index 1. Only the first
        // texture's size is written here; a caller that passes a second one writes its width and
        // height itself.
        if (second_texture != 0) {
            plan.textures.push_back(0);
            headers.push_back(second_texture);
        }
        plan.vertices.assign(vertices, {0, 0, 0});
        plan.triangles = std::move(triangles);
        plan.batches = std::move(batches);
        plan.normals = std::move(normals);
        recomp::write_u8(rdram(), texture_at + th::width, texture_size[0]);
        recomp::write_u8(rdram(), texture_at + th::height, texture_size[1]);
        const ModelLayout at = test_support::place_model(rdram(), model_at, plan, headers);
        // The routines store colours through the object's vertex pointer, so it has to follow
        // every newly placed model.
        recomp::write_u32(rdram(), object_at + obj::vertex_buffer, at.vertices);
        for (uint32_t v = 0; v < vertices; ++v) {
            for (uint32_t c = 0; c < 4; ++c) { // vertex colours are not word-aligned
                recomp::write_u8(rdram(), at.vertices + vtx::size * v + vtx::red + c, static_cast<uint8_t>(1 + c));
            }
        }
        // Remembered for colour(), which therefore reads the model placed last and has nothing to
        // read before the first one.
        vertices_ = at.vertices;
        return at;
    }

    Colour colour(uint32_t vertex) const {
        const uint32_t v = vertices_ + vtx::size * vertex;
        return {recomp::read_u8(rdram(), v + vtx::red), recomp::read_u8(rdram(), v + vtx::green),
                recomp::read_u8(rdram(), v + vtx::blue), recomp::read_u8(rdram(), v + vtx::alpha)};
    }
    std::array<int32_t, 3> direction(uint32_t at) const {
        return {recomp::read_s16(rdram(), at), recomp::read_s16(rdram(), at + 2), recomp::read_s16(rdram(), at + 4)};
    }
    void set_uv(uint32_t triangles, uint32_t triangle, uint32_t corner, int16_t u, int16_t v) {
        // Each corner takes four bytes in the triangle, u and then v.
        const uint32_t at = triangles + tri::size * triangle + tri::uvs + 4 * corner;
        recomp::write_s16(rdram(), at, u);
        recomp::write_s16(rdram(), at + 2, v);
    }
    std::array<int32_t, 2> uv(uint32_t triangles, uint32_t triangle, uint32_t corner) const {
        const uint32_t at = triangles + tri::size * triangle + tri::uvs + 4 * corner;
        return {recomp::read_s16(rdram(), at), recomp::read_s16(rdram(), at + 2)};
    }

    uint32_t vertices_ = 0;
};

// The bytes 1 to 4 that model() writes into every vertex, so a vertex no routine has stored to
// compares equal to this.
const Colour untouched{1, 2, 3, 4};
Colour grey(uint32_t v) { return {v, v, v, 255}; }

TEST_F(ShadingTest, ShadingRecordsTakeTheirLightFromTheAngles) {
    struct Case {
        const char* name;
        int16_t z, x, y;
        std::array<int32_t, 3> light;
    };
    // The untouched light points along z at length 16384. Angles count 0x10000 to a full turn, so
    // 0x4000 is a quarter: as yaw it carries z onto x, as pitch onto minus y.
    for (const Case& c : {Case{"no turn", 0, 0, 0, {0, 0, 16384}}, Case{"quarter yaw", 0, 0, 0x4000, {16384, 0, 0}},
                          Case{"quarter pitch", 0, 0x4000, 0, {0, -16384, 0}}}) {
        SCOPED_TRACE(c.name);
        // Filled with ones first, so that a field the routine does not write shows up. The
        // directional colour has to be 0 afterwards, which this makes a real store.
        for (uint32_t k = 0; k < shading::size; k += 4) {
            recomp::write_u32(rdram(), record_at + k, 0xFFFFFFFF);
        }
        call(set_shading_properties, record_at, 0.25f, 1.5f, c.z, c.x, c.y);
        EXPECT_EQ(direction(record_at + shading::light_direction), c.light);
        EXPECT_EQ(direction(record_at + shading::light_angle_z), (std::array<int32_t, 3>{c.z, c.x, c.y}));
        EXPECT_EQ(recomp::read_f32(rdram(), record_at + shading::ambient), 0.25f);
        EXPECT_EQ(recomp::read_f32(rdram(), record_at + shading::diffuse), 1.5f);
        EXPECT_EQ(recomp::read_f32(rdram(), record_at + shading::brightness), 1.0f);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(recomp::read_u8(rdram(), record_at + shading::directional_colour + i), 0u);
        }
    }
    // The boot-time record takes its factors in f12 and f14.
    call(set_world_shading, 0.5f, 0.75f, 0, 0, 0x4000);
    EXPECT_EQ(recomp::read_f32(rdram(), game::data::world_shading + shading::ambient), 0.5f);
    EXPECT_EQ(recomp::read_f32(rdram(), game::data::world_shading + shading::diffuse), 0.75f);
    EXPECT_EQ(direction(game::data::world_shading + shading::light_direction), (std::array<int32_t, 3>{16384, 0, 0}));
}

TEST_F(ShadingTest, AddingToARecordKeepsItsFactorsInRange) {
    constexpr float ceiling = 1.875f;
    recomp::write_f32(rdram(), game::data::diffuse_ceiling, ceiling);
    struct Case {
        const char* name;
        float d_ambient, d_diffuse;
        float ambient, diffuse;
    };
    // Each case starts from ambient 0.5 and diffuse 1.0. Ambient is held to 0-1, so 0.5 + 0.8
    // becomes 1.0 and 0.5 - 0.7 becomes 0. A diffuse sum of 2 is replaced by the ceiling read from
    // memory, 1.875 here, and 1.0 - 1.5 becomes 0. Brightness goes back to 1.0 whatever it was.
    for (const Case& c :
         {Case{"ambient above 1", 0.8f, 0.0f, 1.0f, 1.0f}, Case{"ambient below 0", -0.7f, 0.0f, 0.0f, 1.0f},
          Case{"diffuse at 2", 0.0f, 1.0f, 0.5f, ceiling}, Case{"diffuse below 0", 0.0f, -1.5f, 0.5f, 0.0f},
          Case{"in range", 0.25f, 0.5f, 0.75f, 1.5f}}) {
        SCOPED_TRACE(c.name);
        call(set_shading_properties, record_at, 0.5f, 1.0f, 0, 0, 0);
        recomp::write_f32(rdram(), record_at + shading::brightness, 0.5f);
        call(add_shading_properties, object_at, c.d_ambient, c.d_diffuse, 0, 0, 0x4000);
        EXPECT_EQ(recomp::read_f32(rdram(), record_at + shading::ambient), c.ambient);
        EXPECT_EQ(recomp::read_f32(rdram(), record_at + shading::diffuse), c.diffuse);
        EXPECT_EQ(recomp::read_f32(rdram(), record_at + shading::brightness), 1.0f);
        EXPECT_EQ(direction(record_at + shading::light_direction), (std::array<int32_t, 3>{16384, 0, 0}));
    }
    // A header colour gives the second light, half the main light's way back.
    for (const auto& [offset, value] : std::vector<std::pair<uint32_t, uint8_t>>{{0, 10}, {1, 20}, {2, 30}, {3, 40}}) {
        recomp::write_u8(rdram(), header_at + hdr::shading_colour + offset, value);
    }
    // The angles are added to those in the record, so three zeros keep the quarter yaw the last
    // case left and the main light stays at (16384, 0, 0). Half of it reversed is (-8192, 0, 0).
    // The four colour bytes 10, 20, 30 and 40 read as one word give 0x0A141E28.
    call(add_shading_properties, object_at, 0.0f, 0.0f, 0, 0, 0);
    EXPECT_EQ(recomp::read_u32(rdram(), record_at + shading::colour), 0x0A141E28u);
    EXPECT_EQ(direction(record_at + shading::secondary_direction), (std::array<int32_t, 3>{-8192, 0, 0}));
    // An object without a record is left alone.
    recomp::write_u32(rdram(), object_at + obj::shading, 0);
    // The record itself still holds 0.75 from the last case; 0.25 more would have made it 1.0.
    call(add_shading_properties, object_at, 0.25f, 0.0f, 0, 0, 0);
    EXPECT_EQ(recomp::read_f32(rdram(), record_at + shading::ambient), 0.75f);
}

TEST_F(ShadingTest, TheEnvironmentMapDirectionPointsBackAtLength8192) {
    struct Case {
        float x, y, z;
        std::array<int32_t, 3> stored;
    };
    // The vector is brought to length 8192, turned round and truncated: (3, 0, -4) has length 5,
    // so x is -0.6 x 8192 = -4915.2, stored as -4915, and z is 6553.6, stored as 6553. A zero
    // vector has no direction and gives zeros.
    for (const Case& c : {Case{0, 0, 0, {0, 0, 0}}, Case{0, 0, 5, {0, 0, -8192}}, Case{3, 0, -4, {-4915, 0, 6553}},
                          Case{0, -0.5f, 0, {0, 8192, 0}}}) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
        call(update_envmap_position, c.x, c.y, c.z);
        EXPECT_EQ(direction(envmap_direction), c.stored);
    }
}

// Brightness 1.0 x 1.25 x 160 gives base 200; the light (0, 0, 16384) makes d = 8 x n.z.
TEST_F(ShadingTest, FastShadingLightsEachVertexFromItsOwnNormal) {
    light(0.0f, 0.0f);
    // Five normals serve six vertices, because the unlit batch has none for vertex 2. Vertex 3 is
    // mapped and takes the zero normal without being coloured. If it did not use that normal up,
    // vertex 4 would get it and stay at the base of 200 instead of reaching 255.
    model({lit_batch(0, 0), ModelBatch{0xFF, 2, 0, 0xFF, 0}, envmap_batch(3, 0, 0), lit_batch(4, 0)},
          {{0, 0, 1024}, {0, 0, -8192}, {0, 0, 0}, {0, 0, 8192}, {0, 0, 4096}}, 6);
    call(obj_shade_fast, model_at, object_at, 1.25f);
    // d = 8192: 200 + 25; away from the light: the base; the unlit batch untouched;
    // the mapped batch uses up the normal (0, 0, 0); d = 65536: 400 held at 255.
    EXPECT_EQ(colour(0), grey(225));
    EXPECT_EQ(colour(1), grey(200));
    EXPECT_EQ(colour(2), untouched);
    EXPECT_EQ(colour(3), untouched);
    EXPECT_EQ(colour(4), grey(255));
    EXPECT_EQ(colour(5), grey(255));
}

TEST_F(ShadingTest, ShadeValuesAreHeldToOneByte) {
    struct Case {
        const char* name;
        float brightness;
        Normal normal;
        Colour expected;
    };
    // Facing away adds nothing, so the base alone is held to the range: 1.5 x 1.25 x 160 = 300
    // becomes 255 and -0.5 x 1.25 x 160 = -100 becomes 0.
    for (const Case& c : {Case{"base above 255 facing away", 1.5f, {0, 0, -8192}, grey(255)},
                          Case{"negative base facing away", -0.5f, {0, 0, -8192}, grey(0)}}) {
        SCOPED_TRACE(c.name);
        light(0.0f, 0.0f, c.brightness);
        model({lit_batch(0, 0)}, {c.normal}, 1);
        call(obj_shade_fast, model_at, object_at, 1.25f);
        EXPECT_EQ(colour(0), c.expected);
    }
}

TEST_F(ShadingTest, AnObjectWithoutARecordKeepsItsColours) {
    light(0.5f, 1.0f);
    model({lit_batch(0, 0)}, {{0, 0, 1024}}, 1);
    recomp::write_u32(rdram(), object_at + obj::shading, 0);
    // The three runs share one model, so the colours have to survive each of them. The two-light
    // run comes last because the header flag it sets stays set.
    for (const auto& [name, run] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"fast", [&] { call(obj_shade_fast, model_at, object_at, 1.0f); }},
             {"fine", [&] { call(obj_shade_fancy, model_at, object_at, -1, 1.0f); }},
             {"two lights", [&] {
                  recomp::write_u8(rdram(), header_at + hdr::directional_lighting, 1);
                  call(obj_shade_fancy, model_at, object_at, -1, 1.0f);
              }}}) {
        SCOPED_TRACE(name);
        run();
        EXPECT_EQ(colour(0), untouched);
    }
}

// Ambient 0.25 gives base 63 and diffuse 1.0 scale 255; the light 4 x (0, 0, 16384)
// makes d = 512 x n.z, and a vertex gains (d x 255) >> 21.
TEST_F(ShadingTest, FineShadingTurnsTheLightThroughTheViewOnlyWhenAsked) {
    light(0.25f, 1.0f);
    // The view turns z into x.
    constexpr float view[16] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    // The matrix exchanges x and z and is symmetric, so the result does not depend on whether rows
    // or columns are read first.
    for (uint32_t k = 0; k < 16; ++k) {
        recomp::write_f32(rdram(), game::data::camera_matrix + 4 * k, view[k]);
    }
    struct Case {
        const char* name;
        int16_t flag;
        std::array<Colour, 3> expected;
    };
    // For n.z = 1024, d is 524288 and (524288 x 255) >> 21 is 63, so the lit vertex gets 63 + 63 =
    // 126 and the others keep the base. With the flag at -1 the light lies along x, and the second
    // normal is the one that gains.
    for (const Case& c : {Case{"model frame", 0, {grey(126), grey(63), grey(63)}},
                          Case{"through the view", -1, {grey(63), grey(126), grey(63)}}}) {
        SCOPED_TRACE(c.name);
        model({lit_batch(0, 0)}, {{0, 0, 1024}, {1024, 0, 0}, {0, 0, -1024}}, 3);
        call(obj_shade_fancy, model_at, object_at, c.flag, 1.0f);
        for (uint32_t v = 0; v < 3; ++v) {
            EXPECT_EQ(colour(v), c.expected[v]) << "vertex " << v;
        }
    }
    // The light is turned into the object's frame: a quarter yaw brings it onto x.
    recomp::write_s16(rdram(), object_at + obj::trans, 0x4000);
    // The light goes through the inverse of the object's turn, so a positive quarter yaw brings it
    // onto minus x: the normal (-1024, 0, 0) now gains the 63 and (0, 0, 1024) stays at the base.
    model({lit_batch(0, 0)}, {{0, 0, 1024}, {-1024, 0, 0}}, 2);
    call(obj_shade_fancy, model_at, object_at, 0, 1.0f);
    EXPECT_EQ(colour(0), grey(63));
    EXPECT_EQ(colour(1), grey(126));
}

// Headers asking for directional lighting: the main light in alpha (base 127 from
// ambient 0.5, scale 255), the second light of strength 128 in red, green and blue.
TEST_F(ShadingTest, TwoLightShadingPutsTheSecondLightInTheColour) {
    light(0.5f, 1.0f);
    recomp::write_u8(rdram(), header_at + hdr::directional_lighting, 1);
    // The word's last byte, 0x80, is the strength of 128; the three bytes before it do not enter
    // the expected colours.
    recomp::write_u32(rdram(), record_at + shading::colour, 0xFFFFFF80);
    for (const auto& [axis, value] : std::vector<std::pair<uint32_t, int16_t>>{{0, 0}, {1, 0}, {2, -8192}}) {
        recomp::write_s16(rdram(), record_at + shading::secondary_direction + 2 * axis, value);
    }
    model({lit_batch(0, 0)}, {{0, 0, 1024}, {0, 0, -1024}, {0, 0, 0}}, 3);
    call(obj_shade_fancy, model_at, object_at, 0, 1.0f);
    // Facing the main light, d is 8192 and (8192 x 255) >> 16 = 31, so alpha is 127 + 31 = 158.
    // The second vertex faces the second light with the same d and gets (8192 x 128) >> 16 = 16 in
    // its colour. The zero normal gains from neither, and the second light has no base of its own.
    EXPECT_EQ(colour(0), (Colour{0, 0, 0, 158}));
    EXPECT_EQ(colour(1), (Colour{16, 16, 16, 127}));
    EXPECT_EQ(colour(2), (Colour{0, 0, 0, 127}));
}

// With the view direction (0, 0, -8192) and no turn, a normal (nx, ny, 4096) reflects
// to (-nx, -ny, 4096); a coordinate of 1 or more is lowered by 1, then centred,
// shifted and masked by the texture's size.
TEST_F(ShadingTest, EnvironmentMapsReflectTheViewAboutTheNormals) {
    call(update_envmap_position, 0.0f, 0.0f, 5.0f);
    const ModelLayout at =
        model({envmap_batch(0, 0, 0)}, {{1024, 0, 4096}, {-1024, 0, 4096}, {0, 1024, 4096}}, 3, {{0, 1, 2}}, {64, 32});
    // A reflected coordinate of 0 lands in the middle of the texture: 0x8000 as a signed halfword
    // is -32768, shifted by 6 it is -512, and masked with 1023 it is 512. In the wider direction,
    // shift 5 and mask 2047 give 1024.
    call(obj_shade_fancy, model_at, object_at, 0, 1.0f);
    // x -1024: (-4096 + 0x8000) >> 5; x 1024: 1023 x 4 + 0x8000 wraps negative;
    // y -1024 with the height's shift 6 and mask 1023.
    EXPECT_EQ(uv(at.triangles, 0, 0), (std::array<int32_t, 2>{896, 512}));
    EXPECT_EQ(uv(at.triangles, 0, 1), (std::array<int32_t, 2>{1151, 512}));
    EXPECT_EQ(uv(at.triangles, 0, 2), (std::array<int32_t, 2>{1024, 448}));
    EXPECT_EQ(colour(0), untouched);
}

// A triangle array need not start on a word: moved two bytes off one, its corners get
// the same coordinates and its flag and index bytes stay as they were.
TEST_F(ShadingTest, EnvironmentMapsWriteTheSameCoordinatesWhereverTheTrianglesLie) {
    call(update_envmap_position, 0.0f, 0.0f, 5.0f);
    // 0 leaves the triangles where the model put them, the second address is two bytes off a word
    // and the third is on a word again, so a failure tells whether the move or the alignment
    // caused it.
    for (const uint32_t moved_to : {0u, 0x80330002u, 0x80330004u}) {
        SCOPED_TRACE(moved_to);
        const ModelLayout at = model({envmap_batch(0, 0, 0)}, {{1024, 0, 4096}, {-1024, 0, 4096}, {0, 1024, 4096}}, 3,
                                     {{0, 1, 2}}, {64, 32});
        uint32_t triangles = at.triangles;
        if (moved_to != 0) {
            for (uint32_t i = 0; i < tri::size; ++i) {
                recomp::write_u8(rdram(), moved_to + i, recomp::read_u8(rdram(), at.triangles + i));
            }
            recomp::write_u32(rdram(), model_at + game::records::object_model::triangles, moved_to);
            triangles = moved_to;
        }
        // The flag byte and the three vertex indices, which stand in front of the coordinates; a
        // store widened over the wrong word would damage them.
        const std::array<uint8_t, 4> head = {
            recomp::read_u8(rdram(), triangles), recomp::read_u8(rdram(), triangles + 1),
            recomp::read_u8(rdram(), triangles + 2), recomp::read_u8(rdram(), triangles + 3)};
        call(obj_shade_fancy, model_at, object_at, 0, 1.0f);
        EXPECT_EQ(uv(triangles, 0, 0), (std::array<int32_t, 2>{896, 512}));
        EXPECT_EQ(uv(triangles, 0, 1), (std::array<int32_t, 2>{1151, 512}));
        EXPECT_EQ(uv(triangles, 0, 2), (std::array<int32_t, 2>{1024, 448}));
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(recomp::read_u8(rdram(), triangles + i), head[i]);
        }
    }
}

TEST_F(ShadingTest, EnvironmentMapScalesFollowTheTextureSize) {
    call(update_envmap_position, 0.0f, 0.0f, 5.0f);
    struct Case {
        uint8_t size;
        int32_t centred; // the coordinate of a straight reflection
    };
    // The normal lies along the view, so both reflected coordinates are 0 and the result is half
    // the mask's range: mask 1023 gives 512, 2047 gives 1024, 4095 gives 2048. Size 16 and sizes
    // without a scale of their own, such as 48, share shift 7 and mask 511, which gives 256.
    for (const Case& c : {Case{32, 512}, Case{64, 1024}, Case{128, 2048}, Case{16, 256}, Case{48, 256}}) {
        SCOPED_TRACE(static_cast<int>(c.size));
        const ModelLayout at = model({envmap_batch(0, 0, 0)}, {{0, 0, 4096}}, 1, {{0, 0, 0}}, {c.size, c.size});
        call(obj_shade_fancy, model_at, object_at, 0, 1.0f);
        EXPECT_EQ(uv(at.triangles, 0, 0), (std::array<int32_t, 2>{c.centred, c.centred}));
    }
}

// Without reflection the turned normal itself gives the coordinates; a lit batch
// before the mapped one only uses up its normals there, and the mapped batch is not
// lit.
TEST_F(ShadingTest, UnreflectedMapsUseTheNormalAndLitBatchesKeepTheirCoordinates) {
    light(0.25f, 1.0f);
    call(update_envmap_position, 0.0f, 0.0f, 5.0f);
    // The lit vertex owns the first normal. If the lit batch did not use it up, the mapped vertex
    // would read (0, 0, 4096) and both its coordinates would be 512.
    const ModelLayout at = model({lit_batch(0, 0), envmap_batch(1, 1, 0, false, false)},
                                 {{0, 0, 4096}, {1024, 2048, 0}}, 2, {{0, 0, 0}, {0, 0, 0}});
    set_uv(at.triangles, 0, 0, 0x11, 0x22);
    call(obj_shade_fancy, model_at, object_at, 0, 1.0f);
    EXPECT_EQ(uv(at.triangles, 0, 0), (std::array<int32_t, 2>{0x11, 0x22}));
    // 1023 x 4 + 0x8000 and 2047 x 4 + 0x8000, shift 6, mask 1023.
    EXPECT_EQ(uv(at.triangles, 1, 0), (std::array<int32_t, 2>{575, 639}));
    // Here d is 512 x 4096 = 2097152, so the gain is the full 255, and with the base of 63 the sum
    // of 318 is held at 255.
    EXPECT_EQ(colour(0), grey(255));
    EXPECT_EQ(colour(1), untouched);
}

// The coordinate cache holds 32 vertices and ends where the view direction starts: a
// larger batch leaves the direction alone, and a triangle naming a later vertex keeps
// its coordinates.
TEST_F(ShadingTest, ALargeMappedBatchLeavesTheViewDirectionIntact) {
    call(update_envmap_position, 0.0f, 0.0f, 5.0f);
    const std::vector<Normal> normals(40, Normal{0, 0, 4096});
    // Corner 31 names the last vertex the cache holds and 35 one past it, so one triangle shows
    // both sides of the limit.
    const ModelLayout at = model({envmap_batch(0, 0, 0)}, normals, 40, {{0, 31, 35}});
    set_uv(at.triangles, 0, 2, 0x33, 0x44);
    call(obj_shade_fancy, model_at, object_at, 0, 1.0f);
    EXPECT_EQ(direction(envmap_direction), (std::array<int32_t, 3>{0, 0, -8192}));
    EXPECT_EQ(uv(at.triangles, 0, 0), (std::array<int32_t, 2>{512, 512}));
    EXPECT_EQ(uv(at.triangles, 0, 1), (std::array<int32_t, 2>{512, 512}));
    EXPECT_EQ(uv(at.triangles, 0, 2), (std::array<int32_t, 2>{0x33, 0x44}));
}

// The work vector after the last vertex is that vertex's normal reflected about the
// view direction, as the reflection routine leaves it, even when the vertex lies past
// the coordinate cache.
TEST_F(ShadingTest, TheWorkVectorEndsAsTheLastVertexLeftIt) {
    call(update_envmap_position, 0.0f, 0.0f, 5.0f);
    std::vector<Normal> normals;
    for (int16_t i = 0; i < 40; ++i) {
        // Every vertex gets a different normal, so a vector left by vertex 31 or any other than 39
        // would not match. The last one is (3783, -2379, 4000).
        normals.push_back({static_cast<int16_t>(97 * i), static_cast<int16_t>(-61 * i), 4000});
    }
    model({envmap_batch(0, 0, 0)}, normals, 40, {{0, 31, 35}});
    call(obj_shade_fancy, model_at, object_at, 0, 1.0f);

    constexpr uint32_t scratch = 0x80330000;
    for (uint32_t c = 0; c < 3; ++c) {
        recomp::write_s16(rdram(), scratch + 2 * c, recomp::read_s16(rdram(), envmap_direction + 2 * c));
        recomp::write_s16(rdram(), scratch + 6 + 2 * c, normals.back()[c]);
    }
    // Reflects the second vector about the first and writes the result over the second. The object
    // is not turned, so no matrix step is needed to get the expected vector.
    call(vec3s_reflect, scratch, scratch + 6);
    EXPECT_EQ(direction(game::data::envmap_vector), direction(scratch + 6));
    // Guards against an empty match: the expected vector has to differ from the view direction it
    // was worked out from.
    EXPECT_NE(direction(scratch + 6), direction(scratch));
}

// ---- The fast paths against the routines' steps taken one vertex at a time ----------

namespace model_fields = game::records::object_model;
namespace tb = game::records::triangle_batch;
namespace tf = game::records::obj_transform;

// Normals that reach the ends of the s16 range (so that the products and sums wrap),
// zero and one either side of it, and a spread of others.
std::vector<Normal> awkward_normals(size_t count) {
    const std::array<int16_t, 8> edges = {-32768, 32767, 0, -1, 1, -32767, 16384, -16384};
    std::vector<Normal> out;
    // The seed is fixed, so every call with the same count gives the same normals. The reference
    // tests rely on this, because they set up each case twice and compare the two runs.
    uint32_t seed = 0x2545F491;
    for (size_t i = 0; i < count; ++i) {
        Normal n;
        for (uint32_t c = 0; c < 3; ++c) {
            seed = seed * 1664525u + 1013904223u;
            // The top four bits choose: values 0 to 4, five in sixteen, take an edge value picked
            // by bits from 16 upwards, and the rest use the upper halfword as it is.
            n[c] = (seed >> 28) < 5 ? edges[(seed >> 16) % edges.size()] : static_cast<int16_t>(seed >> 16);
        }
        out.push_back(n);
    }
    return out;
}

// The first byte where two snapshots differ, or -1.
int64_t first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) {
            return static_cast<int64_t>(i);
        }
    }
    // When one snapshot is the start of the other, the shorter length counts as the first
    // difference, so unequal sizes cannot pass for a match.
    return a.size() == b.size() ? -1 : static_cast<int64_t>(std::min(a.size(), b.size()));
}

class ShadingReferenceTest : public ShadingTest {
protected:
    // The addresses the routines will really use, after any move; the reference loops and the
    // snapshots have to work from these and not from the model's layout.
    struct Placed {
        uint32_t normals, vertices, triangles;
    };

    // The model with its normals moved `normal_offset` bytes past a word and its
    // triangles `triangle_offset` past one; the object's vertex buffer at `vertices`
    // (its colours 1, 2, 3, 4), or among the normals when 0.
    Placed place(const std::vector<ModelBatch>& batches, size_t vertex_count,
                 const std::vector<ModelTriangle>& triangles, uint32_t normal_offset, uint32_t triangle_offset,
                 uint32_t vertices, uint32_t second_texture = 0) {
        const std::vector<Normal> normals = awkward_normals(normal_count(batches, vertex_count));
        const ModelLayout at = model(batches, normals, vertex_count, triangles, {64, 32}, second_texture);
        Placed p{0x80340000 + normal_offset, vertices, at.triangles};
        for (uint32_t i = 0; i < model_fields::normal_size * normals.size(); ++i) {
            recomp::write_u8(rdram(), p.normals + i, recomp::read_u8(rdram(), at.normals + i));
        }
        // The model has to point at the copy before shading; the normals it was built with stay
        // behind on their own addresses.
        recomp::write_u32(rdram(), model_at + model_fields::normals, p.normals);
        if (triangle_offset != 0) {
            p.triangles = 0x80350000 + triangle_offset;
            for (uint32_t i = 0; i < tri::size * triangles.size(); ++i) {
                recomp::write_u8(rdram(), p.triangles + i, recomp::read_u8(rdram(), at.triangles + i));
            }
            recomp::write_u32(rdram(), model_at + model_fields::triangles, p.triangles);
        }
        for (size_t t = 0; t < triangles.size(); ++t) {
            for (uint32_t corner = 0; corner < 3; ++corner) {
                // The u value names its triangle and corner, 0x201 for corner 1 of triangle 2, so
                // a corner that was skipped, or stored in the wrong place, can be told from its
                // neighbours.
                set_uv(p.triangles, static_cast<uint32_t>(t), corner, static_cast<int16_t>(0x100 * t + corner), -7);
            }
        }
        if (p.vertices == 0) {
            // Two normals of 6 bytes further on. Colours stored for early vertices then overwrite
            // normals of later ones, so the result depends on reading and storing in vertex order.
            // The buffer is not filled in this layout, as that would destroy the normals.
            p.vertices = p.normals + 12;
        } else {
            for (uint32_t i = 0; i < vtx::size * vertex_count; ++i) {
                // The last four bytes of a vertex are its colour. At offset size - 4 the remainder
                // wraps to 0 and gives 1, so the colour becomes 1, 2, 3, 4, and the bytes in front
                // of it count on from 5.
                recomp::write_u8(rdram(), p.vertices + i, static_cast<uint8_t>(1 + (i % vtx::size + 4) % vtx::size));
            }
        }
        recomp::write_u32(rdram(), object_at + obj::vertex_buffer, p.vertices);
        // Known contents for every entry, so that both runs start from the same cache and an entry
        // nobody fills can be recognised.
        for (uint32_t k = 0; k < game::data::envmap_uv_cache_entries; ++k) {
            recomp::write_u32(rdram(), game::data::envmap_uv_cache + 4 * k, 0xC0DE0000 + k);
        }
        return p;
    }

    static size_t normal_count(const std::vector<ModelBatch>& batches, size_t vertex_count) {
        size_t count = 0;
        for (size_t i = 0; i < batches.size(); ++i) {
            // Lit and mapped batches both own one normal per vertex; only a batch that is neither
            // has none. This has to agree with how the reference loops move their normal address,
            // or they would read beyond the generated normals.
            if (batches[i].normal_group != tb::not_lit || (batches[i].flags & tb::flag_envmap) != 0) {
                count += static_cast<size_t>(std::max(0, end_of(batches, i, vertex_count) - batches[i].first_vertex));
            }
        }
        return count;
    }
    static int32_t end_of(const std::vector<ModelBatch>& batches, size_t i, size_t vertex_count) {
        // A batch ends where the next one starts, and the last one at the vertex count. The end
        // can lie below the start, which callers have to treat as an empty batch.
        return i + 1 < batches.size() ? batches[i + 1].first_vertex : static_cast<int32_t>(vertex_count);
    }

    Normal normal_at(uint32_t at) const {
        // Reads memory afresh on each call, so it sees colours that were stored over the normals
        // in the meantime.
        return {recomp::read_s16(rdram(), at), recomp::read_s16(rdram(), at + 2), recomp::read_s16(rdram(), at + 4)};
    }

    std::vector<uint8_t> bytes(uint32_t at, uint32_t size) const {
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < size; ++i) {
            out.push_back(recomp::read_u8(rdram(), at + i));
        }
        return out;
    }
};

// Lighting: each vertex's normal read, its colour worked out by the routine's integer
// steps and its four bytes stored before the next normal is read, against the shading
// routines on awkward factors (NaN, infinity, denormals, negative zero, products that
// wrap), normals and vertex buffers on and off word boundaries, batches longer than a
// run, empty and reversed, and a vertex buffer that lies over the normals.
TEST_F(ShadingReferenceTest, LightingMatchesAVertexByVertexReference) {
    // The vertex spans are 7, 2, 3, 33, 32, 3, -2 and 12. The batch from 80 to 78 is reversed and
    // draws nothing, and vertices 78 and 79 are lit twice, so the later batch's normals decide
    // their colours. The unlit span of 2 takes no normals.
    const std::vector<ModelBatch> batches = {lit_batch(0, 0),
                                             ModelBatch{0xFF, 7, 0, 0xFF, 0},
                                             envmap_batch(9, 0, 0),
                                             lit_batch(12, 0),
                                             envmap_batch(45, 0, 0, true),
                                             lit_batch(77, 0),
                                             lit_batch(80, 0),
                                             lit_batch(78, 0)};
    constexpr size_t vertex_count = 90;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Factors {
        float ambient, diffuse, brightness;
    };
    const std::array<Factors, 6> factors = {Factors{0.25f, 1.0f, 1.0f},   Factors{nan, nan, 1.0f},
                                            Factors{1e-40f, -0.0f, 1.0f}, Factors{0.5f, 4.0e7f, 1.0f},
                                            Factors{-3.0f, 2.0f, -1.0f},  Factors{0.4f, 0.9f, inf}};
    struct Layout {
        const char* name;
        uint32_t normal_offset, vertices;
    };
    const std::array<Layout, 5> layouts = {Layout{"on words", 0, 0x80360000}, Layout{"both off", 2, 0x80360002},
                                           Layout{"normals off", 2, 0x80360000}, Layout{"odd normals", 1, 0x80360002},
                                           Layout{"colours among the normals", 2, 0}};
    enum Routine { fast, one_light, two_lights };
    // Lights at the ends of the halfword range make the products with the edge normals leave 32
    // bits, so the wrapping itself is compared.
    const std::array<int16_t, 3> main_light = {-32768, 32767, -1}, second_light = {-32768, 12345, -32768};

    for (const Routine routine : {fast, one_light, two_lights}) {
        for (const Factors& f : factors) {
            for (const Layout& layout : layouts) {
                SCOPED_TRACE(testing::Message() << "routine " << routine << ", factors " << f.ambient << " "
                                                << f.diffuse << " " << f.brightness << ", " << layout.name);
                // Used twice for each combination: once for the reference and once for the
                // routine, because the reference writes its colours into the same buffers.
                const auto set_up = [&] {
                    recomp::write_u8(rdram(), header_at + hdr::directional_lighting, routine == two_lights ? 1 : 0);
                    recomp::write_f32(rdram(), record_at + shading::ambient, f.ambient);
                    recomp::write_f32(rdram(), record_at + shading::diffuse, f.diffuse);
                    recomp::write_f32(rdram(), record_at + shading::brightness, f.brightness);
                    recomp::write_u8(rdram(), record_at + shading::second_strength, 0xFF);
                    for (uint32_t c = 0; c < 3; ++c) {
                        recomp::write_s16(rdram(), record_at + shading::light_direction + 2 * c, main_light[c]);
                        recomp::write_s16(rdram(), record_at + shading::secondary_direction + 2 * c, second_light[c]);
                    }
                    return place(batches, vertex_count, {}, layout.normal_offset, 0, layout.vertices);
                };
                const float b = 1.25f;
                // The routines' integer steps; unturned, the lights are 4 (and 8) times the
                // record's directions.
                const auto lit = [](int32_t base, int32_t d, int32_t scale, uint32_t shift, bool logical) {
                    // Below 1 the vertex faces away and keeps the base. Otherwise the part added
                    // is the wrapped 32-bit product shifted down: d = 8192 with scale 200 and
                    // shift 16 adds 25. The kind of shift matters once the top bit is set:
                    // 0x80000000 >> 16 is 32768 as a logical shift and -32768 as an arithmetic
                    // one.
                    if (d < 1) {
                        return static_cast<uint32_t>(std::clamp(base, 0, 255));
                    }
                    const uint32_t product = static_cast<uint32_t>(d) * static_cast<uint32_t>(scale);
                    const uint32_t part =
                        logical ? product >> shift : static_cast<uint32_t>(static_cast<int32_t>(product) >> shift);
                    // The sum is formed unsigned, since overflow of a signed addition is undefined
                    // in C++, and is read as signed only to be held to 0-255.
                    return static_cast<uint32_t>(
                        std::clamp(static_cast<int32_t>(static_cast<uint32_t>(base) + part), 0, 255));
                };
                const auto dot = [](const Normal& n, const std::array<int16_t, 3>& l, int32_t factor) {
                    // Unsigned for the same reason: -32768 times a light of 4 x -32768 is exactly
                    // 2 to the 32nd and has to wrap to 0. The sum becomes signed again at the end,
                    // so that callers can shift it arithmetically.
                    uint32_t sum = 0;
                    for (uint32_t c = 0; c < 3; ++c) {
                        sum += static_cast<uint32_t>(n[c]) * static_cast<uint32_t>(factor * l[c]);
                    }
                    return static_cast<int32_t>(sum);
                };
                const auto colour_of = [&](const Normal& n) -> std::array<uint8_t, 4> {
                    switch (routine) {
                    case fast: {
                        // The fast routine uses its base as the scale too. do_trunc_w_s does the
                        // conversion because a plain C++ cast of NaN, infinity or a value outside
                        // the int range is undefined, and these factors produce such values.
                        const int32_t base = do_trunc_w_s(f.brightness * b * 160.0f);
                        const auto v = static_cast<uint8_t>(lit(base, dot(n, main_light, 1) >> 11, base, 16, true));
                        return {v, v, v, 255};
                    }
                    case one_light: {
                        // The one-light path multiplies the level first and the factor last, while
                        // the two-light path starts with the factor. Rounding depends on this
                        // order, so the expressions should not be rearranged into one.
                        const float level = b * f.brightness * 255.0f;
                        const int32_t base = do_trunc_w_s(level * f.ambient), scale = do_trunc_w_s(level * f.diffuse);
                        const auto v = static_cast<uint8_t>(lit(base, dot(n, main_light, 4) >> 7, scale, 21, true));
                        return {v, v, v, 255};
                    }
                    case two_lights: {
                        const int32_t base = do_trunc_w_s(f.ambient * f.brightness * 255.0f * b);
                        const int32_t scale = do_trunc_w_s(f.diffuse * f.brightness * 255.0f * b);
                        // The second light has base 0 and takes its scale from the strength byte,
                        // set to 0xFF above, hence 255. Its direction counts 8 times where the
                        // main light's counts 4 times, as it is stored at half the length.
                        const auto second = static_cast<uint8_t>(lit(0, dot(n, second_light, 8) >> 13, 255, 16, false));
                        const auto first =
                            static_cast<uint8_t>(lit(base, dot(n, main_light, 4) >> 13, scale, 16, false));
                        return {second, second, second, first};
                    }
                    }
                    return {};
                };

                Placed p = set_up();
                uint32_t normal = p.normals;
                for (size_t i = 0; i < batches.size(); ++i) {
                    const bool lit_batch = batches[i].normal_group != tb::not_lit;
                    // A batch that is neither lit nor mapped leaves the normal address where it
                    // is. A mapped one goes on into the loop below, only to move the address past
                    // its normals.
                    if (!lit_batch && (batches[i].flags & tb::flag_envmap) == 0) {
                        continue;
                    }
                    for (int32_t v = batches[i].first_vertex; v < end_of(batches, i, vertex_count); ++v, normal += 6) {
                        if (!lit_batch) {
                            continue;
                        }
                        // The colour is stored before the next normal is read. In the layout with
                        // colours among the normals, collecting all colours first would give
                        // different bytes.
                        const std::array<uint8_t, 4> c = colour_of(normal_at(normal));
                        for (uint32_t k = 0; k < 4; ++k) {
                            recomp::write_u8(rdram(), p.vertices + vtx::size * static_cast<uint32_t>(v) + vtx::red + k,
                                             c[k]);
                        }
                    }
                }
                // The 12 extra bytes are for the overlapping layout: the vertices begin 12 bytes
                // after the normals there, so a span counted from the normals still reaches the
                // end of the last vertex.
                const uint32_t span = vtx::size * vertex_count + 12;
                const std::vector<uint8_t> expected = bytes(p.normals, span),
                                           expected_vertices = bytes(p.vertices, span);

                // Undoes what the reference stored, including normals it overwrote, so the routine
                // starts from the same bytes.
                p = set_up();
                if (routine == fast) {
                    call(obj_shade_fast, model_at, object_at, b);
                } else {
                    call(obj_shade_fancy, model_at, object_at, 0, b);
                }
                // Where the buffers lie apart this shows that the normals were only read; where
                // they overlap it compares colours and leftover normals together.
                EXPECT_EQ(first_difference(bytes(p.normals, span), expected), -1);
                EXPECT_EQ(first_difference(bytes(p.vertices, span), expected_vertices), -1);
            }
        }
    }
}

// Environment mapping: each normal copied into the work vector, turned by the fixed
// matrix routine and reflected by the reflection routine, one call each per vertex as
// the game does it, its coordinates put in the cache, then each triangle corner given
// its cache entry by halfwords; against the mapping on awkward normals, normals and
// triangles on and off word boundaries, batches longer than the cache, a batch without
// vertices (its triangles take what the cache holds), unreflected and lit batches.
TEST_F(ShadingReferenceTest, EnvironmentMapsMatchAVertexByVertexReference) {
    using game::data::envmap_uv_cache, game::data::envmap_uv_cache_entries, game::data::envmap_vector;
    // The vertex spans are 5, 32, 3, 1, 0 and 40: one exactly as long as the cache, one empty and
    // one longer. Triangle 6 belongs to the empty batch, so its corner 0 takes what the one-vertex
    // batch left, and its corners 3 and 31 what the 32-vertex batch left before that.
    const std::vector<ModelBatch> batches = {envmap_batch(0, 0, 0, true),
                                             envmap_batch(5, 2, 1, false, false),
                                             lit_batch(37, 5),
                                             envmap_batch(40, 5, 0),
                                             envmap_batch(41, 6, 1),
                                             envmap_batch(41, 7, 1)};
    constexpr size_t vertex_count = 81;
    // Indices count from the first vertex of the batch. 32 is the first one past the cache, and
    // 200 lies far beyond it; such corners keep their starting values.
    const std::vector<ModelTriangle> triangles = {{0, 4, 1},  {3, 2, 9},  {0, 31, 33},  {200, 17, 5}, {30, 1, 2},
                                                  {0, 0, 32}, {0, 3, 31}, {31, 35, 39}, {0, 1, 2}};
    constexpr uint32_t second_texture = texture_at + 0x10;
    struct Case {
        const char* name;
        int16_t y, x, z;
        uint32_t normal_offset, triangle_offset;
        std::array<uint8_t, 2> second_size;
    };
    // The second texture has a different width and height in each case, so a scale applied to the
    // wrong axis shows. A height of 48 takes the default scale.
    for (const Case& c : {Case{"no turn, on words", 0, 0, 0, 0, 0, {128, 48}},
                          Case{"turned, normals off a word", 0x1234, -0x2000, 0x0777, 2, 0, {32, 16}},
                          Case{"turned, triangles off a word", -0x4321, 0x3000, 0x7FFF, 0, 2, {64, 128}},
                          Case{"turned, odd normals", 0x2000, 0x2000, -0x2000, 1, 2, {16, 64}}}) {
        SCOPED_TRACE(c.name);
        const auto set_up = [&] {
            // The view direction is set again for each run, and none of its parts is zero, so
            // every term of the reflection counts.
            call(update_envmap_position, 0.3f, -0.7f, -1.0f);
            recomp::write_s16(rdram(), object_at + tf::y_rotation, c.y);
            recomp::write_s16(rdram(), object_at + tf::x_rotation, c.x);
            recomp::write_s16(rdram(), object_at + tf::z_rotation, c.z);
            light(0.25f, 1.0f);
            recomp::write_u8(rdram(), second_texture + th::width, c.second_size[0]);
            recomp::write_u8(rdram(), second_texture + th::height, c.second_size[1]);
            return place(batches, vertex_count, triangles, c.normal_offset, c.triangle_offset, 0x80360000,
                         second_texture);
        };
        const auto scale_of = [](uint8_t size) -> std::pair<uint32_t, int32_t> {
            switch (size) {
            case 32:
                return {6, 1023};
            case 64:
                return {5, 2047};
            case 128:
                return {4, 4095};
            default:
                return {7, 511};
            }
        };
        const auto coordinate = [](int32_t v, std::pair<uint32_t, int32_t> s) {
            // Without this step the two ends would meet: 4 x 8192 + 0x8000 is 65536, which wraps
            // to 0, the same as for -8192. Lowered to 8191 it gives 65532, or -4 as a halfword,
            // and with shift 6 and mask 1023 that is 1023, the far edge.
            v = v >= 1 ? v - 1 : v;
            return static_cast<int16_t>((static_cast<int16_t>(4 * v + 0x8000) >> s.first) & s.second);
        };

        Placed p = set_up();
        constexpr uint32_t transform = 0x80370000, float_matrix = 0x80370040, fixed_matrix = 0x80370080;
        recomp::write_s16(rdram(), transform + tf::y_rotation, c.y);
        recomp::write_s16(rdram(), transform + tf::x_rotation, c.x);
        recomp::write_s16(rdram(), transform + tf::z_rotation, c.z);
        // With no flags, a scale of 1 and no position, the matrix holds the object's turn alone,
        // so normals keep their length.
        recomp::write_u16(rdram(), transform + tf::flags, 0);
        recomp::write_f32(rdram(), transform + tf::scale, 1.0f);
        for (uint32_t k = 0; k < 3; ++k) {
            recomp::write_f32(rdram(), transform + tf::x_position + 4 * k, 0.0f);
        }
        // The float matrix has to be built first, as the fixed one the vertices are turned by is
        // converted from it.
        call(mtxf_from_transform, float_matrix, transform);
        call(mtxf_to_mtxs, float_matrix, fixed_matrix);
        const uint32_t textures = recomp::read_u32(rdram(), model_at + model_fields::textures);
        uint32_t normal = p.normals;
        for (size_t i = 0; i < batches.size(); ++i) {
            const int32_t end = end_of(batches, i, vertex_count);
            if ((batches[i].flags & tb::flag_envmap) == 0) {
                // This list has no unlit batch, so one without the map flag is lit and owns
                // normals. They are passed over, and the cache is left as it is.
                normal += 6 * static_cast<uint32_t>(std::max(0, end - batches[i].first_vertex));
                continue;
            }
            const uint32_t texture =
                recomp::read_u32(rdram(), textures + model_fields::texture_entry_size * batches[i].texture);
            const auto su = scale_of(recomp::read_u8(rdram(), texture + th::width));
            const auto sv = scale_of(recomp::read_u8(rdram(), texture + th::height));
            // Runs over every vertex, also those past the cache, because the work vector left by
            // the last one is compared at the end.
            for (int32_t k = 0; k < end - batches[i].first_vertex; ++k, normal += 6) {
                // Copied by halfwords, since a case may start the normals off a word. The work
                // happens in the game's own vector, not in the normals, which have to stay
                // unchanged.
                for (uint32_t h = 0; h < 6; h += 2) {
                    recomp::write_u16(rdram(), envmap_vector + h, recomp::read_u16(rdram(), normal + h));
                }
                // The normal is turned first and reflected second; the view direction does not go
                // through the object's matrix, so reflecting an unturned normal would mix two
                // frames.
                call(mtxs_transform_dir, fixed_matrix, envmap_vector);
                if ((batches[i].flags & tb::flag_envmap_no_reflection) == 0) {
                    call(vec3s_reflect, envmap_direction, envmap_vector);
                }
                // Vertices past the last entry are worked out but not stored, so the cache keeps
                // the first 32 of a longer batch.
                if (k < static_cast<int32_t>(envmap_uv_cache_entries)) {
                    const uint32_t entry = envmap_uv_cache + 4 * static_cast<uint32_t>(k);
                    recomp::write_s16(rdram(), entry, coordinate(recomp::read_s16(rdram(), envmap_vector), su));
                    recomp::write_s16(rdram(), entry + 2, coordinate(recomp::read_s16(rdram(), envmap_vector + 2), sv));
                }
            }
            // The triangles are filled right after their batch's vertices, before the next batch
            // writes over the entries they use.
            for (int32_t t = batches[i].first_triangle;
                 t < (i + 1 < batches.size() ? batches[i + 1].first_triangle : static_cast<int32_t>(triangles.size()));
                 ++t) {
                const uint32_t at = p.triangles + tri::size * static_cast<uint32_t>(t);
                for (uint32_t corner = 0; corner < 3; ++corner) {
                    const uint32_t index = recomp::read_u8(rdram(), at + tri::vertex_indices + corner);
                    // Only corners with a cache entry are stored to; for {200, 17, 5} the first
                    // keeps its starting coordinates and the other two change.
                    if (index < envmap_uv_cache_entries) {
                        for (uint32_t h = 0; h < 4; h += 2) {
                            recomp::write_s16(rdram(), at + tri::uvs + 4 * corner + h,
                                              recomp::read_s16(rdram(), envmap_uv_cache + 4 * index + h));
                        }
                    }
                }
            }
        }
        const uint32_t triangle_bytes = tri::size * static_cast<uint32_t>(triangles.size());
        // All copies are taken before the second set-up, which puts the starting triangles and
        // cache entries back.
        const std::vector<uint8_t> expected_triangles = bytes(p.triangles, triangle_bytes);
        const std::vector<uint8_t> expected_cache = bytes(envmap_uv_cache, 4 * envmap_uv_cache_entries);
        const std::vector<uint8_t> expected_vector = bytes(envmap_vector, 6);
        const std::vector<uint8_t> expected_normals = bytes(p.normals, 6 * 80);

        p = set_up();
        call(obj_shade_fancy, model_at, object_at, 0, 1.0f);
        EXPECT_EQ(first_difference(bytes(p.triangles, triangle_bytes), expected_triangles), -1);
        // The cache is compared as well as the triangles, since entries no triangle names would
        // otherwise go unchecked, as would ones kept from an earlier batch.
        EXPECT_EQ(first_difference(bytes(envmap_uv_cache, 4 * envmap_uv_cache_entries), expected_cache), -1);
        EXPECT_EQ(first_difference(bytes(envmap_vector, 6), expected_vector), -1);
        EXPECT_EQ(first_difference(bytes(p.normals, 6 * 80), expected_normals), -1);
    }
}

} // namespace
