// Golden disassembly and field tests for the VR4300 decoder.
#include "mipsdecode/mipsdecode.h"

#include <gtest/gtest.h>

#include <set>

using mipsdecode::InstrId;
using mipsdecode::Instruction;
using mipsdecode::PseudoOptions;

namespace {

// One word at one address with its expected id and exact text. A mnemonic followed by operands is
// padded to twelve columns, so spacing is part of the expectation.
struct Golden {
    uint32_t word;
    uint32_t vram;
    InstrId id;
    const char* text;
};

TEST(MipsDecode, GoldenDisassembly) {
    // Branch targets count from the delay slot: bc1tl at 0x80001000 with offset 4 goes to
    // 0x80001000 + 4 + 16 = 0x80001014. dsll32 shows its raw shift field, 0x3 and not 35. break
    // shows the bits above the function field, so 0x0007000D gives 0x7000D >> 6 = 0x1C00, and a
    // zero code is left out.
    const Golden cases[] = {
        {0x03E00008, 0x80001000, InstrId::cpu_jr, "jr          $ra"},
        {0x27BDFFE8, 0x80001000, InstrId::cpu_addiu, "addiu       $sp, $sp, -0x18"},
        {0x0C000400, 0x80001000, InstrId::cpu_jal, "jal         0x80001000"},
        {0x5085FFFF, 0x80001010, InstrId::cpu_beql, "beql        $a0, $a1, 0x80001010"},
        {0xC7A40010, 0x80001000, InstrId::cpu_lwc1, "lwc1        $f4, 0x10($sp)"},
        {0x460E603C, 0x80001000, InstrId::cpu_c_lt_s, "c.lt.s      $f12, $f14"},
        {0x45030004, 0x80001000, InstrId::cpu_bc1tl, "bc1tl       0x80001014"},
        {0x0004103C, 0x80001000, InstrId::cpu_dsll32, "dsll32      $v0, $a0, 0x0"},
        {0x000410FC, 0x80001000, InstrId::cpu_dsll32, "dsll32      $v0, $a0, 0x3"},
        {0x00000000, 0x80001000, InstrId::cpu_nop, "nop"},
        {0x3C018010, 0x80001000, InstrId::cpu_lui, "lui         $at, 0x8010"},
        {0x3484FFFF, 0x80001000, InstrId::cpu_ori, "ori         $a0, $a0, 0xFFFF"},
        {0x8FBF0014, 0x80001000, InstrId::cpu_lw, "lw          $ra, 0x14($sp)"},
        {0xAFB0FFFC, 0x80001000, InstrId::cpu_sw, "sw          $s0, -0x4($sp)"},
        {0x00851021, 0x80001000, InstrId::cpu_addu, "addu        $v0, $a0, $a1"},
        {0x00041023, 0x80001000, InstrId::cpu_negu, "negu        $v0, $a0"},
        {0x1000FFFF, 0x80001000, InstrId::cpu_b, "b           0x80001000"},
        {0x0320F809, 0x80001000, InstrId::cpu_jalr, "jalr        $t9"},
        {0x03201009, 0x80001000, InstrId::cpu_jalr, "jalr        $v0, $t9"},
        {0x4082C800, 0x80001000, InstrId::cpu_mtc0, "mtc0        $v0, $25"},
        {0x4442F800, 0x80001000, InstrId::cpu_cfc1, "cfc1        $v0, $31"},
        {0x46207306, 0x80001000, InstrId::cpu_mov_d, "mov.d       $f12, $f14"},
        {0x46807020, 0x80001000, InstrId::cpu_cvt_s_w, "cvt.s.w     $f0, $f14"},
        {0x0000000D, 0x80001000, InstrId::cpu_break, "break"},
        {0x0007000D, 0x80001000, InstrId::cpu_break, "break       0x1C00"},
        {0x0000000C, 0x80001000, InstrId::cpu_syscall, "syscall"},
        {0x42000018, 0x80001000, InstrId::cpu_eret, "eret"},
        {0xBC990000, 0x80001000, InstrId::cpu_cache, "cache       0x19, 0x0($a0)"},
        {0x4C000000, 0x80001000, InstrId::cpu_invalid, ".word 0x4C000000"},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.text);
        // No PseudoOptions are passed, so the table also pins the default set: negu and b are
        // folded there.
        const Instruction insn(c.word, c.vram);
        EXPECT_EQ(insn.id(), c.id);
        EXPECT_EQ(insn.disassemble(), c.text);
    }
}

TEST(MipsDecode, LabelReplacesTarget) {
    // The offset of -1 leads back to the branch itself, 0x80001000 + 4 - 4. The label replaces
    // just the target, and by default the $zero operand is still printed, with no folding to beqz.
    EXPECT_EQ(Instruction(0x1080FFFF, 0x80001000).disassemble("L_80001000"), "beq         $a0, $zero, L_80001000");
    EXPECT_EQ(Instruction(0x0C000400, 0x80001000).disassemble("0x80001000"), "jal         0x80001000");
}

TEST(MipsDecode, PseudoSwitches) {
    // The ids expected for one word under the all() and recompiler() sets. The recompiler set
    // folds b and negu but leaves the other pseudo-instructions as real ones.
    struct Case {
        uint32_t word;
        InstrId all;
        InstrId recompiler;
    };
    const Case cases[] = {
        {0x10800003, InstrId::cpu_beqz, InstrId::cpu_beq},   // beq a0, zero
        {0x14800003, InstrId::cpu_bnez, InstrId::cpu_bne},   // bne a0, zero
        {0x10000003, InstrId::cpu_b, InstrId::cpu_b},        // beq zero, zero
        {0x00801021, InstrId::cpu_move, InstrId::cpu_addu},  // addu v0, a0, zero
        {0x00801025, InstrId::cpu_move, InstrId::cpu_or},    // or v0, a0, zero
        {0x0080102D, InstrId::cpu_move, InstrId::cpu_daddu}, // daddu v0, a0, zero
        {0x00801027, InstrId::cpu_not, InstrId::cpu_nor},    // nor v0, a0, zero
        {0x00041023, InstrId::cpu_negu, InstrId::cpu_negu},  // subu v0, zero, a0
        {0x04110003, InstrId::cpu_bal, InstrId::cpu_bgezal}, // bgezal zero
        {0x00041022, InstrId::cpu_sub, InstrId::cpu_sub},    // sub v0, zero, a0 stays sub
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        EXPECT_EQ(mipsdecode::decode(c.word, PseudoOptions::all()), c.all);
        EXPECT_EQ(mipsdecode::decode(c.word, PseudoOptions::recompiler()), c.recompiler);
        const InstrId none = mipsdecode::decode(c.word, PseudoOptions::none());
        EXPECT_NE(mipsdecode::info(none).mnemonic, "move");
    }
    // With b off, beq zero,zero is still recognised by beqz when that is on.
    PseudoOptions no_b = PseudoOptions::all();
    no_b.b = false;
    EXPECT_EQ(mipsdecode::decode(0x10000003, no_b), InstrId::cpu_beqz);
    EXPECT_EQ(mipsdecode::decode(0x10000003, PseudoOptions::none()), InstrId::cpu_beq);
}

TEST(MipsDecode, FieldsAndTargets) {
    const Instruction beq(0x1085FFFE, 0x80000010); // beq a0, a1, -2
    EXPECT_TRUE(beq.is_branch());
    EXPECT_FALSE(beq.is_jump());
    EXPECT_EQ(beq.rs(), 4);
    EXPECT_EQ(beq.rt(), 5);
    EXPECT_EQ(beq.simm(), -2);
    // The delay slot is at 0x80000014, and two words back from there is 0x8000000C.
    EXPECT_EQ(beq.branch_vram_generic(), 0x8000000Cu);

    const Instruction j(0x0BFFFFFF, 0x8FFFFFFC); // j in the next 256 MiB region of the delay slot
    EXPECT_TRUE(j.is_jump());
    // The upper four bits come from the delay slot at 0x90000000 and not from the jump at
    // 0x8FFFFFFC: 0x3FFFFFF << 2 is 0x0FFFFFFC, which with the 9 gives 0x9FFFFFFC.
    EXPECT_EQ(j.branch_vram_generic(), 0x9FFFFFFCu);

    const Instruction addiu(0x27BDFFE8, 0);
    EXPECT_TRUE(addiu.writes_rt());
    EXPECT_FALSE(addiu.writes_rd());
    EXPECT_EQ(addiu.imm16(), 0xFFE8);
    // An instruction that is neither a branch nor a jump has no target, so the optional is empty.
    EXPECT_FALSE(addiu.target().has_value());

    const Instruction addu(0x00851021, 0);
    EXPECT_TRUE(addu.writes_rd());
    EXPECT_FALSE(addu.writes_rt());

    const Instruction add_s(0x46062100, 0); // add.s f4, f4, f6
    EXPECT_EQ(add_s.id(), InstrId::cpu_add_s);
    EXPECT_EQ(add_s.fd(), 4);
    EXPECT_EQ(add_s.fs(), 4);
    EXPECT_EQ(add_s.ft(), 6);
    EXPECT_FALSE(add_s.writes_rd()); // FPU destinations are not GPR writes

    // lw and sw lay out their operands alike, but rt is a destination for the load and a source
    // for the store.
    const Instruction lw(0x8FBF0014, 0);
    EXPECT_TRUE(lw.writes_rt());
    const Instruction sw(0xAFBF0014, 0);
    EXPECT_FALSE(sw.writes_rt());
    EXPECT_TRUE(Instruction(0x5085FFFF, 0).is_branch_likely());
}

// Two ids with one mnemonic could not be told apart in the disassembly or in the capstone
// comparison, which works on names. insert reports false in second when the name was already seen.
TEST(MipsDecode, TableHasUniqueMnemonics) {
    std::set<std::string_view> seen;
    for (uint16_t i = 0; i < static_cast<uint16_t>(InstrId::count); ++i) {
        const auto& row = mipsdecode::info(static_cast<InstrId>(i));
        EXPECT_TRUE(seen.insert(row.mnemonic).second) << row.mnemonic;
    }
}

} // namespace
