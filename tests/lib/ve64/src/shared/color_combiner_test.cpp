/*
 * Checks how the colour combiner unpacks its two 32-bit words into inputs, which texture tiles
 * those inputs need, and the text of its formulas. Both colour and alpha compute (A - B) * C + D,
 * with separate codes for two cycles. Two tables give the place of each code, and small helpers
 * write codes there, so that the decoder is tested against an independent layout. The meaning of a
 * code depends on its slot, and the tile that a texel input refers to depends on the cycle.
 */
#include "shared/ve64_color_combiner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using interop::ColorCombiner;
using CI = ColorCombiner::ColorInput;
using AI = ColorCombiner::AlphaInput;

// The cycle type occupies two bits from bit 52 of the render mode, as a number from 0 to 3.
constexpr uint64_t OneCycle = 0;
constexpr uint64_t TwoCycles = 1ull << 52;
constexpr uint64_t Copy = 2ull << 52;
constexpr uint64_t Fill = 3ull << 52;

// Where each field lies: word (0 low, 1 high), first bit, width; [input][cycle].
struct Field {
    int word, bit, width;
};
// Rows follow the formula: subtract-A, subtract-B, multiply, add. Widths differ, so the largest
// code is 15 for the first two, 31 for multiply and 7 for add.
constexpr Field ColorFields[4][2] = {
    {{0, 20, 4}, {0, 5, 4}}, {{1, 28, 4}, {1, 24, 4}}, {{0, 15, 5}, {0, 0, 5}}, {{1, 15, 3}, {1, 6, 3}}};
// Same row order, but each alpha code is three bits wide. The subtract-A and multiply codes have
// cycle 0 in the low word and cycle 1 in the high word.
constexpr Field AlphaFields[4][2] = {
    {{0, 12, 3}, {1, 21, 3}}, {{1, 12, 3}, {1, 3, 3}}, {{0, 9, 3}, {1, 18, 3}}, {{1, 9, 3}, {1, 0, 3}}};

// Works on a copy, so the caller's combiner stays as it was. The old bits are cleared first, which
// lets a code be written over a field of all ones. For the cycle 0 multiply field, bit 15 and
// width 5, the mask is 0xF8000 and value 1 becomes 0x8000. Bits beyond the width are cut off.
ColorCombiner with(ColorCombiner cc, const Field& f, uint32_t value) {
    uint32_t& word = f.word == 0 ? cc.L : cc.H;
    const uint32_t mask = ((1u << f.width) - 1u) << f.bit;
    word = (word & ~mask) | ((value << f.bit) & mask);
    return cc;
}

// The same code differs by slot: 7 is noise for subtract-A, K4 for subtract-B, the combined alpha
// for multiply and zero for add. Codes without an input of their own, such as 8 and 15 in slot 0
// or 16 and 31 in slot 2, decode to zero.
TEST(ColorCombiner, DecodesColorInputs) {
    const struct {
        uint32_t input, value;
        CI expected;
    } cases[] = {
        {0, 1, CI::C_TEXEL0},        {0, 5, CI::C_ENVIRONMENT},
        {0, 6, CI::C_ONE},           {0, 7, CI::C_NOISE},
        {0, 8, CI::C_ZERO},          {0, 15, CI::C_ZERO},
        {1, 6, CI::C_KEY_CENTER},    {1, 7, CI::C_K4},
        {1, 8, CI::C_ZERO},          {2, 5, CI::C_ENVIRONMENT},
        {2, 6, CI::C_KEY_SCALE},     {2, 7, CI::C_COMBINED_ALPHA},
        {2, 13, CI::C_LOD_FRACTION}, {2, 14, CI::C_PRIM_LOD_FRAC},
        {2, 15, CI::C_K5},           {2, 16, CI::C_ZERO},
        {2, 31, CI::C_ZERO},         {3, 4, CI::C_SHADE},
        {3, 6, CI::C_ONE},           {3, 7, CI::C_ZERO},
    };
    for (uint32_t cycle = 0; cycle < 2; cycle++) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "input " << c.input << " value " << c.value << " cycle " << cycle);
            // Every other field is all ones, to catch a field read from the wrong bits.
            ColorCombiner cc(0xFFFFFFFF, 0xFFFFFFFF);
            cc = with(cc, ColorFields[c.input][cycle], c.value);
            EXPECT_EQ(cc.decodeColorInput(c.input, cycle), c.expected);
        }
    }
    // An input index past the four slots gives zero instead of reading some other field.
    EXPECT_EQ(ColorCombiner().decodeColorInput(4, 0), CI::C_ZERO);
}

// The multiply slot has its own meanings: code 0 is the LOD fraction and 6 the primitive LOD
// fraction, where subtract-A reads them as the combined alpha and one.
TEST(ColorCombiner, DecodesAlphaInputs) {
    const struct {
        uint32_t input, value;
        AI expected;
    } cases[] = {
        {0, 0, AI::A_COMBINED},      {0, 1, AI::A_TEXEL0}, {0, 6, AI::A_ONE},          {0, 7, AI::A_ZERO},
        {1, 2, AI::A_TEXEL1},        {1, 6, AI::A_ONE},    {2, 0, AI::A_LOD_FRACTION}, {2, 3, AI::A_PRIMITIVE},
        {2, 6, AI::A_PRIM_LOD_FRAC}, {2, 7, AI::A_ZERO},   {3, 5, AI::A_ENVIRONMENT},  {3, 6, AI::A_ONE},
    };
    for (uint32_t cycle = 0; cycle < 2; cycle++) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "input " << c.input << " value " << c.value << " cycle " << cycle);
            ColorCombiner cc(0xFFFFFFFF, 0xFFFFFFFF);
            cc = with(cc, AlphaFields[c.input][cycle], c.value);
            EXPECT_EQ(cc.decodeAlphaInput(c.input, cycle), c.expected);
        }
    }
    EXPECT_EQ(ColorCombiner().decodeAlphaInput(7, 1), AI::A_ZERO);
}

// One-cycle mode reads the cycle 1 fields and ignores cycle 0. In the second of two cycles the
// texels swap tiles: TEXEL1 needs tile 0 and TEXEL0_ALPHA needs tile 1. One-cycle mode swaps
// TEXEL1 to tile 0 as well, unless oneCycleAsTwo is set, which leaves it on tile 1. Copy needs
// tile 0 whatever the inputs are, and fill needs neither.
TEST(ColorCombiner, TextureUse) {
    const ColorCombiner none;
    const ColorCombiner texel1Cycle1 = with(none, ColorFields[0][1], 2);      // A = TEXEL1 in cycle 1.
    const ColorCombiner texel0Cycle0 = with(none, ColorFields[2][0], 1);      // C = TEXEL0 in cycle 0.
    const ColorCombiner alpha1Cycle0 = with(none, AlphaFields[1][0], 2);      // B = A_TEXEL1 in cycle 0.
    const ColorCombiner texel0AlphaCycle1 = with(none, ColorFields[2][1], 8); // C = TEXEL0_ALPHA in cycle 1.
    const struct {
        const char* name;
        ColorCombiner cc;
        uint64_t mode;
        bool oneCycleAsTwo;
        bool tile0, tile1;
    } cases[] = {
        {"copy", none, Copy, false, true, false},
        {"copy as two", texel1Cycle1, Copy, true, true, false},
        {"fill", texel1Cycle1, Fill, false, false, false},
        {"fill as two", texel1Cycle1, Fill, true, false, false},
        {"one cycle texel 1", texel1Cycle1, OneCycle, false, true, false},
        {"one cycle as two, texel 1", texel1Cycle1, OneCycle, true, false, true},
        {"one cycle ignores cycle 0", texel0Cycle0, OneCycle, false, false, false},
        {"one cycle nothing", none, OneCycle, false, false, false},
        {"two cycles texel 0 first", texel0Cycle0, TwoCycles, false, true, false},
        {"two cycles texel 1 alpha first", alpha1Cycle0, TwoCycles, false, false, true},
        {"two cycles texel 1 second swaps", texel1Cycle1, TwoCycles, false, true, false},
        {"two cycles texel 0 alpha second swaps", texel0AlphaCycle1, TwoCycles, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.cc.usesTexture(c.mode, 0, c.oneCycleAsTwo), c.tile0);
        EXPECT_EQ(c.cc.usesTexture(c.mode, 1, c.oneCycleAsTwo), c.tile1);
    }
}

TEST(ColorCombiner, InputNames) {
    // Wrapped in a string so that the characters are compared and not an address.
    EXPECT_EQ(std::string(ColorCombiner::colorInputName(CI::C_PRIM_LOD_FRAC)), "C_PRIM_LOD_FRAC");
    EXPECT_EQ(std::string(ColorCombiner::colorInputName(CI::C_ZERO)), "C_ZERO");
    EXPECT_EQ(std::string(ColorCombiner::alphaInputName(AI::A_ENVIRONMENT)), "A_ENVIRONMENT");
}

// A combiner with the raw codes of one cycle's four colour or alpha slots set.
ColorCombiner withCodes(ColorCombiner cc, const Field (&fields)[4][2], uint32_t cycle, const uint32_t (&codes)[4]) {
    // Codes are given in formula order, so {7, 7, 31, 6} reads as (7 - 7) * 31 + 6 in raw codes.
    for (int slot = 0; slot < 4; slot++) {
        cc = with(cc, fields[slot][cycle], codes[slot]);
    }
    return cc;
}

// The text gives both the decoded name and the raw code in brackets, so different codes with one
// meaning stay apart: multiply 31 and add 7 are both C_ZERO, shown as C_ZERO(31) and C_ZERO(7).
TEST(ColorCombiner, CycleFormulaTexts) {
    // Both cycles filled at once, so that a cycle reading the other's fields shows.
    ColorCombiner colors = withCodes({}, ColorFields, 0, {7, 7, 31, 6});
    colors = withCodes(colors, ColorFields, 1, {1, 4, 15, 7});
    ColorCombiner alphas = withCodes({}, AlphaFields, 0, {6, 7, 0, 3});
    alphas = withCodes(alphas, AlphaFields, 1, {1, 2, 6, 0});
    const struct {
        const char* name;
        std::string text;
        const char* expected;
    } cases[] = {
        {"colour cycle 0: subtract-A 7, subtract-B 7, multiply 31, add 6", colors.cycleColorText(0),
         "(C_NOISE(7) - C_K4(7)) * C_ZERO(31) + C_ONE(6)"},
        {"colour cycle 1: multiply 15 is K5, add 7 is zero", colors.cycleColorText(1),
         "(C_TEXEL0(1) - C_SHADE(4)) * C_K5(15) + C_ZERO(7)"},
        {"any cycle past 0 reads cycle 1", colors.cycleColorText(2),
         "(C_TEXEL0(1) - C_SHADE(4)) * C_K5(15) + C_ZERO(7)"},
        {"alpha cycle 0: multiply 0 is the LOD fraction", alphas.cycleAlphaText(0),
         "(A_ONE(6) - A_ZERO(7)) * A_LOD_FRACTION(0) + A_PRIMITIVE(3)"},
        {"alpha cycle 1: multiply 6 is the primitive LOD fraction", alphas.cycleAlphaText(1),
         "(A_TEXEL0(1) - A_TEXEL1(2)) * A_PRIM_LOD_FRAC(6) + A_COMBINED(0)"},
        {"all zero", ColorCombiner().cycleColorText(0),
         "(C_COMBINED(0) - C_COMBINED(0)) * C_COMBINED(0) + C_COMBINED(0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(ColorCombiner, InputTextNamesValuesPastTheListUnknown) {
    const ColorCombiner cc;
    EXPECT_EQ(cc.colorInputText(CI::C_K5), "C_K5");
    EXPECT_EQ(cc.colorInputText(CI::C_ZERO), "C_ZERO");
    // A value outside the enumeration must still give a printable name.
    EXPECT_EQ(cc.colorInputText(static_cast<CI>(21)), "C_UNKNOWN");
}

} // namespace
