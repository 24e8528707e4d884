// The live back end of the recompiler: turns the functions of a Context into
// native code in memory (one code block per batch), links calls within the
// batch, and hands back an output whose calls to base-game functions and
// imports are patched once their targets are known. Also small shims that bind
// a third argument to a runtime function.
//
// Never knows the mod system or the game: everything it calls at run time comes
// in through LiveGeneratorInputs. A generator, an output and a shim are each
// used by one thread (the mod-loading thread); the generated code runs on the
// console threads after every open call has been patched.
#ifndef LIVERECOMP_LIVE_GENERATOR_H
#define LIVERECOMP_LIVE_GENERATOR_H

#include "V64Ivivid/context.h"
#include "V64Ivivid/operations.h"
#include "recomp.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace V64Ivivid {

struct LiveGeneratorInputs {
    uint32_t base_event_index = 0;
    void (*cop0_status_write)(recomp_context* ctx, int32_t value) = nullptr;
    int32_t (*cop0_status_read)(recomp_context* ctx) = nullptr;
    void (*switch_error)(const char* function_name, uint32_t instruction_vram, uint32_t table_vram) = nullptr;
    void (*do_break)(uint32_t instruction_vram) = nullptr;
    recomp_func_ptr (*get_function)(int32_t vram) = nullptr;
    void (*syscall_handler)(uint8_t* rdram, recomp_context* ctx, int32_t instruction_vram) = nullptr;
    void (*pause_self)(uint8_t* rdram) = nullptr;
    void (*trigger_event)(uint8_t* rdram, recomp_context* ctx, uint32_t event_index) = nullptr;
    // Read by the code at run time through the entries' addresses: both tables
    // must stay where they are for as long as the code lives.
    const int32_t* reference_section_addresses = nullptr;
    const int32_t* local_section_addresses = nullptr;
    void (*run_hook)(uint8_t* rdram, recomp_context* ctx, size_t hook_slot) = nullptr;
    std::unordered_map<size_t, size_t> entry_hooks;  // function index -> hook slot
    std::unordered_map<size_t, size_t> return_hooks; // function index -> hook slot
    std::vector<size_t> section_remap;
};

struct ReferenceJumpDetails {
    uint16_t section = 0;
    uint32_t section_offset = 0;
};

struct LiveCodeStore; // the code block behind an output or shim

class LiveGeneratorOutput {
public:
    LiveGeneratorOutput();
    LiveGeneratorOutput(LiveGeneratorOutput&&) noexcept;
    LiveGeneratorOutput& operator=(LiveGeneratorOutput&&) noexcept;
    LiveGeneratorOutput(const LiveGeneratorOutput&) = delete;
    LiveGeneratorOutput& operator=(const LiveGeneratorOutput&) = delete;
    ~LiveGeneratorOutput();

    size_t num_reference_symbol_jumps() const { return reference_symbol_jumps.size(); }
    // jump_index must be below num_reference_symbol_jumps().
    ReferenceJumpDetails get_reference_symbol_jump_details(size_t jump_index) const {
        return reference_symbol_jumps[jump_index].first;
    }
    void set_reference_symbol_jump(size_t jump_index, recomp_func_ptr function);
    // Does nothing for an index without calls.
    void populate_import_symbol_jumps(size_t import_index, recomp_func_ptr function);

    bool good = false;
    std::vector<std::unique_ptr<char[]>> name_strings;
    std::vector<std::unique_ptr<void*[]>> jump_tables;
    void* code = nullptr;
    size_t code_size = 0;
    std::vector<recomp_func_ptr> functions;
    // The pointer is the call's patchable target slot.
    std::vector<std::pair<ReferenceJumpDetails, void*>> reference_symbol_jumps;
    std::unordered_multimap<size_t, void*> import_symbol_jumps;
    intptr_t executable_offset = 0; // code is written where it runs

private:
    friend class LiveGenerator;
    std::unique_ptr<LiveCodeStore> store_;
};

struct LiveGeneratorContext;

class LiveGenerator final : public Generator {
public:
    LiveGenerator(size_t function_count, const LiveGeneratorInputs& inputs);
    LiveGenerator(const LiveGenerator&) = delete;
    LiveGenerator& operator=(const LiveGenerator&) = delete;
    ~LiveGenerator();

    // Links the batch. Not good when any operation was refused, a call targets a
    // function never generated, or the code could not be placed in memory.
    [[nodiscard]] LiveGeneratorOutput finish();

    void process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const override;
    void process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const override;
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
    bool wants_comments() const override { return false; }
    void emit_function_entry(const std::string& function_name, uint32_t vram) const override;
    void emit_function_exit() const override;

    bool errored() const { return errored_; }

    // Chooses, from the function's code, the guest registers that the next function
    // started keeps in host registers between calls. recompile_function_live calls it;
    // without it a function works on the context alone.
    void plan_registers(const Function& function);

private:
    LiveGeneratorInputs inputs_;
    std::unique_ptr<LiveGeneratorContext> state_;
    mutable bool errored_ = false;
};

// Switches the decoder's pseudo-instruction forms to what the operation tables
// expect. Call once before the first batch.
void live_recompiler_init();

// Walks one function with the live generator (the arguments mean what they
// mean for recompile_function_custom, except that output receives nothing: live
// code has no C text).
[[nodiscard]] bool recompile_function_live(LiveGenerator& generator, const Context& context, size_t function_index,
                                           std::ostream& output, std::span<std::vector<uint32_t>> static_funcs,
                                           bool tag_reference_relocs);

// A recompiled-code entry point that calls function(rdram, ctx, argument).
class ShimFunction {
public:
    ShimFunction(void (*function)(uint8_t* rdram, recomp_context* ctx, uint64_t argument), uint64_t argument);
    ShimFunction(const ShimFunction&) = delete;
    ShimFunction& operator=(const ShimFunction&) = delete;
    ~ShimFunction();

    void* code = nullptr;
    recomp_func_ptr func = nullptr; // null when the code could not be placed

private:
    std::unique_ptr<LiveCodeStore> store_;
};

} // namespace V64Ivivid

#endif
