// Object shading: the shading records, the environment-map direction, the fast and the
// fine vertex lighting (one light and two) and the environment mapping, on small
// hand-built models whose expected values are worked out from the integer steps.
#include <array>
#include <cstdint>
#include <functional>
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

constexpr uint32_t object_at = 0x80300000;
constexpr uint32_t header_at = 0x80300100;
constexpr uint32_t record_at = 0x80300200;
constexpr uint32_t model_at = 0x80310000;
constexpr uint32_t texture_at = 0x80320000;

using Normal = std::array<int16_t, 3>;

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
        call(set_shading_properties, record_at, ambient, diffuse, 0, 0, 0);
        recomp::write_f32(rdram(), record_at + shading::brightness, brightness);
    }

    // A model of these batches and normals; one vertex per normal slot unless given.
    ModelLayout model(std::vector<ModelBatch> batches, std::vector<Normal> normals, size_t vertices,
                      std::vector<ModelTriangle> triangles = {}, std::array<uint8_t, 2> texture_size = {32, 32}) {
        ModelPlan plan;
        plan.textures = {0};
        plan.vertices.assign(vertices, {0, 0, 0});
        plan.triangles = std::move(triangles);
        plan.batches = std::move(batches);
        plan.normals = std::move(normals);
        recomp::write_u8(rdram(), texture_at + th::width, texture_size[0]);
        recomp::write_u8(rdram(), texture_at + th::height, texture_size[1]);
        const ModelLayout at = test_support::place_model(rdram(), model_at, plan, {texture_at});
        recomp::write_u32(rdram(), object_at + obj::vertex_buffer, at.vertices);
        for (uint32_t v = 0; v < vertices; ++v) {
            for (uint32_t c = 0; c < 4; ++c) { // vertex colours are not word-aligned
                recomp::write_u8(rdram(), at.vertices + vtx::size * v + vtx::red + c, static_cast<uint8_t>(1 + c));
            }
        }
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

const Colour untouched{1, 2, 3, 4};
Colour grey(uint32_t v) { return {v, v, v, 255}; }

TEST_F(ShadingTest, ShadingRecordsTakeTheirLightFromTheAngles) {
    struct Case {
        const char* name;
        int16_t z, x, y;
        std::array<int32_t, 3> light;
    };
    for (const Case& c : {Case{"no turn", 0, 0, 0, {0, 0, 16384}}, Case{"quarter yaw", 0, 0, 0x4000, {16384, 0, 0}},
                          Case{"quarter pitch", 0, 0x4000, 0, {0, -16384, 0}}}) {
        SCOPED_TRACE(c.name);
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
    call(add_shading_properties, object_at, 0.0f, 0.0f, 0, 0, 0);
    EXPECT_EQ(recomp::read_u32(rdram(), record_at + shading::colour), 0x0A141E28u);
    EXPECT_EQ(direction(record_at + shading::secondary_direction), (std::array<int32_t, 3>{-8192, 0, 0}));
    // An object without a record is left alone.
    recomp::write_u32(rdram(), object_at + obj::shading, 0);
    call(add_shading_properties, object_at, 0.25f, 0.0f, 0, 0, 0);
    EXPECT_EQ(recomp::read_f32(rdram(), record_at + shading::ambient), 0.75f);
}

TEST_F(ShadingTest, TheEnvironmentMapDirectionPointsBackAtLength8192) {
    struct Case {
        float x, y, z;
        std::array<int32_t, 3> stored;
    };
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
    for (uint32_t k = 0; k < 16; ++k) {
        recomp::write_f32(rdram(), game::data::camera_matrix + 4 * k, view[k]);
    }
    struct Case {
        const char* name;
        int16_t flag;
        std::array<Colour, 3> expected;
    };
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
    recomp::write_u32(rdram(), record_at + shading::colour, 0xFFFFFF80);
    for (const auto& [axis, value] : std::vector<std::pair<uint32_t, int16_t>>{{0, 0}, {1, 0}, {2, -8192}}) {
        recomp::write_s16(rdram(), record_at + shading::secondary_direction + 2 * axis, value);
    }
    model({lit_batch(0, 0)}, {{0, 0, 1024}, {0, 0, -1024}, {0, 0, 0}}, 3);
    call(obj_shade_fancy, model_at, object_at, 0, 1.0f);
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
    const ModelLayout at = model({lit_batch(0, 0), envmap_batch(1, 1, 0, false, false)},
                                 {{0, 0, 4096}, {1024, 2048, 0}}, 2, {{0, 0, 0}, {0, 0, 0}});
    set_uv(at.triangles, 0, 0, 0x11, 0x22);
    call(obj_shade_fancy, model_at, object_at, 0, 1.0f);
    EXPECT_EQ(uv(at.triangles, 0, 0), (std::array<int32_t, 2>{0x11, 0x22}));
    // 1023 x 4 + 0x8000 and 2047 x 4 + 0x8000, shift 6, mask 1023.
    EXPECT_EQ(uv(at.triangles, 1, 0), (std::array<int32_t, 2>{575, 639}));
    EXPECT_EQ(colour(0), grey(255));
    EXPECT_EQ(colour(1), untouched);
}

// The coordinate cache holds 32 vertices and ends where the view direction starts: a
// larger batch leaves the direction alone, and a triangle naming a later vertex keeps
// its coordinates.
TEST_F(ShadingTest, ALargeMappedBatchLeavesTheViewDirectionIntact) {
    call(update_envmap_position, 0.0f, 0.0f, 5.0f);
    const std::vector<Normal> normals(40, Normal{0, 0, 4096});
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
        normals.push_back({static_cast<int16_t>(97 * i), static_cast<int16_t>(-61 * i), 4000});
    }
    model({envmap_batch(0, 0, 0)}, normals, 40, {{0, 31, 35}});
    call(obj_shade_fancy, model_at, object_at, 0, 1.0f);

    constexpr uint32_t scratch = 0x80330000;
    for (uint32_t c = 0; c < 3; ++c) {
        recomp::write_s16(rdram(), scratch + 2 * c, recomp::read_s16(rdram(), envmap_direction + 2 * c));
        recomp::write_s16(rdram(), scratch + 6 + 2 * c, normals.back()[c]);
    }
    call(vec3s_reflect, scratch, scratch + 6);
    EXPECT_EQ(direction(game::data::envmap_vector), direction(scratch + 6));
    EXPECT_NE(direction(scratch + 6), direction(scratch));
}

} // namespace
