/*
 * Checks how the blender decodes a 64-bit render mode: which cycles are used and computed, what
 * emulation they need, and the text that describes them. The tests build modes from a cycle type,
 * an optional force-blend bit and the four input selectors of both cycles. Without force blend the
 * last used cycle is not computed, and that decides which flags can be set and where the
 * description shows a divisor.
 */
#include "shared/ve64_blender.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace blender_test {

namespace {

using interop::Blender;

// The cycle type is a two-bit number at bit 52, so exactly one of these four goes into a mode;
// force blend is a separate bit that can be added to it.
constexpr uint64_t OneCycle = 0;
constexpr uint64_t TwoCycles = 1ull << 52;
constexpr uint64_t Copy = 2ull << 52;
constexpr uint64_t Fill = 3ull << 52;
constexpr uint64_t ForceBlend = 1u << 14;

// Blender fields: P, A, M, B of cycle 1 at bits 30, 26, 22, 18, of cycle 2 two bits lower.
constexpr uint64_t fields(uint32_t cycle, uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    // Cycle 2's two-bit fields sit between those of cycle 1: M is at bit 22 for cycle 1 and at bit
    // 20 for cycle 2. Values are not masked, so one above 3 would spill into the other cycle's
    // field.
    const uint32_t s = cycle == 1 ? 0 : 2;
    return (uint64_t(p) << (30 - s)) | (uint64_t(a) << (26 - s)) | (uint64_t(m) << (22 - s)) |
           (uint64_t(b) << (18 - s));
}

// The tables fill this by position, so the order of the members matters.
struct Expected {
    bool pass1, overflow1, fb1, pass2, overflow2, fb2, simple;
    uint32_t approximation;
};

// Cycles that are not computed leave their flags at 0, whatever their fields say. B = 0 is one
// minus A, so the weights add up to one and cannot overflow; with B = 1, the framebuffer alpha, A
// + B can pass one. Equal P and M with B = 0 return that colour unchanged, which is a passthrough.
// The framebuffer flag is set when P or M is 1. When both computed cycles blend with the
// framebuffer through M, the approximation is 1 for A1 = 0 and 2 for A1 = 1, but 0 once cycle 1 is
// a passthrough.
TEST(Blender, EmulationRequirements) {
    const struct {
        const char* name;
        uint64_t mode;
        Expected e;
    } cases[] = {
        {"one cycle without force blend", OneCycle | fields(1, 1, 1, 1, 1), {0, 0, 0, 0, 0, 0, 1, 0}},
        {"copy", Copy | ForceBlend | fields(1, 1, 0, 1, 1), {0, 0, 0, 0, 0, 0, 1, 0}},
        {"two cycles without force blend uses one",
         TwoCycles | fields(1, 1, 0, 0, 1) | fields(2, 1, 0, 1, 1),
         {0, 1, 1, 0, 0, 0, 0, 0}},
        {"one cycle force blend overflow on framebuffer",
         OneCycle | ForceBlend | fields(1, 0, 0, 1, 2),
         {0, 1, 1, 0, 0, 0, 0, 0}},
        {"one cycle force blend passthrough A=3",
         OneCycle | ForceBlend | fields(1, 1, 3, 1, 2),
         {1, 0, 1, 0, 0, 0, 1, 0}},
        {"passthrough P=M, B=0", OneCycle | ForceBlend | fields(1, 2, 0, 2, 0), {1, 0, 0, 0, 0, 0, 1, 0}},
        {"two cycles M=1 both",
         TwoCycles | ForceBlend | fields(1, 0, 0, 1, 0) | fields(2, 0, 0, 1, 0),
         {0, 0, 1, 0, 0, 1, 0, 1}},
        {"two cycles M=1 both, A1=1",
         TwoCycles | ForceBlend | fields(1, 0, 1, 1, 0) | fields(2, 0, 0, 1, 0),
         {0, 0, 1, 0, 0, 1, 0, 2}},
        {"two cycles, P1 = 1 gives no approximation",
         TwoCycles | ForceBlend | fields(1, 1, 0, 1, 0) | fields(2, 0, 0, 1, 0),
         {1, 0, 1, 0, 0, 1, 1, 0}},
        {"two cycles, cycle 2 overflows on framebuffer",
         TwoCycles | ForceBlend | fields(1, 0, 3, 0, 0) | fields(2, 1, 0, 0, 1),
         {1, 0, 0, 0, 1, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Blender::EmulationRequirements r = Blender::checkEmulationRequirements(c.mode);
        EXPECT_EQ(r.cycle1Passthrough, c.e.pass1);
        EXPECT_EQ(r.cycle1NumeratorCanOverflow, c.e.overflow1);
        EXPECT_EQ(r.cycle1UsesFramebufferColor, c.e.fb1);
        EXPECT_EQ(r.cycle2Passthrough, c.e.pass2);
        EXPECT_EQ(r.cycle2NumeratorCanOverflow, c.e.overflow2);
        EXPECT_EQ(r.cycle2UsesFramebufferColor, c.e.fb2);
        EXPECT_EQ(r.simpleEmulation, c.e.simple);
        EXPECT_EQ(r.approximation, c.e.approximation);
    }
}

// Both cycles are listed although one is used, and the unset second one shows the names of code 0.
// The text numbers cycles from 0 and puts M before A, while fields counts from 1 and takes P, A,
// M, B: the arguments 1, 1, 2, 1 are P = 1, A = 1, M = 2, B = 1.
TEST(Blender, DescriptionOfASimpleMode) {
    const std::vector<std::string> expected = {
        "Blender cycles used: 1",
        "Blender cycles computed: 0",
        "Blender simple emulation: 1",
        "Cycle #0:",
        "  P: FRAMEBUFFER_COLOR",
        "  M: BLEND_COLOR",
        "  A: FOG_ALPHA",
        "  B: FRAMEBUFFER_ALPHA",
        "  Color = (FRAMEBUFFER_COLOR * FOG_ALPHA + BLEND_COLOR * FRAMEBUFFER_ALPHA)",
        "Cycle #1:",
        "  P: CC_OR_BLENDER",
        "  M: CC_OR_BLENDER",
        "  A: CC_ALPHA",
        "  B: ONE_MINUS_A",
        "  Color = (CC_OR_BLENDER * CC_ALPHA + CC_OR_BLENDER * ONE_MINUS_A)",
    };
    EXPECT_EQ(Blender::describe(OneCycle | fields(1, 1, 1, 2, 1)), expected);
}

// With simple emulation off, the text gains the approximation line and three flag lines per cycle.
// Both cycles are computed here, so only the second is divided by the sum of its weights.
TEST(Blender, DescriptionWithoutSimpleEmulationAddsTheApproximationAndFlags) {
    const std::vector<std::string> expected = {
        "Blender cycles used: 2",
        "Blender cycles computed: 2",
        "Blender simple emulation: 0",
        "Blender approximation: 1",
        "Cycle #0:",
        "  P: CC_OR_BLENDER",
        "  M: FRAMEBUFFER_COLOR",
        "  A: CC_ALPHA",
        "  B: ONE_MINUS_A",
        "  Color = (CC_OR_BLENDER * CC_ALPHA + FRAMEBUFFER_COLOR * ONE_MINUS_A)",
        "  Passthrough: 0",
        "  Numerator can overflow: 0",
        "  Uses framebuffer color: 1",
        "Cycle #1:",
        "  P: CC_OR_BLENDER",
        "  M: FRAMEBUFFER_COLOR",
        "  A: CC_ALPHA",
        "  B: ONE_MINUS_A",
        "  Color = (CC_OR_BLENDER * CC_ALPHA + FRAMEBUFFER_COLOR * ONE_MINUS_A) / (CC_ALPHA + ONE_MINUS_A)",
        "  Passthrough: 0",
        "  Numerator can overflow: 0",
        "  Uses framebuffer color: 1",
    };
    EXPECT_EQ(Blender::describe(TwoCycles | ForceBlend | fields(1, 0, 0, 1, 0) | fields(2, 0, 0, 1, 0)), expected);
}

// Force blend adds one computed cycle to the one-cycle and two-cycle types: 0 becomes 1 and 1
// becomes 2. Copy and fill use no blender cycle, so force blend changes nothing there.
TEST(Blender, TheLastComputedCycleCarriesTheDivisor) {
    const struct {
        const char* name;
        uint64_t mode;
        uint32_t used, computed;
        int dividedCycle; // -1: none
    } cases[] = {
        {"one cycle", OneCycle, 1, 0, -1},
        {"two cycles", TwoCycles, 2, 1, 0},
        {"one cycle, force blend", OneCycle | ForceBlend, 1, 1, 0},
        {"two cycles, force blend", TwoCycles | ForceBlend, 2, 2, 1},
        {"copy", Copy, 0, 0, -1},
        {"copy, force blend", Copy | ForceBlend, 0, 0, -1},
        {"fill, force blend", Fill | ForceBlend, 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Blender::cyclesUsed(c.mode), c.used);
        EXPECT_EQ(Blender::cyclesComputed(c.mode), c.computed);
        // Starts at -1 so that the first heading makes it 0, matching the number in the text; a
        // divisor line is then credited to the heading above it.
        int cycle = -1;
        int divided = -1;
        int headings = 0;
        for (const std::string& line : Blender::describe(c.mode)) {
            if (line.rfind("Cycle #", 0) == 0) {
                cycle++;
                headings++;
            }
            // This text appears only between a numerator and its divisor, as the other formulas
            // contain no division.
            if (line.find(") / (") != std::string::npos) {
                EXPECT_EQ(divided, -1) << "a second divisor";
                divided = cycle;
            }
        }
        // Both headings are printed even for copy and fill, which use neither cycle.
        EXPECT_EQ(headings, 2);
        EXPECT_EQ(divided, c.dividedCycle);
    }
}

} // namespace

} // namespace blender_test
