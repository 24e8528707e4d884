// The camera obstruction test (modes, cutscenes, the edge tolerance, a camera on the
// face plane) and the void fill (the frame alone, ground and footprint cuts, the range,
// the quad and point limits, the exact commands and quads of a flush).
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
namespace cam = game::records::camera;

// Runs the game's void fill and camera obstruction routines on models built in emulated memory,
// then checks the bytes and commands they leave there. load_level loads a plan, writes the
// constants and points the game at the fixed addresses below; fill sets up the buffers and runs
// one pass, after which quads, vertex and commands read the result back. A test that moves the
// camera must do so after load_level, which returns it to its default place. Tests that fill more
// than once call void_free between passes. The obstruction tests share the loading but call
// func_80027568 with no fill.
constexpr uint32_t camera = 0x80310000;
constexpr uint32_t racer_area = 0x80311000, racer_data = 0x80311800, racer_list = 0x80312000;
constexpr uint32_t order = 0x80313000;
constexpr uint32_t void_display_list = 0x80320000;
constexpr uint32_t scene_vertex_cursor = 0x80330000, scene_triangle_cursor = 0x80338000;

class VoidTest : public TrackTest {
protected:
    // Both flags are global, so the destructor clears them again. It runs even after a failed
    // ASSERT, so a later test in the same program does not inherit the fakes.
    VoidTest() {
        game_test::faking_world_calls = true;
        game_test::faking_wrapped_game_calls = true;
    }
    ~VoidTest() override {
        game_test::faking_world_calls = false;
        game_test::faking_wrapped_game_calls = false;
    }

    // Loads the level, then the game's constants, the camera and the cursors.
    void load_level(const LevelModelPlan& plan) {
        load(plan);
        game_test::write_trig_tables(rdram(), 32768.0);
        RomData(rdram())
            .f64(void_cut_distance, 100.0)
            .f64(void_box_low, -290.0)
            .f64(void_box_high, 290.0)
            .f64(void_cut_high, 290.0)
            .f64(void_cut_low_first, -290.0)
            .f64(void_cut_low_second, -290.0)
            .f64(obstruction_camera_bound, 0.5)
            .f64(obstruction_racer_bound, 0.0);
        // The game reaches its camera through this pointer, so place_camera can rewrite the record
        // at the fixed address as often as a test likes without touching scene_camera again.
        recomp::write_u32(rdram(), scene_camera, camera);
        place_camera(0, 50, -200);
        // Looping tests load a level per case but share list_, so the capture starts afresh here
        // and commands() covers the coming fill alone.
        list_.reset();
        recomp::write_u32(rdram(), scene_vertices, scene_vertex_cursor);
        recomp::write_u32(rdram(), scene_triangles, scene_triangle_cursor);
        // Three different values, so that a swapped channel would show when the frame test reads
        // them back from bytes 6 to 8 of a vertex.
        recomp::write_u8(rdram(), void_colour, 10);
        recomp::write_u8(rdram(), void_colour + 1, 20);
        recomp::write_u8(rdram(), void_colour + 2, 30);
    }
    // Yaw 0: the cut is the plane z = camera z + 100, its axis running along -x from
    // the camera's x.
    void place_camera(float x, float y, float z, int16_t mode = 0) {
        recomp::write_s16(rdram(), camera + cam::yaw, 0);
        recomp::write_f32(rdram(), camera + cam::x, x);
        recomp::write_f32(rdram(), camera + cam::y, y);
        recomp::write_f32(rdram(), camera + cam::z, z);
        recomp::write_s16(rdram(), camera + cam::mode, mode);
    }

    void fill(int32_t viewports = 1) {
        call(void_init, viewports);
        // A failed ASSERT leaves this helper but not the test that called it, which then goes on
        // with its own checks.
        ASSERT_NE(recomp::read_u32(rdram(), void_block), 0u);
        // The draw order is a one-byte list naming segment 0, the sole segment in the plans used
        // here.
        recomp::write_u8(rdram(), order, 0);
        call(void_check, order, 1, 0);
    }

    std::vector<Command> commands() const { return list_.commands(); }
    int32_t quads() const { return recomp::read_s16(rdram(), void_quad_count); }
    // Two reads are needed: void_viewports holds a pointer to the viewport record, and the field
    // in that record is itself a pointer. Field 0x0 leads to the triangles and 0x8 to the vertices
    // of buffer 0.
    uint32_t viewport_buffer(uint32_t field) const {
        return recomp::read_u32(rdram(), recomp::read_u32(rdram(), void_viewports) + field);
    }
    // Vertex k of the fill's vertex buffer 0: x, y, z.
    std::array<int32_t, 3> vertex(uint32_t k) const {
        // A vertex takes 10 bytes: three 16-bit coordinates, then four colour bytes. Buffer 0 is
        // the right one just after the first fill, because a drawn fill moves void_buffer_select
        // on to 1.
        const uint32_t v = viewport_buffer(0x8) + 10 * k;
        return {recomp::read_s16(rdram(), v), recomp::read_s16(rdram(), v + 2), recomp::read_s16(rdram(), v + 4)};
    }
    DisplayListCapture list_{rdram(), void_display_list, scene_display_list};

    int32_t least_y() const { return recomp::read_s16(rdram(), model() + game::records::level_model::bounds + 4); }
    int32_t greatest_y() const { return recomp::read_s16(rdram(), model() + game::records::level_model::bounds + 6); }
};

// Square strips `width` wide centred on the cut (z = -100 for the default camera), at
// these x.
LevelModelPlan strips(const std::vector<int16_t>& xs, int16_t width = 10) {
    LevelModelPlan plan;
    LevelSegmentPlan s;
    for (const int16_t x : xs) {
        // Half the width is taken off so that the cut passes through the middle of the strip:
        // width 10 spans z -105 to -95, and width 4 spans -102 to -98.
        s.batches.push_back(floor_batch(x, static_cast<int16_t>(-100 - width / 2), width, 0));
    }
    plan.segments.push_back(s);
    return plan;
}

TEST_F(VoidTest, FrameAloneMakesOneQuadOverTheRange) {
    struct Case {
        const char* name;
        int16_t strip_x;
        float camera_z;
    };
    // Neither case leaves a crossing inside the range. In the second the cut does meet the strip,
    // but x 400 to 410 lies at -400 to -410 along the axis, beyond the low limit of -290.
    const Case cases[] = {
        {"no segment crosses the cut", 0, -1000}, // the cut at z = -900, short of the strip
        {"a crossing left of the range", 400, -200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load_level(strips({c.strip_x}));
        place_camera(0, 50, c.camera_z);
        fill();
        const uint32_t vertices = viewport_buffer(0x8), triangles = viewport_buffer(0x0);
        EXPECT_EQ(quads(), 1);
        // The load word holds the vertex count less one, 3 for four vertices, from bit 19 up, with
        // two low address bits below it. In the next command 32 is the size of two 16-byte
        // triangles. Adding 0x80000000 wraps at 32 bits and so strips the segment base, turning
        // 0x80xxxxxx into a physical address.
        const std::vector<Command> expected = {
            {0x04000000u | ((3u << 3 | (vertices & 6)) << 16) | 80u, vertices + 0x80000000u},
            {0x05000000u | (0x10u << 16) | 32u, triangles + 0x80000000u},
        };
        EXPECT_EQ(commands(), expected);
        const int32_t low = least_y() - 193, high = greatest_y() + 193;
        // Vertices hold whole numbers, so the expected z is the plane's origin with its fraction
        // dropped by the cast.
        const float z = recomp::read_f32(rdram(), void_origin_z);
        // Corners go bottom left, bottom right, top left, top right. Left has the larger x because
        // the axis runs along -x.
        const std::array<int32_t, 3> corners[4] = {{300, low, static_cast<int32_t>(z)},
                                                   {-300, low, static_cast<int32_t>(z)},
                                                   {300, high, static_cast<int32_t>(z)},
                                                   {-300, high, static_cast<int32_t>(z)}};
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(vertex(k), corners[k]) << k;
        }
        EXPECT_EQ(recomp::read_u8(rdram(), vertices + 6), 10u);
        EXPECT_EQ(recomp::read_u8(rdram(), vertices + 7), 20u);
        EXPECT_EQ(recomp::read_u8(rdram(), vertices + 8), 30u);
        EXPECT_EQ(recomp::read_u8(rdram(), vertices + 9), 255u);
        // Two triangles drawn from both sides.
        const uint8_t indices[2][3] = {{2, 1, 0}, {3, 1, 2}};
        // Texture coordinates belong to a triangle's corners, not to the vertices, so vertices 1
        // and 2, shared by both triangles, carry different pairs in each.
        const int16_t uv[2][6] = {{992, 992, 992, 0, 1, 0}, {1, 992, 992, 992, 1, 0}};
        for (uint32_t t = 0; t < 2; ++t) {
            const uint32_t at = triangles + 16 * t;
            EXPECT_EQ(recomp::read_u8(rdram(), at), 0x40u);
            for (uint32_t c = 0; c < 3; ++c) {
                EXPECT_EQ(recomp::read_u8(rdram(), at + 1 + c), indices[t][c]);
            }
            for (uint32_t c = 0; c < 6; ++c) {
                EXPECT_EQ(recomp::read_s16(rdram(), at + 4 + 2 * c), uv[t][c]);
            }
        }
        // The scene's cursors are put back; the next fill takes the other buffers.
        EXPECT_EQ(recomp::read_u32(rdram(), scene_vertices), scene_vertex_cursor);
        EXPECT_EQ(recomp::read_u32(rdram(), scene_triangles), scene_triangle_cursor);
        EXPECT_EQ(recomp::read_u8(rdram(), void_buffer_select), 1u);
        const auto materials = log_.named("material_set_no_tex_offset");
        ASSERT_EQ(materials.size(), 1u);
        EXPECT_EQ(materials[0].args, (std::vector<uint32_t>{scene_display_list, 0, 3}));
        call(void_free);
        // The log is emptied so that the check for exactly one material call holds for the next
        // case too.
        log_.calls.clear();
    }
}

TEST_F(VoidTest, GroundFillsBelowItsLineAndAnOpenFootprintCancelsIt) {
    struct Case {
        const char* name;
        uint32_t segment_flags;
    };
    // A floor at height 0 from x -100 to 100 across the cut.
    for (const Case& c : {Case{"ground", 0}, Case{"open footprint", 0x2}}) {
        SCOPED_TRACE(c.name);
        LevelModelPlan plan;
        LevelSegmentPlan s;
        s.batches.push_back(floor_batch(-100, -200, 200, 0));
        plan.segments.push_back(s);
        load_level(plan);
        // The flags go into the loaded segment record, so this has to come after load_level and
        // before fill.
        recomp::write_u32(rdram(), segment(0) + game::records::level_segment::flags, c.segment_flags);
        fill();
        const int32_t n = quads();
        // At least three quads are needed: one on either side of the floor and one or more over
        // it.
        ASSERT_GE(n, 3);
        // Over the floor the fill reaches the ground line less 2, or with the footprint
        // open underneath only the level's floor less 2; elsewhere the frame's top.
        const int32_t top_inside = c.segment_flags == 0 ? -2 : least_y() - 197;
        int32_t inside_quads = 0;
        for (uint32_t q = 0; q < static_cast<uint32_t>(n); ++q) {
            // Positions along the cut: x = -key (the camera stands at x = 0).
            const int32_t left_x = vertex(4 * q)[0], right_x = vertex(4 * q + 1)[0];
            // Left is the larger x. The outer quads from 300 to 100 and from -100 to -300 fail one
            // half of this test each, as 300 is above 100 and -300 is below -100.
            const bool inside = left_x <= 100 && right_x >= -100;
            inside_quads += inside ? 1 : 0;
            // Vertex 4q + 2 is the quad's top left corner. With the open footprint the expected
            // top, least_y - 197, lies 4 below the bottom edge the frame test finds at least_y -
            // 193, so nothing is left standing over the floor.
            EXPECT_EQ(vertex(4 * q + 2)[1], inside ? top_inside : greatest_y() + 193) << q;
        }
        // The floor square is two triangles whose shared diagonal crosses the cut, which splits
        // the stretch over it into two quads.
        EXPECT_EQ(inside_quads, 2);
        call(void_free);
    }
}

TEST_F(VoidTest, QuadsStopAtTheViewportsCapacity) {
    std::vector<int16_t> xs;
    for (int16_t i = 0; i < 12; ++i) {
        xs.push_back(static_cast<int16_t>(-240 + 40 * i));
    }
    // Twelve strips at two quads each, plus the thirteen gaps around them, come to 37, the count
    // for one viewport. The same level with two viewports stops at 22.
    for (const auto& [viewports, expected] : {std::pair{1, 37}, std::pair{2, 22}}) {
        SCOPED_TRACE(viewports);
        load_level(strips(xs));
        fill(viewports);
        EXPECT_EQ(quads(), expected);
        // Full batches of 24 vertices, then the rest.
        uint32_t loads = 0, vertices = 0;
        for (const Command& c : commands()) {
            if ((c.w0 >> 24) == 0x04) {
                ++loads;
                // This undoes the packing of the load word: five bits from bit 19 hold the count
                // less one.
                vertices += ((c.w0 >> 19) & 0x1F) + 1;
            }
        }
        EXPECT_EQ(vertices, 4u * static_cast<uint32_t>(expected));
        // A batch of 24 vertices is six quads. 37 quads give 148 vertices in 7 loads, the last
        // with 4; 22 quads give 88 vertices in 4 loads, the last with 16.
        EXPECT_EQ(loads, (4u * static_cast<uint32_t>(expected) + 23) / 24);
        call(void_free);
    }
}

TEST_F(VoidTest, FullPointArrayDrawsNothing) {
    std::vector<int16_t> xs;
    for (int16_t i = 0; i < 44; ++i) {
        // The strips start at x -264 and end at 256, so all 44 lie within the range of -290 to 290
        // and add their crossings.
        xs.push_back(static_cast<int16_t>(-264 + 12 * i));
    }
    load_level(strips(xs, 4));
    fill();
    EXPECT_EQ(recomp::read_s16(rdram(), void_point_count), 175);
    EXPECT_TRUE(commands().empty());
    // A fill that draws moves the selector to 1, as the frame test shows; here it stays at 0
    // because the pass gave up before any output.
    EXPECT_EQ(recomp::read_u8(rdram(), void_buffer_select), 0u);
}

// ---- Camera obstruction --------------------------------------------------------------

class ObstructionTest : public VoidTest {
protected:
    // A wall in the plane x = 50 facing -x, over y and z 0..100.
    void load_wall() {
        LevelModelPlan plan;
        LevelSegmentPlan s;
        LevelBatch b;
        b.vertices = {{50, 0, 0}, {50, 0, 100}, {50, 100, 100}, {50, 100, 0}};
        // The winding sets the facing: for the first triangle the edges (0, 0, 100) and (0, 100,
        // 100) have a cross product along -x, so a racer at x = 0 stands in front and a camera at
        // x = 100 behind.
        b.triangles = {{{0, 1, 2}}, {{0, 2, 3}}};
        s.batches.push_back(b);
        plan.segments.push_back(s);
        load_level(plan);
    }
    // Builds the chain the game follows: racers_by_slot points to a list, whose one entry points
    // to the object, whose behaviour_data points to the player number.
    void place_racer(float x, float y, float z, int16_t player) {
        recomp::write_f32(rdram(), racer_area + obj::x_position, x);
        recomp::write_f32(rdram(), racer_area + obj::y_position, y);
        recomp::write_f32(rdram(), racer_area + obj::z_position, z);
        recomp::write_u32(rdram(), racer_area + obj::behaviour_data, racer_data);
        recomp::write_s16(rdram(), racer_data, player);
        recomp::write_u32(rdram(), racer_list, racer_area);
        recomp::write_u32(rdram(), game::data::racers_by_slot, racer_list);
        recomp::write_s32(rdram(), game::data::racer_count, 1);
    }
};

TEST_F(ObstructionTest, LineFromRacerToCameraThroughTheWall) {
    struct Case {
        const char* name;
        float racer_x, camera_x, z;
        int16_t mode, player;
        bool cutscene;
        int32_t expected;
    };
    // Racer and camera share y and z, so the line meets the wall's plane at (50, 50, z) and z
    // alone decides the edge cases. The wall ends at z = 100, and 103.9 still counts where 104.1
    // does not, a tolerance of about 4. A camera at x = 50 is 0 from the plane, within the bound
    // of 0.5, while one at x = 40 is 10 in front of it.
    const Case cases[] = {
        {"behind the wall", 0, 100, 50, 0, 0, false, 1},
        {"camera mode 4", 0, 100, 50, 4, 0, false, 1},
        {"camera mode 3", 0, 100, 50, 3, 0, false, 0},
        {"camera mode 5", 0, 100, 50, 5, 0, false, 0},
        {"cutscene camera", 0, 100, 50, 0, 0, true, 0},
        {"no racer of this viewport", 0, 100, 50, 0, 1, false, 0},
        {"in front of the wall", 0, 40, 50, 0, 0, false, 0},
        {"racer behind the wall too", 60, 100, 50, 0, 0, false, 0},
        {"camera on the wall's plane", 0, 50, 50, 0, 0, false, 1},
        {"3.9 past the wall's edge", 0, 100, 103.9f, 0, 0, false, 1},
        {"4.1 past the wall's edge", 0, 100, 104.1f, 0, 0, false, 0},
    };
    // One load serves all the cases, because the loop below rewrites the racer, the camera and the
    // cutscene flag each time.
    load_wall();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Player 0 matches active_camera 0. The case with player 1 leaves this viewport without a
        // racer to draw the line from.
        place_racer(c.racer_x, 50, c.z, c.player);
        place_camera(c.camera_x, 50, c.z, c.mode);
        recomp::write_u8(rdram(), cutscene_camera_shown, c.cutscene ? 1 : 0);
        recomp::write_s32(rdram(), active_camera, 0);
        EXPECT_EQ(call<int32_t>(func_80027568), c.expected);
    }
}

} // namespace
