// Shadows and ripples: clipping to the square with shared edge points, the bounding
// box test, generation (distances, fading, hiding, split screen, shading, animation,
// batch sizes, full buffers) and drawing (opacity, suppression, the set-up ripple's
// reach, the exact commands).
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/display_list.h"
#include "test_support/game_tables.h"
#include "test_support/level_model_builder.h"
#include "test_support/rom_data.h"

namespace {

using namespace test_support;
using namespace game::data;
namespace obj = game::records::object;
namespace hdr = game::records::object_header;
namespace shadow_rec = game::records::object_shadow;
namespace ripple_rec = game::records::object_water_effect;
namespace texh = game::records::texture_header;

// These tests run the game's ground shadow and ripple routines against console memory that the
// fixture fills by hand. A test loads a level, places objects with add(), runs update() to
// generate vertices, triangles and batches into one of four buffer sets, and reads the results
// back through the accessors. The drawing tests then call a render function and compare the
// captured display list and logged calls. load_level() has to come first, because it starts memory
// afresh and sets the constants that the expected numbers rest on. Camera distance, viewport
// layout and object count reach the game through faked calls that read fixture members at call
// time.
constexpr uint32_t set_area = 0x80340000; // four sets, 64 KiB each
constexpr uint32_t set_stride = 0x10000;
// Entries are 16, 10 and 8 bytes, so the guarded sizes of 12800, 20000 and 3200 bytes hold 800
// triangles, 2000 vertices and 400 batches. Each array ends before the next offset, which leaves
// room for its guard word: 12800 is below 0x3400 (13312).
constexpr uint32_t triangles_at = 0x0000, vertices_at = 0x3400, batches_at = 0x8400;
// Written just past the end of each buffer, so that a write beyond the last entry shows as a
// changed word.
constexpr uint32_t guard = 0xDEADBEEF;
// The stride has to cover the object and the sub-records add() places inside it, the last of them
// at 0x180.
constexpr uint32_t object_area = 0x80300000, object_stride = 0x200;
constexpr uint32_t texture = 0x80390000, animated = 0x80390100;
constexpr uint32_t object_list = 0x803A0000;
constexpr uint32_t display_list = 0x803B0000;
constexpr uint32_t clip_vertices = 0x803C0000, clip_square = 0x803C0100;

// Indexed by shade class. Class 3 is deliberately above shade_cap, so that the cap can be seen at
// work.
constexpr std::array<float, 8> weights = {0.0f, 0.25f, 0.5f, 1.5f, 0.0f, 0.0f, 0.0f, 0.0f};
constexpr float shade_cap = 0.75f;
constexpr double shade_step = 0.5;

// Describes one object for add(). The defaults give a shadow and no ripple, at the middle of the
// 0..100 floor and at ground height. Tests name just the fields they change, and designated
// initialisers must follow the declaration order here.
struct Effect {
    float x = 50, y = 0, z = 50;
    int16_t behaviour = 0;
    uint16_t flags = 0;
    // Kind 2 goes with the default passes of update(); an object of kind 1 needs update(1, 1).
    int16_t shadow_kind = 2;
    // A scale of 0 means add() writes no shadow record and leaves the object's pointer null.
    // ripple_scale works the same way.
    float shadow_scale = 1.0f;
    int16_t below = -40, above = 40;
    int16_t ripple_kind = 0;
    float ripple_scale = 0.0f;
    int16_t animation = 0, speed = 0;
    uint32_t ripple_texture = animated;
    // With these two, full opacity lasts up to distance 500 and reaches zero at 1000.
    int16_t far_distance = 1000, fade_distance = 500;
    bool shading = false;
    // Stored as the first halfword of the behaviour data. The split screen cases use -1 for a
    // computer racer.
    int16_t player = -1;
    uint8_t opacity = 255;
    int16_t segment = 0;
};

// A batch stores only where it starts. Its vertex and triangle counts come from the next entry's
// starts, so the list carries one terminator after the last real batch.
struct Batch {
    uint32_t texture;
    int32_t first_triangle, first_vertex;
};

class GroundEffectTest : public TrackTest {
protected:
    GroundEffectTest() {
        // These switches are global, so the destructor turns them off again; otherwise later tests
        // would run with the fakes still on.
        game_test::faking_world_calls = true;
        game_test::faking_wrapped_game_calls = true;
        // Fakes the object list: the first out-argument becomes 0, the second the object count,
        // and the list address is returned. objects_ is read on each call, so objects added after
        // construction are seen.
        log_.actions["objGetObjList"] = [this](uint8_t* rd, recomp_context* c) {
            recomp::write_s32(rd, recomp::arg<uint32_t>(c, 0), 0);
            recomp::write_s32(rd, recomp::arg<uint32_t>(c, 1), objects_);
            // The cast to a signed 32-bit value makes the address sign-extend in the wider
            // register, the form in which the game code holds addresses.
            c->r2 = static_cast<int32_t>(object_list);
        };
        log_.actions["get_distance_to_active_camera"] = [this](uint8_t*, recomp_context* c) { c->f0.fl = distance_; };
        log_.actions["cam_get_viewport_layout"] = [this](uint8_t*, recomp_context* c) { c->r2 = layout_; };
    }
    ~GroundEffectTest() override {
        game_test::faking_world_calls = false;
        game_test::faking_wrapped_game_calls = false;
    }

    // Loads the level, then puts the buffer sets, the game's constants and the
    // textures in place (loading starts console memory afresh).
    void load_level(const LevelModelPlan& plan) {
        load(plan);
        game_test::write_trig_tables(rdram(), 32768.0);
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t base = set_area + set_stride * i;
            recomp::write_u32(rdram(), ground_triangle_buffers + 4 * i, base + triangles_at);
            recomp::write_u32(rdram(), ground_vertex_buffers + 4 * i, base + vertices_at);
            recomp::write_u32(rdram(), ground_batch_lists + 4 * i, base + batches_at);
            // Each guard sits at capacity times entry size, the first byte past the buffer. All
            // four sets get them.
            recomp::write_u32(rdram(), base + triangles_at + 12800, guard);
            recomp::write_u32(rdram(), base + vertices_at + 20000, guard);
            recomp::write_u32(rdram(), base + batches_at + 3200, guard);
        }
        RomData data(rdram());
        for (uint32_t c = 0; c < 8; ++c) {
            data.f32(shade_weights + 4 * c, weights[c]);
        }
        // Zero lift per distance and zero texture shift per height keep vertex heights and texture
        // coordinates independent of the camera and of the ground's height, so tests can state
        // exact integers.
        data.f64(ground_shade_step, shade_step)
            .f32(ground_size_big, 1.5f)
            .f32(ground_size_small, 0.5f)
            .f32(ground_lift_per_distance, 0.0f)
            .f32(ground_uv_scale, 1.0f)
            .f32(ground_uv_per_height, 0.0f)
            .f32(ground_shade_cap, shade_cap);
        recomp::write_u8(rdram(), texture + texh::width, 32);
        recomp::write_u16(rdram(), texture + texh::frames, 256);
        recomp::write_u8(rdram(), animated + texh::width, 32);
        // Frame counts are held in 1/256 frames: 256 above is a single frame, 3 * 256 is three.
        recomp::write_u16(rdram(), animated + texh::frames, 3 * 256);
        recomp::write_s16(rdram(), animated + texh::frame_size, 0x40);
        // list_ was built along with the fixture, before the load started memory afresh, so the
        // capture has to be reset after it.
        list_.reset();
    }

    // A floor 0..100 at height 0 (two triangles); batch flags from `flags`.
    void load_floor(uint32_t flags = 0) {
        LevelModelPlan plan;
        LevelSegmentPlan s;
        s.batches.push_back(floor_batch(0, 0, 100, 0, 255, flags));
        plan.segments.push_back(s);
        load_level(plan);
    }

    // The floor over a water batch of the same size (ripples use only water batches).
    void load_floor_and_water() {
        LevelModelPlan plan;
        LevelSegmentPlan s;
        s.batches.push_back(floor_batch(0, 0, 100, 0, 255, 0));
        s.batches.push_back(floor_batch(0, 0, 100, 0, 255, game::records::triangle_batch::flag_water));
        plan.segments.push_back(s);
        load_level(plan);
    }

    // Builds the object in the slot given by objects_, appends it to the object list and returns
    // its address. Setting objects_ back to 0 makes the next call reuse slot 0, which is how the
    // table-driven tests start each case with a single object.
    uint32_t add(const Effect& e) {
        const uint32_t o = object_area + object_stride * static_cast<uint32_t>(objects_);
        // The whole slot is cleared because it may hold an earlier case's object. An old shadow,
        // ripple or shading pointer would otherwise survive when the new effect leaves that part
        // out.
        for (uint32_t i = 0; i < object_stride; i += 4) {
            recomp::write_u32(rdram(), o + i, 0);
        }
        const uint32_t header = o + 0x80, shadow = o + 0x100, ripple = o + 0x120, shading = o + 0x140,
                       racer = o + 0x180;
        recomp::write_f32(rdram(), o + obj::x_position, e.x);
        recomp::write_f32(rdram(), o + obj::y_position, e.y);
        recomp::write_f32(rdram(), o + obj::z_position, e.z);
        recomp::write_u16(rdram(), o + obj::flags, e.flags);
        recomp::write_s16(rdram(), o + obj::behaviour_id, e.behaviour);
        recomp::write_s16(rdram(), o + obj::segment_index, e.segment);
        recomp::write_u8(rdram(), o + obj::opacity, e.opacity);
        recomp::write_u32(rdram(), o + obj::header, header);
        recomp::write_u32(rdram(), o + obj::behaviour_data, racer);
        recomp::write_s16(rdram(), racer, e.player);
        recomp::write_s16(rdram(), header + hdr::shadow_kind, e.shadow_kind);
        recomp::write_s16(rdram(), header + hdr::ripple_kind, e.ripple_kind);
        recomp::write_s16(rdram(), header + hdr::shadow_below, e.below);
        recomp::write_s16(rdram(), header + hdr::shadow_above, e.above);
        recomp::write_s16(rdram(), header + hdr::ripple_below, -40);
        recomp::write_s16(rdram(), header + hdr::ripple_above, 40);
        recomp::write_s16(rdram(), header + hdr::far_distance, e.far_distance);
        recomp::write_s16(rdram(), header + hdr::fade_distance, e.fade_distance);
        if (e.shadow_scale != 0.0f) {
            recomp::write_u32(rdram(), o + obj::shadow, shadow);
            recomp::write_f32(rdram(), shadow + shadow_rec::scale, e.shadow_scale);
            recomp::write_u32(rdram(), shadow + shadow_rec::texture, texture);
            // 77 is a value none of the tests expect, so a record that the update leaves untouched
            // can't pass for a result of 0 or -1.
            recomp::write_s16(rdram(), shadow + shadow_rec::first_batch, 77);
        }
        if (e.ripple_scale != 0.0f) {
            recomp::write_u32(rdram(), o + obj::water_effect, ripple);
            recomp::write_f32(rdram(), ripple + ripple_rec::scale, e.ripple_scale);
            recomp::write_u32(rdram(), ripple + ripple_rec::texture, e.ripple_texture);
            recomp::write_s16(rdram(), ripple + ripple_rec::first_batch, 77);
            recomp::write_s16(rdram(), ripple + ripple_rec::animation, e.animation);
            recomp::write_s16(rdram(), ripple + ripple_rec::speed, e.speed);
        }
        if (e.shading) {
            recomp::write_u32(rdram(), o + obj::shading, shading);
            // Brightness starts at 0.5, the value from which the undrawn shadow test works out its
            // halfway step.
            recomp::write_f32(rdram(), shading, 0.5f);
        }
        recomp::write_u32(rdram(), object_list + 4 * static_cast<uint32_t>(objects_), o);
        ++objects_;
        return o;
    }

    uint32_t shadow_of(uint32_t o) const { return recomp::read_u32(rdram(), o + obj::shadow); }
    uint32_t ripple_of(uint32_t o) const { return recomp::read_u32(rdram(), o + obj::water_effect); }
    // first() and end() serve shadow and ripple records alike, since both keep the batch range at
    // offsets 8 and 10. The range is half open: equal values mean no batches, and a first of -1
    // means nothing was generated.
    int32_t first(uint32_t record) const { return recomp::read_s16(rdram(), record + 8); }
    int32_t end(uint32_t record) const { return recomp::read_s16(rdram(), record + 10); }
    float brightness(uint32_t o) const {
        return recomp::read_f32(rdram(), recomp::read_u32(rdram(), o + obj::shading));
    }

    uint32_t set_base(uint32_t set) const { return set_area + set_stride * set; }
    Batch batch(uint32_t set, int32_t i) const {
        const uint32_t at = set_base(set) + batches_at + 8 * static_cast<uint32_t>(i);
        return {recomp::read_u32(rdram(), at), recomp::read_s16(rdram(), at + 4), recomp::read_s16(rdram(), at + 6)};
    }
    // A vertex is three 16-bit coordinates followed by four colour bytes, which puts alpha at
    // offset 9.
    uint32_t vertex(uint32_t set, int32_t i) const {
        return set_base(set) + vertices_at + 10 * static_cast<uint32_t>(i);
    }
    // A triangle is one word holding a flag byte and three vertex indices, then six 16-bit texture
    // coordinates. The indices count from the batch's first vertex.
    uint32_t triangle(uint32_t set, int32_t i) const {
        return set_base(set) + triangles_at + 16 * static_cast<uint32_t>(i);
    }
    // Follows record, batch and vertex in turn, so it is meaningful only when the record's range
    // isn't empty; check first() against end() beforehand.
    int32_t alpha_of_first_vertex(uint32_t set, uint32_t record) const {
        return recomp::read_u8(rdram(), vertex(set, batch(set, first(record)).first_vertex) + 9);
    }

    // Generates effects for the current objects. distance_ and layout_ must be set before the
    // call, since the faked camera functions return them while it runs.
    void update(int32_t shadow_pass = 2, int32_t ripple_pass = 2, int32_t advance = 0) {
        call(shadow_update, shadow_pass, ripple_pass, advance);
    }

    // The initialiser uses rdram(), which works because the TrackTest base is constructed before
    // this member.
    DisplayListCapture list_{rdram(), display_list, scene_display_list};
    int32_t objects_ = 0;
    float distance_ = 0.0f;
    int32_t layout_ = 0;
};

// ---- Clipping ---------------------------------------------------------------------

struct ClipPoint {
    float x, z;
};

// Calls the clipper directly on hand-written vertices. Each clip vertex takes 16 bytes, with x at
// 0, z at 8 and a 16-bit tag at 14. The result replaces the input in the same buffer, so out() and
// tag() describe the latest clip() call.
class ClipTest : public GroundEffectTest {
protected:
    // The square of half size 10 about (50, 50), in clip order.
    void write_square() {
        const ClipPoint corners[4] = {{60, 60}, {40, 60}, {40, 40}, {60, 40}};
        for (uint32_t k = 0; k < 4; ++k) {
            recomp::write_f32(rdram(), clip_square + 8 * k, corners[k].x);
            recomp::write_f32(rdram(), clip_square + 8 * k + 4, corners[k].z);
        }
    }
    int32_t clip(const std::vector<ClipPoint>& triangle) {
        for (uint32_t k = 0; k < triangle.size(); ++k) {
            recomp::write_f32(rdram(), clip_vertices + 16 * k, triangle[k].x);
            recomp::write_f32(rdram(), clip_vertices + 16 * k + 8, triangle[k].z);
            // A tag of -1 marks an original corner. Points made by cutting an edge come back with
            // a tag of 0 or more, which is how the tests tell the two apart.
            recomp::write_s16(rdram(), clip_vertices + 16 * k + 14, -1);
        }
        write_square();
        return call<int32_t>(func_8002FF6C, static_cast<int32_t>(triangle.size()), clip_vertices, 4, clip_square);
    }
    ClipPoint out(uint32_t k) const {
        return {recomp::read_f32(rdram(), clip_vertices + 16 * k),
                recomp::read_f32(rdram(), clip_vertices + 16 * k + 8)};
    }
    int32_t tag(uint32_t k) const { return recomp::read_s16(rdram(), clip_vertices + 16 * k + 14); }
};

TEST_F(ClipTest, KeepsInnerCornersAndCutsAtTheSquare) {
    load_floor();
    add({}); // the state's object: the square's centre
    // The direct calls below rely on state that generation leaves behind, so an update must run
    // first.
    update();

    // Wholly inside: the three corners, rotated one place by the four stages.
    ASSERT_EQ(clip({{45, 45}, {50, 55}, {55, 45}}), 3);
    EXPECT_EQ(out(0).x, 50.0f);
    EXPECT_EQ(out(0).z, 55.0f);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(tag(k), -1);
    }

    // The square inside one large triangle: four edge points at its corners.
    ASSERT_EQ(clip({{0, 0}, {0, 200}, {200, 0}}), 4);
    std::vector<std::pair<float, float>> corners;
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_GE(tag(k), 0);
        corners.push_back({out(k).x, out(k).z});
    }
    // Sorted because the starting point of the output isn't part of what is checked. The tolerance
    // allows for rounding where the cuts are interpolated.
    std::sort(corners.begin(), corners.end());
    const std::pair<float, float> square[4] = {{40, 40}, {40, 60}, {60, 40}, {60, 60}};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(corners[k].first, square[k].first, 1e-3f);
        EXPECT_NEAR(corners[k].second, square[k].second, 1e-3f);
    }

    // Outside: nothing left.
    EXPECT_EQ(clip({{70, 70}, {80, 90}, {90, 70}}), 0);
}

TEST_F(ClipTest, TrianglesOnOneCrossingEdgeShareItsEdgePoint) {
    load_floor();
    add({});
    update();
    // Both triangles hold the edge (50, 30)-(50, 70), which crosses the edges z = 60
    // and z = 40 of the square; they list its ends in opposite orders.
    ASSERT_GE(clip({{50, 30}, {50, 70}, {30, 50}}), 3);
    std::vector<int32_t> left_tags;
    for (uint32_t k = 0; k < 5; ++k) {
        // Picks the cut points on the shared edge. x is 50 at both ends of that edge, so
        // interpolation keeps it exact and the comparison needs no tolerance.
        if (out(k).x == 50.0f && tag(k) >= 0) {
            left_tags.push_back(tag(k));
        }
    }
    ASSERT_GE(clip({{50, 70}, {50, 30}, {70, 50}}), 3);
    std::vector<int32_t> right_tags;
    for (uint32_t k = 0; k < 5; ++k) {
        if (out(k).x == 50.0f && tag(k) >= 0) {
            right_tags.push_back(tag(k));
        }
    }
    // The triangles walk the edge in opposite directions and so meet its two cuts in opposite
    // order. What must match is the pair of tags, one for z = 40 and one for z = 60, whichever
    // triangle produced them.
    std::sort(left_tags.begin(), left_tags.end());
    std::sort(right_tags.begin(), right_tags.end());
    ASSERT_EQ(left_tags.size(), 2u);
    EXPECT_EQ(left_tags, right_tags);
}

// The function returns -1 for an overlap and 0 for none. A box starting at x = 20 still touches
// the triangle's greatest x, while one starting at 20.5 misses it. No level is loaded, as the test
// depends only on the vertices and the box passed in.
TEST_F(ClipTest, BoundingBoxTestIncludesItsEdges) {
    struct Case {
        const char* name;
        float min_x, min_z, max_x, max_z;
        int32_t expected;
    };
    // The triangle spans x 10..20, z 30..40.
    const Case cases[] = {
        {"overlapping", 15, 35, 25, 45, -1},
        {"touching at the greatest x", 20, 30, 30, 40, -1},
        {"touching at the least z", 0, 20, 10, 30, -1},
        {"past the greatest x", 20.5f, 30, 30, 40, 0},
        {"before the least z", 0, 0, 30, 29.5f, 0},
    };
    const ClipPoint tri[3] = {{10, 30}, {20, 30}, {15, 40}};
    for (uint32_t k = 0; k < 3; ++k) {
        recomp::write_f32(rdram(), clip_vertices + 16 * k, tri[k].x);
        recomp::write_f32(rdram(), clip_vertices + 16 * k + 8, tri[k].z);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call<int32_t>(func_8002FD74, c.min_x, c.min_z, c.max_x, c.max_z, 3, clip_vertices), c.expected);
    }
}

// ---- Generation ---------------------------------------------------------------------

TEST_F(GroundEffectTest, WritesTheClippedTriangleAsTexturedVertices) {
    LevelModelPlan plan;
    LevelSegmentPlan s;
    LevelBatch b;
    // The triangle lies wholly inside the shadow's square, so clipping adds no points and the
    // output is exactly three vertices and one triangle.
    b.vertices = {{45, 0, 45}, {50, 0, 55}, {55, 0, 45}};
    b.triangles = {{{0, 1, 2}}};
    s.batches.push_back(b);
    plan.segments.push_back(s);
    load_level(plan);
    const uint32_t o = add({.behaviour = 1});
    update();

    ASSERT_EQ(first(shadow_of(o)), 0);
    ASSERT_EQ(end(shadow_of(o)), 1);
    const Batch b0 = batch(0, 0), terminator = batch(0, 1);
    EXPECT_EQ(b0.texture, texture);
    // The terminator's starts double as totals: one triangle and three vertices written.
    EXPECT_EQ(terminator.first_triangle, 1);
    EXPECT_EQ(terminator.first_vertex, 3);
    // Corners in the clipper's order (the second corner first), lifted by 2; the
    // texture is 32 texels (512 in 1/32 texel) over the square's half size of 10.
    const int32_t expected[3][5] = {{50, 2, 55, 512, 768}, {55, 2, 45, 768, 256}, {45, 2, 45, 256, 256}};
    for (int32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const uint32_t v = vertex(0, k);
        EXPECT_EQ(recomp::read_s16(rdram(), v), expected[k][0]);
        EXPECT_EQ(recomp::read_s16(rdram(), v + 2), expected[k][1]);
        EXPECT_EQ(recomp::read_s16(rdram(), v + 4), expected[k][2]);
        for (uint32_t c = 6; c < 10; ++c) {
            EXPECT_EQ(recomp::read_u8(rdram(), v + c), 255u);
        }
    }
    const uint32_t t = triangle(0, 0);
    // The low three bytes are the vertex indices 1, 2 and 0. The texture coordinates that follow
    // use that same order, so the list starts with vertex 1's (768, 256) and ends with vertex 0's
    // (512, 768).
    EXPECT_EQ(recomp::read_u32(rdram(), t), 0x40010200u);
    const int16_t uv[6] = {768, 256, 256, 256, 512, 768};
    for (uint32_t c = 0; c < 6; ++c) {
        EXPECT_EQ(recomp::read_s16(rdram(), t + 4 + 2 * c), uv[c]) << c;
    }
}

TEST_F(GroundEffectTest, FadesWithHeightAboveTheGroundAndDistance) {
    struct Case {
        const char* name;
        float x, y, distance;
        int32_t alpha;
    };
    // Reach below 40: the fade starts 5 above the ground and spans 35.
    const Case cases[] = {
        {"at the fade start", 50, 5, 0, 255},
        {"between", 50, 10, 0, 255 - (5 * 255) / 35},
        {"no ground under the centre", 105, 5, 0, 0},
        {"at the fade distance", 50, 0, 500, 255},
        {"half way to the far distance", 50, 0, 750, 127},
    };
    load_floor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        objects_ = 0;
        const uint32_t o = add({.x = c.x, .y = c.y});
        distance_ = c.distance;
        update();
        // An empty range would make the alpha below come from an unrelated batch.
        ASSERT_LT(first(shadow_of(o)), end(shadow_of(o)));
        EXPECT_EQ(alpha_of_first_vertex(0, shadow_of(o)), c.alpha);
    }
}

TEST_F(GroundEffectTest, LeavesOutWhatItDoesNotDraw) {
    load_floor_and_water();
    struct Case {
        const char* name;
        Effect effect;
        float distance;
        int32_t layout;
        bool shadow_made;
    };
    // Layout 0 is the single view and the others are split screen. The two split screen cases that
    // keep their shadow sit at distance 5000, far past the limit of 1000, which shows that the
    // limit doesn't apply to them.
    const Case cases[] = {
        {"at the far distance", {}, 1000, 0, false},
        {"inside the far distance", {}, 999, 0, true},
        {"a computer racer in split screen", {.behaviour = 1, .player = -1}, 0, 1, false},
        {"a player's racer in split screen", {.behaviour = 1, .player = 1}, 5000, 1, true},
        {"a weapon in split screen", {.behaviour = 5}, 5000, 3, true},
        {"another object in split screen", {}, 0, 2, false},
        {"over no track", {.x = 500}, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        objects_ = 0;
        const uint32_t o = add(c.effect);
        distance_ = c.distance;
        layout_ = c.layout;
        update();
        if (c.shadow_made) {
            EXPECT_EQ(first(shadow_of(o)), 0);
            EXPECT_GT(end(shadow_of(o)), 0);
        } else {
            // Nothing to draw can be recorded in two ways: -1 when the object is passed over, or
            // an empty range when generation ran but found no ground.
            EXPECT_TRUE(first(shadow_of(o)) == -1 || first(shadow_of(o)) == end(shadow_of(o)));
        }
    }
}

TEST_F(GroundEffectTest, HiddenObjectKeepsItsRipple) {
    load_floor_and_water();
    const uint32_t o = add({.flags = obj::flag_hidden, .ripple_kind = 2, .ripple_scale = 1.0f});
    update();
    EXPECT_EQ(first(shadow_of(o)), -1);
    // The hidden shadow takes no batch, so the ripple's range starts at 0.
    EXPECT_EQ(first(ripple_of(o)), 0);
    EXPECT_GT(end(ripple_of(o)), 0);
}

TEST_F(GroundEffectTest, RippleAnimationStopsOnItsLastFrame) {
    load_floor_and_water();
    struct Case {
        int16_t position, speed;
        int32_t expected_position;
        uint32_t frame;
    };
    // Three frames: 768 in 1/256 frames.
    const Case cases[] = {{700, 68, 768, 2}, {700, 69, 1, 0}, {100, 50, 150, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position + c.speed);
        objects_ = 0;
        const uint32_t o =
            add({.shadow_scale = 0, .ripple_kind = 2, .ripple_scale = 1.0f, .animation = c.position, .speed = c.speed});
        update(2, 2, 1);
        EXPECT_EQ(recomp::read_s16(rdram(), ripple_of(o) + ripple_rec::animation), c.expected_position);
        ASSERT_EQ(first(ripple_of(o)), 0);
        // The frame's header is the animated texture plus the frame times its size.
        EXPECT_EQ(batch(0, 0).texture, animated + 0x40 * c.frame);
    }
}

TEST_F(GroundEffectTest, ShadeFactorFollowsTheShadedBatches) {
    struct Case {
        const char* name;
        uint32_t shade_class;
        float factor;
    };
    const Case cases[] = {
        {"class 0", 0, 1.0f},
        {"class 1", 1, 1.0f - weights[1]},
        {"class 3, weight above 1", 3, 1.0f - shade_cap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The class is part of the level's batch flags, so each case loads its own floor, before
        // add(), because loading wipes the objects.
        load_floor(c.shade_class << 19);
        objects_ = 0;
        const uint32_t o = add({.shading = true});
        update();
        EXPECT_FLOAT_EQ(brightness(o), c.factor);
    }
}

// Four 50-unit floors meet under the object's centre and two of them are class 2, so half of the
// square is shaded: 1 - 0.5 * 0.5 = 0.75. The tolerance covers rounding in the clipped areas.
TEST_F(GroundEffectTest, HalfShadedSquareWeighsTheShadedHalf) {
    LevelModelPlan plan;
    LevelSegmentPlan s;
    s.batches.push_back(floor_batch(0, 0, 50, 0, 255, 0));
    s.batches.push_back(floor_batch(50, 0, 50, 0, 255, 2u << 19));
    s.batches.push_back(floor_batch(0, 50, 50, 0, 255, 0));
    s.batches.push_back(floor_batch(50, 50, 50, 0, 255, 2u << 19));
    plan.segments.push_back(s);
    load_level(plan);
    const uint32_t o = add({.shading = true});
    update();
    EXPECT_NEAR(brightness(o), 1.0f - 0.5f * weights[2], 1e-5f);
}

TEST_F(GroundEffectTest, UndrawnShadowTakesItsBrightnessFromTheGround) {
    load_floor(1u << 19);
    struct Case {
        const char* name;
        int16_t segment;
        float expected;
    };
    // Halfway (the step) from 0.5 toward 1 - weight 1.
    const Case cases[] = {{"on the track", 0, static_cast<float>(0.5 + shade_step * ((1.0 - 0.25) - 0.5))},
                          {"outside every segment", -1, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        objects_ = 0;
        const uint32_t o = add({.behaviour = 1, .shading = true, .player = -1, .segment = c.segment});
        // Split screen together with a computer racer is what suppresses the shadow here, leaving
        // only the brightness path to run.
        layout_ = 1;
        update();
        EXPECT_EQ(first(shadow_of(o)), -1);
        EXPECT_FLOAT_EQ(brightness(o), c.expected);
    }
}

// Crowds one set with 60 large overlapping shadows until it fills, then checks that the totals
// stay within capacity, that batches and indices agree, that object ranges stay ordered and that
// the guards are intact.
TEST_F(GroundEffectTest, BatchesHoldAtMost23VerticesAndFullSetsStopCleanly) {
    load_level(terrain_level(7, 1, 12));
    for (int i = 0; i < 60; ++i) {
        add({.x = 20.0f + 3.0f * static_cast<float>(i % 50),
             .y = 0,
             .z = 96,
             .shadow_scale = 3.0f,
             .below = -200,
             .above = 200});
    }
    update();
    const Batch terminator = batch(0, recomp::read_s32(rdram(), ground_batch_count));
    EXPECT_LE(terminator.first_vertex, ground_vertex_capacity);
    EXPECT_LE(terminator.first_triangle, ground_triangle_capacity);
    EXPECT_EQ(terminator.first_vertex, recomp::read_s32(rdram(), ground_vertex_count));
    // The set filled up: some objects stopped short.
    EXPECT_GT(terminator.first_triangle, ground_triangle_capacity - 20);
    const int32_t batches = recomp::read_s32(rdram(), ground_batch_count);
    for (int32_t i = 0; i < batches; ++i) {
        // Entry i + 1 is valid even for the last batch, where it is the terminator.
        const Batch a = batch(0, i), b = batch(0, i + 1);
        ASSERT_LE(b.first_vertex - a.first_vertex, 23) << i;
        for (int32_t t = a.first_triangle; t < b.first_triangle; ++t) {
            for (uint32_t c = 1; c <= 3; ++c) {
                // Indices are relative to the batch's own vertices, so each must be below that
                // batch's vertex count, not below the set's total.
                ASSERT_LT(recomp::read_u8(rdram(), triangle(0, t) + c), b.first_vertex - a.first_vertex);
            }
        }
    }
    // Objects that came after the set filled up must still hold an ordered range that ends within
    // the written batches, since drawing walks it.
    for (int32_t i = 0; i < objects_; ++i) {
        const uint32_t record = shadow_of(object_area + object_stride * static_cast<uint32_t>(i));
        EXPECT_LE(first(record), end(record));
        EXPECT_LE(end(record), batches);
    }
    EXPECT_EQ(recomp::read_u32(rdram(), set_base(0) + triangles_at + 12800), guard);
    EXPECT_EQ(recomp::read_u32(rdram(), set_base(0) + vertices_at + 20000), guard);
    EXPECT_EQ(recomp::read_u32(rdram(), set_base(0) + batches_at + 3200), guard);
}

// ---- Drawing ------------------------------------------------------------------------

class GroundDrawTest : public GroundEffectTest {
protected:
    std::vector<Command> commands() const { return list_.commands(); }
    // Called after update() so that the commands and logged calls compared later come from the
    // render function alone.
    void reset_list() {
        list_.reset();
        log_.calls.clear();
    }
};

TEST_F(GroundDrawTest, ShadowOpacityChoosesColourAndRenderFlags) {
    load_floor();
    struct Case {
        const char* name;
        uint8_t opacity;
        float x;
        bool coloured;
        uint32_t colour, flags;
        bool drawn;
    };
    // Full opacity writes no colour first and uses flags 10. Opacity 128 writes white with alpha
    // 0x7F and uses flags 14. Vertices with alpha 0 skip the draw altogether.
    const Case cases[] = {
        {"opaque", 255, 50, false, 0, 10, true},
        {"half opacity", 128, 50, true, 0xFFFFFF7F, 14, true},
        {"transparent vertices (no ground under the centre)", 255, 105, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        objects_ = 0;
        const uint32_t o = add({.x = c.x, .opacity = c.opacity});
        update();
        reset_list();
        call(shadow_render, o, shadow_of(o));
        std::vector<Command> expected;
        if (c.coloured) {
            expected.push_back({0xFA000000, c.colour});
        }
        if (c.drawn) {
            const uint32_t v = vertex(0, 0), t = triangle(0, 0);
            // The shadow is expected to fit in one batch, so entry 1 is the terminator and its
            // starts are the vertex and triangle counts.
            const Batch end_batch = batch(0, 1);
            const uint32_t nv = static_cast<uint32_t>(end_batch.first_vertex);
            const uint32_t nt = static_cast<uint32_t>(end_batch.first_triangle);
            // The command packs the count less one, two low address bits and a length of 18 bytes
            // per vertex plus 8; the address is physical, hence the subtraction. Three vertices at
            // an address with those bits clear would give 0x0410003E.
            expected.push_back({0x04000000u | ((((nv - 1) << 3) | (v & 6)) << 16) | (nv * 18 + 8), v - 0x80000000u});
            // Same pattern with 16 bytes per triangle: a single triangle gives 0x05010010.
            expected.push_back({0x05000000u | ((((nt - 1) << 4) | 1) << 16) | (nt << 4), t - 0x80000000u});
            const auto materials = log_.named("material_set_no_tex_offset");
            ASSERT_EQ(materials.size(), 1u);
            EXPECT_EQ(materials[0].args, (std::vector<uint32_t>{scene_display_list, texture, c.flags}));
        } else {
            EXPECT_TRUE(log_.named("material_set_no_tex_offset").empty());
        }
        // The primitive colour goes back to opaque white in all three cases, even when nothing was
        // drawn, so a translucent shadow can't tint what follows.
        expected.push_back({0xFA000000, 0xFFFFFFFF});
        EXPECT_EQ(commands(), expected);
    }
}

TEST_F(GroundDrawTest, SuppressionAndSetUpRippleReach) {
    load_floor_and_water();
    const uint32_t o = add({.shadow_kind = 1, .ripple_kind = 1, .ripple_scale = 1.0f});
    update(1, 1, 0);
    // The shadow was generated first and took batch 0, so the ripple starts at 1.
    ASSERT_EQ(first(ripple_of(o)), 1);

    recomp::write_s32(rdram(), ground_draw_suppressed, 1);
    reset_list();
    call(shadow_render, o, shadow_of(o));
    call(watereffect_render, o, ripple_of(o));
    // Suppression drops the closing white colour command as well, so the list stays entirely
    // empty.
    EXPECT_TRUE(commands().empty());
    recomp::write_s32(rdram(), ground_draw_suppressed, 0);

    struct Case {
        float distance;
        bool drawn;
    };
    // The distance is changed after generation, so this limit is applied at draw time: exactly 768
    // still draws and 768.5 doesn't, though both are well inside the object's far distance of
    // 1000.
    for (const Case c : {Case{768.0f, true}, Case{768.5f, false}}) {
        SCOPED_TRACE(c.distance);
        distance_ = c.distance;
        reset_list();
        call(watereffect_render, o, ripple_of(o));
        // Set-up effects live in the sets of kind 1; no colour is written for ripples.
        EXPECT_EQ(recomp::read_s32(rdram(), ground_set), 2);
        // The two commands are the vertex load and the triangles.
        EXPECT_EQ(commands().size(), c.drawn ? 2u : 0u);
        EXPECT_EQ(log_.named("material_set_no_tex_offset").size(), c.drawn ? 1u : 0u);
    }
}

} // namespace
