// The menu button pool and the bevelled frames, checked on the display-list words they
// write and the geometry they leave in the pool.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "menu_kit_fixture.h"

namespace {

using namespace menu_kit;
namespace btn = game::records::menu_button;
namespace vtx = game::records::vertex;
namespace tri = game::records::triangle;

// Console addresses for two texture headers, which the fixture constructor fills in. They differ
// so that a change of texture can be told from a repeat, and neither is 0, the value `build` uses
// for an untextured button.
constexpr uint32_t texture_a = 0x80530000, texture_b = 0x80530100;

// Fills the button tables with simple patterns before each test, so that the expected indices,
// coordinates and colours can be worked out by hand. The slot helpers follow pointers that
// func_8007FFEC sets up, so a test must call it before using them.
class MenuButtonTest : public MenuKitTest {
protected:
    MenuButtonTest() {
        for (uint32_t t = 0; t < 10; ++t) {
            for (uint32_t k = 0; k < 3; ++k) {
                // Corner k of triangle t takes vertex 2t + k, so triangle 4 uses vertices 8, 9 and
                // 10.
                recomp::write_u8(rdram(), m::button_triangle_vertices + 3 * t + k, static_cast<uint8_t>(2 * t + k));
                // A corner is a byte pair, column then row, in the texture grid: triangle 1,
                // corner 2 gets column (1 + 2) % 4 = 3 and row 3 - 2 = 1.
                recomp::write_u8(rdram(), m::button_triangle_corners + 6 * t + 2 * k,
                                 static_cast<uint8_t>((t + k) % 4));
                recomp::write_u8(rdram(), m::button_triangle_corners + 6 * t + 2 * k + 1, static_cast<uint8_t>(3 - k));
            }
        }
        // Vertex 5: (x + w - border w, y + border h); the others at (x, y).
        const int8_t formula[4] = {1, -1, 0, 1};
        // The four bytes multiply w, border w, h and border h in that order; the first pair is
        // added to x and the second to y.
        for (uint32_t k = 0; k < 4; ++k) {
            recomp::write_s8(rdram(), m::button_vertex_formulas + 4 * 5 + k, formula[k]);
        }
        // Vertices 0-3 take the colour as it is; 4-7 half red, a quarter green, no blue.
        const int16_t factors[2][4] = {{256, 256, 256, 256}, {128, 64, 0, 256}};
        // Factors count in 256ths and the fraction is dropped. From 0xFF804020 the second group
        // gives 0xFF * 128 / 256 = 0x7F, 0x80 * 64 / 256 = 0x20, then 0, and 0x20 unchanged.
        for (uint32_t g = 0; g < 2; ++g) {
            for (uint32_t e = 0; e < 4; ++e) {
                recomp::write_s16(rdram(), m::button_colour_factors + 8 * g + 2 * e, factors[g][e]);
            }
        }
        // The two textures differ in both list length and list address, so a load command shows
        // which one it belongs to.
        for (const auto& [texture, loads, list] :
             {std::tuple{texture_a, 3, 0x80300400u}, {texture_b, 5, 0x80300800u}}) {
            recomp::write_s16(rdram(), texture + game::records::texture_header::list_count,
                              static_cast<int16_t>(loads));
            recomp::write_u32(rdram(), texture + game::records::texture_header::list, list);
        }
    }

    // (x, y, w, h, border w, border h, colour, texture) into the cursor at `dl` or queued.
    void build(uint32_t dl, int32_t x, int32_t y, uint32_t colour = 0xFF804020u, uint32_t texture = 0, int32_t w = 100,
               int32_t h = 40) {
        // The border is fixed at 8 by 6, which the expected vertex and texture coordinates rely
        // on.
        call(func_80080580, dl, x, y, w, h, 8, 6, colour, texture);
    }
    uint32_t slot(uint32_t s) const { return recomp::read_u32(rdram(), m::menu_button_records) + btn::size * s; }
    // A record keeps two vertex pointers 4 bytes apart, one per half of the pool; the triangle
    // pointers are laid out the same way.
    uint32_t vertices(uint32_t s, uint32_t half) const {
        return recomp::read_u32(rdram(), slot(s) + btn::vertices + 4 * half);
    }
    uint32_t triangles(uint32_t s, uint32_t half) const {
        return recomp::read_u32(rdram(), slot(s) + btn::triangles + 4 * half);
    }
    int16_t vertex_x(uint32_t s, uint32_t half, uint32_t k) const {
        return recomp::read_s16(rdram(), vertices(s, half) + vtx::size * k + vtx::x);
    }
    // Joins the four colour bytes, red first, into one word that compares directly with the colour
    // argument of `build`.
    uint32_t colour_of(uint32_t vertex) const {
        uint32_t out = 0;
        for (uint32_t e = 0; e < 4; ++e) {
            out = out << 8 | recomp::read_u8(rdram(), vertex + vtx::red + e);
        }
        return out;
    }
    int32_t count() const { return recomp::read_s32(rdram(), m::menu_button_count); }
    int32_t half() const { return recomp::read_s32(rdram(), m::menu_button_half); }
};

// Adding 0x80000000 wraps in 32 bits and turns a console address into a physical one. Bits 1 and 2
// of the address are also repeated in the command word: an address ending in 0xA gives 0x9A in the
// second byte.
Command geometry_vertices(uint32_t v) {
    return {0x04000000u | ((((v + 0x80000000u) & 6) | 0x98) << 16) | 0x170, v + 0x80000000u};
}
// The low half, 0xA0, is the byte size of one button's ten 16-byte triangles; bit 16 is set only
// for textured ones.
Command geometry_triangles(uint32_t t, bool textured) {
    return {textured ? 0x059100A0u : 0x059000A0u, t + 0x80000000u};
}
const Command setup{0x06000000, 0x800E21F0};
// The same form as `load` builds, with two commands in 16 bytes; the two mode lists lie 16 bytes
// apart.
const Command untextured_modes{0x07020010, 0x000E2220};
const Command textured_modes{0x07020010, 0x000E2230};
const Command sync{0xE7000000, 0};
// The count goes in bits 16 to 23 and the byte length, 8 per command, in the low half: three
// commands give 0x07030018.
Command load(uint32_t n, uint32_t list) { return {0x07000000u | (n << 16) | (8 * n), list + 0x80000000u}; }

std::vector<Command> with_reset(std::vector<Command> commands) {
    for (const Command& c : reset_commands()) {
        commands.push_back(c);
    }
    return commands;
}

TEST_F(MenuButtonTest, AButtonDrawnAtOnceWritesItsSetUpModesTextureAndGeometry) {
    call(func_8007FFEC, 10);
    // The pool is not restarted between the two passes, so the textured button lands in slot 1.
    for (const bool textured : {false, true}) {
        SCOPED_TRACE(textured);
        own_list_.reset();
        // A non-zero cursor makes the build draw straight away, so no call to func_80080BC8 is
        // needed here.
        build(own_list_.cursor(), 0, 0, 0xFF804020u, textured ? texture_a : 0);
        std::vector<Command> expected{setup, textured ? textured_modes : untextured_modes};
        if (textured) {
            expected.push_back(load(3, 0x80300400));
        }
        const uint32_t s = textured ? 1 : 0;
        expected.insert(expected.end(),
                        {sync, geometry_vertices(vertices(s, 0)), geometry_triangles(triangles(s, 0), textured)});
        EXPECT_EQ(own_commands(), with_reset(expected));
        EXPECT_EQ(recomp::read_u32(rdram(), slot(s) + btn::immediate), 1u);
    }
    // Buttons drawn at once still take a slot each.
    EXPECT_EQ(count(), 2);
}

TEST_F(MenuButtonTest, VerticesFollowTheFormulasAndColourFactorsAndTexturesGetTheGrid) {
    call(func_8007FFEC, 2);
    // The scales are stored times 32: 0.5 becomes 16 and 1.25 becomes 40.
    call(menu_button_uvs, 0.5f, 1.25f); // 16 and 40 units per pixel
    build(0, 30, -20, 0xFF804020u, texture_a, 100, 40);
    const uint32_t v = vertices(0, 0);
    EXPECT_EQ(recomp::read_s16(rdram(), v + vtx::x), 30);
    EXPECT_EQ(recomp::read_s16(rdram(), v + vtx::y), -20);
    EXPECT_EQ(recomp::read_s16(rdram(), v + vtx::size * 5 + vtx::x), 30 + 100 - 8);
    EXPECT_EQ(recomp::read_s16(rdram(), v + vtx::size * 5 + vtx::y), -20 + 6);
    EXPECT_EQ(colour_of(v), 0xFF804020u);
    EXPECT_EQ(colour_of(v + vtx::size * 5), 0x7F200020u);
    // Triangle 1, corner 2: column 3 (16 x w), row 1 (40 x border h).
    const uint32_t corner = triangles(0, 0) + tri::size * 1 + tri::uvs + 4 * 2;
    EXPECT_EQ(recomp::read_s16(rdram(), corner), 16 * 100);
    EXPECT_EQ(recomp::read_s16(rdram(), corner + 2), 40 * 6);
    // The build went to half 0, yet half 1 already has its flags and vertex indices.
    EXPECT_EQ(recomp::read_u8(rdram(), triangles(0, 1) + tri::size * 4 + tri::flags), tri::double_sided);
    EXPECT_EQ(recomp::read_u8(rdram(), triangles(0, 1) + tri::size * 4 + tri::vertex_indices + 2), 10);

    // Untextured in the same slot and half a frame later: the coordinates stay.
    call(menu_geometry_end);
    // Each call switches halves, so it takes two to come back to half 0, where `corner` points.
    call(menu_geometry_end);
    build(0, 30, -20);
    EXPECT_EQ(recomp::read_s16(rdram(), corner), 16 * 100);
    EXPECT_EQ(recomp::read_u32(rdram(), slot(0) + btn::texture), 0u);
}

TEST_F(MenuButtonTest, FramesAlternateHalvesAndLeaveThePreviousHalfIntact) {
    call(func_8007FFEC, 4);
    build(0, 11, 0);
    // Drawing the queue also ends the frame: it empties the count and switches to the other half.
    call(func_80080BC8, own_list_.cursor());
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(half(), 1);
    build(own_list_.cursor(), 22, 0);
    call(menu_geometry_end);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(half(), 0);
    // Display lists hold addresses into the pool, so a list from the frame before still needs its
    // own half unchanged.
    EXPECT_EQ(vertex_x(0, 0, 0), 11);
    EXPECT_EQ(vertex_x(0, 1, 0), 22);
    EXPECT_NE(vertices(0, 0), vertices(0, 1));
}

TEST_F(MenuButtonTest, QueuedButtonsSendModesAndTexturesOnlyWhenTheyChange) {
    call(func_8007FFEC, 5);
    build(0, 0, 0);
    build(0, 0, 0, 0xFFFFFFFF, texture_a);
    build(own_list_.cursor(), 0, 0); // drawn at once: not drawn again
    build(0, 0, 0, 0xFFFFFFFF, texture_a);
    build(0, 0, 0, 0xFFFFFFFF, texture_b);
    // Drops the commands of the button drawn at once, leaving only what the queue writes.
    own_list_.reset();
    call(func_80080BC8, own_list_.cursor());
    // Slots 0, 1, 3 and 4 are drawn and slot 2 is passed over. Slot 3 shares slot 1's texture and
    // so needs no load, and slot 4 loads texture_b without repeating the textured modes. The sync
    // comes before every button's geometry.
    EXPECT_EQ(own_commands(), with_reset({
                                  setup,
                                  untextured_modes,
                                  sync,
                                  geometry_vertices(vertices(0, 0)),
                                  geometry_triangles(triangles(0, 0), false),
                                  textured_modes,
                                  load(3, 0x80300400),
                                  sync,
                                  geometry_vertices(vertices(1, 0)),
                                  geometry_triangles(triangles(1, 0), true),
                                  sync,
                                  geometry_vertices(vertices(3, 0)),
                                  geometry_triangles(triangles(3, 0), true),
                                  load(5, 0x80300800),
                                  sync,
                                  geometry_vertices(vertices(4, 0)),
                                  geometry_triangles(triangles(4, 0), true),
                              }));
}

TEST_F(MenuButtonTest, NothingQueuedDrawsOnlyTheSetUpAndTheReset) {
    call(func_8007FFEC, 3);
    call(func_80080BC8, own_list_.cursor());
    EXPECT_EQ(own_commands(), with_reset({setup}));
}

TEST_F(MenuButtonTest, ABuildWithoutPoolOrPastItsSlotsIsRefused) {
    build(own_list_.cursor(), 0, 0);
    EXPECT_TRUE(own_commands().empty());
    EXPECT_EQ(count(), 0);

    call(func_8007FFEC, 10);
    for (int32_t i = 0; i < 10; ++i) {
        build(0, i, 0);
    }
    // The second vertex array is the last part of the block, so the end of slot 9 in half 1 is the
    // end of the pool. The word there must survive the eleventh build.
    const uint32_t after_pool = vertices(9, 1) + vtx::size * btn::vertex_count;
    const uint32_t beyond = recomp::read_u32(rdram(), after_pool);
    build(own_list_.cursor(), 99, 99);
    EXPECT_EQ(count(), 10);
    EXPECT_TRUE(own_commands().empty());
    EXPECT_EQ(recomp::read_u32(rdram(), after_pool), beyond);
}

TEST_F(MenuButtonTest, ThePoolIsOneBlockInItsOrderAndFreeingClearsIt) {
    call(func_8007FFEC, 2);
    const uint32_t block = recomp::read_u32(rdram(), m::menu_button_tris_a);
    // For two slots: 2 * 10 triangles * 16 bytes = 320 per half, 2 records * 32 = 64, and 2 * 20
    // vertices * 10 bytes = 400 per half.
    EXPECT_EQ(recomp::read_u32(rdram(), m::menu_button_tris_b), block + 320);
    EXPECT_EQ(recomp::read_u32(rdram(), m::menu_button_records), block + 640);
    EXPECT_EQ(recomp::read_u32(rdram(), m::menu_button_vertices_a), block + 704);
    EXPECT_EQ(recomp::read_u32(rdram(), m::menu_button_vertices_b), block + 1104);
    EXPECT_EQ(vertices(1, 1), block + 1104 + 200);
    EXPECT_EQ(triangles(1, 0), block + 160);
    EXPECT_EQ(recomp::read_s32(rdram(), m::menu_button_capacity), 2);
    call(menu_button_free);
    for (const uint32_t word :
         {m::menu_button_records, m::menu_button_tris_a, m::menu_button_tris_b, m::menu_button_vertices_a,
          m::menu_button_vertices_b, m::menu_button_count, m::menu_button_capacity}) {
        EXPECT_EQ(recomp::read_u32(rdram(), word), 0u);
    }
}

TEST_F(MenuButtonTest, TextureScalesTruncateTowardZero) {
    // -0.9 * 32 is -28.8; rounding down would give -29 instead of -28.
    call(menu_button_uvs, -0.9f, 2.0f);
    EXPECT_EQ(recomp::read_s32(rdram(), m::menu_button_u_scale), -28);
    EXPECT_EQ(recomp::read_s32(rdram(), m::menu_button_v_scale), 64);
}

class MenuFrameTest : public MenuKitTest {
protected:
    MenuFrameTest() {
        // Per side: steps of upper-left y, upper-left x, lower-right y, lower-right x.
        const int16_t steps[4][4] = {{1, 1, 1, -1}, {1, -1, -1, -1}, {-1, 1, -1, -1}, {1, 1, -1, 1}};
        for (uint32_t s = 0; s < 4; ++s) {
            for (uint32_t k = 0; k < 4; ++k) {
                recomp::write_s16(rdram(), m::frame_side_steps + 8 * s + 2 * k, steps[s][k]);
            }
        }
    }
    void frame(int32_t x, int32_t y, int32_t w, int32_t h, int32_t side_lines, int32_t top_bottom_lines) {
        call(func_80080E90, own_list_.cursor(), x, y, w, h, side_lines, top_bottom_lines, 0x11111111u, 0x22222222u,
             0x33333333u, 0x44444444u);
    }
};

// Coordinates have two fraction bits, so x is shifted by 12 + 2 and y by 2. rect(10, 20, 110, 21)
// gives 0xF61B8054 and 0x00028050.
Command rect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    return {0xF6000000u | lrx << 14 | lry << 2, ulx << 14 | uly << 2};
}
Command colour(uint32_t word) { return {0xFA000000, word}; }

// Puts the frame's own modes before the sides, and after them the sync and the return to opaque
// white.
std::vector<Command> framed(std::vector<Command> sides) {
    std::vector<Command> out{setup, {0x07020010, 0x000E2240}};
    out.insert(out.end(), sides.begin(), sides.end());
    out.push_back(sync);
    out.push_back(colour(0xFFFFFFFF));
    return with_reset(out);
}

TEST_F(MenuFrameTest, SidesAreDrawnInOrderWithTheirLinesStepped) {
    frame(10, 20, 100, 50, 2, 1);
    // The side lines start at 21 and stop at 69, between the top and bottom lines; the second pair
    // is one pixel further in and runs from 22 to 68.
    EXPECT_EQ(own_commands(), framed({
                                  colour(0x11111111),
                                  rect(10, 20, 110, 21),
                                  colour(0x22222222),
                                  rect(109, 21, 110, 69),
                                  rect(108, 22, 109, 68),
                                  colour(0x33333333),
                                  rect(10, 69, 110, 70),
                                  colour(0x44444444),
                                  rect(10, 21, 11, 69),
                                  rect(11, 22, 12, 68),
                              }));
}

TEST_F(MenuFrameTest, NoSideLinesDrawsTopAndBottomOnly) {
    frame(10, 20, 100, 50, 0, 1);
    // A side's colour is sent even when it has no lines to draw.
    EXPECT_EQ(own_commands(), framed({colour(0x11111111), rect(10, 20, 110, 21), colour(0x22222222), colour(0x33333333),
                                      rect(10, 69, 110, 70), colour(0x44444444)}));
}

TEST_F(MenuFrameTest, OffScreenCornersAreClampedOrSkipped) {
    // Left of the screen: the upper-left x clamps to 0; far left, nothing is drawn.
    frame(-5, 20, 100, 50, 0, 1);
    // The right edge is still -5 + 100 = 95, so clamping narrows the frame and does not shift it.
    EXPECT_EQ(own_commands(), framed({colour(0x11111111), rect(0, 20, 95, 21), colour(0x22222222), colour(0x33333333),
                                      rect(0, 69, 95, 70), colour(0x44444444)}));
    own_list_.reset();
    // The right edge is -120 + 100 = -20, so every rectangle ends left of the screen and only the
    // colours remain.
    frame(-120, 20, 100, 50, 1, 1);
    EXPECT_EQ(own_commands(), framed({colour(0x11111111), colour(0x22222222), colour(0x33333333), colour(0x44444444)}));
}

} // namespace
