/*
 * Translates one MIPS function into generated source text, walking its instructions in address
 * order and handing the pieces to a generator that shares the output stream.
 * recompile_function_custom decodes the words, collects branch labels, has the function analysed
 * for jump tables and then runs Walk::process on the instructions in turn. A delay slot is
 * normally emitted twice: inside the translation of its branch or call, ahead of the transfer, and
 * again at its own address for code that falls through or jumps there. The after_N and skip_N
 * labels steer around that second copy, which is why process reports calls and likely branches
 * back to the loop. Call targets go through resolve_jal, which may ask for a new static function
 * that is queued in the caller's per-section lists.
 */
#include "V64Ivivid/recompilation.h"

#include "V64Ivivid/analysis.h"
#include "V64Ivivid/cgenerator.h"

#include <fmt/core.h>
#include <fmt/ostream.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

namespace V64Ivivid {

namespace {

using mipsdecode::InstrId;
using mipsdecode::Instruction;

// Register numbers from the MIPS instruction set: r31 receives the return address, coprocessor 0
// register 12 is Status and floating-point control register 31 is the FP control/status register.
// Moves that name another control register make process fail.
constexpr int reg_ra = 31;
constexpr uint8_t cop0_status = 12;
constexpr uint8_t fcr_status = 31;

// Eight upper-case hex digits, so 0x80001A2C gives L_80001A2C. Gotos, switch cases and label
// definitions share this helper so that their spellings agree.
std::string label_for(uint32_t vram) { return fmt::format("L_{:08X}", vram); }

// Cop1cs counts as false because it is the control register, not a data register. The switch has
// no default, so a compiler can warn when the enum grows; the final return covers values outside
// the list.
bool is_fpr_operand(Operand op) {
    switch (op) {
    case Operand::Fd:
    case Operand::Fs:
    case Operand::Ft:
    case Operand::FdDouble:
    case Operand::FsDouble:
    case Operand::FtDouble:
    case Operand::FdU32L:
    case Operand::FsU32L:
    case Operand::FtU32L:
    case Operand::FdU32H:
    case Operand::FsU32H:
    case Operand::FtU32H:
    case Operand::FdU64:
    case Operand::FsU64:
    case Operand::FtU64:
        return true;
    case Operand::Rd:
    case Operand::Rs:
    case Operand::Rt:
    case Operand::ImmU16:
    case Operand::ImmS16:
    case Operand::Sa:
    case Operand::Sa32:
    case Operand::Cop1cs:
    case Operand::Hi:
    case Operand::Lo:
    case Operand::Zero:
    case Operand::Count:
        return false;
    }
    return false;
}

// 0 not a float view, 1 single, 2 double.
int float_view(Operand op) {
    switch (op) {
    case Operand::Fd:
    case Operand::Fs:
    case Operand::Ft:
        return 1;
    case Operand::FdDouble:
    case Operand::FsDouble:
    case Operand::FtDouble:
        return 2;
    default:
        return 0;
    }
}

// State shared by the steps of one function's translation. It holds references, several of them to
// locals of recompile_function_custom, so it must not outlive that call. out has to be the stream
// gen writes to, because indentation goes straight to out while the statements come from gen.
struct Walk {
    const Generator& gen;
    const Context& context;
    const Function& func;
    size_t function_index;
    const FunctionStats& stats;
    const std::unordered_set<uint32_t>& jtbl_lw;
    const std::unordered_set<uint32_t>& jtbl_got_addu;
    const std::vector<Instruction>& instructions;
    std::ostream& out;
    std::span<std::vector<uint32_t>> static_funcs;
    bool tag_reference_relocs;

    const std::vector<Reloc>& relocs() const { return context.sections[func.section_index].relocs; }
    // First address past the function: vram 0x80001000 with 3 words gives 0x8000100C. inside()
    // rejects that address, so a branch to it counts as leaving the function.
    uint32_t func_end() const { return func.vram + uint32_t(func.words.size() * 4); }
    bool inside(uint32_t t) const { return t >= func.vram && t < func_end(); }

    // Returns false, after a message on stderr, when the instruction cannot be translated.
    // reloc_index must already stand at the first reloc at or after the instruction's address, if
    // there is one. link_index is the N of after_N. is_call and is_likely are reset on entry and
    // tell the main loop how to treat the next instruction.
    bool process(size_t index, bool indent, bool emit_link_branch, int link_index, size_t reloc_index, bool& is_call,
                 bool& is_likely);

    // Emits the instruction after index on behalf of the transfer that owns it. reloc_index is a
    // copy, moved on when it still points at the transfer: with branch and reloc both at
    // 0x80001000, 0x80001000 < 0x80001004 steps to the next reloc. The slot's own is_call and
    // is_likely are dropped and no link label is requested, so the main loop's bookkeeping stays
    // untouched.
    bool delay_slot(size_t index, bool indent, int link_index, size_t reloc_index) {
        // A transfer in the last word has no slot within the function; that counts as success and
        // emits nothing.
        if (index + 1 >= instructions.size()) {
            return true;
        }
        const uint32_t a = instructions[index].vram();
        const auto& rs = relocs();
        if (reloc_index + 1 < rs.size() && rs[reloc_index].address < a + 4) {
            ++reloc_index;
        }
        bool call = false, likely = false;
        return process(index + 1, indent, false, link_index, reloc_index, call, likely);
    }
};

bool Walk::process(size_t index, bool indent, bool emit_link_branch, int link_index, size_t reloc_index, bool& is_call,
                   bool& is_likely) {
    const Instruction& instr = instructions[index];
    const uint32_t a = instr.vram();
    const Section& section = context.sections[func.section_index];
    is_call = false;
    is_likely = false;

    // Hooks are keyed by instruction index and their text goes in front of the instruction. A hook
    // on a delay slot is therefore written with each copy of the slot.
    if (const auto hook = func.text_hooks.find(static_cast<int32_t>(index)); hook != func.text_hooks.end()) {
        fmt::print(out, "    {}\n", hook->second);
        if (indent) {
            out << "    ";
        }
    }
    out << "    ";

    const std::optional<uint32_t> target = instr.target();
    if (gen.wants_comments()) {
        std::string text;
        if (instr.id() == InstrId::cpu_jal) {
            text = instr.disassemble(fmt::format("0x{:08X}", *target));
        } else if (instr.is_branch() || instr.id() == InstrId::cpu_j) {
            text = instr.disassemble(label_for(*target));
        } else {
            text = instr.disassemble();
        }
        gen.emit_comment(fmt::format("0x{:08X}: {}", a, text));
    }

    InstrId id = instr.id();
    // The load of a table entry is emitted as an addiu with the same rt, rs and immediate, so the
    // generated code computes the entry's address without reading the table. The jr that follows
    // is written as a switch over the entries found by analysis.
    if (jtbl_lw.contains(a)) {
        id = InstrId::cpu_addiu;
    }
    if (section.got_ram_addr && jtbl_got_addu.contains(a)) {
        id = InstrId::cpu_nop;
    }

    // Relocation fields.
    InstructionContext ictx;
    bool has_reloc = false;
    std::optional<uint32_t> symbol;
    const auto& rs = relocs();
    // The address must match exactly: the index may rest on a later instruction's reloc, or on the
    // last one of the section.
    if (reloc_index < rs.size() && rs[reloc_index].address == a) {
        const Reloc& r = rs[reloc_index];
        has_reloc = true;
        bool taken = false;
        // A reloc into a section of this program fills in type and offset if that section can
        // move. For a fixed section they keep their defaults, but the section number is still
        // recorded below, because a jal uses it to choose where its target is looked up.
        if (!r.reference && r.target_section != AbsoluteSection) {
            if (r.target_section >= context.sections.size()) {
                fmt::print(stderr, "Reloc at 0x{:08X} in {} references section {}, but only {} exist\n", a, func.name,
                           r.target_section, context.sections.size());
                return false;
            }
            if (context.sections[r.target_section].relocatable) {
                ictx.reloc_type = r.type;
                ictx.reloc_offset = r.target_section_offset;
                taken = true;
            }
        } else if (r.reference) {
            ictx.reloc_type = r.type;
            ictx.reloc_offset = r.target_section_offset;
            taken = true;
            // The symbol is kept for these three types; its presence later makes a jal a call by
            // symbol and not a lookup by address.
            if (r.type == R_MIPS_26 || r.type == R_MIPS_HI16 || r.type == R_MIPS_LO16) {
                symbol = r.symbol_index;
            }
            const bool symbol_target = r.target_section == EventSection || r.target_section == ImportSection;
            const bool fixed_target = r.target_section == AbsoluteSection ||
                                      r.target_section >= context.reference_sections.size() ||
                                      !context.reference_sections[r.target_section].relocatable;
            // HI16 and LO16 relocs against a reference section that cannot move are cancelled
            // here. R_MIPS_26 keeps its symbol, so a jal into such a section is still emitted as a
            // call by symbol. Event and import targets are exempt, and
            // all_reference_sections_relocatable turns the cancelling off.
            if (!symbol_target && !context.all_reference_sections_relocatable && fixed_target &&
                (r.type == R_MIPS_HI16 || r.type == R_MIPS_LO16)) {
                ictx.reloc_type = 0;
                ictx.reloc_offset = 0;
                symbol.reset();
            }
        }
        ictx.reloc_section = r.target_section;
        if (taken) {
            // Later tests read ictx.reloc_section and so see the remapped number, while
            // r.target_section keeps the number from the reloc.
            if (const auto m = context.section_index_remap.find(r.target_section);
                m != context.section_index_remap.end()) {
                ictx.reloc_section = m->second;
            }
        }
        ictx.reloc_is_reference = tag_reference_relocs && symbol.has_value();
    }
    ictx.rd = instr.rd();
    ictx.rs = instr.rs();
    ictx.rt = instr.rt();
    ictx.sa = instr.sa();
    ictx.fd = instr.fd();
    ictx.fs = instr.fs();
    ictx.ft = instr.ft();
    ictx.cop1_cs = instr.fcr();
    ictx.imm16 = instr.imm16();

    const auto after_label = [&] { return fmt::format("after_{}", link_index); };

    // Settles what to call first, then emits the delay slot, the call and, for a linking call, a
    // goto over the slot's second copy. With link false, as for tail calls, is_call stays false,
    // no after_N label is used and the caller must follow up with exit_and_return.
    const auto call = [&](uint32_t t, bool link, bool call_indent) -> bool {
        // A reloc into the event section turns the jump into an event trigger carrying the symbol
        // index; the address t is not looked up.
        if (has_reloc && ictx.reloc_section == EventSection) {
            is_call = link;
            if (call_indent) {
                out << "    ";
            }
            if (!delay_slot(index, call_indent, link_index, reloc_index)) {
                return false;
            }
            out << "    ";
            gen.emit_trigger_event(symbol.value_or(0));
            if (link) {
                out << "    ";
                gen.emit_goto(after_label());
            }
            return true;
        }
        enum class Kind { Symbol, Lookup, Named, Function } kind = Kind::Function;
        size_t matched = 0;
        std::string name;
        if (symbol) {
            if (ictx.reloc_type != R_MIPS_26) {
                fmt::print(stderr, "Unsupported reloc type {} on jal instruction in {}\n", ictx.reloc_type, func.name);
                return false;
            }
            // The reloc offset must equal the symbol's own offset: a symbol at 0x100 with a reloc
            // offset of 0x104 is refused, since the 4 extra bytes are an addend. An index past the
            // end of the list leaves sym null and is refused too.
            if (!context.skip_jal_addend_check) {
                const ReferenceSymbol* sym = nullptr;
                if (ictx.reloc_section == ImportSection) {
                    if (*symbol < context.import_symbols.size()) {
                        sym = &context.import_symbols[*symbol].base;
                    }
                } else if (*symbol < context.reference_symbols.size()) {
                    sym = &context.reference_symbols[*symbol];
                }
                if (sym == nullptr || sym->section_offset != ictx.reloc_offset) {
                    fmt::print(stderr, "Function {} uses a MIPS_R_26 addend, which is not supported yet\n", func.name);
                    return false;
                }
            }
            kind = Kind::Symbol;
        } else {
            // A reloc directs the search to its own section. Calls without a reloc, and section
            // values from 65500 up, search the section of the calling function.
            const size_t resolve_section =
                has_reloc && ictx.reloc_section < 65500 ? ictx.reloc_section : func.section_index;
            switch (resolve_jal(context, resolve_section, t, matched)) {
            case JalResolution::NoMatch:
                fmt::print(stderr, "No function found for jal target: 0x{:08X}\n", t);
                return false;
            case JalResolution::Match:
                kind = Kind::Function;
                break;
            case JalResolution::CreateStatic:
                // Without a list for this section the new function could not be
                // emitted anywhere, so the call is refused.
                if (func.section_index >= static_funcs.size()) {
                    fmt::print(stderr, "No static function list for section {} (call to 0x{:08X} in {})\n",
                               func.section_index, t, func.name);
                    return false;
                }
                // The address is appended without a search for duplicates, so two calls to
                // 0x80012340 from section 3 queue it twice. Both use the name static_3_80012340,
                // which whatever emits the queued functions has to define.
                static_funcs[func.section_index].push_back(t);
                name = fmt::format("static_{}_{:08X}", func.section_index, t);
                kind = Kind::Named;
                break;
            case JalResolution::Ambiguous:
                // When lookups are forced, resolve_jal answers Ambiguous for each call, so the
                // message is limited to real ambiguity.
                if (!context.use_lookup_for_all_calls) {
                    fmt::print(stderr,
                               "[Info] Ambiguous jal target 0x{:08X} in function {}, falling back to function "
                               "lookup\n",
                               t, func.name);
                }
                kind = Kind::Lookup;
                break;
            }
        }
        is_call = link;
        if (call_indent) {
            out << "    ";
        }
        if (!delay_slot(index, call_indent, link_index, reloc_index)) {
            return false;
        }
        out << "    ";
        switch (kind) {
        case Kind::Symbol:
            gen.emit_function_call_reference_symbol(context, ictx.reloc_section, *symbol, ictx.reloc_offset);
            break;
        case Kind::Lookup:
            gen.emit_function_call_lookup(t);
            break;
        case Kind::Named:
            gen.emit_named_function_call(name);
            break;
        case Kind::Function:
            gen.emit_function_call(context, matched);
            break;
        }
        if (link) {
            out << "    ";
            gen.emit_goto(after_label());
        }
        return true;
    };

    // Used where generated code leaves the function early. The exit step must precede the return
    // to be reached, and it balances the entry step written at the top of the function.
    const auto exit_and_return = [&] {
        out << "    ";
        gen.emit_function_exit();
        out << "    ";
        gen.emit_return(context, function_index);
    };

    // Records whether some stage produced the instruction. Cases that leave it false rely on the
    // operation tables further down, and an id unknown there as well fails the translation.
    bool handled = false;
    switch (id) {
    case InstrId::cpu_j:
    case InstrId::cpu_b: {
        handled = true;
        const uint32_t t = *target;
        // A jump to itself would spin in place as a goto, so a pause is emitted instead, without a
        // delay slot copy.
        if (t == a) {
            out << "    ";
            gen.emit_pause_self();
        } else if (inside(t)) {
            if (!delay_slot(index, false, link_index, reloc_index)) {
                return false;
            }
            out << "    ";
            gen.emit_goto(label_for(t));
        } else if (context.functions_by_vram.contains(t)) {
            fmt::print("[Info] Tail call in {} to 0x{:08X}\n", func.name, t);
            if (!call(t, false, false)) {
                return false;
            }
            exit_and_return();
        } else {
            fmt::print(stderr, "Unhandled branch in {} at 0x{:08X} to 0x{:08X}\n", func.name, a, t);
            return false;
        }
        break;
    }
    case InstrId::cpu_jal:
        handled = true;
        if (!call(*target, true, false)) {
            return false;
        }
        break;
    case InstrId::cpu_jr: {
        handled = true;
        const JumpTable* table = nullptr;
        for (const JumpTable& t : stats.jump_tables) {
            if (t.jr_vram == a) {
                table = &t;
            }
        }
        // The order decides the meaning: jr r31 is a return, a jr that analysis tied to a table is
        // a switch, and what remains is a tail call through the register.
        if (ictx.rs == reg_ra) {
            if (!delay_slot(index, false, link_index, reloc_index)) {
                return false;
            }
            exit_and_return();
        } else if (table != nullptr) {
            if (!delay_slot(index, false, link_index, reloc_index)) {
                return false;
            }
            out << "    ";
            gen.emit_switch(context, *table, ictx.rs);
            // Case i jumps to the label of entry i, and repeated targets are fine: entries
            // 0x80001020, 0x80001040, 0x80001020 send cases 0 and 2 to L_80001020. The labels
            // exist because the table entries were added to the label set before the walk.
            for (size_t i = 0; i < table->entries.size(); ++i) {
                out << "    ";
                gen.emit_case(static_cast<int>(i), label_for(table->entries[i]));
            }
            out << "    ";
            gen.emit_switch_error(a, table->vram);
            out << "    ";
            gen.emit_switch_close();
        } else {
            fmt::print("[Info] Indirect tail call in {}\n", func.name);
            if (!delay_slot(index, false, link_index, reloc_index)) {
                return false;
            }
            out << "    ";
            gen.emit_function_call_by_register(ictx.rs);
            exit_and_return();
        }
        break;
    }
    case InstrId::cpu_jalr:
        handled = true;
        if (ictx.rd != reg_ra) {
            fmt::print(stderr, "Invalid return address reg for jalr: f{}\n", ictx.rd);
            return false;
        }
        // Makes the main loop request the after_N label behind the slot's second copy, which is
        // where the goto below lands.
        is_call = true;
        if (!delay_slot(index, false, link_index, reloc_index)) {
            return false;
        }
        out << "    ";
        gen.emit_function_call_by_register(ictx.rs);
        out << "    ";
        gen.emit_goto(after_label());
        break;
    case InstrId::cpu_mult:
    case InstrId::cpu_multu:
    case InstrId::cpu_div:
    case InstrId::cpu_divu:
    case InstrId::cpu_dmult:
    case InstrId::cpu_dmultu:
    case InstrId::cpu_ddiv:
    case InstrId::cpu_ddivu:
        handled = true;
        out << "    ";
        gen.emit_muldiv(id, ictx.rs, ictx.rt);
        break;
    case InstrId::cpu_add:
    case InstrId::cpu_addu:
        // The addend declaration is written ahead of the addition, which may overwrite the addend
        // register. handled stays false so that the addition itself still comes from the operation
        // tables below.
        for (const JumpTable& t : stats.jump_tables) {
            if (t.addu_vram == a) {
                out << "    ";
                gen.emit_jtbl_addend_declaration(t, t.addend_reg);
            }
        }
        break;
    case InstrId::cpu_syscall:
        handled = true;
        out << "    ";
        gen.emit_syscall(a);
        // A syscall is treated as leaving the function, so exit and return follow it directly.
        exit_and_return();
        break;
    case InstrId::cpu_break:
        handled = true;
        out << "    ";
        gen.emit_do_break(a);
        break;
    case InstrId::cpu_nop:
        // Also reached by the GOT addu that was turned into a nop above; the newline ends the line
        // already begun.
        handled = true;
        out << "\n";
        break;
    case InstrId::cpu_mfc0:
        handled = true;
        if (instr.cop0_reg() != cop0_status) {
            fmt::print(stderr, "Unhandled cop0 register in mfc0: {}\n", instr.cop0_reg());
            return false;
        }
        out << "    ";
        gen.emit_cop0_status_read(ictx.rt);
        break;
    case InstrId::cpu_mtc0:
        handled = true;
        if (instr.cop0_reg() != cop0_status) {
            fmt::print(stderr, "Unhandled cop0 register in mtc0: {}\n", instr.cop0_reg());
            return false;
        }
        out << "    ";
        gen.emit_cop0_status_write(ictx.rt);
        break;
    case InstrId::cpu_cfc1:
        handled = true;
        if (instr.fcr() != fcr_status) {
            fmt::print(stderr, "Invalid FP control register for cfc1: {}\n", instr.fcr());
            return false;
        }
        out << "    ";
        gen.emit_cop1_cs_read(ictx.rt);
        break;
    case InstrId::cpu_ctc1:
        handled = true;
        if (instr.fcr() != fcr_status) {
            fmt::print(stderr, "Invalid FP control register for ctc1: {}\n", instr.fcr());
            return false;
        }
        out << "    ";
        gen.emit_cop1_cs_write(ictx.rt);
        break;
    default:
        break;
    }

    // Writes the guards in front of an operation. FR checks cover the output as well as the
    // inputs, while NaN checks take inputs with a float or double view. Operands such as Sa or
    // Zero are filtered out because they name no floating-point register.
    const auto checks = [&](std::initializer_list<Operand> fr_ops, std::initializer_list<Operand> nan_ops, bool fr,
                            bool nan) {
        if (fr) {
            for (Operand op : fr_ops) {
                if (is_fpr_operand(op)) {
                    gen.emit_check_fr(operand_register(op, ictx));
                }
            }
        }
        if (nan) {
            for (Operand op : nan_ops) {
                if (const int view = float_view(op); view != 0) {
                    gen.emit_check_nan(operand_register(op, ictx), view == 2);
                }
            }
            out << "\n    ";
        }
    };

    if (const auto b = binary_ops.find(id); b != binary_ops.end()) {
        handled = true;
        const BinaryOp& op = b->second;
        out << "    ";
        checks({op.output, op.operands.operands[0], op.operands.operands[1]},
               {op.operands.operands[0], op.operands.operands[1]}, op.check_fr, op.check_nan);
        gen.process_binary_op(op, ictx);
    }
    if (const auto u = unary_ops.find(id); u != unary_ops.end()) {
        handled = true;
        const UnaryOp& op = u->second;
        out << "    ";
        checks({op.output, op.input}, {op.input}, op.check_fr, op.check_nan);
        gen.process_unary_op(op, ictx);
    }
    if (const auto c = conditional_branch_ops.find(id); c != conditional_branch_ops.end()) {
        handled = true;
        const ConditionalBranchOp& op = c->second;
        out << "    ";
        // The condition opens its block before the delay slot is emitted, because the slot may
        // overwrite the compared registers. When taken, the slot and the transfer run inside the
        // block; when not taken, control passes the closing brace and meets the slot's second
        // copy.
        gen.emit_branch_condition(op, ictx);
        const uint32_t t = *target;
        if (op.link) {
            if (!call(t, true, false)) {
                return false;
            }
        } else {
            bool done = false;
            if (!inside(t)) {
                if (context.functions_by_vram.contains(t)) {
                    fmt::print("Tail call in {} to 0x{:08X}\n", func.name, t);
                    if (!call(t, false, true)) {
                        return false;
                    }
                    exit_and_return();
                    done = true;
                } else {
                    fmt::print(stderr, "[Warn] Function {} is branching outside of the function (to 0x{:08X})\n",
                               func.name, t);
                }
            }
            if (!done) {
                if (!delay_slot(index, true, link_index, reloc_index)) {
                    return false;
                }
                out << "    ";
                gen.emit_goto(label_for(t));
            }
        }
        out << "    ";
        gen.emit_branch_close();
        is_likely = op.likely;
    }
    if (const auto s = store_ops.find(id); s != store_ops.end()) {
        handled = true;
        const StoreOp& op = s->second;
        out << "    ";
        // The doubleword store reads a whole 64-bit register, so its FR check is tied to the store
        // type here and not to a flag in the table.
        if (op.type == StoreOpType::SDC1) {
            gen.emit_check_fr(ictx.ft);
        }
        gen.process_store_op(op, ictx);
    }

    if (!handled) {
        fmt::print(stderr, "Unhandled instruction: {}\n", instr.opcode_name());
        return false;
    }
    // Set for the instruction after a call. With a jal at index 4 and link_index 0, index 4 emits
    // slot, call and goto after_0; index 5 emits the slot again and then the label after_0, so the
    // slot runs once per call.
    if (emit_link_branch) {
        out << "    ";
        gen.emit_label(after_label());
    }
    return true;
}

} // namespace

// Decides how a call to target is emitted. A function at that address in the given section wins. A
// target within the section that matches none asks for a new static function, even if other
// sections offer candidates. Outside the section, a single candidate from a fixed section matches.
// matched_function_index is written on Match only.
JalResolution resolve_jal(const Context& context, size_t section_index, uint32_t target,
                          size_t& matched_function_index) {
    if (context.use_lookup_for_all_calls) {
        return JalResolution::Ambiguous;
    }
    // Stays true when the section index is out of range, so such a lookup cannot end in
    // CreateStatic.
    bool outside = true;
    if (section_index < context.sections.size()) {
        const Section& s = context.sections[section_index];
        // The end is computed in 64 bits: a section at 0xFFFFF000 of size 0x2000 would end at
        // 0x1000 in 32 bits, and its own addresses would look outside.
        outside = target < s.ram || uint64_t(target) >= uint64_t(s.ram) + s.size;
    }
    // Keeps its allocation between calls and is separate for each thread. It still holds the
    // previous call's entries, hence the clear.
    thread_local std::vector<size_t> candidates;
    candidates.clear();
    if (const auto found = context.functions_by_vram.find(target); found != context.functions_by_vram.end()) {
        for (size_t index : found->second) {
            const Function& f = context.functions[index];
            // A function without words is passed over unless its top address byte is 0x8F: an
            // empty one at 0x80001000 cannot match, one at 0x8F001000 can.
            if (f.words.empty() && (f.vram >> 24) != 0x8F) {
                continue;
            }
            if (f.section_index == section_index) {
                matched_function_index = index;
                return JalResolution::Match;
            }
            // Functions in other relocatable sections are left out, since such a section may be
            // loaded elsewhere and its listed address does not identify the callee.
            if (f.section_index < context.sections.size() && !context.sections[f.section_index].relocatable) {
                candidates.push_back(index);
            }
        }
    }
    if (!outside) {
        return JalResolution::CreateStatic;
    }
    if (candidates.empty()) {
        return JalResolution::NoMatch;
    }
    if (candidates.size() == 1) {
        matched_function_index = candidates[0];
        return JalResolution::Match;
    }
    return JalResolution::Ambiguous;
}

// gen must write to out, as both are used in turn. static_funcs is indexed by section number and
// may gain entries. Exceptions are not caught here and reach the caller.
bool recompile_function_custom(const Generator& gen, const Context& context, size_t function_index, std::ostream& out,
                               std::span<std::vector<uint32_t>> static_funcs, bool tag_reference_relocs) {
    const Function& func = context.functions.at(function_index);
    gen.emit_function_start(func.name, function_index);
    gen.emit_function_entry(func.name, func.vram);
    if (context.trace_mode) {
        out << "    TRACE_ENTRY()\n";
    }
    // The function is still defined, with its entry and exit steps, so that calls to it have a
    // target. Its words are not decoded or analysed.
    if (func.body_omitted) {
        gen.emit_function_exit();
        gen.emit_function_end();
        return true;
    }
    if (func.section_index >= context.sections.size()) {
        fmt::print(stderr, "Function {} belongs to section {}, but only {} exist\n", func.name, func.section_index,
                   context.sections.size());
        return false;
    }
    // Index -1 is the function's start. The text precedes the labels, so a loop back to the first
    // instruction does not run it again, whereas a hook on index 0 sits behind the label and does.
    if (const auto hook = func.text_hooks.find(-1); hook != func.text_hooks.end()) {
        fmt::print(out, "    {}\n", hook->second);
    }

    std::vector<Instruction> instructions;
    instructions.reserve(func.words.size());
    // Ordered and free of duplicates, which lets the loop below step through labels and
    // instructions together and define each label once.
    std::set<uint32_t> labels;
    for (size_t i = 0; i < func.words.size(); ++i) {
        // The words are stored in the console's big-endian order. The bytes 03 E0 00 08 read as
        // 0x0800E003 on a little-endian host and swap to 0x03E00008, which is jr r31.
        const Instruction& in = instructions.emplace_back(__builtin_bswap32(func.words[i]), func.vram + uint32_t(4 * i),
                                                          mipsdecode::PseudoOptions::recompiler());
        if (in.is_branch() || in.id() == InstrId::cpu_j) {
            labels.insert(in.branch_vram_generic());
        }
    }

    FunctionStats stats;
    if (!analyze_function(context, func, instructions, stats)) {
        fmt::print(stderr, "Failed to analyze {}\n", func.name);
        out.clear();
        return false;
    }
    std::unordered_set<uint32_t> jtbl_lw, jtbl_got_addu;
    // Collects the addresses whose instructions process rewrites. Table entries also join the
    // labels, because the branch scan above cannot see targets that exist only as table data.
    for (const JumpTable& t : stats.jump_tables) {
        jtbl_lw.insert(t.lw_vram);
        jtbl_got_addu.insert(t.got_addu_vram);
        labels.insert(t.entries.begin(), t.entries.end());
    }

    // Positional initialisation: the values must stay in the order in which Walk declares its
    // members.
    Walk walk{gen,          context, func,         function_index,      stats, jtbl_lw, jtbl_got_addu,
              instructions, out,     static_funcs, tag_reference_relocs};
    const auto& relocs = context.sections[func.section_index].relocs;
    size_t reloc_index = 0;
    auto next_label = labels.begin();
    bool prev_likely = false, prev_call = false;
    int skip_counter = 0, link_counter = 0;
    for (size_t i = 0; i < instructions.size(); ++i) {
        const uint32_t vram = instructions[i].vram();
        // After a likely branch that was not taken the slot must not run, so control jumps past
        // it. The goto comes before the slot's own label, so a jump straight to that address still
        // executes the instruction.
        if (prev_likely) {
            gen.emit_goto(fmt::format("skip_{}", skip_counter));
        }
        while (next_label != labels.end() && *next_label <= vram) {
            gen.emit_label(label_for(*next_label));
            ++next_label;
        }
        // Relies on relocs sorted by address. The list covers the whole section, so the first pass
        // also skips those of earlier functions. Stopping at the last entry keeps the index valid,
        // and process ignores an entry whose address differs.
        while (reloc_index + 1 < relocs.size() && relocs[reloc_index].address < vram) {
            ++reloc_index;
        }
        bool is_call = false, is_likely = false;
        if (!walk.process(i, false, prev_call, link_counter, reloc_index, is_call, is_likely)) {
            fmt::print(stderr, "Error in recompiling {}, clearing output file\n", func.name);
            out.clear();
            return false;
        }
        if (prev_likely) {
            out << "    ";
            gen.emit_label(fmt::format("skip_{}", skip_counter));
            ++skip_counter;
        }
        // N advances after the instruction behind the call has defined after_N, so goto and label
        // agree and the next call gets a new number. skip_N follows the same pattern.
        if (prev_call) {
            ++link_counter;
        }
        prev_likely = is_likely;
        prev_call = is_call;
    }
    // Covers control that runs past the last instruction; returns inside the body have written
    // their own exit step.
    gen.emit_function_exit();
    gen.emit_function_end();
    return true;
}

// Runs the translation with the C generator on the given stream and turns exceptions derived from
// std::exception into a false result.
bool recompile_function(const Context& context, size_t function_index, std::ostream& output,
                        std::span<std::vector<uint32_t>> static_funcs, bool tag_reference_relocs) {
    const CGenerator generator(output);
    try {
        return recompile_function_custom(generator, context, function_index, output, static_funcs,
                                         tag_reference_relocs);
    } catch (const std::exception& e) {
        fmt::print(stderr, "Error in recompiling {}: {}", context.functions.at(function_index).name, e.what());
        output.clear();
        return false;
    }
}

} // namespace V64Ivivid
