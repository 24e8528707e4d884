// Ground-plane triangle test, triangle area, segment lighting and the block copy.
#include <cstdint>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/rdram_fixture.h"

namespace {

constexpr uint32_t corners = 0x80100000; // three s16 vectors, 8 bytes apart

// Holds one triangle in emulated memory. A test must set the three corners before calling
// contains, because the routine is handed their addresses and reads whatever was last written
// there.
class GeometryTest : public test_support::RdramTest {
protected:
    // The 0x7777 in the y slot is far outside the triangle's range, so a routine that picked up y
    // by mistake would give a visibly different answer.
    void set_corner(uint32_t index, int16_t x, int16_t z) {
        recomp::write_s16(rdram(), corners + 8 * index, x);
        recomp::write_s16(rdram(), corners + 8 * index + 2, 0x7777); // y is never read
        recomp::write_s16(rdram(), corners + 8 * index + 4, z);
    }
    int32_t contains(int32_t px, int32_t pz) {
        return call<int32_t>(tri2d_xz_contains_point, px, pz, corners, corners + 8, corners + 16);
    }
};

TEST_F(GeometryTest, TriangleContainsPointInBothWindings) {
    struct Case {
        int32_t px, pz;
        int32_t counter_clockwise, clockwise;
    };
    // The hypotenuse is x + z = 10, so (1, 1) is inside and (6, 6), with sum 12, is outside.
    // Points on a boundary have no single right answer here: (0, 5) is rejected in the first
    // corner order and accepted in the second.
    const Case cases[] = {
        {1, 1, 1, 1},  {6, 6, 0, 0}, {0, 5, 0, 1}, // on an edge: depends on the corner order
        {-1, 1, 0, 0}, {0, 0, 0, 1},               // a corner: the same edge rule
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.px << ", " << c.pz);
        set_corner(0, 0, 0), set_corner(1, 10, 0), set_corner(2, 0, 10);
        EXPECT_EQ(contains(c.px, c.pz), c.counter_clockwise);
        // Corners 1 and 2 trade places, which reverses the winding but leaves the same triangle.
        // The loop then starts over by rewriting the first order.
        set_corner(0, 0, 0), set_corner(1, 0, 10), set_corner(2, 10, 0);
        EXPECT_EQ(contains(c.px, c.pz), c.clockwise);
    }
}

// Areas are compared exactly, which works because the inputs give whole numbers: legs 3 and 4 give
// 3 * 4 / 2 = 6. The last call moves the same triangle to (1, 1) and must still give 6.
TEST_F(GeometryTest, TriangleArea) {
    EXPECT_EQ(call<float>(area_triangle_2d, 0.0f, 0.0f, 3.0f, 0.0f, 0.0f, 4.0f), 6.0f);
    EXPECT_EQ(call<float>(area_triangle_2d, 0.0f, 0.0f, 1.0f, 1.0f, 2.0f, 2.0f), 0.0f);
    // Nearly collinear: the rounded product comes out negative and is clamped.
    EXPECT_EQ(call<float>(area_triangle_2d, 0.0f, 0.0f, 1.0f, 1.0f, 3.0f, 3.0000002f), 0.0f);
    EXPECT_EQ(call<float>(area_triangle_2d, 1.0f, 1.0f, 5.0f, 1.0f, 1.0f, 4.0f), 6.0f);
}

// A segment with its vertex and normal arrays.
constexpr uint32_t segment = 0x80110000;
constexpr uint32_t vertices = 0x80111000;
constexpr uint32_t batches = 0x80112000;
constexpr uint32_t normals = 0x80113000;
constexpr uint32_t light = 0x80114000;

// The constructor links the arrays to the segment. A test then fills batches, normals and the
// light, makes the call and reads the vertex colours back.
class LightingTest : public test_support::RdramTest {
protected:
    LightingTest() {
        recomp::write_u32(rdram(), segment + 0, vertices);
        recomp::write_u32(rdram(), segment + 12, batches);
        recomp::write_u32(rdram(), segment + 44, normals);
    }
    // A batch stores just its first vertex and ends where the next one begins. That is why an
    // extra entry holding the end follows the last batch, while the count at offset 32 leaves it
    // out: firsts 0, 2, 5 with end 7 give four entries and a count of 3.
    void set_batches(std::initializer_list<std::pair<uint16_t, uint8_t>> list, uint16_t end) {
        uint32_t k = 0;
        for (const auto& [first, flags] : list) {
            recomp::write_u16(rdram(), batches + 12 * k + 2, first);
            recomp::write_u8(rdram(), batches + 12 * k + 6, flags);
            ++k;
        }
        recomp::write_u16(rdram(), batches + 12 * k + 2, end);
        recomp::write_u16(rdram(), segment + 32, static_cast<uint16_t>(k));
    }
    // An entry takes 10 bytes: three s16 components, the unlit colour, then the base intensity.
    void set_normal(uint32_t i, int16_t x, int16_t y, int16_t z, uint8_t r, uint8_t g, uint8_t b, uint8_t base) {
        const uint32_t n = normals + 10 * i;
        recomp::write_s16(rdram(), n, x);
        recomp::write_s16(rdram(), n + 2, y);
        recomp::write_s16(rdram(), n + 4, z);
        recomp::write_u8(rdram(), n + 6, r);
        recomp::write_u8(rdram(), n + 7, g);
        recomp::write_u8(rdram(), n + 8, b);
        recomp::write_u8(rdram(), n + 9, base);
    }
    void set_light(int32_t x, int32_t y, int32_t z) {
        recomp::write_s32(rdram(), light, x);
        recomp::write_s32(rdram(), light + 4, y);
        recomp::write_s32(rdram(), light + 8, z);
    }
    uint32_t colour(uint32_t i) const {
        const uint32_t v = vertices + 10 * i;
        return uint32_t{recomp::read_u8(rdram(), v + 6)} << 16 | uint32_t{recomp::read_u8(rdram(), v + 7)} << 8 |
               recomp::read_u8(rdram(), v + 8);
    }
};

TEST_F(LightingTest, IntensityFromTheLightDirection) {
    // Recognisable filler goes into the vertices first, so a colour, position or alpha byte that
    // was wrongly written, or wrongly skipped, shows up below.
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t v = vertices + 10 * i;
        recomp::write_u16(rdram(), v, 0x1111);
        recomp::write_u16(rdram(), v + 2, 0x2222);
        recomp::write_u16(rdram(), v + 4, 0x3333);
        for (uint32_t c = 0; c < 3; ++c) {
            recomp::write_u8(rdram(), v + 6 + c, 0xEE);
        }
        recomp::write_u8(rdram(), v + 9, 0xAA);
    }
    // Batches: 0-1 lit, 2-4 unlit, 5-6 lit; vertex 7 lies past the last batch.
    set_batches({{0, 0}, {2, 0xFF}, {5, 3}}, 7);
    set_light(1 << 22, 0, 0);
    set_normal(0, 1, 0, 0, 255, 128, 2, 127);    // d = 2^22: 127 + 1 = 128
    set_normal(1, -1, 0, 0, 255, 128, 2, 64);    // d < 0: base 64
    set_normal(2, 1, 0, 0, 1, 1, 1, 1);          // unlit batch
    set_normal(5, 0, 1, 0, 255, 128, 2, 64);     // d = 0: base 64
    set_normal(6, 100, 0, 0, 200, 100, 50, 100); // 100 + 100 capped at 128
    call(calc_dyn_lighting_for_level_segment, segment, light);
    // Intensity 128 leaves a colour unchanged, and lower values scale it down with the remainder
    // dropped: at 64, 255 becomes 127 (0x7F), 128 becomes 64 and 2 becomes 1.
    EXPECT_EQ(colour(0), 0xFF8002u);
    EXPECT_EQ(colour(1), 0x7F4001u);
    // Vertex 2 does have a normal entry, so the surviving filler shows that the batch flag caused
    // the skip.
    EXPECT_EQ(colour(2), 0xEEEEEEu);
    EXPECT_EQ(colour(4), 0xEEEEEEu);
    EXPECT_EQ(colour(5), 0x7F4001u);
    EXPECT_EQ(colour(6), 0xC86432u);
    EXPECT_EQ(colour(7), 0xEEEEEEu);
    // Positions and alpha stay.
    EXPECT_EQ(recomp::read_u16(rdram(), vertices + 10 * 6 + 2), 0x2222u);
    EXPECT_EQ(recomp::read_u8(rdram(), vertices + 10 * 6 + 9), 0xAA);
}

class BlockCopyTest : public test_support::RdramTest {
protected:
    static constexpr uint32_t src = 0x80120000;
    static constexpr uint32_t dst = 0x80121000;
    BlockCopyTest() {
        for (uint32_t i = 0; i < 32; ++i) {
            recomp::write_u32(rdram(), src + 4 * i, 0xA0000000 + i);
            recomp::write_u32(rdram(), dst + 4 * i, 0xCCCCCCCC);
        }
    }
};

TEST_F(BlockCopyTest, CopiesWholeUnitsUpToTheEnd) {
    struct Case {
        uint32_t end;
        uint32_t copied_words;
    };
    // The end is an exclusive destination address and a unit is 16 bytes. With dst + 40 two units
    // fit, so 32 bytes or 8 words are copied and the odd 8 bytes are left alone.
    const Case cases[] = {
        {dst + 32, 8},
        {dst + 16, 4},
        // Bad ends stop at the last whole unit before them instead of running on.
        {dst + 40, 8},
        {dst + 8, 0},
        {dst, 0},
        {dst - 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end - dst);
        // Without this refill, words copied by an earlier case would remain and look like an
        // overrun in a shorter one.
        for (uint32_t i = 0; i < 32; ++i) {
            recomp::write_u32(rdram(), dst + 4 * i, 0xCCCCCCCC);
        }
        call(dmacopy_doubleword, src, dst, c.end);
        for (uint32_t i = 0; i < 32; ++i) {
            EXPECT_EQ(recomp::read_u32(rdram(), dst + 4 * i), i < c.copied_words ? 0xA0000000 + i : 0xCCCCCCCCu) << i;
        }
    }
}

// No fixture is needed: the routine gets a null memory base and a zeroed context, and r2 must
// still be zero afterwards.
TEST(Breakpoint, DoesNothing) {
    recomp_context ctx{};
    set_breakpoint(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, 0);
}

} // namespace
