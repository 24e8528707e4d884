/*
 * Maps instruction words to ids by nested switches on their bit fields, then renders them as text
 * from a table row. The id is the hub: it indexes kTable, whose row gives the mnemonic, the
 * operand format and the flags that the other queries test. decode takes the real instruction from
 * decode_main and its per-group helpers first, and only then swaps in a pseudo form if the options
 * allow it. An Instruction runs decode once, in its constructor; target and disassemble work from
 * the stored word, address and id. Words that match no case become cpu_invalid, which has a table
 * row like any other id.
 */
#include "mipsdecode/mipsdecode.h"

#include <array>
#include <cassert>
#include <cstdio>

namespace mipsdecode {

namespace {

using enum InstrId;

// Short names for the flag constants, so that the flags column of the instruction list, pasted
// unqualified into kTable below, resolves in this scope. A new flag used in the list needs an
// alias here as well.
constexpr uint32_t WritesRd = flag::WritesRd;
constexpr uint32_t WritesRt = flag::WritesRt;
constexpr uint32_t Branch = flag::Branch;
constexpr uint32_t Jump = flag::Jump;
constexpr uint32_t JumpReg = flag::JumpReg;
constexpr uint32_t Link = flag::Link;
constexpr uint32_t Likely = flag::Likely;
constexpr uint32_t Load = flag::Load;
constexpr uint32_t Store = flag::Store;
constexpr uint32_t Float = flag::Float;
constexpr uint32_t Trap = flag::Trap;

// Expanded from the same list as InstrId, so a row's position equals its id's numeric value and
// info can index directly. Adding or moving a row shifts both together, but some decoders compute
// ids by offset and depend on the order of certain rows.
constexpr std::array<InstrInfo, static_cast<size_t>(InstrId::count)> kTable = {{
#define MIPS_INSTR(id, mnemonic, format, flags) {mnemonic, Format::format, flags},
#include "mipsdecode/instructions.inc"
#undef MIPS_INSTR
}};

// Indexed by register number, so the order is fixed: 29 is $sp and 31 is $ra.
constexpr std::array<std::string_view, 32> kGprNames = {
    "$zero", "$at", "$v0", "$v1", "$a0", "$a1", "$a2", "$a3", "$t0", "$t1", "$t2", "$t3", "$t4", "$t5", "$t6", "$t7",
    "$s0",   "$s1", "$s2", "$s3", "$s4", "$s5", "$s6", "$s7", "$t8", "$t9", "$k0", "$k1", "$gp", "$sp", "$fp", "$ra"};

// Looks at the function field alone. Register and shift fields that an instruction leaves unused
// are not checked, so a word with stray bits there still decodes to that instruction. Gaps in the
// numbering, such as 0x01 or 0x05, give cpu_invalid.
InstrId decode_special(uint32_t funct) {
    switch (funct) {
    case 0x00:
        return cpu_sll;
    case 0x02:
        return cpu_srl;
    case 0x03:
        return cpu_sra;
    case 0x04:
        return cpu_sllv;
    case 0x06:
        return cpu_srlv;
    case 0x07:
        return cpu_srav;
    case 0x08:
        return cpu_jr;
    case 0x09:
        return cpu_jalr;
    case 0x0C:
        return cpu_syscall;
    case 0x0D:
        return cpu_break;
    case 0x0F:
        return cpu_sync;
    case 0x10:
        return cpu_mfhi;
    case 0x11:
        return cpu_mthi;
    case 0x12:
        return cpu_mflo;
    case 0x13:
        return cpu_mtlo;
    case 0x14:
        return cpu_dsllv;
    case 0x16:
        return cpu_dsrlv;
    case 0x17:
        return cpu_dsrav;
    case 0x18:
        return cpu_mult;
    case 0x19:
        return cpu_multu;
    case 0x1A:
        return cpu_div;
    case 0x1B:
        return cpu_divu;
    case 0x1C:
        return cpu_dmult;
    case 0x1D:
        return cpu_dmultu;
    case 0x1E:
        return cpu_ddiv;
    case 0x1F:
        return cpu_ddivu;
    case 0x20:
        return cpu_add;
    case 0x21:
        return cpu_addu;
    case 0x22:
        return cpu_sub;
    case 0x23:
        return cpu_subu;
    case 0x24:
        return cpu_and;
    case 0x25:
        return cpu_or;
    case 0x26:
        return cpu_xor;
    case 0x27:
        return cpu_nor;
    case 0x2A:
        return cpu_slt;
    case 0x2B:
        return cpu_sltu;
    case 0x2C:
        return cpu_dadd;
    case 0x2D:
        return cpu_daddu;
    case 0x2E:
        return cpu_dsub;
    case 0x2F:
        return cpu_dsubu;
    case 0x30:
        return cpu_tge;
    case 0x31:
        return cpu_tgeu;
    case 0x32:
        return cpu_tlt;
    case 0x33:
        return cpu_tltu;
    case 0x34:
        return cpu_teq;
    case 0x36:
        return cpu_tne;
    case 0x38:
        return cpu_dsll;
    case 0x3A:
        return cpu_dsrl;
    case 0x3B:
        return cpu_dsra;
    case 0x3C:
        return cpu_dsll32;
    case 0x3E:
        return cpu_dsrl32;
    case 0x3F:
        return cpu_dsra32;
    }
    return cpu_invalid;
}

// For this opcode the rt field selects the operation instead of naming a register. Among the
// branches, bit 0 picks "greater or equal" over "less than", bit 1 the likely form and bit 4 the
// linking form: 0x13 has all three and is bgezall. Values 0x08 to 0x0E hold the trap immediates.
InstrId decode_regimm(uint32_t rt) {
    switch (rt) {
    case 0x00:
        return cpu_bltz;
    case 0x01:
        return cpu_bgez;
    case 0x02:
        return cpu_bltzl;
    case 0x03:
        return cpu_bgezl;
    case 0x08:
        return cpu_tgei;
    case 0x09:
        return cpu_tgeiu;
    case 0x0A:
        return cpu_tlti;
    case 0x0B:
        return cpu_tltiu;
    case 0x0C:
        return cpu_teqi;
    case 0x0E:
        return cpu_tnei;
    case 0x10:
        return cpu_bltzal;
    case 0x11:
        return cpu_bgezal;
    case 0x12:
        return cpu_bltzall;
    case 0x13:
        return cpu_bgezall;
    }
    return cpu_invalid;
}

InstrId decode_cop0(uint32_t word) {
    const uint32_t rs = (word >> 21) & 31;
    // With the top bit of rs set, the word is a COP0 operation chosen by its function field;
    // otherwise rs itself selects a register move. For example, 0x42000018 has rs 0x10 and
    // function 0x18, which gives eret.
    if (rs & 0x10) {
        switch (word & 0x3F) {
        case 0x01:
            return cpu_tlbr;
        case 0x02:
            return cpu_tlbwi;
        case 0x06:
            return cpu_tlbwr;
        case 0x08:
            return cpu_tlbp;
        case 0x18:
            return cpu_eret;
        }
        return cpu_invalid;
    }
    switch (rs) {
    case 0x00:
        return cpu_mfc0;
    case 0x01:
        return cpu_dmfc0;
    case 0x04:
        return cpu_mtc0;
    case 0x05:
        return cpu_dmtc0;
    }
    return cpu_invalid;
}

// Single (fmt 16) and double (fmt 17) rows sit in the same order in the table.
InstrId decode_cop1_fp(uint32_t funct, bool dbl) {
    auto pick = [dbl](InstrId s, InstrId d) { return dbl ? d : s; };
    // funct is a masked 6-bit field, so the offset here runs from 0 to 15. The sixteen compare
    // rows of each precision must therefore stay contiguous and in function-code order, starting
    // at c_f: funct 0x3C yields the row 12 places after it.
    if (funct >= 0x30) {
        const auto base = static_cast<uint16_t>(dbl ? cpu_c_f_d : cpu_c_f_s);
        return static_cast<InstrId>(base + (funct - 0x30));
    }
    // The same offset scheme covers the arithmetic, rounding and truncation rows: function codes
    // 0x00 to 0x0F land on sixteen consecutive rows starting at add. Inserting a row among them
    // would silently rename every later instruction of the block.
    if (funct <= 0x0F) {
        const auto base = static_cast<uint16_t>(dbl ? cpu_add_d : cpu_add_s);
        return static_cast<InstrId>(base + funct);
    }
    switch (funct) {
    // A conversion to the source's own format does not exist, so 0x20 is valid only for a double
    // source and 0x21 only for a single one.
    case 0x20:
        return dbl ? cpu_cvt_s_d : cpu_invalid;
    case 0x21:
        return dbl ? cpu_invalid : cpu_cvt_d_s;
    case 0x24:
        return pick(cpu_cvt_w_s, cpu_cvt_w_d);
    case 0x25:
        return pick(cpu_cvt_l_s, cpu_cvt_l_d);
    }
    return cpu_invalid;
}

InstrId decode_cop1(uint32_t word) {
    const uint32_t rs = (word >> 21) & 31;
    const uint32_t funct = word & 0x3F;
    switch (rs) {
    case 0x00:
        return cpu_mfc1;
    case 0x01:
        return cpu_dmfc1;
    case 0x02:
        return cpu_cfc1;
    case 0x04:
        return cpu_mtc1;
    case 0x05:
        return cpu_dmtc1;
    case 0x06:
        return cpu_ctc1;
    case 0x08:
        // Bit 16 is the condition to branch on and bit 17 selects the likely form. The remaining
        // bits of the rt field are ignored.
        switch ((word >> 16) & 3) {
        case 0:
            return cpu_bc1f;
        case 1:
            return cpu_bc1t;
        case 2:
            return cpu_bc1fl;
        case 3:
            return cpu_bc1tl;
        }
        return cpu_invalid;
    case 0x10:
        return decode_cop1_fp(funct, false);
    case 0x11:
        return decode_cop1_fp(funct, true);
    case 0x14:
    // Word (0x14) and long (0x15) integer sources support only the conversions to single and
    // double, so every other function code is invalid.
    case 0x15: {
        const bool l = rs == 0x15;
        if (funct == 0x20) {
            return l ? cpu_cvt_s_l : cpu_cvt_s_w;
        }
        if (funct == 0x21) {
            return l ? cpu_cvt_d_l : cpu_cvt_d_w;
        }
        return cpu_invalid;
    }
    }
    return cpu_invalid;
}

// Yields the real instruction, with no pseudo forms applied. An all-zero word would come out as
// sll here, which is why decode handles it beforehand.
InstrId decode_main(uint32_t word) {
    switch (word >> 26) {
    case 0x00:
        return decode_special(word & 0x3F);
    case 0x01:
        return decode_regimm((word >> 16) & 31);
    case 0x02:
        return cpu_j;
    case 0x03:
        return cpu_jal;
    case 0x04:
        return cpu_beq;
    case 0x05:
        return cpu_bne;
    case 0x06:
        return cpu_blez;
    case 0x07:
        return cpu_bgtz;
    case 0x08:
        return cpu_addi;
    case 0x09:
        return cpu_addiu;
    case 0x0A:
        return cpu_slti;
    case 0x0B:
        return cpu_sltiu;
    case 0x0C:
        return cpu_andi;
    case 0x0D:
        return cpu_ori;
    case 0x0E:
        return cpu_xori;
    case 0x0F:
        return cpu_lui;
    case 0x10:
        return decode_cop0(word);
    case 0x11:
        return decode_cop1(word);
    case 0x14:
        return cpu_beql;
    case 0x15:
        return cpu_bnel;
    case 0x16:
        return cpu_blezl;
    case 0x17:
        return cpu_bgtzl;
    case 0x18:
        return cpu_daddi;
    case 0x19:
        return cpu_daddiu;
    case 0x1A:
        return cpu_ldl;
    case 0x1B:
        return cpu_ldr;
    case 0x20:
        return cpu_lb;
    case 0x21:
        return cpu_lh;
    case 0x22:
        return cpu_lwl;
    case 0x23:
        return cpu_lw;
    case 0x24:
        return cpu_lbu;
    case 0x25:
        return cpu_lhu;
    case 0x26:
        return cpu_lwr;
    case 0x27:
        return cpu_lwu;
    case 0x28:
        return cpu_sb;
    case 0x29:
        return cpu_sh;
    case 0x2A:
        return cpu_swl;
    case 0x2B:
        return cpu_sw;
    case 0x2C:
        return cpu_sdl;
    case 0x2D:
        return cpu_sdr;
    case 0x2E:
        return cpu_swr;
    case 0x2F:
        return cpu_cache;
    case 0x30:
        return cpu_ll;
    case 0x31:
        return cpu_lwc1;
    case 0x34:
        return cpu_lld;
    case 0x35:
        return cpu_ldc1;
    case 0x37:
        return cpu_ld;
    case 0x38:
        return cpu_sc;
    case 0x39:
        return cpu_swc1;
    case 0x3C:
        return cpu_scd;
    case 0x3D:
        return cpu_sdc1;
    case 0x3F:
        return cpu_sd;
    }
    return cpu_invalid;
}

// The longest result, "0x" and eight digits, fits the buffer with its terminator.
void append_hex(std::string& out, uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", value);
    out += buf;
}

void append_signed_hex(std::string& out, int32_t value) {
    if (value < 0) {
        out += '-';
        // Widening to 64 bits before negating keeps the most negative int32_t from overflowing. A
        // value of -24 prints as "-0x18".
        append_hex(out, static_cast<uint32_t>(-static_cast<int64_t>(value)));
    } else {
        append_hex(out, static_cast<uint32_t>(value));
    }
}

void append_fpr(std::string& out, unsigned reg) {
    out += "$f";
    out += std::to_string(reg);
}

void append_numbered(std::string& out, unsigned reg) {
    out += '$';
    out += std::to_string(reg);
}

} // namespace

// The id must be a real row; count is one past the end, and the check disappears in builds that
// define NDEBUG.
const InstrInfo& info(InstrId id) {
    const auto index = static_cast<size_t>(id);
    assert(index < kTable.size());
    return kTable[index];
}

// Masking keeps the lookup inside the table: 32 wraps to $zero. The view refers to a string
// literal and never expires.
std::string_view gpr_name(unsigned reg) { return kGprNames[reg & 31]; }

InstrId decode(uint32_t word, PseudoOptions pseudos) {
    // Reported whatever the options say. Only the exact zero word counts: 0x00000040, a shift of
    // $zero by 1, stays sll.
    if (word == 0) {
        return cpu_nop;
    }
    const InstrId id = decode_main(word);
    const uint32_t rs = (word >> 21) & 31;
    const uint32_t rt = (word >> 16) & 31;
    switch (id) {
    case cpu_beq:
        // Must come before the beqz test, because beq $zero, $zero satisfies both. For 0x10000003
        // the result is b when that form is on, otherwise beqz if that is on, otherwise beq.
        if (pseudos.b && rs == 0 && rt == 0) {
            return cpu_b;
        }
        if (pseudos.beqz && rt == 0) {
            return cpu_beqz;
        }
        return id;
    case cpu_bne:
        return pseudos.bnez && rt == 0 ? cpu_bnez : id;
    // Only a zero rt makes a move; a zero rs with another rt keeps the real id. 0x00A02021 (addu
    // $a0, $a1, $zero) becomes move with all forms on and stays addu under the recompiler set.
    case cpu_addu:
    case cpu_or:
    case cpu_daddu:
        return pseudos.move && rt == 0 ? cpu_move : id;
    case cpu_nor:
        return pseudos.not_ && rt == 0 ? cpu_not : id;
    case cpu_subu:
        return pseudos.negu && rs == 0 ? cpu_negu : id;
    case cpu_bgezal:
        return pseudos.bal && rs == 0 ? cpu_bal : id;
    default:
        return id;
    }
}

// The options are used here and not kept, so the same word built with different options can differ
// in id, flags and text.
Instruction::Instruction(uint32_t word, uint32_t vram, PseudoOptions pseudos)
    : word_(word), vram_(vram), id_(decode(word, pseudos)) {}

std::optional<uint32_t> Instruction::target() const {
    const uint32_t f = flags();
    if (f & flag::Branch) {
        // The offset counts instructions from the delay slot. At 0x80001000 an immediate of 0xFFFF
        // is -1, so the target is 0x80001004 - 4, the branch itself. The sum is unsigned, so it
        // wraps instead of overflowing.
        return vram_ + 4 + static_cast<uint32_t>(simm() * 4);
    }
    if (f & flag::Jump) {
        // The top four bits come from the delay slot's address, which matters at the end of a
        // region: a jump at 0x8FFFFFFC targets region 0x9. Ordinarily, 0x0C000400 at 0x80001000
        // gives 0x400 << 2 in region 0x8, or 0x80001000.
        return ((vram_ + 4) & 0xF0000000u) | ((word_ & 0x03FFFFFFu) << 2);
    }
    // Register jumps end up here too, since their destination is not in the word.
    return std::nullopt;
}

std::string Instruction::disassemble(std::string_view label) const {
    // Handled before the table row is used, since this text has its own layout without the column
    // padding.
    if (id_ == cpu_invalid) {
        char buf[24];
        std::snprintf(buf, sizeof buf, ".word 0x%08X", word_);
        return buf;
    }
    const InstrInfo& row = info(id_);
    std::string out(row.mnemonic);
    const auto sep = [&out] { out += ", "; };
    const auto gpr = [&out](unsigned r) { out += gpr_name(r); };
    const auto mem = [&] {
        append_signed_hex(out, simm());
        out += '(';
        gpr(rs());
        out += ')';
    };
    const auto tgt = [&] {
        // The label replaces the address as given, with no check that it belongs to this target.
        if (!label.empty()) {
            out += label;
        } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "0x%08X", branch_vram_generic());
            out += buf;
        }
    };
    // Instructions without operands return the bare mnemonic, with no trailing spaces. A zero code
    // field counts as no operand.
    const bool has_operands = row.format != Format::None && !(row.format == Format::Code && code() == 0);
    if (!has_operands) {
        return out;
    }
    // resize also shortens, so a mnemonic with operands must not exceed 11 characters or its end
    // would be lost.
    out.resize(11, ' ');
    out += ' ';
    switch (row.format) {
    case Format::None:
        break;
    case Format::RdRsRt:
        // The comma operator evaluates left to right, so the pieces are appended in the order
        // written.
        gpr(rd()), sep(), gpr(rs()), sep(), gpr(rt());
        break;
    case Format::RdRtRs:
        gpr(rd()), sep(), gpr(rt()), sep(), gpr(rs());
        break;
    case Format::RdRtSa:
        gpr(rd()), sep(), gpr(rt()), sep(), append_hex(out, sa());
        break;
    case Format::Rs:
        gpr(rs());
        break;
    case Format::Rd:
        gpr(rd());
        break;
    case Format::RsRt:
        gpr(rs()), sep(), gpr(rt());
        break;
    case Format::RdRs:
        gpr(rd()), sep(), gpr(rs());
        break;
    case Format::RdRt:
        gpr(rd()), sep(), gpr(rt());
        break;
    case Format::Jalr:
        // $ra is the default link register and is left out; any other destination must be shown to
        // keep the text unambiguous.
        if (rd() != 31) {
            gpr(rd()), sep();
        }
        gpr(rs());
        break;
    case Format::Code:
        // Prints the whole 20-bit field as one number, so 0x0007000D shows 0x1C00 and not 0x7.
        append_hex(out, code());
        break;
    case Format::RtRsImm:
        gpr(rt()), sep(), gpr(rs()), sep(), append_signed_hex(out, simm());
        break;
    case Format::RtRsImmU:
        // Printed without sign extension: 0xFFFF appears as "0xFFFF", where the signed formats
        // print "-0x1".
        gpr(rt()), sep(), gpr(rs()), sep(), append_hex(out, imm16());
        break;
    case Format::RtImm:
        gpr(rt()), sep(), append_hex(out, imm16());
        break;
    case Format::RtMem:
        gpr(rt()), sep(), mem();
        break;
    case Format::FtMem:
        append_fpr(out, ft()), sep(), mem();
        break;
    case Format::CacheMem:
        append_hex(out, cache_op()), sep(), mem();
        break;
    case Format::RsRtTarget:
        gpr(rs()), sep(), gpr(rt()), sep(), tgt();
        break;
    case Format::RsTarget:
        gpr(rs()), sep(), tgt();
        break;
    case Format::Target:
    case Format::JTarget:
        tgt();
        break;
    case Format::RsImm:
        gpr(rs()), sep(), append_signed_hex(out, simm());
        break;
    // Both kinds of control register sit in the rd bits, so one case serves them.
    case Format::RtCop0:
    case Format::RtFcr:
        gpr(rt()), sep(), append_numbered(out, rd());
        break;
    case Format::RtFs:
        gpr(rt()), sep(), append_fpr(out, fs());
        break;
    case Format::FdFsFt:
        append_fpr(out, fd()), sep(), append_fpr(out, fs()), sep(), append_fpr(out, ft());
        break;
    case Format::FdFs:
        append_fpr(out, fd()), sep(), append_fpr(out, fs());
        break;
    case Format::FsFt:
        append_fpr(out, fs()), sep(), append_fpr(out, ft());
        break;
    }
    return out;
}

} // namespace mipsdecode
