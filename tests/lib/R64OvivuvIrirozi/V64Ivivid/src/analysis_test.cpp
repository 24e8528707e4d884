// Jump-table discovery and stack-offset checks of the function analysis.
#include "V64Ivivid/analysis.h"

#include <gtest/gtest.h>

using namespace V64Ivivid;
using mipsdecode::Instruction;

namespace {

// These are the hardware register numbers in the usual MIPS calling convention, used below both to
// encode words and to check the register the analysis reports.
constexpr unsigned zero = 0, a0 = 4, t0 = 8, s0 = 16, gp = 28, sp = 29, t9 = 25, ra = 31;

uint32_t lui(unsigned rt, uint16_t imm) { return (0x0Fu << 26) | (rt << 16) | imm; }
// The uint16_t cast keeps a negative immediate inside its 16 bits. Without it -4 would sign-extend
// to 0xFFFFFFFC and overwrite the opcode and register fields.
uint32_t addiu(unsigned rt, unsigned rs, int16_t imm) {
    return (0x09u << 26) | (rs << 21) | (rt << 16) | uint16_t(imm);
}
// Arguments follow assembly order, destination first, although rd sits below rs and rt in the
// word.
uint32_t addu(unsigned rd, unsigned rs, unsigned rt) { return (rs << 21) | (rt << 16) | (rd << 11) | 0x21; }
// The argument order mirrors lw rt, imm(rs), so the base register comes last here and in sw.
uint32_t lw(unsigned rt, int16_t imm, unsigned rs) { return (0x23u << 26) | (rs << 21) | (rt << 16) | uint16_t(imm); }
uint32_t sw(unsigned rt, int16_t imm, unsigned rs) { return (0x2Bu << 26) | (rs << 21) | (rt << 16) | uint16_t(imm); }
uint32_t jr(unsigned rs) { return (rs << 21) | 0x08; }
constexpr uint32_t nop = 0;

// A lone lui of 0x8000 produces exactly this address, so a table's offset in the lw or addiu
// immediate equals the byte length of the code before it.
constexpr uint32_t kBase = 0x80000000;

// A one-section Context whose code image is the function's words followed by
// `data` (big-endian words), the function at kBase.
struct Fixture {
    Context ctx;
    std::vector<Instruction> instructions;

    // The image starts at ROM offset 0, so a word's ROM offset is its address minus kBase. Code
    // and data share one section, which lets the analysis read the table words through ctx.rom.
    // Passing got marks the section as having a global offset table.
    Fixture(const std::vector<uint32_t>& code, const std::vector<uint32_t>& data,
            std::optional<uint32_t> got = std::nullopt) {
        Section section;
        section.ram = kBase;
        section.size = uint32_t((code.size() + data.size()) * 4);
        section.got_ram_addr = got;
        ctx.sections = {section};
        Function func;
        func.vram = kBase;
        func.words = code; // contents of words are not read by the analysis
        ctx.functions = {func};
        for (const std::vector<uint32_t>* words : {&code, &data}) {
            for (uint32_t w : *words) {
                // The most significant byte goes first: lui(t0, 0x8000) is 0x3C088000 and is
                // stored as 3C 08 80 00.
                for (int shift = 24; shift >= 0; shift -= 8) {
                    ctx.rom.push_back(uint8_t(w >> shift));
                }
            }
        }
        // Each instruction carries its own address, and the reported lw, addu and jr addresses are
        // checked against these.
        for (size_t i = 0; i < code.size(); ++i) {
            instructions.emplace_back(code[i], kBase + uint32_t(4 * i));
        }
    }

    // Both streams are captured on every run, even when the caller wants neither, so expected
    // diagnostics don't clutter the test log. Both captures end before returning, because gtest
    // allows one active capture per stream and several tests call run twice.
    bool run(FunctionStats& stats, std::string* out = nullptr, std::string* err = nullptr) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = analyze_function(ctx, ctx.functions[0], instructions, stats);
        const std::string o = testing::internal::GetCapturedStdout();
        const std::string e = testing::internal::GetCapturedStderr();
        if (out) {
            *out = o;
        }
        if (err) {
            *err = e;
        }
        return ok;
    }
};

} // namespace

TEST(Analysis, AbsoluteJumpTable) {
    // Table at 0x80000020, just after the eight instructions; its fourth word points outside.
    Fixture fx({lui(t0, 0x8000), addu(t0, t0, a0), lw(t0, 0x20, t0), nop, jr(t0), nop, nop, jr(ra)},
               {kBase + 0x14, kBase + 0x18, kBase + 0x1C, 0x90000000});
    // The function covers 0x80000000 up to 0x80000020, so the first three entries are kept and
    // 0x90000000 ends the scan. The nop between lw and jr shows that the pair need not be
    // adjacent.
    FunctionStats stats;
    ASSERT_TRUE(fx.run(stats));
    ASSERT_EQ(stats.jump_tables.size(), 1u);
    const JumpTable& t = stats.jump_tables[0];
    EXPECT_EQ(t.vram, kBase + 0x20);
    EXPECT_EQ(t.addend_reg, a0);
    EXPECT_EQ(t.rom, 0x20u);
    EXPECT_EQ(t.lw_vram, kBase + 8);
    EXPECT_EQ(t.addu_vram, kBase + 4);
    EXPECT_EQ(t.jr_vram, kBase + 0x10);
    // Zero here and an empty got_offset are how a table with absolute entries is told apart from a
    // GOT-relative one.
    EXPECT_EQ(t.got_addu_vram, 0u);
    EXPECT_FALSE(t.got_offset.has_value());
    EXPECT_EQ(t.entries, (std::vector<uint32_t>{kBase + 0x14, kBase + 0x18, kBase + 0x1C}));
}

TEST(Analysis, AddiuThenZeroOffsetLoad) {
    // The addiu supplies the low half of the address, 0x80000000 + 0x20, and the lw adds nothing.
    // The table has two entries because the image ends after them.
    Fixture fx({lui(t0, 0x8000), addiu(t0, t0, 0x20), addu(t0, t0, a0), lw(t0, 0, t0), jr(t0), nop, nop, jr(ra)},
               {kBase + 0x14, kBase + 0x18});
    FunctionStats stats;
    ASSERT_TRUE(fx.run(stats));
    ASSERT_EQ(stats.jump_tables.size(), 1u);
    EXPECT_EQ(stats.jump_tables[0].vram, kBase + 0x20);
    EXPECT_EQ(stats.jump_tables[0].entries.size(), 2u);
    // An addiu base with a non-zero lw offset is not followed.
    Fixture both({lui(t0, 0x8000), addiu(t0, t0, 0x20), addu(t0, t0, a0), lw(t0, 4, t0), jr(t0), nop, nop, jr(ra)},
                 {kBase + 0x14});
    FunctionStats none;
    // An unrecognised pattern is not an error: the run succeeds and just reports no table.
    ASSERT_TRUE(both.run(none));
    EXPECT_TRUE(none.jump_tables.empty());
}

TEST(Analysis, TablesBoundEachOther) {
    // Two tables back to back: the first ends where the second starts.
    Fixture fx({lui(t0, 0x8000), addu(t0, t0, a0), lw(t0, 0x30, t0), jr(t0), nop, lui(t9, 0x8000), addu(t9, t9, a0),
                lw(t9, 0x38, t9), jr(t9), nop, nop, jr(ra)},
               {kBase + 0x14, kBase + 0x28, kBase + 0x24, kBase + 0x28});
    FunctionStats stats;
    ASSERT_TRUE(fx.run(stats));
    // Twelve instructions put the tables at 0x30 and 0x38. All four data words are valid addresses
    // inside the function, so only the start of the second table can stop the first after two
    // entries.
    ASSERT_EQ(stats.jump_tables.size(), 2u);
    EXPECT_EQ(stats.jump_tables[0].entries, (std::vector<uint32_t>{kBase + 0x14, kBase + 0x28}));
    EXPECT_EQ(stats.jump_tables[1].entries, (std::vector<uint32_t>{kBase + 0x24, kBase + 0x28}));
}

TEST(Analysis, GlobalOffsetTableJumpTable) {
    // The GOT sits right after the twelve instructions; its entry at offset 8 holds
    // 0x10, so the table lies at section ram + 0x34 + 0x10. Table words are stored
    // relative to the GOT address.
    const uint32_t got = kBase + 0x30;
    // The stored entries are negative offsets: 0x80000014 - 0x80000030 wraps to 0xFFFFFFE4, and
    // adding the GOT address wraps back to 0x80000014. The second addu does the same at run time
    // with gp, after the load and before the jr.
    Fixture fx({lw(t0, 8, gp), addu(t0, t0, a0), lw(t0, 0x34, t0), addu(t0, t0, gp), jr(t0), nop, nop, nop, nop, nop,
                nop, jr(ra)},
               {0, 0, 0x10, 0, 0, kBase + 0x14 - got, kBase + 0x18 - got}, got);
    FunctionStats stats;
    std::string out;
    ASSERT_TRUE(fx.run(stats, &out)) << out;
    ASSERT_EQ(stats.jump_tables.size(), 1u);
    const JumpTable& t = stats.jump_tables[0];
    EXPECT_EQ(t.got_offset, 8u);
    EXPECT_EQ(t.got_addu_vram, kBase + 0xC);
    EXPECT_EQ(t.lw_vram, kBase + 8);
    EXPECT_EQ(t.addu_vram, kBase + 4);
    EXPECT_EQ(t.addend_reg, a0);
    // This is kBase + 0x10 from the GOT entry + 0x34 from the lw offset.
    EXPECT_EQ(t.vram, kBase + 0x44);
    EXPECT_EQ(t.entries, (std::vector<uint32_t>{kBase + 0x14, kBase + 0x18}));
    // Without a GOT in the section the same code finds no table.
    Fixture plain({lw(t0, 8, gp), addu(t0, t0, a0), lw(t0, 0x34, t0), addu(t0, t0, gp), jr(t0), nop}, {});
    FunctionStats none;
    EXPECT_TRUE(plain.run(none));
    EXPECT_TRUE(none.jump_tables.empty());
}

TEST(Analysis, StackOffsetChecks) {
    struct Case {
        std::vector<uint32_t> code;
        const char* message;
    };
    // Each case holds one bad access, so exactly one message is expected on stderr. In the first,
    // the aligned sw at 20 passes and the lw at 22 fails because 22 is not a multiple of 4. The
    // offsets -4 and -8 are aligned, so only their sign can reject them.
    const Case cases[] = {
        {{sw(ra, 20, sp), lw(t0, 22, sp), jr(ra), nop}, "Invalid alignment on offset for lw from stack: 22\n"},
        {{sw(s0, -4, sp), jr(ra), nop}, "Negative offset for sw to stack: -4\n"},
        {{sw(s0, 6, sp), jr(ra), nop}, "Invalid alignment on offset for sw to stack: 6\n"},
        {{lw(s0, -8, sp), jr(ra), nop}, "Negative offset for lw from stack: -8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Fixture fx(c.code, {});
        FunctionStats stats;
        std::string err;
        EXPECT_FALSE(fx.run(stats, nullptr, &err));
        EXPECT_EQ(err, c.message);
    }
}

TEST(Analysis, StackSlotsCarryTableState) {
    // The loaded entry goes through a stack slot before the jr.
    Fixture fx({lui(t0, 0x8000), addu(t0, t0, a0), lw(t0, 0x28, t0), sw(t0, 0x40, sp), lw(t9, 0x40, sp), jr(t9), nop,
                nop, nop, jr(ra)},
               {kBase + 0x1C});
    FunctionStats stats;
    // The reload goes into t9 rather than t0, so the jr can only be linked to the table if the
    // state was saved with slot 0x40 and restored from it.
    ASSERT_TRUE(fx.run(stats));
    ASSERT_EQ(stats.jump_tables.size(), 1u);
    EXPECT_EQ(stats.jump_tables[0].jr_vram, kBase + 0x14);
}

TEST(Analysis, IndirectJumpWithoutTable) {
    // Here a0 has no known address, so the loaded target can't be tied to a table. The jump is
    // accepted without one.
    Fixture fx({lw(t9, 0, a0), jr(t9), nop}, {});
    FunctionStats stats;
    EXPECT_TRUE(fx.run(stats));
    EXPECT_TRUE(stats.jump_tables.empty());
    // An intervening write clears the state.
    Fixture cleared({lui(t0, 0x8000), addu(t0, t0, a0), lw(t0, 0x20, t0), addiu(t0, zero, 1), jr(t0), nop, nop, jr(ra)},
                    {kBase + 0x14});
    FunctionStats none;
    // The addiu overwrites t0 between the lw and the jr. The data word would be a valid entry, so
    // the empty result comes from the lost register state and not from a bad table.
    EXPECT_TRUE(cleared.run(none));
    EXPECT_TRUE(none.jump_tables.empty());
}

TEST(Analysis, TableEntryOutsideFunction) {
    // The scan stops at the first invalid entry, so the valid second word is never counted. A
    // recognised table with zero entries makes the analysis fail, unlike a jump with no table at
    // all.
    Fixture fx({lui(t0, 0x8000), addu(t0, t0, a0), lw(t0, 0x20, t0), nop, jr(t0), nop, nop, jr(ra)},
               {0x80001000, kBase + 0x14});
    FunctionStats stats;
    std::string out;
    EXPECT_FALSE(fx.run(stats, &out));
    EXPECT_EQ(out, "Failed to determine size of jump table at 0x80000020 for instruction at 0x80000010\n");
    // A table past the end of the code image has no entries either.
    Fixture past({lui(t0, 0x8000), addu(t0, t0, a0), lw(t0, 0x100, t0), jr(t0), nop, jr(ra)}, {});
    FunctionStats none;
    EXPECT_FALSE(past.run(none, &out));
    EXPECT_EQ(out, "Failed to determine size of jump table at 0x80000100 for instruction at 0x8000000C\n");
}
