/*
 * Writes C source text for recompiled MIPS code to output_, one statement or fragment per call.
 * Operations arrive as a type plus operand kinds: lookup tables supply the operator or macro text,
 * get_operand_string fills in registers and immediates from the instruction context, and the
 * process methods print the finished assignment. The caller makes a valid function by ordering the
 * emit calls, since the start opens a body and declares locals that later text names, and each
 * opened branch, switch or body needs its close call. Intermediate text is built in per-thread
 * scratch strings that the methods share.
 */
#include "V64Ivivid/cgenerator.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <array>
#include <stdexcept>
#include <string_view>

namespace V64Ivivid {

namespace {

// Which of the two fields is filled decides the shape of the expression: both give func(a infix
// b), func alone gives func(a, b), infix alone gives a infix b, and neither gives a bare 1 or 0.
// The views point at string literals, so they stay valid for the whole run.
struct BinaryOpFields {
    std::string_view func;
    std::string_view infix;
};

// Signed and unsigned forms share an entry here, as do logical and arithmetic right shifts. The
// difference has to come from the transforms on the operands, for example U32(...) or S32(...)
// around the shifted value.
BinaryOpFields fields(BinaryOpType type) {
    using B = BinaryOpType;
    switch (type) {
    case B::Add32:
        return {"ADD32", ""};
    case B::Sub32:
        return {"SUB32", ""};
    case B::Add64:
        return {"", "+"};
    case B::Sub64:
        return {"", "-"};
    case B::AddS:
        return {"", "+"};
    case B::AddD:
        return {"", "+"};
    case B::SubS:
        return {"", "-"};
    case B::SubD:
        return {"", "-"};
    case B::MulS:
        return {"MUL_S", ""};
    case B::MulD:
        return {"MUL_D", ""};
    case B::DivS:
        return {"DIV_S", ""};
    case B::DivD:
        return {"DIV_D", ""};
    case B::And64:
        return {"", "&"};
    case B::Or64:
        return {"", "|"};
    // Both fields are set, so this prints as ~(a | b); the parentheses from the func form make the
    // complement cover the whole OR.
    case B::Nor64:
        return {"~", "|"};
    case B::Xor64:
        return {"", "^"};
    // A 32-bit shift result is wrapped whole, as in S32(ctx->r4 << 2), so that it is cut to 32
    // bits and sign-extended into the 64-bit register.
    case B::Sll32:
        return {"S32", "<<"};
    case B::Sll64:
        return {"", "<<"};
    case B::Srl32:
        return {"S32", ">>"};
    case B::Srl64:
        return {"", ">>"};
    case B::Sra32:
        return {"S32", ">>"};
    case B::Sra64:
        return {"", ">>"};
    case B::Equal:
        return {"", "=="};
    case B::NotEqual:
        return {"", "!="};
    case B::Less:
        return {"", "<"};
    case B::LessEq:
        return {"", "<="};
    case B::Greater:
        return {"", ">"};
    case B::GreaterEq:
        return {"", ">="};
    case B::EqualS:
        return {"", "=="};
    case B::LessS:
        return {"", "<"};
    case B::LessEqS:
        return {"", "<="};
    case B::EqualD:
        return {"", "=="};
    case B::LessD:
        return {"", "<"};
    case B::LessEqD:
        return {"", "<="};
    case B::LD:
        return {"LD", ""};
    case B::LW:
        return {"MEM_W", ""};
    case B::LWU:
        return {"MEM_WU", ""};
    case B::LH:
        return {"MEM_H", ""};
    case B::LHU:
        return {"MEM_HU", ""};
    case B::LB:
        return {"MEM_B", ""};
    case B::LBU:
        return {"MEM_BU", ""};
    case B::LDL:
        return {"do_ldl", ""};
    case B::LDR:
        return {"do_ldr", ""};
    case B::LWL:
        return {"do_lwl", ""};
    case B::LWR:
        return {"do_lwr", ""};
    // True and False both leave the fields empty; get_binary_expr_string tells them apart by the
    // operation type.
    case B::True:
        return {"", ""};
    case B::False:
        return {"", ""};
    case B::Count:
        break;
    }
    return {"", ""};
}

// Text before and after the operand for each transform.
std::pair<std::string_view, std::string_view> wrap(UnaryOpType t) {
    using U = UnaryOpType;
    // The two parts must balance: each parenthesis opened in the first string is closed in the
    // second.
    switch (t) {
    case U::None:
        return {"", ""};
    case U::ToS32:
        return {"S32(", ")"};
    case U::ToU32:
        return {"U32(", ")"};
    case U::ToS64:
        return {"SIGNED(", ")"};
    // A 64-bit register is already read as unsigned, so no conversion text is needed.
    case U::ToU64:
        return {"", ""};
    // The shift happens inside the S32 conversion, so the result is sign-extended: an immediate of
    // 0x8000 becomes S32(0X8000 << 16), a negative 32-bit value.
    case U::Lui:
        return {"S32(", " << 16)"};
    // MIPS variable shifts use only the low bits of the count register: 5 bits for 32-bit shifts,
    // 6 for 64-bit ones. In C a count as wide as the operand or wider is undefined, so the mask is
    // needed for that too. A count of 33 becomes 33 & 31 = 1.
    case U::Mask5:
        return {"(", " & 31)"};
    case U::Mask6:
        return {"(", " & 63)"};
    // A prefix cast without parentheses; it applies to the operand text that directly follows it.
    case U::ToInt32:
        return {"(int32_t)", ""};
    case U::NegS:
        return {"-", ""};
    case U::NegD:
        return {"-", ""};
    case U::AbsS:
        return {"fabsf(", ")"};
    case U::AbsD:
        return {"fabs(", ")"};
    case U::SqrtS:
        return {"sqrtf(", ")"};
    case U::SqrtD:
        return {"sqrt(", ")"};
    case U::CvtSW:
        return {"CVT_S_W(", ")"};
    case U::CvtWS:
        return {"CVT_W_S(", ")"};
    case U::CvtDW:
        return {"CVT_D_W(", ")"};
    case U::CvtWD:
        return {"CVT_W_D(", ")"};
    case U::CvtDS:
        return {"CVT_D_S(", ")"};
    case U::CvtSD:
        return {"CVT_S_D(", ")"};
    case U::CvtDL:
        return {"CVT_D_L(", ")"};
    case U::CvtLD:
        return {"CVT_L_D(", ")"};
    case U::CvtSL:
        return {"CVT_S_L(", ")"};
    case U::CvtLS:
        return {"CVT_L_S(", ")"};
    case U::TruncWS:
        return {"TRUNC_W_S(", ")"};
    case U::TruncWD:
        return {"TRUNC_W_D(", ")"};
    case U::TruncLS:
        return {"TRUNC_L_S(", ")"};
    case U::TruncLD:
        return {"TRUNC_L_D(", ")"};
    case U::RoundWS:
        return {"lroundf(", ")"};
    case U::RoundWD:
        return {"lround(", ")"};
    case U::RoundLS:
        return {"llroundf(", ")"};
    case U::RoundLD:
        return {"llround(", ")"};
    // Two parentheses are opened here, one for the conversion and one for the math call, hence the
    // double close in the suffix.
    case U::CeilWS:
        return {"S32(ceilf(", "))"};
    case U::CeilWD:
        return {"S32(ceil(", "))"};
    case U::CeilLS:
        return {"S64(ceilf(", "))"};
    case U::CeilLD:
        return {"S64(ceil(", "))"};
    case U::FloorWS:
        return {"S32(floorf(", "))"};
    case U::FloorWD:
        return {"S32(floor(", "))"};
    case U::FloorLS:
        return {"S64(floorf(", "))"};
    case U::FloorLD:
        return {"S64(floor(", "))"};
    case U::Count:
        break;
    }
    return {"", ""};
}

// Register 0 always reads as zero on MIPS, so it is printed as a literal and not as a context
// field. A literal can't be assigned to, so a register used as a destination must not be 0.
void append_reg(std::string& out, int reg) {
    if (reg == 0) {
        out += '0';
    } else {
        fmt::format_to(std::back_inserter(out), "ctx->r{}", reg);
    }
}

// Returns a fresh string instead of using a scratch buffer, so several results can be held at
// once, as emit_muldiv does.
std::string reg_text(int reg) {
    std::string s;
    append_reg(s, reg);
    return s;
}

// Even registers name the low word of their own field, while odd ones go through the f_odd array.
// The index arithmetic is left in the emitted text: register 5 gives ctx->f_odd[(5 - 1) * 2],
// which is element 8, and register 1 gives element 0.
void append_u32l(std::string& out, int reg) {
    if (reg % 2 == 0) {
        fmt::format_to(std::back_inserter(out), "ctx->f{}.u32l", reg);
    } else {
        fmt::format_to(std::back_inserter(out), "ctx->f_odd[({} - 1) * 2]", reg);
    }
}

// Prints a macro in place of the immediate, so that the address half is worked out from the
// section and offset. Section 3 with offset 0x1A0 gives RELOC_HI16(3, 0X1A0), or REF_RELOC_HI16(3,
// 0X1A0) for a reference section.
void append_reloc(std::string& out, const InstructionContext& ctx) {
    const char* ref = ctx.reloc_is_reference ? "REF_" : "";
    switch (ctx.reloc_type) {
    case R_MIPS_HI16:
        fmt::format_to(std::back_inserter(out), "{}RELOC_HI16({}, {:#X})", ref, ctx.reloc_section, ctx.reloc_offset);
        return;
    case R_MIPS_LO16:
        fmt::format_to(std::back_inserter(out), "{}RELOC_LO16({}, {:#X})", ref, ctx.reloc_section, ctx.reloc_offset);
        return;
    // Only the two 16-bit halves can stand in an immediate here; throwing stops generation before
    // a wrong constant is printed.
    default:
        throw std::runtime_error(fmt::format("Unexpected reloc type {}\n", ctx.reloc_type));
    }
}

// The transform has to be None as well, because the shortened comparisons in
// get_binary_expr_string drop the operand's text completely.
bool is_plain_zero(const BinaryOperands& operands, size_t i) {
    return operands.operands[i] == Operand::Zero && operands.operand_operations[i] == UnaryOpType::None;
}

// Kept between calls so that their storage is reused, and thread_local so that generators on
// different threads don't overwrite each other. get_binary_expr_string overwrites scratch_a and
// scratch_b, so neither may be passed to it as output_text or out.
thread_local std::string scratch_output;
thread_local std::string scratch_expr;
thread_local std::string scratch_a;
thread_local std::string scratch_b;
thread_local std::string scratch_value;

} // namespace

// Replaces the content of out with prefix, operand and suffix. Registers and immediates come from
// ctx, while hi, lo and c1cs name locals declared by emit_function_start. If an operand is
// rejected by an exception, out is left holding only the prefix.
void CGenerator::get_operand_string(Operand operand, UnaryOpType transform, const InstructionContext& ctx,
                                    std::string& out) {
    out.clear();
    const auto [prefix, suffix] = wrap(transform);
    out += prefix;
    // The iterator refers to the string itself and not to a position in it, so it can be mixed
    // freely with append_reg and +=.
    auto it = std::back_inserter(out);
    switch (operand) {
    case Operand::Rd:
        append_reg(out, ctx.rd);
        break;
    case Operand::Rs:
        append_reg(out, ctx.rs);
        break;
    case Operand::Rt:
        append_reg(out, ctx.rt);
        break;
    case Operand::Fd:
        fmt::format_to(it, "ctx->f{}.fl", ctx.fd);
        break;
    case Operand::Fs:
        fmt::format_to(it, "ctx->f{}.fl", ctx.fs);
        break;
    case Operand::Ft:
        fmt::format_to(it, "ctx->f{}.fl", ctx.ft);
        break;
    case Operand::FdDouble:
        fmt::format_to(it, "ctx->f{}.d", ctx.fd);
        break;
    case Operand::FsDouble:
        fmt::format_to(it, "ctx->f{}.d", ctx.fs);
        break;
    case Operand::FtDouble:
        fmt::format_to(it, "ctx->f{}.d", ctx.ft);
        break;
    case Operand::FdU32L:
        append_u32l(out, ctx.fd);
        break;
    case Operand::FsU32L:
        append_u32l(out, ctx.fs);
        break;
    case Operand::FtU32L:
        append_u32l(out, ctx.ft);
        break;
    case Operand::FdU32H:
    case Operand::FsU32H:
    case Operand::FtU32H:
        throw std::runtime_error("Unsupported operand: high 32 bits of an FPR");
    case Operand::FdU64:
        fmt::format_to(it, "ctx->f{}.u64", ctx.fd);
        break;
    case Operand::FsU64:
        fmt::format_to(it, "ctx->f{}.u64", ctx.fs);
        break;
    case Operand::FtU64:
        fmt::format_to(it, "ctx->f{}.u64", ctx.ft);
        break;
    case Operand::ImmU16:
        // Type 0 means that the instruction has no relocation, and the raw immediate is used.
        if (ctx.reloc_type != 0) {
            append_reloc(out, ctx);
        } else {
            fmt::format_to(it, "{:#X}", ctx.imm16);
        }
        break;
    case Operand::ImmS16:
        if (ctx.reloc_type != 0) {
            // The macro text stands for a 16-bit half, so the cast gives it the sign extension
            // that the plain immediate gets below.
            out += "(int16_t)";
            append_reloc(out, ctx);
        } else {
            // The cast makes the printed number signed: 0xFFF8 becomes -8 and prints as -0X8.
            fmt::format_to(it, "{:#X}", static_cast<int16_t>(ctx.imm16));
        }
        break;
    case Operand::Sa:
        fmt::format_to(it, "{}", ctx.sa);
        break;
    case Operand::Sa32:
        // The instruction field holds counts of 0 to 31, and these shifts add 32 to it: a field of
        // 4 means a shift by 36. The parentheses keep the sum together next to any operator.
        fmt::format_to(it, "({} + 32)", ctx.sa);
        break;
    case Operand::Cop1cs:
        out += "c1cs";
        break;
    case Operand::Hi:
        out += "hi";
        break;
    case Operand::Lo:
        out += "lo";
        break;
    case Operand::Zero:
        out += "0";
        break;
    case Operand::Count:
        throw std::runtime_error("Invalid operand");
    }
    out += suffix;
}

// Exposes the table entry as owned strings; an empty string means that this part of the notation
// is not used.
void CGenerator::get_notation(BinaryOpType type, std::string& func_string, std::string& infix_string) {
    const BinaryOpFields f = fields(type);
    func_string = f.func;
    infix_string = f.infix;
}

// Renders both operands into scratch_a and scratch_b, then picks the first matching shape. The
// special cases must stay ahead of the general ones, because their types also have table entries
// that the later branches would accept. output_text is used only by the partial loads.
void CGenerator::get_binary_expr_string(BinaryOpType type, const BinaryOperands& operands,
                                        const InstructionContext& ctx, const std::string& output_text,
                                        std::string& out) {
    get_operand_string(operands.operands[0], operands.operand_operations[0], ctx, scratch_a);
    get_operand_string(operands.operands[1], operands.operand_operations[1], ctx, scratch_b);
    const std::string& a = scratch_a;
    const std::string& b = scratch_b;
    const BinaryOpFields f = fields(type);
    out.clear();
    auto it = std::back_inserter(out);
    const bool zero_b = is_plain_zero(operands, 1);
    if (type == BinaryOpType::Equal && zero_b) {
        // Comparing with zero shortens to a negation, so a branch on register 4 prints as if
        // (!ctx->r4).
        fmt::format_to(it, "!{}", a);
    } else if (type == BinaryOpType::NotEqual && zero_b) {
        // The bare operand is enough in a condition, where any nonzero value counts as true.
        out += a;
    } else if (type == BinaryOpType::Less && !zero_b && operands.operands[0] != Operand::Fs &&
               operands.operands[0] != Operand::FsDouble) {
        // Spells out the 0 or 1 result of a set-on-less-than, as in ctx->r4 < ctx->r5 ? 1 : 0. A
        // comparison with plain zero skips this and gets the simple infix form.
        fmt::format_to(it, "{} {} {} ? 1 : 0", a, f.infix, b);
    } else if (type == BinaryOpType::LDL || type == BinaryOpType::LDR || type == BinaryOpType::LWL ||
               type == BinaryOpType::LWR) {
        // An unaligned load replaces only part of its target register, so the helper also needs
        // the register's current value. That is why the destination text appears on the right-hand
        // side too.
        fmt::format_to(it, "{}(rdram, {}, {}, {})", f.func, output_text, a, b);
    } else if (!f.func.empty() && !f.infix.empty()) {
        fmt::format_to(it, "{}({} {} {})", f.func, a, f.infix, b);
    } else if (!f.func.empty()) {
        fmt::format_to(it, "{}({}, {})", f.func, a, b);
    } else if (!f.infix.empty()) {
        fmt::format_to(it, "{} {} {}", a, f.infix, b);
    } else {
        // Reached only when both table fields are empty; any type other than True gives 0.
        out += type == BinaryOpType::True ? "1" : "0";
    }
}

// The destination is rendered first because the expression may need its text. A typical result is
// ctx->r2 = ADD32(ctx->r4, ctx->r5);
void CGenerator::process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const {
    get_operand_string(op.output, UnaryOpType::None, ctx, scratch_output);
    get_binary_expr_string(op.type, op.operands, ctx, scratch_output, scratch_expr);
    fmt::print(output_, "{} = {};\n", scratch_output, scratch_expr);
}

// The transform applies to the input only; the destination is printed plain so that it stays
// assignable.
void CGenerator::process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const {
    get_operand_string(op.output, UnaryOpType::None, ctx, scratch_output);
    get_operand_string(op.input, op.operation, ctx, scratch_expr);
    fmt::print(output_, "{} = {};\n", scratch_output, scratch_expr);
}

// The address is the Rs register plus the signed immediate, which may print as a relocation macro.
// Three statement shapes follow, and their argument orders differ: SD takes the value first, the
// partial-store helpers take it last, and the MEM_ macros are assigned to.
void CGenerator::process_store_op(const StoreOp& op, const InstructionContext& ctx) const {
    get_operand_string(Operand::Rs, UnaryOpType::None, ctx, scratch_a);
    get_operand_string(Operand::ImmS16, UnaryOpType::None, ctx, scratch_b);
    get_operand_string(op.value, UnaryOpType::None, ctx, scratch_value);
    const std::string& base = scratch_a;
    const std::string& offset = scratch_b;
    const std::string& value = scratch_value;
    switch (op.type) {
    // The integer and FPU stores print alike, since op.value already names the right register
    // field.
    case StoreOpType::SD:
    case StoreOpType::SDC1:
        fmt::print(output_, "{}({}, {}, {});\n", "SD", value, offset, base);
        return;
    case StoreOpType::SDL:
        // Partial stores change only some bytes of the target in memory, so they go through
        // helpers that are handed rdram directly.
        fmt::print(output_, "{}(rdram, {}, {}, {});\n", "do_sdl", offset, base, value);
        return;
    case StoreOpType::SDR:
        fmt::print(output_, "{}(rdram, {}, {}, {});\n", "do_sdr", offset, base, value);
        return;
    case StoreOpType::SWL:
        fmt::print(output_, "{}(rdram, {}, {}, {});\n", "do_swl", offset, base, value);
        return;
    case StoreOpType::SWR:
        fmt::print(output_, "{}(rdram, {}, {}, {});\n", "do_swr", offset, base, value);
        return;
    case StoreOpType::SW:
    case StoreOpType::SWC1:
        fmt::print(output_, "{}({}, {}) = {};\n", "MEM_W", offset, base, value);
        return;
    case StoreOpType::SH:
        fmt::print(output_, "{}({}, {}) = {};\n", "MEM_H", offset, base, value);
        return;
    case StoreOpType::SB:
        fmt::print(output_, "{}({}, {}) = {};\n", "MEM_B", offset, base, value);
        return;
    case StoreOpType::Count:
        break;
    }
    // Reached for Count or a value outside the enum, so an unknown store can't vanish silently
    // from the output.
    throw std::runtime_error("Unhandled store op");
}

// Declares up front the locals that multiplication, division and FPU compare text refers to. Being
// at the top, before any label, their initialisers are never jumped over by a goto.
void CGenerator::emit_function_start(const std::string& function_name, size_t) const {
    fmt::print(output_,
               "RECOMP_FUNC void {}(uint8_t* rdram, recomp_context* ctx) {{\n    uint64_t hi = 0, lo = 0, result = 0;\n"
               "    int c1cs = 0;\n",
               function_name);
}

// The empty statement before the brace is needed when the function ends in a label, because a
// label must be followed by a statement in older C and C++.
void CGenerator::emit_function_end() const { fmt::print(output_, ";}}\n"); }

// The address is a constant in the output, but the function is looked up when the generated code
// runs.
void CGenerator::emit_function_call_lookup(uint32_t vram) const {
    fmt::print(output_, "LOOKUP_FUNC(0x{:08X})(rdram, ctx);\n", vram);
}

// The target is whatever address the register holds when the generated line runs.
void CGenerator::emit_function_call_by_register(int reg) const {
    fmt::print(output_, "LOOKUP_FUNC({})(rdram, ctx);\n", reg_text(reg));
}

// The section index selects the table that symbol_index counts in: events, imports or ordinary
// reference symbols. An index beyond that table throws from at().
void CGenerator::emit_function_call_reference_symbol(const Context& context, uint16_t section_index,
                                                     size_t symbol_index, uint32_t) const {
    const std::string* name = nullptr;
    if (section_index == EventSection) {
        name = &context.event_symbols.at(symbol_index).base.name;
    } else if (section_index == ImportSection) {
        name = &context.import_symbols.at(symbol_index).base.name;
    } else {
        name = &context.reference_symbols.at(symbol_index).name;
    }
    fmt::print(output_, "{}(rdram, ctx);\n", *name);
}

void CGenerator::emit_function_call(const Context& context, size_t function_index) const {
    fmt::print(output_, "{}(rdram, ctx);\n", context.functions.at(function_index).name);
}

void CGenerator::emit_named_function_call(const std::string& function_name) const {
    fmt::print(output_, "{}(rdram, ctx);\n", function_name);
}

// The target must match the text of a label that emit_label prints in the same function.
void CGenerator::emit_goto(const std::string& target) const { fmt::print(output_, "    goto {};\n", target); }

void CGenerator::emit_label(const std::string& label_name) const { fmt::print(output_, "{}:\n", label_name); }

// Saves the register under a name made from the jump's address, so emit_switch can still read the
// value if the register changes in between. A jump at 0x80001234 uses jr_addend_80001234, which
// keeps several tables in one function apart.
void CGenerator::emit_jtbl_addend_declaration(const JumpTable& jtbl, int reg) const {
    // Declared without an initialiser: gotos of earlier branches may jump past this
    // line, which C++ allows only for declarations that initialise nothing.
    fmt::print(output_, "gpr {0}; {0} = {1};\n", fmt::format("jr_addend_{:08X}", jtbl.jr_vram), reg_text(reg));
}

// Opens a block that emit_branch_close must end. The output text can be empty because comparisons
// have no destination.
void CGenerator::emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const {
    static const std::string no_output;
    get_binary_expr_string(op.comparison, op.operands, ctx, no_output, scratch_expr);
    fmt::print(output_, "if ({}) {{\n", scratch_expr);
}

void CGenerator::emit_branch_close() const { fmt::print(output_, "}}\n"); }

// Depends on the variable from emit_jtbl_addend_declaration. The addend is a byte offset into a
// table of 4-byte entries, so the shift turns it into an entry index: offset 12 selects case 3.
void CGenerator::emit_switch(const Context&, const JumpTable& jtbl, int) const {
    fmt::print(output_, "switch ({} >> 2) {{\n", fmt::format("jr_addend_{:08X}", jtbl.jr_vram));
}

void CGenerator::emit_case(int case_index, const std::string& target_label) const {
    fmt::print(output_, "case {}: goto {}; break;\n", case_index, target_label);
}

// Handles an index with no case of its own by reporting the jump and table addresses. It belongs
// inside the switch, before emit_switch_close.
void CGenerator::emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) const {
    fmt::print(output_, "default: switch_error(__func__, 0x{:08X}, 0x{:08X});\n", instr_vram, jtbl_vram);
}

void CGenerator::emit_switch_close() const { fmt::print(output_, "}}\n"); }

void CGenerator::emit_return(const Context& context, size_t) const {
    // The trace macro has to come before the return statement, or it would never run.
    if (context.trace_mode) {
        fmt::print(output_, "TRACE_RETURN()\n    ");
    }
    fmt::print(output_, "return;\n");
}

// Ends without a finished line, so the instruction being guarded follows directly after the check.
void CGenerator::emit_check_fr(int fpr) const { fmt::print(output_, "CHECK_FR(ctx, {});\n    ", fpr); }

// Chooses the double or single view of the register to match the width of the operation; the
// checked statement continues on the same line.
void CGenerator::emit_check_nan(int fpr, bool is_double) const {
    fmt::print(output_, "NAN_CHECK(ctx->f{}.{}); ", fpr, is_double ? "d" : "fl");
}

void CGenerator::emit_cop0_status_read(int reg) const {
    fmt::print(output_, "{} = cop0_status_read(ctx);\n", reg_text(reg));
}

void CGenerator::emit_cop0_status_write(int reg) const {
    fmt::print(output_, "cop0_status_write(ctx, {});", reg_text(reg));
}

void CGenerator::emit_cop1_cs_read(int reg) const { fmt::print(output_, "{} = get_cop1_cs();\n", reg_text(reg)); }

void CGenerator::emit_cop1_cs_write(int reg) const { fmt::print(output_, "set_cop1_cs({});\n", reg_text(reg)); }

// The texts are copied into locals because both are needed at once. The printed code leaves its
// results in hi and lo, where later instructions read them.
void CGenerator::emit_muldiv(InstrId instr_id, int reg1, int reg2) const {
    const std::string a = reg_text(reg1);
    const std::string b = reg_text(reg2);
    switch (instr_id) {
    case InstrId::cpu_mult:
        // Cutting to 32 bits before widening gives a full 64-bit product, whose halves are then
        // split. For 0x10000 times 0x10000 the product is 0x100000000, so lo is 0 and hi is 1.
        fmt::print(output_, "result = S64(S32({})) * S64(S32({})); lo = S32(result >> 0); hi = S32(result >> 32);\n", a,
                   b);
        return;
    case InstrId::cpu_multu:
        // The operands are unsigned, yet each half is still stored sign-extended, as MIPS does for
        // 32-bit results: 0xFFFFFFFF times 1 leaves lo with all 64 bits set.
        fmt::print(output_, "result = U64(U32({})) * U64(U32({})); lo = S32(result >> 0); hi = S32(result >> 32);\n", a,
                   b);
        return;
    case InstrId::cpu_dmult:
        // The product of two 64-bit values needs 128 bits, more than result can hold, so the
        // helper writes both halves through the pointers.
        fmt::print(output_, "DMULT(S64({}), S64({}), &lo, &hi);\n", a, b);
        return;
    case InstrId::cpu_dmultu:
        fmt::print(output_, "DMULTU(U64({}), U64({}), &lo, &hi);\n", a, b);
        return;
    // Through helpers, not the C operators: a guest division by zero (or INT_MIN
    // by -1) must give the console's result, not a host trap.
    case InstrId::cpu_div:
        fmt::print(output_, "DIV(S32({}), S32({}), &lo, &hi);\n", a, b);
        return;
    case InstrId::cpu_divu:
        fmt::print(output_, "DIVU(U32({}), U32({}), &lo, &hi);\n", a, b);
        return;
    case InstrId::cpu_ddiv:
        fmt::print(output_, "DDIV(S64({}), S64({}), &lo, &hi);\n", a, b);
        return;
    case InstrId::cpu_ddivu:
        fmt::print(output_, "DDIVU(U64({}), U64({}), &lo, &hi);\n", a, b);
        return;
    // Any other instruction prints nothing.
    default:
        return;
    }
}

void CGenerator::emit_syscall(uint32_t instr_vram) const {
    fmt::print(output_, "recomp_syscall_handler(rdram, ctx, 0x{:08X});\n", instr_vram);
}

// The address is printed in decimal here, unlike in the syscall text: 0x80000400 appears as
// 2147484672.
void CGenerator::emit_do_break(uint32_t instr_vram) const { fmt::print(output_, "do_break({});\n", instr_vram); }

void CGenerator::emit_pause_self() const { fmt::print(output_, "pause_self(rdram);\n"); }

// The index counts from this module's first event; base_event_index must be a name that the
// surrounding generated source provides.
void CGenerator::emit_trigger_event(uint32_t event_index) const {
    fmt::print(output_, "recomp_trigger_event(rdram, ctx, base_event_index + {});\n", event_index);
}

// The text must be a single line, since anything after a line break would be read as code.
void CGenerator::emit_comment(const std::string& comment) const { fmt::print(output_, "// {}\n", comment); }

// Prints a statement, so it belongs after emit_function_start. The name goes into a string literal
// without escaping.
void CGenerator::emit_function_entry(const std::string& function_name, uint32_t vram) const {
    fmt::print(output_, "    recomp_enter_function(\"{}\", 0x{:08X});\n", function_name, vram);
}

// Must be printed before the matching return statement, or the call would not be reached.
void CGenerator::emit_function_exit() const { fmt::print(output_, "    recomp_exit_function();\n"); }

} // namespace V64Ivivid
