// Drawing the water: the material, the grids and quads of the queued blocks, the two
// vertex routines and the wave texture loads.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/dialect.h"
#include "test_support/display_list.h"
#include "test_support/water_level_builder.h"

namespace {

using namespace test_support;
using namespace game::data;
namespace wb = game::records::wave_block;
namespace ws = game::records::wave_settings;
namespace vtx = game::records::vertex;

// Exercises the wave drawing against the memory behind rdram() and checks the display list
// commands and vertex bytes it leaves there. A test loads a level, calls prepare to mark the
// viewer's window and queue its blocks, then calls render, which empties the queue into list_. The
// order matters: a segment is queued only if its block is already marked, and render draws only
// what is queued. Values a test overrides, such as fades, depths or the block map, must be in
// place before render, which reads them.
class WavesRenderTest : public WaterTest {
protected:
    // matrix_cursor is the address of a word that holds a pointer, and matrices is the value
    // render puts there before each call, so a test can tell whether the drawing advanced it.
    static constexpr uint32_t matrix_cursor = 0x80390000, matrices = 0x803A0000;

    // Marks the window around (x, z) for the viewport, then draws the translucent
    // batches of every segment, which queues the segments of marked blocks.
    void prepare(int32_t x, int32_t z, int32_t viewport = 0) {
        call(waves_visibility_reset);
        call(waves_visibility, x, 0, z, viewport, 1);
        draw_translucent_segments();
    }
    // The level drawing's translucent pass over every segment; its commands.
    std::vector<Command> draw_translucent_segments() {
        scene_.reset();
        recomp::write_u32(rdram(), current_level_header, header_address);
        // The block count serves as the segment count too, since segment i and wave block i share
        // an index in these levels.
        for (int32_t i = 0; i < s32(wave_block_count); ++i) {
            call(render_level_segment, i, 1);
        }
        return scene_.commands();
    }
    std::vector<Command> render(int32_t viewport = 0) {
        list_.reset();
        recomp::write_u32(rdram(), matrix_cursor, matrices);
        call(waves_render, list_.cursor(), matrix_cursor, viewport);
        return list_.commands();
    }
    // The commands a dialect reader decodes, decoded.
    template <typename Read> static auto decoded(const std::vector<Command>& commands, Read read) {
        // The call on an empty Command is never evaluated; it only names the type inside the
        // optional that read returns. Commands of another kind give an empty optional and drop
        // out, and the rest keep their order.
        std::vector<typename decltype(read(Command{}))::value_type> out;
        for (const Command& c : commands) {
            if (const auto v = read(c)) {
                out.push_back(*v);
            }
        }
        return out;
    }
    static std::vector<dialect::VertexLoad> loads(const std::vector<Command>& c) {
        return decoded(c, dialect::vertex_load);
    }
    static std::vector<dialect::TriangleList> triangle_lists(const std::vector<Command>& c) {
        return decoded(c, dialect::triangle_list);
    }
    static bool has(const std::vector<Command>& commands, Command c) {
        return std::find(commands.begin(), commands.end(), c) != commands.end();
    }
    // Slots count from 1, so slot s starts after s - 1 whole grids, each of (cells + 1) squared
    // vertices stored row by row. With 4 cells, slot 5 begins 4 x 25 = 100 vertices into the
    // buffer. The side is read from the live settings, so a level must be loaded first.
    uint32_t grid_vertex(int32_t buffer, int32_t slot, uint32_t r, uint32_t c) const {
        const uint32_t side = static_cast<uint32_t>(setting(ws::cells_per_side)) + 1;
        return u32(wave_vertex_buffers + 4 * static_cast<uint32_t>(buffer)) +
               (static_cast<uint32_t>(slot - 1) * side * side + r * side + c) * vtx::size;
    }

    DisplayListCapture list_{rdram()};
    DisplayListCapture scene_{rdram(), 0x804A0010, scene_display_list};
};

// The segments of the blocks in the viewer's window give up their flat water to the
// waves; the others keep it. A row of five blocks with the viewer in the first, a
// window of 3 x 3: blocks 0 and 1 are waves. The level's display list holds the flat
// water of blocks 2 to 4, then the waves of blocks 0 and 1.
TEST_F(WavesRenderTest, TheLevelDrawingHandsTheWindowsSegmentsToTheWaves) {
    WaveHeaderPlan header;
    header.view_range = 3;
    load_water(water_level(water_grid(5, 1, 64), 64), header);
    call(waves_visibility_reset);
    call(waves_visibility, 10, 0, 10, 0, 1);
    draw_translucent_segments();
    EXPECT_EQ(s32(wave_hq_count), 2);
    recomp::write_u32(rdram(), matrix_cursor, matrices);
    // Writing to the level's own list instead of list_ lets one capture show both the flat water
    // and the waves, in the order they are drawn.
    call(waves_render, scene_display_list, matrix_cursor, 0);
    const std::vector<dialect::VertexLoad> v = loads(scene_.commands());
    ASSERT_EQ(v.size(), 3u + 2u * 4u); // four cell rows a block
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The first word of a segment record is its vertex pointer. Loads 0 to 2 belong to
        // segments 2 to 4, hence the offset of 2.
        const uint32_t vertices = recomp::read_u32(rdram(), segment(static_cast<int32_t>(i) + 2));
        EXPECT_EQ(v[i].address, vertices + vtx::size * 4); // the water's, after the floor's four
    }
    // The viewer's block sits in the centre slot, 5, and its neighbour along x in slot 6. Each
    // block takes four loads, so block 1 starts at load 3 + 4 = 7.
    EXPECT_EQ(v[3].address, grid_vertex(0, 5, 0, 0));
    EXPECT_EQ(v[7].address, grid_vertex(0, 6, 0, 0));
    // Drawing empties the queue; entries left behind would be drawn again by the next call.
    EXPECT_EQ(s32(wave_hq_count), 0);
}

TEST_F(WavesRenderTest, AnEmptyQueueWritesNothing) {
    load_water(water_level(water_grid(2, 2, 64), 64), WaveHeaderPlan{});
    EXPECT_TRUE(render().empty());
    // An unmoved cursor shows that no matrix was allocated for a frame without waves.
    EXPECT_EQ(u32(matrix_cursor), matrices);
    EXPECT_EQ(s32(wave_hq_count), 0);
}

TEST_F(WavesRenderTest, EachCellRowIsOneLoadOfTwoVertexRowsAndOneOfItsTriangles) {
    WaveHeaderPlan header;
    header.cells = 4;
    header.view_range = 3;
    load_water(water_level(water_grid(1, 1, 64), 64), header);
    prepare(10, 10);
    const std::vector<Command> commands = render();
    EXPECT_EQ(s32(wave_hq_count), 0);
    // The block is the window's centre: slot 5, grid 4 of buffer 0.
    const std::vector<dialect::VertexLoad> v = loads(commands);
    const std::vector<dialect::TriangleList> t = triangle_lists(commands);
    ASSERT_EQ(v.size(), 4u);
    ASSERT_EQ(t.size(), 4u);
    for (uint32_t r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        // Four cells need five vertices a row, so two rows make 10 vertices, and two triangles for
        // each cell make 8. Consecutive loads overlap by one vertex row, because the address
        // advances by a single row.
        EXPECT_EQ(v[r].count, 10u);
        EXPECT_EQ(v[r].address, grid_vertex(0, 5, r, 0));
        EXPECT_EQ(t[r].count, 8u);
        // A cell's two triangles take 32 bytes, so row r starts 128 x r bytes into the buffer: row
        // 3 at 384.
        EXPECT_EQ(t[r].address, u32(wave_triangle_buffers) + 32 * 4 * r);
    }
    // The white material: the batch texture's load list, its combine and modes.
    EXPECT_TRUE(has(commands, {0xB7000000, 0x00000001}));
    EXPECT_TRUE(has(commands, {0xFC567E04, 0x1FFCF7F8}));
    EXPECT_TRUE(has(commands, {0xEF182C0F, 0xC8112078}));
    EXPECT_TRUE(has(commands, {0xFB000000, 0xFFFFFF00}));
    // The first row's commands, word for word.
    const uint32_t a = grid_vertex(0, 5, 0, 0) & 0x7FFFFFFF;
    const auto first = std::find_if(commands.begin(), commands.end(), [](const Command& c) { return c.w0 >> 24 == 4; });
    ASSERT_NE(first, commands.end());
    // The command carries the address without its top bit, and address bits 1 and 2 are repeated
    // in the second byte of the first word. The mask keeps that byte from spilling into the opcode
    // above it.
    EXPECT_EQ(*first, (Command{0x04000000 | ((72 | (a & 6)) & 0xFF) << 16 | 188, a}));
    // The triangles must directly follow their vertex load, because their indices refer to the
    // vertices just loaded.
    EXPECT_EQ(*(first + 1), (Command{0x05710080, u32(wave_triangle_buffers) & 0x7FFFFFFF}));
    // Every vertex white and opaque.
    EXPECT_EQ(recomp::read_u8(rdram(), grid_vertex(0, 5, 2, 3) + vtx::blue), 255);
}

TEST_F(WavesRenderTest, TheSecondViewportOfTwoDrawsFromBuffersTwoAndThree) {
    load_water(water_level(water_grid(1, 1, 64), 64), WaveHeaderPlan{}, 2);
    for (const int32_t buffer : {0, 1}) {
        SCOPED_TRACE(buffer);
        // The index selects one buffer of a viewport's pair. Viewport 1 adds 2 to it, so indices 0
        // and 1 lead to buffers 2 and 3, for the vertices and the triangles alike.
        recomp::write_s32(rdram(), wave_buffer_index, buffer);
        prepare(10, 10, 1);
        const std::vector<Command> commands = render(1);
        const std::vector<dialect::VertexLoad> v = loads(commands);
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(v[0].address, grid_vertex(2 + buffer, 5, 0, 0));
        EXPECT_EQ(triangle_lists(commands)[0].address, u32(wave_triangle_buffers + 4 * (2 + buffer)));
    }
}

TEST_F(WavesRenderTest, SubdividedQuartersWithoutASlotAreFlatQuads) {
    WaveHeaderPlan header;
    header.subdivide = 1;
    header.cells = 2;
    load_water(water_level(water_grid(1, 1, 64), 64), header);
    prepare(10, 10);
    // Only quarter 1 has a slot: 3.
    recomp::write_u32(rdram(), u32(wave_block_map), 0x00000300);
    const std::vector<Command> commands = render();
    const std::vector<dialect::VertexLoad> v = loads(commands);
    // Quarters are drawn in order: one quad load for quarter 0, two cell rows for quarter 1, then
    // one quad each for quarters 2 and 3, which makes 1 + 2 + 1 + 1 = 5.
    ASSERT_EQ(v.size(), 5u);
    const uint32_t quad = wave_quad_vertices;
    EXPECT_EQ(v[0].address, quad);
    EXPECT_EQ(v[0].count, 4u);
    EXPECT_EQ(v[1].address, grid_vertex(0, 3, 0, 0));
    EXPECT_EQ(v[2].address, grid_vertex(0, 3, 1, 0));
    EXPECT_EQ(v[3].address, quad);
    EXPECT_EQ(v[4].address, quad);
    const std::vector<dialect::TriangleList> t = triangle_lists(commands);
    EXPECT_EQ(t[0].address, wave_quad_triangles);
    EXPECT_EQ(t[0].count, 2u);
}

TEST_F(WavesRenderTest, DepthColouredVerticesShowTheDepthAndTheFade) {
    WaveHeaderPlan header;
    header.cells = 2;
    header.view_range = 3;
    header.vertex_mode = 1;
    header.depth_scale = 256;
    header.shore = 0;
    load_water(water_level(water_grid(1, 1, 64), 64), header);
    // With no wave power the surface stays at height 0, so only the colour and alpha vary between
    // the cases.
    recomp::write_f32(rdram(), wave_settings + ws::wave_power, 0.0f);
    struct Case {
        const char* name;
        uint8_t depth, fade;
        uint8_t rgb, alpha;
    };
    // Without a fade, the expected bytes fit alpha = 4v and colour = 4 x (255 - v), each held
    // within 0 to 255. A v of 40 gives alpha 160 and full colour; a v of 200 gives full alpha and
    // colour 4 x 55 = 220.
    const Case cases[] = {
        {"dry ground", 0, 0, 255, 0},     {"deep water", 255, 0, 0, 255}, {"shallow", 20, 0, 255, 160}, // v = 40
        {"darkening", 100, 0, 220, 255},                                                                // v = 200
        {"fully faded", 20, 128, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t map = u32(wave_depth_map);
        // Two cells a side make 3 x 3 depth points, so nine bytes cover the whole block.
        for (uint32_t i = 0; i < 9; ++i) {
            recomp::write_u8(rdram(), map + i, c.depth);
        }
        prepare(10, 10);
        // The fade is written after prepare so that render reads exactly this value.
        recomp::write_u8(rdram(), wave_block(0) + wb::fade, c.fade);
        const std::vector<Command> commands = render();
        const uint32_t v = grid_vertex(0, 5, 1, 1);
        EXPECT_EQ(recomp::read_s16(rdram(), v + vtx::y), 0);
        EXPECT_EQ(recomp::read_u8(rdram(), v + vtx::red), c.rgb);
        EXPECT_EQ(recomp::read_u8(rdram(), v + vtx::green), c.rgb);
        EXPECT_EQ(recomp::read_u8(rdram(), v + vtx::alpha), c.alpha);
        // The two-texture material and its closing modes.
        EXPECT_TRUE(has(commands, {0xB6000000, 0x00010000}));
        EXPECT_TRUE(has(commands, {0xFC2266AC, 0x1010923F}));
        EXPECT_EQ(commands.back(), (Command{0xFA000000, 0xFFFFFFFF}));
    }
}

TEST_F(WavesRenderTest, ShallowWavesFlattenTowardsTheShore) {
    WaveHeaderPlan header;
    header.cells = 2;
    header.view_range = 3;
    header.vertex_mode = 1;
    header.shore = 0;
    load_water(water_level(water_grid(1, 1, 64), 64), header);
    // Every vertex 10 high before the shore factor.
    const auto e = static_cast<uint32_t>(setting(ws::phase_table_size));
    // An entry is a pair of 16-bit sine indices, so one zero word points both at the first sine
    // value. The two values of 5 set below then add up to 10.
    for (uint32_t i = 0; i < e * e; ++i) {
        recomp::write_u32(rdram(), u32(wave_phase_table) + 4 * i, 0);
    }
    recomp::write_f32(rdram(), u32(wave_sine_table), 5.0f);
    // The expected heights fit 10 x 2 x depth / 255, cut to a whole number and capped at 10. Depth
    // 51 gives 4, 127 gives 9.96 and so 9, and 128 reaches the cap.
    for (const auto& [depth, y] : {std::pair{0, 0}, std::pair{51, 4}, std::pair{127, 9}, std::pair{128, 10}}) {
        SCOPED_TRACE(depth);
        for (uint32_t i = 0; i < 9; ++i) {
            recomp::write_u8(rdram(), u32(wave_depth_map) + i, static_cast<uint8_t>(depth));
        }
        prepare(10, 10);
        render();
        // The centre vertex has weight 1 in the centre slot.
        EXPECT_EQ(recomp::read_s16(rdram(), grid_vertex(0, 5, 1, 1) + vtx::y), y);
    }
}

TEST_F(WavesRenderTest, TheEnvironmentColourFollowsTheWaterColourCycle) {
    load_water(water_level(water_grid(1, 1, 64), 64), WaveHeaderPlan{});
    constexpr uint32_t cycle = 0x80398000;
    recomp::write_u32(rdram(), cycle + game::records::colour_cycle::colour, 0x11223344);
    recomp::write_u32(rdram(), wave_colour_cycle, cycle);
    prepare(10, 10);
    // The cycle's colour word reaches the command unchanged, in the place where the white material
    // has 0xFFFFFF00.
    EXPECT_TRUE(has(render(), {0xFB000000, 0x11223344}));
}

TEST_F(WavesRenderTest, WaveTexturesLoadIntoTheirTile) {
    constexpr uint32_t texture = 0x80398100;
    struct Case {
        const char* name;
        uint8_t width, format;
        uint32_t tile;
        std::vector<Command> words;
    };
    // The pixels follow a 32-byte texture header, and commands hold their address without the top
    // bit.
    const uint32_t pixels = (texture + 0x20) & 0x7FFFFFFF;
    // The sizes can be checked by hand: 0x0FF is 16 x 16 - 1 and 0x3FF is 32 x 32 - 1, the last
    // texel of each load. The closing word holds the tile number and 4 x (width - 1), which is
    // 0x3C for 16 texels and 0x7C for 32.
    const Case cases[] = {
        {"16 texels, 16-bit, tile 1",
         16,
         1,
         1,
         {{0xFD100000, pixels},
          {0xF5100180, 0x07010040},
          {0xE6000000, 0},
          {0xF3000000, 0x070FF200},
          {0xE7000000, 0},
          {0xF5100980, 0x01010040},
          {0xF2000000, 0x0103C03C}}},
        {"32 texels, 32-bit, tile 0",
         32,
         0,
         0,
         {{0xFD180000, pixels},
          {0xF5180000, 0x07014050},
          {0xE6000000, 0},
          {0xF3000000, 0x073FF080},
          {0xE7000000, 0},
          {0xF5181000, 0x00014050},
          {0xF2000000, 0x0007C07C}}},
        {"24 texels: refused", 24, 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recomp::write_u8(rdram(), texture, c.width);
        recomp::write_u8(rdram(), texture + 2, c.format);
        // The loader appends at wave_gfx and moves it on, so the distance from the list's start
        // measures what was written. A refused width leaves the pointer at the start and the word
        // list empty.
        recomp::write_u32(rdram(), wave_gfx, list_.start());
        call(wave_load_material, texture, c.tile);
        std::vector<Command> words;
        for (uint32_t at = list_.start(); at < u32(wave_gfx); at += 8) {
            words.push_back({u32(at), u32(at + 4)});
        }
        EXPECT_EQ(words, c.words);
    }
}

} // namespace
