/*
 * Describes MIPS instructions as data: tables pair an instruction id with the operation, the
 * operand that receives the result and the operands it reads. The rows sit in four arrays by shape
 * (one input, two inputs, conditional branch, store), and during static initialization each array
 * is copied into a constant hash map that serves lookups by id. A separate helper turns an operand
 * kind from a record into the register number held in a decoded instruction. The records hold no
 * register numbers themselves, so one row serves every occurrence of its instruction.
 */
#include "V64Ivivid/operations.h"

#include <utility>

namespace V64Ivivid {

namespace {

using enum mipsdecode::InstrId;
using O = Operand;
using U = UnaryOpType;
using B = BinaryOpType;
using S = StoreOpType;

// Taking the array by reference lets the compiler deduce both the record type and the row count,
// so rows can be added without updating a size anywhere.
template <typename Record, size_t N>
std::unordered_map<InstrId, Record> build(const std::pair<InstrId, Record> (&rows)[N]) {
    // Keys must be unique within one array: the map keeps a single entry per id, so a repeated row
    // would vanish without any error.
    return std::unordered_map<InstrId, Record>(std::begin(rows), std::end(rows));
}

// Pairs by position: t0 is applied to o0 and t1 to o1, although the record stores the two
// conversions together and then the two operands. For srlv, ops(ToU32, Rt, Mask5, Rs) means Rt is
// converted with ToU32 and Rs is masked. Operand order matters for subtraction, shifts and
// less-than.
constexpr BinaryOperands ops(U t0, O o0, U t1, O o1) { return {{t0, t1}, {o0, o1}}; }
// Shorthand for operands that are used as they are, with no conversion on either side.
constexpr BinaryOperands plain(O o0, O o1) { return ops(U::None, o0, U::None, o1); }

// Each row reads conversion, destination, source, then two optional flags that take the record's
// defaults when left out. The destination comes before the source, so mthi writes Hi from Rs while
// mfhi writes Rd from Hi. For mtc1 and dmtc1 the destination is an Fs operand, because MIPS
// encodes the FPU register of these moves in the fs field. The operand suffix selects the view of
// the FPU register: cvt_d_w reads FsU32L as a 32-bit integer and writes FdDouble.
const std::pair<InstrId, UnaryOp> unary_rows[] = {
    {cpu_lui, {U::Lui, O::Rt, O::ImmU16}},
    {cpu_mthi, {U::None, O::Hi, O::Rs}},
    {cpu_mtlo, {U::None, O::Lo, O::Rs}},
    {cpu_mfhi, {U::None, O::Rd, O::Hi}},
    {cpu_mflo, {U::None, O::Rd, O::Lo}},
    {cpu_mtc1, {U::None, O::FsU32L, O::Rt}},
    {cpu_mfc1, {U::ToInt32, O::Rt, O::FsU32L}},
    {cpu_dmtc1, {U::None, O::FsU64, O::Rt}},
    {cpu_dmfc1, {U::None, O::Rt, O::FsU64}},
    {cpu_mov_s, {U::None, O::Fd, O::Fs, true, false}},
    {cpu_mov_d, {U::None, O::FdDouble, O::FsDouble, true, false}},
    {cpu_neg_s, {U::NegS, O::Fd, O::Fs, true, true}},
    {cpu_neg_d, {U::NegD, O::FdDouble, O::FsDouble, true, true}},
    {cpu_abs_s, {U::AbsS, O::Fd, O::Fs, true, true}},
    {cpu_abs_d, {U::AbsD, O::FdDouble, O::FsDouble, true, true}},
    {cpu_sqrt_s, {U::SqrtS, O::Fd, O::Fs, true, true}},
    {cpu_sqrt_d, {U::SqrtD, O::FdDouble, O::FsDouble, true, true}},
    {cpu_cvt_s_w, {U::CvtSW, O::Fd, O::FsU32L, true, false}},
    {cpu_cvt_w_s, {U::CvtWS, O::FdU32L, O::Fs, true, false}},
    {cpu_cvt_d_w, {U::CvtDW, O::FdDouble, O::FsU32L, true, false}},
    {cpu_cvt_w_d, {U::CvtWD, O::FdU32L, O::FsDouble, true, false}},
    {cpu_cvt_d_s, {U::CvtDS, O::FdDouble, O::Fs, true, true}},
    {cpu_cvt_s_d, {U::CvtSD, O::Fd, O::FsDouble, true, true}},
    {cpu_cvt_d_l, {U::CvtDL, O::FdDouble, O::FsU64, true, false}},
    {cpu_cvt_l_d, {U::CvtLD, O::FdU64, O::FsDouble, true, true}},
    {cpu_cvt_s_l, {U::CvtSL, O::Fd, O::FsU64, true, false}},
    {cpu_cvt_l_s, {U::CvtLS, O::FdU64, O::Fs, true, true}},
    {cpu_trunc_w_s, {U::TruncWS, O::FdU32L, O::Fs, true, false}},
    {cpu_trunc_w_d, {U::TruncWD, O::FdU32L, O::FsDouble, true, false}},
    {cpu_round_w_s, {U::RoundWS, O::FdU32L, O::Fs, true, false}},
    {cpu_round_w_d, {U::RoundWD, O::FdU32L, O::FsDouble, true, false}},
    {cpu_ceil_w_s, {U::CeilWS, O::FdU32L, O::Fs, true, false}},
    {cpu_ceil_w_d, {U::CeilWD, O::FdU32L, O::FsDouble, true, false}},
    {cpu_floor_w_s, {U::FloorWS, O::FdU32L, O::Fs, true, false}},
    {cpu_floor_w_d, {U::FloorWD, O::FdU32L, O::FsDouble, true, false}},
};

// Both flags default to false so that integer rows can omit them. FPU arithmetic sets both, while
// FPU compares and ldc1 set only fr.
constexpr BinaryOp bin(B type, O out, BinaryOperands in, bool fr = false, bool nan = false) {
    // The order here must match the member order of BinaryOp. The two flags are both bool, so
    // swapping them would still compile.
    return {type, out, in, fr, nan};
}

// Right shifts convert Rt first because its width and sign decide which bits are shifted in; left
// shifts need no conversion. Variable shifts mask the amount, so Rs = 33 shifts by 1 in sllv
// (Mask5) but by 33 in dsllv (Mask6). The dsll32 family takes Sa32, since MIPS adds 32 to the
// encoded amount: sa = 3 shifts by 35. sltiu keeps ImmS16 because MIPS sign-extends the immediate
// before comparing unsigned, so 0xFFFF stands for the largest 64-bit value, not 65535. negu can
// share the subu form because its rs field is register zero.
const std::pair<InstrId, BinaryOp> binary_rows[] = {
    // Integer arithmetic and logic.
    {cpu_addu, bin(B::Add32, O::Rd, plain(O::Rs, O::Rt))},
    {cpu_add, bin(B::Add32, O::Rd, plain(O::Rs, O::Rt))},
    {cpu_negu, bin(B::Sub32, O::Rd, plain(O::Rs, O::Rt))},
    {cpu_subu, bin(B::Sub32, O::Rd, plain(O::Rs, O::Rt))},
    {cpu_sub, bin(B::Sub32, O::Rd, plain(O::Rs, O::Rt))},
    {cpu_daddu, bin(B::Add64, O::Rd, plain(O::Rs, O::Rt))},
    {cpu_dadd, bin(B::Add64, O::Rd, plain(O::Rs, O::Rt))},
    {cpu_dsubu, bin(B::Sub64, O::Rd, plain(O::Rs, O::Rt))},
    {cpu_dsub, bin(B::Sub64, O::Rd, plain(O::Rs, O::Rt))},
    {cpu_addi, bin(B::Add32, O::Rt, plain(O::Rs, O::ImmS16))},
    {cpu_addiu, bin(B::Add32, O::Rt, plain(O::Rs, O::ImmS16))},
    {cpu_daddi, bin(B::Add64, O::Rt, plain(O::Rs, O::ImmS16))},
    {cpu_daddiu, bin(B::Add64, O::Rt, plain(O::Rs, O::ImmS16))},
    {cpu_and, bin(B::And64, O::Rd, plain(O::Rs, O::Rt))},
    {cpu_or, bin(B::Or64, O::Rd, plain(O::Rs, O::Rt))},
    {cpu_nor, bin(B::Nor64, O::Rd, plain(O::Rs, O::Rt))},
    {cpu_xor, bin(B::Xor64, O::Rd, plain(O::Rs, O::Rt))},
    {cpu_andi, bin(B::And64, O::Rt, plain(O::Rs, O::ImmU16))},
    {cpu_ori, bin(B::Or64, O::Rt, plain(O::Rs, O::ImmU16))},
    {cpu_xori, bin(B::Xor64, O::Rt, plain(O::Rs, O::ImmU16))},
    // Shifts.
    {cpu_sllv, bin(B::Sll32, O::Rd, ops(U::None, O::Rt, U::Mask5, O::Rs))},
    {cpu_dsllv, bin(B::Sll64, O::Rd, ops(U::None, O::Rt, U::Mask6, O::Rs))},
    {cpu_srlv, bin(B::Srl32, O::Rd, ops(U::ToU32, O::Rt, U::Mask5, O::Rs))},
    {cpu_dsrlv, bin(B::Srl64, O::Rd, ops(U::ToU64, O::Rt, U::Mask6, O::Rs))},
    {cpu_srav, bin(B::Sra32, O::Rd, ops(U::ToS64, O::Rt, U::Mask5, O::Rs))},
    {cpu_dsrav, bin(B::Sra64, O::Rd, ops(U::ToS64, O::Rt, U::Mask6, O::Rs))},
    {cpu_sll, bin(B::Sll32, O::Rd, plain(O::Rt, O::Sa))},
    {cpu_dsll, bin(B::Sll64, O::Rd, plain(O::Rt, O::Sa))},
    {cpu_dsll32, bin(B::Sll64, O::Rd, plain(O::Rt, O::Sa32))},
    {cpu_srl, bin(B::Srl32, O::Rd, ops(U::ToU32, O::Rt, U::None, O::Sa))},
    {cpu_dsrl, bin(B::Srl64, O::Rd, ops(U::ToU64, O::Rt, U::None, O::Sa))},
    {cpu_dsrl32, bin(B::Srl64, O::Rd, ops(U::ToU64, O::Rt, U::None, O::Sa32))},
    {cpu_sra, bin(B::Sra32, O::Rd, ops(U::ToS64, O::Rt, U::None, O::Sa))},
    {cpu_dsra, bin(B::Sra64, O::Rd, ops(U::ToS64, O::Rt, U::None, O::Sa))},
    {cpu_dsra32, bin(B::Sra64, O::Rd, ops(U::ToS64, O::Rt, U::None, O::Sa32))},
    // Set on less than.
    {cpu_slt, bin(B::Less, O::Rd, ops(U::ToS64, O::Rs, U::ToS64, O::Rt))},
    {cpu_sltu, bin(B::Less, O::Rd, ops(U::ToU64, O::Rs, U::ToU64, O::Rt))},
    {cpu_slti, bin(B::Less, O::Rt, ops(U::ToS64, O::Rs, U::None, O::ImmS16))},
    {cpu_sltiu, bin(B::Less, O::Rt, ops(U::ToU64, O::Rs, U::None, O::ImmS16))},
    // FPU arithmetic.
    {cpu_add_s, bin(B::AddS, O::Fd, plain(O::Fs, O::Ft), true, true)},
    {cpu_sub_s, bin(B::SubS, O::Fd, plain(O::Fs, O::Ft), true, true)},
    {cpu_mul_s, bin(B::MulS, O::Fd, plain(O::Fs, O::Ft), true, true)},
    {cpu_div_s, bin(B::DivS, O::Fd, plain(O::Fs, O::Ft), true, true)},
    {cpu_add_d, bin(B::AddD, O::FdDouble, plain(O::FsDouble, O::FtDouble), true, true)},
    {cpu_sub_d, bin(B::SubD, O::FdDouble, plain(O::FsDouble, O::FtDouble), true, true)},
    {cpu_mul_d, bin(B::MulD, O::FdDouble, plain(O::FsDouble, O::FtDouble), true, true)},
    {cpu_div_d, bin(B::DivD, O::FdDouble, plain(O::FsDouble, O::FtDouble), true, true)},
    // FPU compares: the sixteen conditions collapse onto four ordered ones.
    {cpu_c_f_s, bin(B::False, O::Cop1cs, plain(O::Fs, O::Ft), true)},
    {cpu_c_sf_s, bin(B::False, O::Cop1cs, plain(O::Fs, O::Ft), true)},
    {cpu_c_un_s, bin(B::False, O::Cop1cs, plain(O::Fs, O::Ft), true)},
    {cpu_c_ngle_s, bin(B::False, O::Cop1cs, plain(O::Fs, O::Ft), true)},
    {cpu_c_eq_s, bin(B::EqualS, O::Cop1cs, plain(O::Fs, O::Ft), true)},
    {cpu_c_seq_s, bin(B::EqualS, O::Cop1cs, plain(O::Fs, O::Ft), true)},
    {cpu_c_ueq_s, bin(B::EqualS, O::Cop1cs, plain(O::Fs, O::Ft), true)},
    {cpu_c_ngl_s, bin(B::EqualS, O::Cop1cs, plain(O::Fs, O::Ft), true)},
    {cpu_c_olt_s, bin(B::LessS, O::Cop1cs, plain(O::Fs, O::Ft), true)},
    {cpu_c_lt_s, bin(B::LessS, O::Cop1cs, plain(O::Fs, O::Ft), true)},
    {cpu_c_ult_s, bin(B::LessS, O::Cop1cs, plain(O::Fs, O::Ft), true)},
    {cpu_c_nge_s, bin(B::LessS, O::Cop1cs, plain(O::Fs, O::Ft), true)},
    {cpu_c_ole_s, bin(B::LessEqS, O::Cop1cs, plain(O::Fs, O::Ft), true)},
    {cpu_c_le_s, bin(B::LessEqS, O::Cop1cs, plain(O::Fs, O::Ft), true)},
    {cpu_c_ule_s, bin(B::LessEqS, O::Cop1cs, plain(O::Fs, O::Ft), true)},
    {cpu_c_ngt_s, bin(B::LessEqS, O::Cop1cs, plain(O::Fs, O::Ft), true)},
    {cpu_c_f_d, bin(B::False, O::Cop1cs, plain(O::FsDouble, O::FtDouble), true)},
    {cpu_c_df_d, bin(B::False, O::Cop1cs, plain(O::FsDouble, O::FtDouble), true)},
    {cpu_c_un_d, bin(B::False, O::Cop1cs, plain(O::FsDouble, O::FtDouble), true)},
    {cpu_c_ngle_d, bin(B::False, O::Cop1cs, plain(O::FsDouble, O::FtDouble), true)},
    {cpu_c_eq_d, bin(B::EqualD, O::Cop1cs, plain(O::FsDouble, O::FtDouble), true)},
    {cpu_c_deq_d, bin(B::EqualD, O::Cop1cs, plain(O::FsDouble, O::FtDouble), true)},
    {cpu_c_ueq_d, bin(B::EqualD, O::Cop1cs, plain(O::FsDouble, O::FtDouble), true)},
    {cpu_c_ngl_d, bin(B::EqualD, O::Cop1cs, plain(O::FsDouble, O::FtDouble), true)},
    {cpu_c_olt_d, bin(B::LessD, O::Cop1cs, plain(O::FsDouble, O::FtDouble), true)},
    {cpu_c_lt_d, bin(B::LessD, O::Cop1cs, plain(O::FsDouble, O::FtDouble), true)},
    {cpu_c_ult_d, bin(B::LessD, O::Cop1cs, plain(O::FsDouble, O::FtDouble), true)},
    {cpu_c_nge_d, bin(B::LessD, O::Cop1cs, plain(O::FsDouble, O::FtDouble), true)},
    {cpu_c_ole_d, bin(B::LessEqD, O::Cop1cs, plain(O::FsDouble, O::FtDouble), true)},
    {cpu_c_le_d, bin(B::LessEqD, O::Cop1cs, plain(O::FsDouble, O::FtDouble), true)},
    {cpu_c_ule_d, bin(B::LessEqD, O::Cop1cs, plain(O::FsDouble, O::FtDouble), true)},
    {cpu_c_ngt_d, bin(B::LessEqD, O::Cop1cs, plain(O::FsDouble, O::FtDouble), true)},
    // Loads.
    {cpu_ld, bin(B::LD, O::Rt, plain(O::Rs, O::ImmS16))},
    {cpu_lw, bin(B::LW, O::Rt, plain(O::Rs, O::ImmS16))},
    {cpu_lwu, bin(B::LWU, O::Rt, plain(O::Rs, O::ImmS16))},
    {cpu_lh, bin(B::LH, O::Rt, plain(O::Rs, O::ImmS16))},
    {cpu_lhu, bin(B::LHU, O::Rt, plain(O::Rs, O::ImmS16))},
    {cpu_lb, bin(B::LB, O::Rt, plain(O::Rs, O::ImmS16))},
    {cpu_lbu, bin(B::LBU, O::Rt, plain(O::Rs, O::ImmS16))},
    {cpu_ldl, bin(B::LDL, O::Rt, plain(O::Rs, O::ImmS16))},
    {cpu_ldr, bin(B::LDR, O::Rt, plain(O::Rs, O::ImmS16))},
    {cpu_lwl, bin(B::LWL, O::Rt, plain(O::Rs, O::ImmS16))},
    {cpu_lwr, bin(B::LWR, O::Rt, plain(O::Rs, O::ImmS16))},
    {cpu_lwc1, bin(B::LW, O::FtU32L, plain(O::Rs, O::ImmS16))},
    {cpu_ldc1, bin(B::LD, O::FtU64, plain(O::Rs, O::ImmS16), true)},
};

// The two bools are easy to swap: link comes first and marks branches that also save a return
// address, likely comes second and marks those whose delay slot runs only when the branch is
// taken.
constexpr ConditionalBranchOp br(B cmp, BinaryOperands in, bool link, bool likely) { return {cmp, in, link, likely}; }
// Shared by the branches that compare Rs with zero. The signed conversion is essential: a register
// holding all one bits must count as -1, so that bltz is taken and bgez is not. Read as unsigned,
// no value would be below zero.
constexpr BinaryOperands signed_rs_zero = ops(U::ToS64, O::Rs, U::None, O::Zero);

// Each plain branch has a likely twin that differs only in the last flag, so a change to one
// normally belongs in both. beq and bne need no conversion because equality does not depend on
// sign. The bc1 rows test the flag that the FPU compare rows write to Cop1cs: when it is 0, Equal
// against Zero holds and bc1f is taken, while bc1t falls through.
const std::pair<InstrId, ConditionalBranchOp> branch_rows[] = {
    {cpu_beq, br(B::Equal, plain(O::Rs, O::Rt), false, false)},
    {cpu_beql, br(B::Equal, plain(O::Rs, O::Rt), false, true)},
    {cpu_bne, br(B::NotEqual, plain(O::Rs, O::Rt), false, false)},
    {cpu_bnel, br(B::NotEqual, plain(O::Rs, O::Rt), false, true)},
    {cpu_bgez, br(B::GreaterEq, signed_rs_zero, false, false)},
    {cpu_bgezl, br(B::GreaterEq, signed_rs_zero, false, true)},
    {cpu_bgtz, br(B::Greater, signed_rs_zero, false, false)},
    {cpu_bgtzl, br(B::Greater, signed_rs_zero, false, true)},
    {cpu_blez, br(B::LessEq, signed_rs_zero, false, false)},
    {cpu_blezl, br(B::LessEq, signed_rs_zero, false, true)},
    {cpu_bltz, br(B::Less, signed_rs_zero, false, false)},
    {cpu_bltzl, br(B::Less, signed_rs_zero, false, true)},
    {cpu_bgezal, br(B::GreaterEq, signed_rs_zero, true, false)},
    {cpu_bgezall, br(B::GreaterEq, signed_rs_zero, true, true)},
    {cpu_bltzal, br(B::Less, signed_rs_zero, true, false)},
    {cpu_bltzall, br(B::Less, signed_rs_zero, true, true)},
    {cpu_bc1f, br(B::Equal, plain(O::Cop1cs, O::Zero), false, false)},
    {cpu_bc1fl, br(B::Equal, plain(O::Cop1cs, O::Zero), false, true)},
    {cpu_bc1t, br(B::NotEqual, plain(O::Cop1cs, O::Zero), false, false)},
    {cpu_bc1tl, br(B::NotEqual, plain(O::Cop1cs, O::Zero), false, true)},
};

// A store has no destination register, so a row names only the kind of store and the operand
// supplying the value. The base and offset are not listed here, unlike in the load rows, which
// carry Rs and ImmS16. The FPU stores differ in the view they read: all 64 bits for sdc1, the
// FtU32L view for swc1.
const std::pair<InstrId, StoreOp> store_rows[] = {
    {cpu_sd, {S::SD, O::Rt}},         {cpu_sdl, {S::SDL, O::Rt}}, {cpu_sdr, {S::SDR, O::Rt}},
    {cpu_sw, {S::SW, O::Rt}},         {cpu_swl, {S::SWL, O::Rt}}, {cpu_swr, {S::SWR, O::Rt}},
    {cpu_sh, {S::SH, O::Rt}},         {cpu_sb, {S::SB, O::Rt}},   {cpu_sdc1, {S::SDC1, O::FtU64}},
    {cpu_swc1, {S::SWC1, O::FtU32L}},
};

} // namespace

// The maps are defined after the row arrays because objects in one source file are initialized in
// order of definition. Code in other source files should not read them from its own static
// initializers, where they may not be filled yet.
const std::unordered_map<InstrId, UnaryOp> unary_ops = build(unary_rows);
// Being const, these maps offer no operator[]; look up with find and treat a miss as normal, since
// jumps, for example, have no row in any of them.
const std::unordered_map<InstrId, BinaryOp> binary_ops = build(binary_rows);
// For a branch, cmp and its operands give only the condition; the branch target is not part of the
// record.
const std::unordered_map<InstrId, ConditionalBranchOp> conditional_branch_ops = build(branch_rows);
// A load is found in binary_ops, not here, because its record needs two inputs and a destination.
const std::unordered_map<InstrId, StoreOp> store_ops = build(store_rows);

// Maps an operand kind to the matching register field of the decoded instruction. For an addu with
// rd = 2, rs = 4 and rt = 5, the record's output Rd gives 2 and its inputs Rs and Rt give 4 and 5.
// The result alone does not say whether it indexes the integer or the FPU registers; the caller
// knows that from the operand.
int operand_register(Operand op, const InstructionContext& c) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a newly added operand.
    switch (op) {
    case Operand::Rd:
        return c.rd;
    case Operand::Rs:
        return c.rs;
    case Operand::Rt:
        return c.rt;
    // Single, double and integer views of an FPU operand share one encoded field, so they give the
    // same number. Choosing which part of the register to access is left to the user of the
    // operand.
    case Operand::Fd:
    case Operand::FdDouble:
    case Operand::FdU32L:
    case Operand::FdU32H:
    case Operand::FdU64:
        return c.fd;
    case Operand::Fs:
    case Operand::FsDouble:
    case Operand::FsU32L:
    case Operand::FsU32H:
    case Operand::FsU64:
        return c.fs;
    case Operand::Ft:
    case Operand::FtDouble:
    case Operand::FtU32L:
    case Operand::FtU32H:
    case Operand::FtU64:
        return c.ft;
    // These operands do not name a numbered register field: immediates and shift amounts are
    // values, and Hi, Lo and Cop1cs are fixed state. They return 0, which is also a valid register
    // number, so callers must check the operand kind rather than test the result for 0.
    case Operand::ImmU16:
    case Operand::ImmS16:
    case Operand::Sa:
    case Operand::Sa32:
    case Operand::Cop1cs:
    case Operand::Hi:
    case Operand::Lo:
    case Operand::Zero:
    case Operand::Count:
        return 0;
    }
    // Reached only if op holds a value that matches no case above; it gives the same 0 as the
    // operands without a register.
    return 0;
}

} // namespace V64Ivivid
