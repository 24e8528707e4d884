// The live generator: hand-encoded MIPS functions through the instruction
// walker, and the generator driven directly for linking, switches and failures.
#include "LiveRecomp/live_generator.h"
#include "V64Ivivid/operations.h"
#include "recomp/mips.h"
#include "test_support/rdram_fixture.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace V64Ivivid;

// Test functions sit at this address, and the jump-table addresses used further down (0x80000410
// to 0x80000430) fall inside the 0x1000-byte section that starts here.
constexpr uint32_t kCode = 0x80000400;

// Packs a register-form word with opcode 0. Fields are not masked, so a register or shift above 31
// would spill into the next field. r_type(a0, a1, 0, 0, 0x18) gives 0x00850018, which is mult a0,
// a1.
uint32_t r_type(int rs, int rt, int rd, int sa, int funct) {
    return uint32_t(rs) << 21 | uint32_t(rt) << 16 | uint32_t(rd) << 11 | uint32_t(sa) << 6 | uint32_t(funct);
}
// The immediate is taken as raw 16 bits, so negatives are written in two's complement: 0xFFFF is
// -1. Branch offsets count words from the delay slot, so 0xFFFD goes back three words from there.
uint32_t i_type(int op, int rs, int rt, uint16_t imm) {
    return uint32_t(op) << 26 | uint32_t(rs) << 21 | uint32_t(rt) << 16 | imm;
}
// Coprocessor 1 register moves, where rs picks the direction: 0 is mfc1, 2 cfc1, 4 mtc1 and 6
// ctc1. The floating-point register, or control register 31, goes in rd.
uint32_t cop1(int rs, int rt, int rd) {
    return 0x11u << 26 | uint32_t(rs) << 21 | uint32_t(rt) << 16 | uint32_t(rd) << 11;
}
// Single-precision operation (format 16) with the second source field left at zero, so it suits
// only one-operand forms such as conversions and rounding.
uint32_t fop_s(int fs, int fd, int funct) {
    return 0x11u << 26 | 16u << 21 | uint32_t(fs) << 11 | uint32_t(fd) << 6 | uint32_t(funct);
}

// A jump has a delay slot, so word lists that end in this must add one more word after it,
// normally kNop.
constexpr uint32_t kJrRa = 31u << 21 | 8;
constexpr uint32_t kNop = 0;
// MIPS register numbers, usable directly as encoding fields; the same registers appear in the
// context as r4, r5, r2 and r3.
constexpr int a0 = 4, a1 = 5, v0 = 2, v1 = 3;
uint32_t mflo(int rd) { return r_type(0, 0, rd, 0, 0x12); }
uint32_t mfhi(int rd) { return r_type(0, 0, rd, 0, 0x10); }

// One function at kCode built from the words, generated live.
struct Built {
    Context context;
    LiveGeneratorOutput output;
};

// Wraps the words in a one-section, one-function context, runs the instruction walker over it with
// a live generator, and keeps the finished output with its context. EXPECT is used because a gtest
// ASSERT cannot return from a function that yields a value; run() then stops on output that is not
// good.
std::unique_ptr<Built> build(const std::vector<uint32_t>& words, const LiveGeneratorInputs& inputs = {}) {
    auto b = std::make_unique<Built>();
    Context& ctx = b->context;
    Section section;
    section.ram = kCode;
    section.size = static_cast<uint32_t>(words.size() * 4);
    ctx.sections = {section};
    // Section 0 lists function 0. This index, the one stored in functions_by_vram and the one
    // passed to the walker must all match the function's position in ctx.functions.
    ctx.section_functions = {{0}};
    Function f;
    f.vram = kCode;
    f.name = "test_func";
    for (uint32_t w : words) {
        f.words.push_back(__builtin_bswap32(w)); // image bytes, big-endian
        // The ROM copy gets the same bytes as f.words, highest first: 0x03E00008 is appended as
        // 03, E0, 00, 08.
        for (int i = 0; i < 4; ++i) {
            ctx.rom.push_back(uint8_t(w >> (24 - 8 * i)));
        }
    }
    ctx.functions_by_vram[kCode] = {0};
    ctx.functions.push_back(std::move(f));
    live_recompiler_init();
    LiveGenerator gen(1, inputs);
    std::ostringstream text;
    // One list of static functions per section, so its size has to follow ctx.sections.
    std::vector<std::vector<uint32_t>> statics(1);
    EXPECT_TRUE(recompile_function_live(gen, ctx, 0, text, statics, true));
    b->output = gen.finish();
    return b;
}

class LiveCode : public test_support::RdramTest {
protected:
    // Callers fill the registers in ctx() first and read results from it afterwards. A failed
    // ASSERT here returns only from run(), so the calling test goes on to its own checks.
    void run(const Built& b) {
        ASSERT_TRUE(b.output.good);
        ASSERT_EQ(b.output.functions.size(), 1u);
        b.output.functions[0](rdram(), ctx());
    }
};

// Each case runs one multiply or divide on a0 and a1, then copies LO to v0 and HI to v1, so both
// result registers are checked as full 64-bit values.
TEST_F(LiveCode, MultiplyAndDivideGiveTheConsoleResults) {
    struct Case {
        const char* name;
        int funct;
        int64_t a, b, lo, hi;
    };
    // 32-bit results are expected sign-extended: 0xFFFFFFFF x 2 unsigned is 0x1FFFFFFFE, so LO is
    // 0xFFFFFFFE, seen as -2, and HI is 1. Division by zero must give the listed values, with the
    // dividend in HI. Zero divisors and INT64_MIN / -1 matter because the x86 divide instruction
    // faults on them.
    const Case cases[] = {
        {"div 5/0", 0x1A, 5, 0, -1, 5},
        {"div -5/0", 0x1A, -5, 0, 1, -5},
        {"divu 5/0", 0x1B, 5, 0, -1, 5},
        {"div 7/-2", 0x1A, 7, -2, -3, 1},
        {"ddiv min/-1", 0x1E, INT64_MIN, -1, INT64_MIN, 0},
        {"ddivu 100/7", 0x1F, 100, 7, 14, 2},
        {"mult 0x80000000 x 2", 0x18, int64_t(int32_t(0x80000000u)), 2, 0, -1},
        {"multu 0xFFFFFFFF x 2", 0x19, -1, 2, -2, 1},
        {"dmult -1 x -1", 0x1C, -1, -1, 1, 0},
        {"dmultu max x 2", 0x1D, -1, 2, -2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = build({r_type(a0, a1, 0, 0, c.funct), mflo(v0), mfhi(v1), kJrRa, kNop});
        ctx()->r4 = c.a;
        ctx()->r5 = c.b;
        run(*b);
        EXPECT_EQ(int64_t(ctx()->r2), c.lo);
        EXPECT_EQ(int64_t(ctx()->r3), c.hi);
    }
}

// The high word of a 32 x 32 product shifted by a constant, as compilers divide by
// constants: the shift may take the product's upper half straight from the multiply,
// but every register must still end with its own value.
TEST_F(LiveCode, ShiftedHighWordsOfProductsKeepEveryRegistersValue) {
    const int a2 = 6, a3 = 7;
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        // v0 and v1 afterwards from HI and LO of the product of a0 and a1 (mult or
        // multu as the case says); a2 keeps its value unless a case moves HI or LO
        // into it.
        bool is_signed;
        // These must be lambdas without captures, since they are stored as plain function
        // pointers. They take signed halves, so an arithmetic shift uses hi as it is, while a
        // logical one casts to uint32_t first and then back to int32_t for the sign extension.
        int64_t (*v0)(int32_t hi, int32_t lo);
        int64_t (*v1)(int32_t hi, int32_t lo);
        // Cases that omit this last member expect a2 to come back unchanged.
        int64_t (*a2_after)(int64_t a2) = [](int64_t a2) { return a2; };
    };
    // The cases vary what stands between the multiply, mfhi and the shift: nothing, a write to LO,
    // another multiply, a label, or a delay slot. For multu of -1 by -1, HI is 0xFFFFFFFE, so the
    // first case expects v1 = -2 and v0 = 0xFFFFFFFE >> 15 = 0x1FFFF.
    const Case cases[] = {
        {"multu, mfhi, srl into another register",
         {r_type(a0, a1, 0, 0, 0x19), mfhi(v1), r_type(0, v1, v0, 15, 2), kJrRa, kNop},
         false,
         [](int32_t hi, int32_t) { return int64_t(int32_t(uint32_t(hi) >> 15)); },
         [](int32_t hi, int32_t) { return int64_t(hi); }},
        {"mult, mfhi, sra in place",
         {r_type(a0, a1, 0, 0, 0x18), mfhi(v1), r_type(0, v1, v1, 3, 3), mflo(v0), kJrRa, kNop},
         true,
         [](int32_t, int32_t lo) { return int64_t(lo); },
         [](int32_t hi, int32_t) { return int64_t(hi >> 3); }},
        {"multu, mfhi, sra by 0 and srl by 31",
         {r_type(a0, a1, 0, 0, 0x19), mfhi(v1), r_type(0, v1, v0, 0, 3), r_type(0, v1, v1, 31, 2), kJrRa, kNop},
         false,
         [](int32_t hi, int32_t) { return int64_t(hi); },
         [](int32_t hi, int32_t) { return int64_t(int32_t(uint32_t(hi) >> 31)); }},
        {"mtlo between the multiply and mfhi",
         {r_type(a0, a1, 0, 0, 0x18), r_type(a2, 0, 0, 0, 0x13), mfhi(v1), r_type(0, v1, v0, 4, 2), mflo(a2), kJrRa,
          kNop},
         true,
         [](int32_t hi, int32_t) { return int64_t(int32_t(uint32_t(hi) >> 4)); },
         [](int32_t hi, int32_t) { return int64_t(hi); }},
        {"a second multiply between mfhi and the shift",
         {r_type(a0, a1, 0, 0, 0x19), mfhi(v1), r_type(a2, a3, 0, 0, 0x19), r_type(0, v1, v0, 4, 2), mfhi(a2), kJrRa,
          kNop},
         false,
         [](int32_t hi, int32_t) { return int64_t(int32_t(uint32_t(hi) >> 4)); },
         [](int32_t hi, int32_t) { return int64_t(hi); },
         [](int64_t a2) { return int64_t(int32_t((uint64_t(uint32_t(a2)) * 0xFFFFFFF0u) >> 32)); }},
        {"mfhi after a branch over a block and its label",
         {r_type(a0, a1, 0, 0, 0x18), i_type(4, a2, 0, 2), kNop, i_type(9, 0, v0, 1), mfhi(v1), r_type(0, v1, v0, 9, 3),
          kJrRa, kNop},
         true,
         [](int32_t hi, int32_t) { return int64_t(hi >> 9); },
         [](int32_t hi, int32_t) { return int64_t(hi); }},
        {"mfhi in a branch's delay slot, shifted after",
         {r_type(a0, a1, 0, 0, 0x19), i_type(5, a2, 0, 1), mfhi(v1), r_type(0, v1, v0, 1, 2), kJrRa, kNop},
         false,
         [](int32_t hi, int32_t) { return int64_t(int32_t(uint32_t(hi) >> 1)); },
         [](int32_t hi, int32_t) { return int64_t(hi); }},
    };
    // The pairs mix signs and extremes so that signed and unsigned products differ in their high
    // words: -1 x -1 has HI 0 under mult but 0xFFFFFFFE under multu.
    const std::pair<int64_t, int64_t> operands[] = {
        {7, 3}, {-1, -1}, {int32_t(0x80000000u), 2}, {0x7FFFFFFF, 0x7FFFFFFF}, {-123456789, 987654321}, {0xFFFF, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = build(c.words);
        for (const auto& [x, y] : operands) {
            // Zero and nonzero a2 send the beq and bne cases down both paths, so mfhi is reached
            // by the jump as well as by falling through.
            for (const int64_t third : {int64_t(0), int64_t(5)}) {
                SCOPED_TRACE(testing::Message() << x << " x " << y << ", a2 " << third);
                ctx()->r4 = x;
                ctx()->r5 = y;
                ctx()->r6 = third;
                // Second operand of the extra multiply, 2^32 - 16 when unsigned. With a2 = 5 the
                // product is 5 * 2^32 - 80, so that case ends with a2 = 4; with a2 = 0 it ends
                // with 0.
                ctx()->r7 = int64_t(int32_t(0xFFFFFFF0u));
                run(*b);
                // Operands are cut to 32 bits before widening, as the instruction reads them.
                // Signed and unsigned products differ only in the upper half, which is the half
                // these cases look at.
                const uint64_t product = c.is_signed ? uint64_t(int64_t(int32_t(x)) * int64_t(int32_t(y)))
                                                     : uint64_t(uint32_t(x)) * uint64_t(uint32_t(y));
                // Keeping both halves as int32_t makes the later widening to int64_t sign-extend,
                // which is how mfhi and mflo results appear in the registers.
                const int32_t hi = int32_t(product >> 32), lo = int32_t(product);
                EXPECT_EQ(int64_t(ctx()->r2), c.v0(hi, lo));
                EXPECT_EQ(int64_t(ctx()->r3), c.v1(hi, lo));
                EXPECT_EQ(int64_t(ctx()->r6), c.a2_after(third));
            }
        }
    }
}

// Multiplies by constants done in shifts, sums and differences of one register, as
// compilers write them: a long chain may become one multiply of the register it
// started from, which must not be used once that register has changed.
TEST_F(LiveCode, ShiftAndAddChainsGiveTheirMultiples) {
    const int a2 = 6;
    // The three helpers take operands in assembly order, destination first, and reorder them for
    // r_type, which wants the sources first.
    const auto sll = [](int rd, int rt, int sa) { return r_type(0, rt, rd, sa, 0); };
    const auto addu = [](int rd, int rs, int rt) { return r_type(rs, rt, rd, 0, 0x21); };
    const auto subu = [](int rd, int rs, int rt) { return r_type(rs, rt, rd, 0, 0x23); };
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        // v0, v1 and a2 afterwards from a0, in 32-bit arithmetic.
        uint32_t (*v0)(uint32_t), (*v1)(uint32_t), (*a2)(uint32_t);
    };
    // In the first case a2 goes 4096x, 4095x, 65520x, and adding x makes 65521x. In the third, a0
    // changes after a2 = 7x: with x = 1 the right a2 is 2 * 7 + 2 = 16, whereas one multiply of
    // the new a0 by 15 would give 30. In the last, the branch is taken for every x and its delay
    // slot holds part of the chain.
    const Case cases[] = {
        {"x 65521 in place",
         {addu(v1, a0, 0), sll(a2, v1, 12), subu(a2, a2, v1), sll(a2, a2, 4), addu(v1, a2, v1), addu(v0, v1, 0), kJrRa,
          kNop},
         [](uint32_t x) { return x * 65521u; },
         [](uint32_t x) { return x * 65521u; },
         [](uint32_t x) { return x * 65520u; }},
        {"a chain that wraps, into another register",
         {sll(a2, a0, 30), addu(a2, a2, a0), sll(a2, a2, 2), subu(a2, a2, a0), addu(v0, a2, a0), subu(v1, v0, a0),
          kJrRa, kNop},
         [](uint32_t x) { return ((x << 30) + x) * 4u; },
         [](uint32_t x) { return ((x << 30) + x) * 4u - x; },
         [](uint32_t x) { return ((x << 30) + x) * 4u - x; }},
        {"the base changes halfway",
         {sll(a2, a0, 3), subu(a2, a2, a0), i_type(9, a0, a0, 1), sll(a2, a2, 1), addu(a2, a2, a0), addu(v0, a0, a0),
          kJrRa, kNop},
         [](uint32_t x) { return 2 * (x + 1); },
         [](uint32_t) { return 0u; },
         [](uint32_t x) { return 14 * x + x + 1; }},
        {"the chain ends in its base, which is read after",
         {sll(a2, a0, 2), addu(a2, a2, a0), sll(a2, a2, 1), addu(a0, a2, a0), addu(v0, a0, a0), subu(v1, a0, a2), kJrRa,
          kNop},
         [](uint32_t x) { return 22 * x; },
         [](uint32_t x) { return x; },
         [](uint32_t x) { return 10 * x; }},
        {"a label halfway",
         {sll(a2, a0, 2), addu(a2, a2, a0), i_type(4, a0, a0, 1), sll(a2, a2, 1), addu(a2, a2, a0), sll(a2, a2, 3),
          subu(v0, a2, a0), kJrRa, kNop},
         [](uint32_t x) { return 88 * x - x; },
         [](uint32_t) { return 0u; },
         [](uint32_t x) { return 88 * x; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = build(c.words);
        // Besides 1, the inputs are picked so that multiples overflow 32 bits and sign bits
        // change, which shows whether the result wraps and is then sign-extended.
        for (const uint32_t x : {1u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x12345678u, 0x80000000u}) {
            SCOPED_TRACE(x);
            // Some cases never write v1 and expect it to be zero, and the context persists between
            // runs, so the result registers are cleared each time.
            ctx()->r2 = ctx()->r3 = ctx()->r6 = 0;
            ctx()->r4 = int64_t(int32_t(x));
            run(*b);
            // Comparing all 64 bits, not just the low word, checks that the upper half holds the
            // sign extension of the 32-bit result.
            EXPECT_EQ(int64_t(ctx()->r2), int64_t(int32_t(c.v0(x))));
            EXPECT_EQ(int64_t(ctx()->r3), int64_t(int32_t(c.v1(x))));
            EXPECT_EQ(int64_t(ctx()->r6), int64_t(int32_t(c.a2(x))));
        }
    }
}

// Values that 32-bit operations leave keep only their low halves in host registers,
// also around loops; a value that a 64-bit operation leaves on any path into a label,
// the skipped delay slot of a likely branch too, must reach the code there whole.
TEST_F(LiveCode, SixtyFourBitValuesStayWholeAcrossLabels) {
    const int a2 = 6, a3 = 7;
    // dsll32 shifts by its shift field plus 32, so a field of 0 moves v0 into the upper word and
    // leaves the low word zero. If only the low half survived a label, the value would be lost
    // entirely.
    const uint32_t dsll32_v0 = r_type(0, v0, v0, 0, 0x3C);
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        // Inputs for a0 to a2, then the expected v0 and v1. An expected v1 of 0 means that v1 is
        // not checked.
        int64_t a0, a1, a2, v0, v1;
    };
    // In the second case v1 runs through 0, 1 and 2, and only the pass with v1 == 1 falls into the
    // dsll32, so v0 goes from 5 to 5 << 32 and must survive one more pass. In the last case 3 *
    // 0x40000000 is 0xC0000000, which must come out negative.
    const Case cases[] = {
        // v0 = a0 << 32 then a1 added three times in a loop counted by v1.
        {"64-bit sum around a loop",
         {r_type(0, a0, v0, 0, 0x3C), i_type(9, 0, v1, 3), r_type(v0, a1, v0, 0, 0x2D), i_type(9, v1, v1, 0xFFFF),
          i_type(5, v1, 0, 0xFFFD), kNop, kJrRa, kNop},
         5,
         0x7FFFFFFF,
         0,
         (int64_t(5) << 32) + 3 * int64_t(0x7FFFFFFF),
         0},
        // v0 starts as a 32-bit sum; on the pass where v1 == a1 it is shifted into
        // the upper word, which the label after the skip and the loop head must keep.
        {"64-bit on one path into a label, 32-bit on the other",
         {r_type(a0, 0, v0, 0, 0x21), i_type(9, 0, v1, 0), i_type(5, v1, a1, 2), kNop, dsll32_v0, i_type(9, v1, v1, 1),
          i_type(5, v1, a2, 0xFFFB), r_type(a3, v1, a3, 0, 0x21), kJrRa, kNop},
         5,
         1,
         3,
         int64_t(5) << 32,
         3},
        // beql not taken skips its delay slot: v0 keeps the 64-bit value into the label.
        {"likely branch skipping a 32-bit write",
         {r_type(0, a0, v0, 0, 0x3C), i_type(0x14, a1, 0, 2), i_type(9, 0, v0, 7), r_type(v0, 0, v1, 0, 0x21),
          r_type(v0, 0, v0, 0, 0x2D), r_type(v0, v0, a3, 0, 0x2D), kJrRa, kNop},
         9,
         1,
         0,
         int64_t(9) << 32,
         0},
        {"likely branch taken: the delay slot's 32-bit value",
         {r_type(0, a0, v0, 0, 0x3C), i_type(0x14, a1, 0, 2), i_type(9, 0, v0, 7), r_type(v0, 0, v1, 0, 0x21),
          r_type(v0, 0, v0, 0, 0x2D), r_type(v0, v0, a3, 0, 0x2D), kJrRa, kNop},
         9,
         0,
         0,
         7,
         0},
        // A 32-bit counter and a 32-bit sum around a loop come out sign-extended.
        {"32-bit values around a loop",
         {i_type(9, 0, v0, 0), i_type(9, 0, v1, 0), r_type(v0, a0, v0, 0, 0x21), i_type(9, v1, v1, 1),
          i_type(5, v1, a1, 0xFFFD), kNop, kJrRa, kNop},
         0x40000000,
         3,
         0,
         int64_t(int32_t(0xC0000000u)),
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = build(c.words);
        // a3 is cleared with the results because one case adds to it on each pass and would
        // otherwise start from an earlier case's value.
        ctx()->r2 = ctx()->r3 = ctx()->r7 = 0;
        ctx()->r4 = c.a0;
        ctx()->r5 = c.a1;
        ctx()->r6 = c.a2;
        run(*b);
        EXPECT_EQ(int64_t(ctx()->r2), c.v0);
        if (c.v1 != 0) {
            EXPECT_EQ(int64_t(ctx()->r3), c.v1);
        }
    }
}

// Loads of one, two and eight bytes read the same eight bytes, so a byte-order mistake in any
// width shows up as a different value.
TEST_F(LiveCode, LoadsSeeBigEndianMemory) {
    const uint32_t addr = 0x80100000;
    const uint8_t bytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    memory_.write_bytes(addr, bytes, sizeof bytes);
    ctx()->r4 = int64_t(int32_t(addr));
    // lb v0, 1(a0); ld v1, 0(a0); lhu a1, 6(a0)
    auto b = build({i_type(0x20, a0, v0, 1), i_type(0x37, a0, v1, 0), i_type(0x25, a0, a1, 6), kJrRa, kNop});
    run(*b);
    // Words are stored in host order, so a console byte address is XORed with 3 to find its host
    // byte: offset 0x100001 is found at 0x100002.
    EXPECT_EQ(rdram()[(addr + 1 - 0x80000000u) ^ 3], 0x22);
    EXPECT_EQ(ctx()->r2, 0x22);
    EXPECT_EQ(uint64_t(ctx()->r3), 0x1122334455667788ull);
    EXPECT_EQ(ctx()->r5, 0x7788);
}

TEST_F(LiveCode, AccessesUseTheLow32BitsOfTheAddress) {
    // A register that is not a sign-extended address still lands inside the
    // reservation: only its low 32 bits name the console address.
    memory_.write_u32(0x80100000, 0x01234567);
    // The upper half is deliberately wrong; adding the whole register to the memory base would go
    // far beyond the console's address range.
    ctx()->r4 = int64_t(0x1234567880100000);
    ctx()->r5 = 0x55;
    auto b = build({i_type(0x23, a0, v0, 0), i_type(0x28, a0, a1, 4), kJrRa, kNop}); // lw v0, 0(a0); sb a1, 4(a0)
    run(*b);
    EXPECT_EQ(ctx()->r2, 0x01234567);
    // The byte was stored at offset 4, the first byte of its big-endian word, so it is the top
    // eight bits.
    EXPECT_EQ(memory_.read_u32(0x80100004) >> 24, 0x55u);
}

// A doubleword store supplies the bytes 01 to 08 at addr + 8, which the unaligned pair then reads
// back across a word boundary.
TEST_F(LiveCode, StoresAndUnalignedAccessesRoundTrip) {
    const uint32_t addr = 0x80100000;
    ctx()->r4 = int64_t(int32_t(addr));
    ctx()->r5 = int64_t(0x0102030405060708);
    // sd a1, 8(a0); sb a1, 1(a0); lwl v0, 9(a0); lwr v0, 12(a0)
    auto b = build({i_type(0x3F, a0, a1, 8), i_type(0x28, a0, a1, 1), i_type(0x22, a0, v0, 9), i_type(0x26, a0, v0, 12),
                    kJrRa, kNop});
    run(*b);
    EXPECT_EQ(memory_.read_u32(addr + 8), 0x01020304u);
    EXPECT_EQ(memory_.read_u32(addr + 12), 0x05060708u);
    // sb writes only the low byte of a1, 0x08, and offset 1 is bits 16 to 23 of the word, so the
    // mask leaves the other bytes out of the check.
    EXPECT_EQ(memory_.read_u32(addr) & 0x00FF0000u, 0x00080000u);
    // lwl at offset 9 puts bytes 02 03 04 in the top of v0 and lwr at offset 12 puts 05 in the
    // bottom. Each must keep the part of v0 that the other one fills.
    EXPECT_EQ(uint32_t(ctx()->r2), 0x02030405u);
}

TEST_F(LiveCode, Lwc1InPairModeTouchesOnlyItsHalf) {
    const uint32_t addr = 0x80100000;
    memory_.write_u32(addr, 0xAABBCCDD);
    ctx()->r4 = int64_t(int32_t(addr));
    // Each half gets its own pattern, so a write to the wrong half or the wrong slot is visible in
    // the 64-bit comparison.
    ctx()->f2.u64 = 0x1111111122222222ull;
    ctx()->f4.u64 = 0x3333333344444444ull;
    // lwc1 f2, 0(a0): f3 (the upper half of f2's slot) unchanged.
    run(*build({i_type(0x31, a0, 2, 0), kJrRa, kNop}));
    EXPECT_EQ(ctx()->f2.u64, 0x11111111AABBCCDDull);
    // lwc1 f3, 0(a0): the upper half of f2; f4 unchanged.
    ctx()->f2.u64 = 0x1111111122222222ull;
    // Odd register numbers name the upper half of the even slot below, so f3 is checked through
    // f2.u64.
    run(*build({i_type(0x31, a0, 3, 0), kJrRa, kNop}));
    EXPECT_EQ(ctx()->f2.u64, 0xAABBCCDD22222222ull);
    EXPECT_EQ(ctx()->f4.u64, 0x3333333344444444ull);
}

TEST_F(LiveCode, FloatRoundingFollowsTheControlRegister) {
    // The generated ctc1 changes the host thread's rounding mode, which outlives this test, so the
    // mode is saved here and put back at the end.
    const int saved = std::fegetround();
    // Gives the float's raw bits as a sign-extended register value, ready for mtc1 to move into a
    // floating-point register.
    const auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return int64_t(int32_t(u));
    };
    // round.w.s: ties away from zero whatever the mode.
    auto round_w = build({cop1(4, a0, 12), fop_s(12, 0, 0x0C), cop1(0, v0, 0), kJrRa, kNop});
    // Halfway values are what tell the rules apart: rounding to nearest even would give 2 and -2
    // here instead of 3 and -3.
    for (const auto& [in, out] : {std::pair{2.5f, 3}, std::pair{-2.5f, -3}}) {
        ctx()->r4 = bits(in);
        run(*round_w);
        EXPECT_EQ(int32_t(ctx()->r2), out) << in;
    }
    // ctc1 a1, $31; cvt.w.s f0, f12; mfc1 v0, f0; cfc1 v1, $31
    auto cvt_w =
        build({cop1(6, a1, 31), cop1(4, a0, 12), fop_s(12, 0, 0x24), cop1(0, v0, 0), cop1(2, v1, 31), kJrRa, kNop});
    ctx()->r4 = bits(2.5f);
    // Mode 0 is to nearest with ties to even, so 2.5 converts to 2.
    ctx()->r5 = 0;
    run(*cvt_w);
    EXPECT_EQ(ctx()->r2, 2);
    EXPECT_EQ(ctx()->r3, 0);
    // Mode 2 rounds upward, so the same code now gives 3: the mode is taken when the code runs,
    // not when it is generated.
    ctx()->r5 = 2;
    run(*cvt_w);
    EXPECT_EQ(ctx()->r2, 3);
    EXPECT_EQ(ctx()->r3, 2);
    ctx()->r5 = 7; // only the low two bits count: downward
    run(*cvt_w);
    EXPECT_EQ(ctx()->r2, 2);
    // cfc1 gives back only the two mode bits, 7 & 3 = 3, while get_cop1_cs() below still returns
    // the whole value 7.
    EXPECT_EQ(ctx()->r3, 3);
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
    EXPECT_EQ(get_cop1_cs(), 7u); // static code on this thread sees the same register
    // The control register also outlives the test on this thread, so it is reset together with the
    // host rounding mode.
    set_cop1_cs(0);
    std::fesetround(saved);
}

// ---- The generator driven directly ---------------------------------------------------

struct Recorded {
    // Only the pointer is kept, not a copy of the text, so the name has to be compared while the
    // string it points to still exists.
    const char* name = nullptr;
    uint32_t vram = 0, table = 0;
    int calls = 0;
};
Recorded recorded;

// Stands in for the runtime's switch error handler. Counting the calls lets the test tell one
// report from none or several.
void record_switch_error(const char* name, uint32_t vram, uint32_t table) {
    recorded.name = name;
    recorded.vram = vram;
    recorded.table = table;
    ++recorded.calls;
}

// Operand set for driving the generator without encoded words; fields not set here keep their
// InstructionContext defaults.
InstructionContext rt_imm(int rt, uint16_t imm) {
    InstructionContext c;
    c.rt = rt;
    c.imm16 = imm;
    return c;
}

// rt = imm << 16
void lui(const LiveGenerator& g, int rt, uint16_t imm) {
    g.process_unary_op(unary_ops.at(InstrId::cpu_lui), rt_imm(rt, imm));
}

// Just a section covering kCode, with no functions or ROM. That is enough for tests that call the
// generator's emit methods themselves instead of using the instruction walker.
Context one_section_context() {
    Context ctx;
    Section s;
    s.ram = kCode;
    s.size = 0x1000;
    ctx.sections = {s};
    return ctx;
}

TEST_F(LiveCode, SwitchReachesEveryEntryAndReportsAnIndexOutOfRange) {
    const Context context = one_section_context();
    LiveGeneratorInputs inputs;
    inputs.switch_error = &record_switch_error;
    LiveGenerator g(1, inputs);
    JumpTable table;
    table.vram = 0x80000800;
    table.jr_vram = 0x80000410;
    // Entry order gives the index, and each entry is reached through the label spelled "L_" plus
    // its address in eight hex digits, so the labels emitted below must match these values.
    table.entries = {0x80000420, 0x80000430};
    g.emit_function_start("switcher", 0);
    // The register holds the address of the table slot, not the index. a0 = 0x80000804 is 4 bytes
    // past the table's start, so it selects entry 1, L_80000430, which leaves v0 = 0x20000.
    g.emit_switch(context, table, a0);
    g.emit_label("L_80000420");
    lui(g, v0, 1);
    g.emit_return(context, 0);
    g.emit_label("L_80000430");
    lui(g, v0, 2);
    g.emit_return(context, 0);
    g.emit_function_end();
    LiveGeneratorOutput out = g.finish();
    ASSERT_TRUE(out.good);
    ASSERT_EQ(out.jump_tables.size(), 1u);
    for (int i = 0; i < 2; ++i) {
        ctx()->r4 = int64_t(int32_t(table.vram + 4 * i));
        out.functions[0](rdram(), ctx());
        EXPECT_EQ(ctx()->r2, 0x10000 * (i + 1));
    }
    recorded = {};
    ctx()->r2 = 0;
    // The first address past the table, 0x80000808, checks the exact edge of the range test.
    ctx()->r4 = int64_t(int32_t(table.vram + 8)); // index == entry count
    out.functions[0](rdram(), ctx());
    EXPECT_EQ(recorded.calls, 1);
    EXPECT_STREQ(recorded.name, "switcher");
    EXPECT_EQ(recorded.vram, 0x80000410u);
    EXPECT_EQ(recorded.table, 0x80000800u);
    // v0 is still zero, so neither case body ran after the error was reported, and the function
    // returned normally.
    EXPECT_EQ(ctx()->r2, 0);
}

TEST_F(LiveCode, GotoBeforeItsLabelAndFirstDefinitionWins) {
    const Context context = one_section_context();
    LiveGenerator g(1, {});
    g.emit_function_start("f", 0);
    // The label does not exist yet at this point, so the jump has to be resolved when L_A is
    // emitted later.
    g.emit_goto("L_A");
    lui(g, v0, 1); // skipped
    g.emit_label("L_A");
    lui(g, v1, 2);
    // Goes to the L_B right below. If the later definition won instead, v1 would end as 0x30000.
    g.emit_goto("L_B");
    g.emit_label("L_B");
    g.emit_return(context, 0);
    g.emit_label("L_B"); // a second definition is ignored
    lui(g, v1, 3);
    g.emit_return(context, 0);
    g.emit_function_end();
    LiveGeneratorOutput out = g.finish();
    ASSERT_TRUE(out.good);
    // Gotos within a function are settled when the batch is finished and must not be listed among
    // the calls left for the caller to patch.
    EXPECT_EQ(out.num_reference_symbol_jumps(), 0u);
    EXPECT_TRUE(out.import_symbol_jumps.empty());
    out.functions[0](rdram(), ctx());
    EXPECT_EQ(ctx()->r2, 0);
    EXPECT_EQ(ctx()->r3, 0x20000);
}

// Each block uses a fresh generator, since one refused operation spoils its whole batch and would
// hide the result of the next.
TEST(LiveGenerator, RefusedOperationsMakeTheBatchNotGood) {
    const Context context = one_section_context();
    {
        SCOPED_TRACE("goto to a label never defined");
        LiveGenerator g(1, {});
        g.emit_function_start("f", 0);
        g.emit_goto("L_missing");
        g.emit_return(context, 0);
        g.emit_function_end();
        LiveGeneratorOutput out = g.finish();
        EXPECT_FALSE(out.good);
        // A failed batch hands out no code and no function pointers, so callers have to check good
        // before indexing functions.
        EXPECT_EQ(out.code, nullptr);
        EXPECT_TRUE(out.functions.empty());
    }
    {
        SCOPED_TRACE("LO16 on andi");
        LiveGenerator g(1, {});
        g.emit_function_start("f", 0);
        InstructionContext c = rt_imm(v0, 0x10);
        c.rs = a0;
        c.reloc_type = R_MIPS_LO16;
        g.process_binary_op(binary_ops.at(InstrId::cpu_andi), c);
        // This refusal is known as soon as the operation is processed, before finish() is called.
        EXPECT_TRUE(g.errored());
        g.emit_return(context, 0);
        g.emit_function_end();
        EXPECT_FALSE(g.finish().good);
    }
    {
        SCOPED_TRACE("call to a function of the batch never generated");
        // The batch is declared to have two functions but only function 0 is emitted, so the call
        // to function 1 has no target when the batch is finished.
        LiveGenerator g(2, {});
        g.emit_function_start("f", 0);
        g.emit_function_call(context, 1);
        g.emit_return(context, 0);
        g.emit_function_end();
        EXPECT_FALSE(g.finish().good);
    }
    {
        SCOPED_TRACE("branch close without a branch, named call");
        LiveGenerator g(1, {});
        g.emit_function_start("f", 0);
        g.emit_branch_close();
        g.emit_named_function_call("anything");
        g.emit_return(context, 0);
        g.emit_function_end();
        EXPECT_FALSE(g.finish().good);
    }
}

// Shared by the handlers below, which append one entry per call. The test clears it before running
// the code and compares the whole list, so order, arguments and missing or extra calls are all
// checked.
std::vector<std::string> call_log;
// Must be set before the generated code runs. A handler given another pointer adds "bad rdram" to
// its entry, which makes the list comparison fail.
uint8_t* expected_rdram = nullptr;

void log_hook(uint8_t* rdram, recomp_context*, size_t slot) {
    call_log.push_back("hook " + std::to_string(slot) + (rdram == expected_rdram ? "" : " bad rdram"));
}
void log_syscall(uint8_t*, recomp_context*, int32_t vram) {
    call_log.push_back("syscall " + std::to_string(uint32_t(vram)));
}
void log_event(uint8_t*, recomp_context*, uint32_t index) { call_log.push_back("event " + std::to_string(index)); }
void log_status_write(recomp_context*, int32_t value) { call_log.push_back("status " + std::to_string(value)); }
// A negative result shows whether the 32-bit return value is sign-extended into the 64-bit
// register.
int32_t log_status_read(recomp_context*) { return -5; }
void looked_up(uint8_t* rdram, recomp_context*) {
    call_log.push_back(std::string("looked up") + (rdram == expected_rdram ? "" : " bad rdram"));
}
// Returns a real function, so the log also shows that generated code calls what the lookup gave
// it: each "lookup" entry must be followed by "looked up".
recomp_func_ptr log_get_function(int32_t vram) {
    call_log.push_back("lookup " + std::to_string(uint32_t(vram)));
    return &looked_up;
}
void log_break(uint32_t vram) { call_log.push_back("break " + std::to_string(vram)); }
void log_pause(uint8_t* rdram) {
    call_log.push_back(std::string("pause") + (rdram == expected_rdram ? "" : " bad rdram"));
}

TEST_F(LiveCode, RuntimeCallsAndHooksGetTheirArguments) {
    const Context context = one_section_context();
    LiveGeneratorInputs in;
    // Added to the event number in the code: event 2 is reported as 10 + 2 = 12.
    in.base_event_index = 10;
    in.cop0_status_write = &log_status_write;
    in.cop0_status_read = &log_status_read;
    in.do_break = &log_break;
    in.get_function = &log_get_function;
    in.syscall_handler = &log_syscall;
    in.pause_self = &log_pause;
    in.trigger_event = &log_event;
    in.run_hook = &log_hook;
    // Hooks pair a function index with the slot number passed to the hook, so function 0 reports
    // slot 5 on entry and slot 6 on return.
    in.entry_hooks = {{0, 5}};
    in.return_hooks = {{0, 6}};
    LiveGenerator g(1, in);
    g.emit_function_start("f", 0);
    g.emit_syscall(100);
    g.emit_trigger_event(2);
    g.emit_cop0_status_write(a0);
    g.emit_cop0_status_read(v1);
    g.emit_function_call_lookup(0x1234);
    g.emit_function_call_by_register(6);
    g.emit_do_break(200);
    g.emit_pause_self();
    g.emit_return(context, 0);
    g.emit_function_end();
    LiveGeneratorOutput out = g.finish();
    ASSERT_TRUE(out.good);
    call_log.clear();
    expected_rdram = rdram();
    ctx()->r4 = 0x777;
    ctx()->r6 = int64_t(0xFFFFFFFF00005678); // only the low 32 bits name the target
    out.functions[0](rdram(), ctx());
    // The order follows the emit calls, with the hooks at both ends. Register and address values
    // appear in decimal: 0x777 is 1911, 0x1234 is 4660 and 0x5678 is 22136.
    const std::vector<std::string> expected = {"hook 5",      "syscall 100", "event 12",     "status 1911",
                                               "lookup 4660", "looked up",   "lookup 22136", "looked up",
                                               "break 200",   "pause",       "hook 6"};
    EXPECT_EQ(call_log, expected);
    EXPECT_EQ(ctx()->r3, -5);
}

TEST_F(LiveCode, RelocatedAccessesReadTheSectionTableAtRunTime) {
    const Context context = one_section_context();
    // Static because the generator is given its address, not its values: the generated code reads
    // the entries when it runs, so the array must still exist then.
    static int32_t locals[2] = {0, 0};
    LiveGeneratorInputs in;
    in.local_section_addresses = locals;
    LiveGenerator g(1, in);
    g.emit_function_start("f", 0);
    InstructionContext hi = rt_imm(v0, 0);
    hi.reloc_type = R_MIPS_HI16;
    hi.reloc_section = 1;
    hi.reloc_offset = 0x10;
    g.process_unary_op(unary_ops.at(InstrId::cpu_lui), hi);
    // The low half copies the section and offset of the high half. Both must name the same target,
    // or the carry worked into the high half would not fit the low one.
    InstructionContext lo = hi;
    lo.rt = v1;
    lo.rs = v0;
    lo.reloc_type = R_MIPS_LO16;
    g.process_binary_op(binary_ops.at(InstrId::cpu_lw), lo);
    // The load went to v1 and left v0 holding the high half, so v0 can serve as the base again for
    // this addiu.
    lo.rt = a1;
    g.process_binary_op(binary_ops.at(InstrId::cpu_addiu), lo);
    g.emit_return(context, 0);
    g.emit_function_end();
    LiveGeneratorOutput out = g.finish();
    ASSERT_TRUE(out.good);
    // Placed after generation, with a low half that carries into the high half.
    locals[1] = int32_t(0x80208000u);
    memory_.write_u32(0x80208010, 0xCAFEBABE);
    out.functions[0](rdram(), ctx());
    // The target is 0x80208000 + 0x10 = 0x80208010. Its low half 0x8010 is negative as a signed
    // 16-bit value, so the high half must be 0x8021: 0x80210000 - 0x7FF0 = 0x80208010.
    EXPECT_EQ(uint64_t(ctx()->r2), 0xFFFFFFFF80210000ull);
    EXPECT_EQ(uint64_t(ctx()->r3), 0xFFFFFFFFCAFEBABEull);
    EXPECT_EQ(uint64_t(ctx()->r5), 0xFFFFFFFF80208010ull);
}

// What the trap handlers saw in the context, and the context they may change.
struct TrapView {
    // Set by the test before it runs the code, because record_trap_registers() dereferences it
    // without a check.
    recomp_context* ctx = nullptr;
    std::vector<std::vector<int64_t>> seen; // v0, v1, a0, a1 at each trap
};
TrapView trap_view;

// Copies the values at the moment of the trap, so later changes to the context do not alter what
// was seen.
void record_trap_registers() {
    const recomp_context& c = *trap_view.ctx;
    trap_view.seen.push_back({int64_t(c.r2), int64_t(c.r3), int64_t(c.r4), int64_t(c.r5)});
}
void break_handler(uint32_t) {
    record_trap_registers();
    trap_view.ctx->r2 = 1000; // as a debugger writing a register would
}
void syscall_handler(uint8_t*, recomp_context*, int32_t) { record_trap_registers(); }

// The loop keeps changing v0, a0 and a1 before the traps, so their current values must be in the
// context when a handler runs, and be read from it again afterwards.
TEST_F(LiveCode, TrapsSeeAndChangeRegistersHeldInHostRegisters) {
    LiveGeneratorInputs in;
    in.do_break = &break_handler;
    in.syscall_handler = &syscall_handler;
    // loop: addu v0, v0, a1; addiu a0, a0, -1; bne a0, zero, loop; addiu a1, a1, 2 (delay slot)
    // break; addu v1, v0, a1; syscall
    auto b = build({r_type(v0, a1, v0, 0, 0x21), i_type(0x09, a0, a0, 0xFFFF), i_type(0x05, a0, 0, 0xFFFD),
                    i_type(0x09, a1, a1, 2), 0x0000000D, r_type(v0, a1, v1, 0, 0x21), 0x0000000C, kJrRa, kNop},
                   in);
    trap_view = {ctx(), {}};
    ctx()->r2 = 0;
    ctx()->r4 = 3;
    ctx()->r5 = 5;
    run(*b);
    // v0 sums 5 + 7 + 9 = 21 while the delay slot takes a1 to 11, also on the last pass. The break
    // handler then sets v0 to 1000, so the addu gives v1 = 1000 + 11 = 1011, which the syscall
    // handler must see.
    const std::vector<std::vector<int64_t>> expected = {{21, 0, 0, 11}, {1000, 1011, 0, 11}};
    EXPECT_EQ(trap_view.seen, expected);
    EXPECT_EQ(ctx()->r3, 1011);
}

// The three targets change the context by different amounts, so the final r2 and r3 show which
// ones ran and how often.
void import_target(uint8_t*, recomp_context* ctx) { ctx->r2 += 1; }
void reference_target(uint8_t*, recomp_context* ctx) { ctx->r3 += 100; }
void other_target(uint8_t*, recomp_context* ctx) { ctx->r3 += 1000; }

TEST_F(LiveCode, ImportAndReferenceCallsArePatched) {
    const Context context = one_section_context();
    LiveGenerator g(2, {});
    g.emit_function_start("callee", 1); // functions may come in any order
    g.emit_function_call_reference_symbol(context, ImportSection, 3, 0);
    g.emit_return(context, 1);
    g.emit_function_end();
    g.emit_function_start("caller", 0);
    g.emit_function_call_reference_symbol(context, ImportSection, 3, 0);
    // A call to offset 0x40 of section 1. Its target is unknown during generation, so it is listed
    // as a reference jump, to be set later by its index in the output.
    g.emit_function_call_reference_symbol(context, 1, 0, 0x40);
    g.emit_function_call(context, 1);
    g.emit_return(context, 0);
    g.emit_function_end();
    LiveGeneratorOutput out = g.finish();
    ASSERT_TRUE(out.good);
    ASSERT_EQ(out.functions.size(), 2u);
    // One call is in the callee and one in the caller, so a single populate call for symbol 3 has
    // to patch both places.
    EXPECT_EQ(out.import_symbol_jumps.count(3), 2u);
    ASSERT_EQ(out.num_reference_symbol_jumps(), 1u);
    EXPECT_EQ(out.get_reference_symbol_jump_details(0).section, 1);
    EXPECT_EQ(out.get_reference_symbol_jump_details(0).section_offset, 0x40u);
    out.populate_import_symbol_jumps(3, &import_target);
    out.populate_import_symbol_jumps(9, &import_target); // no calls: nothing
    out.set_reference_symbol_jump(0, &reference_target);
    // Functions are indexed by the number given to emit_function_start, not by the order they were
    // emitted, so entry 0 is the caller although it came second.
    out.functions[0](rdram(), ctx());
    // The import target ran twice, once called from the caller and once from inside the callee.
    EXPECT_EQ(ctx()->r2, 2);
    EXPECT_EQ(ctx()->r3, 100);
    out.set_reference_symbol_jump(0, &other_target); // a later patch replaces the target
    out.functions[0](rdram(), ctx());
    // The context was not reset between the runs, so the new target's 1000 is added to the earlier
    // 100.
    EXPECT_EQ(ctx()->r3, 1100);
}

// Written by the shim's target so that the test can check the extra argument, which the
// two-parameter call below does not pass.
uint64_t shim_argument = 0;
void shim_target(uint8_t* rdram, recomp_context* ctx, uint64_t argument) {
    shim_argument = argument;
    ctx->r2 = int64_t(rdram != nullptr);
}

TEST_F(LiveCode, ShimPassesItsArgumentAndReturnsToTheCaller) {
    // Binds the value 7 to a three-parameter target and exposes it through func, which takes just
    // the usual memory and context pointers.
    ShimFunction shim(&shim_target, 7);
    ASSERT_NE(shim.func, nullptr);
    shim.func(rdram(), ctx());
    EXPECT_EQ(shim_argument, 7u);
    // r2 is 1 only if the memory pointer arrived non-null, and reading it here shows that the
    // context pointer was passed through as well.
    EXPECT_EQ(ctx()->r2, 1);
}

} // namespace
