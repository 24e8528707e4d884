// The C-text back end: writes each recompiled function as C source in the form
// of the recompiled game (RECOMP_FUNC functions on rdram and a recomp_context,
// using the conventions header's macros).
//
// A CGenerator writes only to its stream and is used by one thread; several
// threads may run their own generators at once.
#ifndef V64IVIVID_CGENERATOR_H
#define V64IVIVID_CGENERATOR_H

#include "V64Ivivid/operations.h"

#include <ostream>
#include <string>

namespace V64Ivivid {

class CGenerator final : public Generator {
public:
    explicit CGenerator(std::ostream& output) : output_(output) {}

    void process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const override;
    void process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const override;
    // Throws std::runtime_error("Unhandled store op") for an unknown store kind.
    void process_store_op(const StoreOp& op, const InstructionContext& ctx) const override;
    void emit_function_start(const std::string& function_name, size_t function_index) const override;
    void emit_function_end() const override;
    void emit_function_call_lookup(uint32_t vram) const override;
    void emit_function_call_by_register(int reg) const override;
    void emit_function_call_reference_symbol(const Context& context, uint16_t section_index, size_t symbol_index,
                                             uint32_t target_section_offset) const override;
    void emit_function_call(const Context& context, size_t function_index) const override;
    void emit_named_function_call(const std::string& function_name) const override;
    void emit_goto(const std::string& target) const override;
    void emit_label(const std::string& label_name) const override;
    void emit_jtbl_addend_declaration(const JumpTable& jtbl, int reg) const override;
    void emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const override;
    void emit_branch_close() const override;
    void emit_switch(const Context& context, const JumpTable& jtbl, int reg) const override;
    void emit_case(int case_index, const std::string& target_label) const override;
    void emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) const override;
    void emit_switch_close() const override;
    void emit_return(const Context& context, size_t function_index) const override;
    void emit_check_fr(int fpr) const override;
    void emit_check_nan(int fpr, bool is_double) const override;
    void emit_cop0_status_read(int reg) const override;
    void emit_cop0_status_write(int reg) const override;
    void emit_cop1_cs_read(int reg) const override;
    void emit_cop1_cs_write(int reg) const override;
    void emit_muldiv(InstrId instr_id, int reg1, int reg2) const override;
    void emit_syscall(uint32_t instr_vram) const override;
    void emit_do_break(uint32_t instr_vram) const override;
    void emit_pause_self() const override;
    void emit_trigger_event(uint32_t event_index) const override;
    void emit_comment(const std::string& comment) const override;
    void emit_function_entry(const std::string& function_name, uint32_t vram) const override;
    void emit_function_exit() const override;

    // The C text of an operand under a transform. Throws std::runtime_error
    // ("Unexpected reloc type N\n") for a relocation other than HI16/LO16 on an
    // immediate.
    static void get_operand_string(Operand operand, UnaryOpType transform, const InstructionContext& ctx,
                                   std::string& out);
    static void get_binary_expr_string(BinaryOpType type, const BinaryOperands& operands, const InstructionContext& ctx,
                                       const std::string& output_text, std::string& out);
    static void get_notation(BinaryOpType type, std::string& func_string, std::string& infix_string);

private:
    std::ostream& output_;
};

} // namespace V64Ivivid

#endif
