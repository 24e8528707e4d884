// Integrity of the four operation tables.
#include "V64Ivivid/operations.h"

#include <gtest/gtest.h>

#include <set>

using namespace V64Ivivid;
using mipsdecode::InstrId;

// Each id may have a row in only one table. The fixed sizes add up to the total, 35 + 92 + 20 + 10
// = 157, so adding a row means changing both its table's count and the total.
TEST(OperationTables, RowCountsAndDisjointIds) {
    EXPECT_EQ(unary_ops.size(), 35u);
    EXPECT_EQ(binary_ops.size(), 92u);
    EXPECT_EQ(conditional_branch_ops.size(), 20u);
    EXPECT_EQ(store_ops.size(), 10u);
    std::set<InstrId> seen;
    size_t total = 0;
    // insert reports false in second when the id was already seen, which names the repeated
    // instruction; total counts rows even when an id repeats.
    const auto add = [&](const auto& table) {
        for (const auto& [id, row] : table) {
            (void)row;
            EXPECT_TRUE(seen.insert(id).second) << mipsdecode::mnemonic(id) << " is in two tables";
            ++total;
        }
    };
    add(unary_ops);
    add(binary_ops);
    add(conditional_branch_ops);
    add(store_ops);
    EXPECT_EQ(total, 157u);
}

// The tables are looked up by the id the decoder returns, so a row under a pseudo-form that is
// never returned would be dead, and its real form would need a row anyway. The two encodings near
// the end are ones a disassembler often shows as beqz and move; here they must decode to ids that
// have rows.
TEST(OperationTables, KeysAreIdsTheRecompilerDecodes) {
    // The pseudo-forms switched off for recompilation must have no rows, and
    // negu (kept on) must have one.
    for (InstrId pseudo : {InstrId::cpu_move, InstrId::cpu_not, InstrId::cpu_beqz, InstrId::cpu_bnez, InstrId::cpu_bal,
                           InstrId::cpu_b, InstrId::cpu_nop}) {
        SCOPED_TRACE(mipsdecode::mnemonic(pseudo));
        EXPECT_FALSE(unary_ops.contains(pseudo) || binary_ops.contains(pseudo) ||
                     conditional_branch_ops.contains(pseudo) || store_ops.contains(pseudo));
    }
    EXPECT_TRUE(binary_ops.contains(InstrId::cpu_negu));
    // beq with r0 reaches the beq row under the recompiler's switches.
    EXPECT_TRUE(conditional_branch_ops.contains(mipsdecode::decode(0x10800003)));
    EXPECT_TRUE(binary_ops.contains(mipsdecode::decode(0x00801025))); // or v0, a0, zero
}

TEST(OperationTables, SampleRows) {
    const BinaryOp& slt = binary_ops.at(InstrId::cpu_slt);
    EXPECT_EQ(slt.type, BinaryOpType::Less);
    EXPECT_EQ(slt.operands.operand_operations[0], UnaryOpType::ToS64);
    const BinaryOp& sltiu = binary_ops.at(InstrId::cpu_sltiu);
    // The immediate is sign-extended and then compared as unsigned, so -1 stands for the largest
    // 64-bit value.
    EXPECT_EQ(sltiu.operands.operand_operations[0], UnaryOpType::ToU64);
    EXPECT_EQ(sltiu.operands.operands[1], Operand::ImmS16);
    const BinaryOp& dsll32 = binary_ops.at(InstrId::cpu_dsll32);
    // The encoded shift amount has 32 added: a field of 3 shifts by 35.
    EXPECT_EQ(dsll32.operands.operands[1], Operand::Sa32);
    const BinaryOp& c_ult_d = binary_ops.at(InstrId::cpu_c_ult_d);
    EXPECT_EQ(c_ult_d.type, BinaryOpType::LessD);
    EXPECT_TRUE(c_ult_d.check_fr);
    // The comparison is "unordered or less than", so a NaN operand is a valid input with a defined
    // result.
    EXPECT_FALSE(c_ult_d.check_nan);
    EXPECT_EQ(binary_ops.at(InstrId::cpu_ldc1).output, Operand::FtU64);
    EXPECT_TRUE(binary_ops.at(InstrId::cpu_ldc1).check_fr);
    const UnaryOp& cvt = unary_ops.at(InstrId::cpu_cvt_l_s);
    EXPECT_EQ(cvt.operation, UnaryOpType::CvtLS);
    EXPECT_TRUE(cvt.check_nan);
    EXPECT_EQ(unary_ops.at(InstrId::cpu_mfc1).operation, UnaryOpType::ToInt32);
    const ConditionalBranchOp& bgezall = conditional_branch_ops.at(InstrId::cpu_bgezall);
    EXPECT_TRUE(bgezall.link);
    EXPECT_TRUE(bgezall.likely);
    // The instruction names only one register, so the second side of the comparison is a fixed
    // zero.
    EXPECT_EQ(bgezall.operands.operands[1], Operand::Zero);
    EXPECT_EQ(conditional_branch_ops.at(InstrId::cpu_bc1t).comparison, BinaryOpType::NotEqual);
    EXPECT_EQ(store_ops.at(InstrId::cpu_swc1).value, Operand::FtU32L);
    EXPECT_EQ(store_ops.at(InstrId::cpu_sdc1).type, StoreOpType::SDC1);
}
