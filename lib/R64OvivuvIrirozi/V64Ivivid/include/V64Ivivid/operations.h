// The generator interface and the four operation tables (unary, binary,
// conditional branch, store) that describe every table-driven MIPS instruction
// as a small record handed to a back end.
//
// The tables are built once during static initialisation and never change; any
// thread may read them. A Generator is used by one thread at a time.
#ifndef V64IVIVID_OPERATIONS_H
#define V64IVIVID_OPERATIONS_H

#include "V64Ivivid/analysis.h"
#include "V64Ivivid/context.h"

#include "mipsdecode/mipsdecode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace V64Ivivid {

// The decoded fields of one instruction, as the back ends read them.
struct InstructionContext {
    int rd = 0;
    int rs = 0;
    int rt = 0;
    int sa = 0;
    int fd = 0;
    int fs = 0;
    int ft = 0;
    int cop1_cs = 0;
    uint16_t imm16 = 0;
    bool reloc_is_reference = false;
    uint8_t reloc_type = 0;
    uint32_t reloc_section = 0;
    uint32_t reloc_offset = 0;
};

enum class Operand : uint32_t {
    Rd,
    Rs,
    Rt,
    Fd,
    Fs,
    Ft,
    FdDouble,
    FsDouble,
    FtDouble,
    FdU32L,
    FsU32L,
    FtU32L,
    FdU32H, // no table row uses the high-half views
    FsU32H,
    FtU32H,
    FdU64,
    FsU64,
    FtU64,
    ImmU16,
    ImmS16,
    Sa,
    Sa32,
    Cop1cs,
    Hi,
    Lo,
    Zero,
    Count
};

// The general or floating-point register number an operand names in `c`; 0 for
// operands that name no register.
int operand_register(Operand op, const InstructionContext& c);

enum class UnaryOpType : uint32_t {
    None,
    ToS32,
    ToU32,
    ToS64,
    ToU64,
    Lui,
    Mask5,
    Mask6,
    ToInt32,
    NegS,
    NegD,
    AbsS,
    AbsD,
    SqrtS,
    SqrtD,
    CvtSW,
    CvtWS,
    CvtDW,
    CvtWD,
    CvtDS,
    CvtSD,
    CvtDL,
    CvtLD,
    CvtSL,
    CvtLS,
    TruncWS,
    TruncWD,
    TruncLS,
    TruncLD,
    RoundWS,
    RoundWD,
    RoundLS,
    RoundLD,
    CeilWS,
    CeilWD,
    CeilLS,
    CeilLD,
    FloorWS,
    FloorWD,
    FloorLS,
    FloorLD,
    Count
};

enum class BinaryOpType : uint32_t {
    Add32,
    Sub32,
    Add64,
    Sub64,
    AddS,
    AddD,
    SubS,
    SubD,
    MulS,
    MulD,
    DivS,
    DivD,
    And64,
    Or64,
    Nor64,
    Xor64,
    Sll32,
    Sll64,
    Srl32,
    Srl64,
    Sra32,
    Sra64,
    Equal,
    NotEqual,
    Less,
    LessEq,
    Greater,
    GreaterEq,
    EqualS,
    LessS,
    LessEqS,
    EqualD,
    LessD,
    LessEqD,
    LD,
    LW,
    LWU,
    LH,
    LHU,
    LB,
    LBU,
    LDL,
    LDR,
    LWL,
    LWR,
    True,
    False,
    Count
};

enum class StoreOpType : uint32_t { SD, SDL, SDR, SW, SWL, SWR, SH, SB, SDC1, SWC1, Count };

struct UnaryOp {
    UnaryOpType operation;
    Operand output;
    Operand input;
    bool check_fr = false;
    bool check_nan = false;
};

struct BinaryOperands {
    std::array<UnaryOpType, 2> operand_operations;
    std::array<Operand, 2> operands;
};

struct BinaryOp {
    BinaryOpType type;
    Operand output;
    BinaryOperands operands;
    bool check_fr = false;
    bool check_nan = false;
};

struct ConditionalBranchOp {
    BinaryOpType comparison;
    BinaryOperands operands;
    bool link = false;   // also writes the return address to r31
    bool likely = false; // the delay slot runs only when taken
};

struct StoreOp {
    StoreOpType type;
    Operand value; // the address is always rs plus the sign-extended immediate
};

using InstrId = mipsdecode::InstrId;

// Keyed by the decoder's ids under PseudoOptions::recompiler(). An id appears in
// at most one table.
extern const std::unordered_map<InstrId, UnaryOp> unary_ops;
extern const std::unordered_map<InstrId, BinaryOp> binary_ops;
extern const std::unordered_map<InstrId, ConditionalBranchOp> conditional_branch_ops;
extern const std::unordered_map<InstrId, StoreOp> store_ops;

// A back end of the instruction walker. Operations are const; back ends keep
// mutable state behind a pointer or in mutable members. Destroyed only through
// the concrete type.
class Generator {
public:
    virtual void process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const = 0;
    virtual void process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const = 0;
    virtual void process_store_op(const StoreOp& op, const InstructionContext& ctx) const = 0;
    virtual void emit_function_start(const std::string& function_name, size_t function_index) const = 0;
    virtual void emit_function_end() const = 0;
    virtual void emit_function_call_lookup(uint32_t vram) const = 0;
    virtual void emit_function_call_by_register(int reg) const = 0;
    virtual void emit_function_call_reference_symbol(const Context& context, uint16_t section_index,
                                                     size_t symbol_index, uint32_t target_section_offset) const = 0;
    virtual void emit_function_call(const Context& context, size_t function_index) const = 0;
    virtual void emit_named_function_call(const std::string& function_name) const = 0;
    virtual void emit_goto(const std::string& target) const = 0;
    virtual void emit_label(const std::string& label_name) const = 0;
    virtual void emit_jtbl_addend_declaration(const JumpTable& jtbl, int reg) const = 0;
    virtual void emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const = 0;
    virtual void emit_branch_close() const = 0;
    virtual void emit_switch(const Context& context, const JumpTable& jtbl, int reg) const = 0;
    virtual void emit_case(int case_index, const std::string& target_label) const = 0;
    virtual void emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) const = 0;
    virtual void emit_switch_close() const = 0;
    virtual void emit_return(const Context& context, size_t function_index) const = 0;
    virtual void emit_check_fr(int fpr) const = 0;
    virtual void emit_check_nan(int fpr, bool is_double) const = 0;
    virtual void emit_cop0_status_read(int reg) const = 0;
    virtual void emit_cop0_status_write(int reg) const = 0;
    virtual void emit_cop1_cs_read(int reg) const = 0;
    virtual void emit_cop1_cs_write(int reg) const = 0;
    virtual void emit_muldiv(InstrId instr_id, int reg1, int reg2) const = 0;
    virtual void emit_syscall(uint32_t instr_vram) const = 0;
    virtual void emit_do_break(uint32_t instr_vram) const = 0;
    virtual void emit_pause_self() const = 0;
    virtual void emit_trigger_event(uint32_t event_index) const = 0;
    virtual void emit_comment(const std::string& comment) const = 0;
    // Whether emit_comment keeps what it is given; the walk does not disassemble for a
    // generator that drops its comments.
    virtual bool wants_comments() const { return true; }
    virtual void emit_function_entry(const std::string& function_name, uint32_t vram) const = 0;
    virtual void emit_function_exit() const = 0;

protected:
    Generator() = default;
    Generator(const Generator&) = default;
    Generator& operator=(const Generator&) = default;
    ~Generator() = default;
};

} // namespace V64Ivivid

#endif
