// VR4300 (MIPS III with the console's COP0 and COP1) instruction decoder.
//
// Owns: turning one 32-bit instruction word at a known address into an
// instruction id, its operand fields, branch and jump targets, register-write
// facts and a stable disassembly text (the recompiler prints it in comments of
// generated code, so the text of a word must never change between releases).
// Knows nothing of the recompiler, of console memory or of byte order: callers
// pass the word as the CPU reads it (big-endian bytes already assembled).
// Every function here is pure; any thread may call them at any time.
#ifndef MIPSDECODE_MIPSDECODE_H
#define MIPSDECODE_MIPSDECODE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mipsdecode {

// How the operands of an instruction are laid out, for disassembly and for the
// `operands()` view.
enum class Format : uint8_t {
    None,       // no operands
    RdRsRt,     // rd, rs, rt
    RdRtRs,     // rd, rt, rs (variable shifts)
    RdRtSa,     // rd, rt, sa
    Rs,         // rs
    Rd,         // rd
    RsRt,       // rs, rt
    RdRs,       // rd, rs (move, not)
    RdRt,       // rd, rt (negu)
    Jalr,       // rs, or rd, rs when rd is not $ra
    Code,       // optional code field
    RtRsImm,    // rt, rs, signed immediate
    RtRsImmU,   // rt, rs, unsigned immediate
    RtImm,      // rt, unsigned immediate (lui)
    RtMem,      // rt, offset(rs)
    FtMem,      // ft, offset(rs)
    CacheMem,   // op, offset(rs)
    RsRtTarget, // rs, rt, branch target
    RsTarget,   // rs, branch target
    Target,     // branch target
    JTarget,    // jump target
    RsImm,      // rs, signed immediate (trap immediates)
    RtCop0,     // rt, cop0 register
    RtFs,       // rt, fs
    RtFcr,      // rt, FP control register
    FdFsFt,     // fd, fs, ft
    FdFs,       // fd, fs
    FsFt,       // fs, ft (compares)
};

namespace flag {
inline constexpr uint32_t WritesRd = 1u << 0;
inline constexpr uint32_t WritesRt = 1u << 1;
inline constexpr uint32_t Branch = 1u << 2;  // PC-relative branch (conditional, b, bal)
inline constexpr uint32_t Jump = 1u << 3;    // j / jal with a 26-bit target
inline constexpr uint32_t JumpReg = 1u << 4; // jr / jalr
inline constexpr uint32_t Link = 1u << 5;
inline constexpr uint32_t Likely = 1u << 6;
inline constexpr uint32_t Load = 1u << 7;
inline constexpr uint32_t Store = 1u << 8;
inline constexpr uint32_t Float = 1u << 9;
inline constexpr uint32_t Trap = 1u << 10;
} // namespace flag

enum class InstrId : uint16_t {
#define MIPS_INSTR(id, mnemonic, format, flags) id,
#include "mipsdecode/instructions.inc"
#undef MIPS_INSTR
    count
};

struct InstrInfo {
    std::string_view mnemonic;
    Format format;
    uint32_t flags;
};

// The row of the instruction table for an id.
[[nodiscard]] const InstrInfo& info(InstrId id);
[[nodiscard]] inline std::string_view mnemonic(InstrId id) { return info(id).mnemonic; }

// Which pseudo-instruction forms the decoder reports instead of the real
// instruction. The defaults turn every form on; `recompiler()` gives the set the
// recompiler's operation tables are keyed for (b and negu on, the rest off).
struct PseudoOptions {
    bool b = true;    // beq $zero, $zero
    bool beqz = true; // beq rs, $zero
    bool bnez = true; // bne rs, $zero
    bool move = true; // addu / or / daddu rd, rs, $zero
    bool not_ = true; // nor rd, rs, $zero
    bool negu = true; // subu rd, $zero, rt
    bool bal = true;  // bgezal $zero

    [[nodiscard]] static constexpr PseudoOptions all() { return {}; }
    [[nodiscard]] static constexpr PseudoOptions none() { return {false, false, false, false, false, false, false}; }
    [[nodiscard]] static constexpr PseudoOptions recompiler() {
        return {true, false, false, false, false, true, false};
    }
};

// One decoded instruction. Field accessors return the raw bit fields whatever the
// instruction; the id and format tell which of them mean something.
class Instruction {
public:
    Instruction(uint32_t word, uint32_t vram, PseudoOptions pseudos = PseudoOptions::recompiler());

    [[nodiscard]] InstrId id() const { return id_; }
    [[nodiscard]] uint32_t word() const { return word_; }
    [[nodiscard]] uint32_t vram() const { return vram_; }
    [[nodiscard]] std::string_view opcode_name() const { return mnemonic(id_); }
    [[nodiscard]] bool valid() const { return id_ != InstrId::cpu_invalid; }

    [[nodiscard]] uint8_t opcode() const { return word_ >> 26; }
    [[nodiscard]] uint8_t rs() const { return (word_ >> 21) & 31; }
    [[nodiscard]] uint8_t rt() const { return (word_ >> 16) & 31; }
    [[nodiscard]] uint8_t rd() const { return (word_ >> 11) & 31; }
    [[nodiscard]] uint8_t sa() const { return (word_ >> 6) & 31; }
    [[nodiscard]] uint8_t fmt() const { return rs(); }
    [[nodiscard]] uint8_t ft() const { return rt(); }
    [[nodiscard]] uint8_t fs() const { return rd(); }
    [[nodiscard]] uint8_t fd() const { return sa(); }
    [[nodiscard]] uint8_t cop0_reg() const { return rd(); }
    [[nodiscard]] uint8_t fcr() const { return rd(); }
    [[nodiscard]] uint8_t cache_op() const { return rt(); }
    // The raw 16-bit immediate and its sign-extended value.
    [[nodiscard]] uint16_t imm16() const { return static_cast<uint16_t>(word_); }
    [[nodiscard]] int32_t simm() const { return static_cast<int16_t>(word_); }
    // The code field of syscall (bits 6..25) and break (bits 16..25, then 6..15).
    [[nodiscard]] uint32_t code() const { return (word_ >> 6) & 0xFFFFF; }

    [[nodiscard]] uint32_t flags() const { return info(id_).flags; }
    [[nodiscard]] bool is_branch() const { return (flags() & flag::Branch) != 0; }
    [[nodiscard]] bool is_jump() const { return (flags() & flag::Jump) != 0; }
    [[nodiscard]] bool is_branch_likely() const { return (flags() & flag::Likely) != 0; }
    [[nodiscard]] bool has_delay_slot() const { return (flags() & (flag::Branch | flag::Jump | flag::JumpReg)) != 0; }
    [[nodiscard]] bool writes_rd() const { return (flags() & flag::WritesRd) != 0; }
    [[nodiscard]] bool writes_rt() const { return (flags() & flag::WritesRt) != 0; }

    // Target of a branch (delay-slot address plus the scaled offset) or of a j/jal
    // (the 256 MiB region of the delay slot), else nothing.
    [[nodiscard]] std::optional<uint32_t> target() const;
    // Target of a branch or jump; 0 for anything else.
    [[nodiscard]] uint32_t branch_vram_generic() const { return target().value_or(0); }

    // Disassembly: the mnemonic padded to 11 columns and a space, then the operands
    // separated by ", ". Registers by their o32 names ($zero, $at, $v0 ... $ra), FPU
    // registers as $fN, cop0 and control registers as $N, immediates in hex with
    // upper-case digits ("-0x18", "0x7FFF"), memory operands as "0x10($sp)". A
    // branch or jump target is printed as `label` when one is given, else as
    // "0x%08X". An unknown word disassembles as ".word 0x%08X".
    [[nodiscard]] std::string disassemble(std::string_view label = {}) const;

private:
    uint32_t word_;
    uint32_t vram_;
    InstrId id_;
};

// The decoder proper: the id of a word under the given pseudo-instruction set.
[[nodiscard]] InstrId decode(uint32_t word, PseudoOptions pseudos = PseudoOptions::recompiler());

// o32 name of a general register, with the leading '$'.
[[nodiscard]] std::string_view gpr_name(unsigned reg);

} // namespace mipsdecode

#endif
