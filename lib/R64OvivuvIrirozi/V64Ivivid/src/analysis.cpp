/*
 * Finds the jump tables of one function by following register contents symbolically through its
 * instructions, in the order given and without following branches. analyze_instruction updates the
 * register and stack states and, at a jr through a register loaded from a table, records a partly
 * filled JumpTable in the stats. After the last instruction, analyze_function completes the
 * addresses of tables reached through the global offset table, sorts all tables and reads their
 * entries from the image in the Context. The order matters: sorting needs final addresses, and
 * sizing needs the sorted neighbours.
 */
#include "V64Ivivid/analysis.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>

namespace V64Ivivid {

namespace {

using mipsdecode::InstrId;

constexpr unsigned reg_zero = 0;
constexpr unsigned reg_gp = 28;
constexpr unsigned reg_sp = 29;
constexpr unsigned reg_ra = 31;

// Checks a $sp-relative offset and returns its slot.
bool stack_slot(const mipsdecode::Instruction& in, const char* what, size_t& slot) {
    const int32_t imm = in.simm();
    if (imm % 4 != 0) {
        fmt::print(stderr, "Invalid alignment on offset for {}: {}\n", what, imm);
        return false;
    }
    if (in.imm16() & 0x8000) {
        fmt::print(stderr, "Negative offset for {}: {}\n", what, imm);
        return false;
    }
    // Slots are word indices, so an offset of 0x18 is slot 6.
    slot = (in.imm16() & 0xFFFFu) / 4;
    return true;
}

// The 64-bit offset keeps the bounds test from wrapping: 0xFFFFFFFE + 4 stays larger than the
// image.
bool read_be32(const std::vector<uint8_t>& image, uint64_t offset, uint32_t& out) {
    if (offset + 4 > image.size()) {
        return false;
    }
    const uint8_t* p = image.data() + offset;
    out = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    return true;
}

} // namespace

// Returns false only for a misaligned or negative $sp offset in lw or sw. Anything else it cannot
// follow just clears the destination's state, so a later jr through that register records no
// table.
bool analyze_instruction(const mipsdecode::Instruction& in, const Function& function, FunctionStats& stats,
                         RegisterStates& regs, StackStates& stack_states, bool uses_got) {
    (void)function;
    const unsigned rs = in.rs();
    const unsigned rt = in.rt();
    const unsigned rd = in.rd();
    const uint32_t vram = in.vram();
    const int32_t imm = in.simm();

    // The base operand's state carries on in rd. Of the other operand, the table index, only the
    // register number is kept.
    const auto copy_with_addu = [&](unsigned base, unsigned other) {
        regs[rd] = regs[base];
        regs[rd].prev_addu_vram = vram;
        regs[rd].prev_addend_reg = static_cast<uint8_t>(other);
        regs[rd].valid_addu = true;
    };
    const auto move_like = [&](unsigned a, unsigned b) {
        if (a == reg_zero) {
            regs[rd] = regs[b];
        } else if (b == reg_zero) {
            regs[rd] = regs[a];
        } else {
            regs[rd].clear();
        }
    };

    switch (in.id()) {
    case InstrId::cpu_lui:
        regs[rt].clear();
        // The shift drops the sign extension: an immediate of 0x800A gives 0x800A0000.
        regs[rt].prev_lui = static_cast<uint32_t>(imm) << 16;
        regs[rt].valid_lui = true;
        return true;
    case InstrId::cpu_addiu: {
        RegState copy = regs[rs];
        // One addiu can be folded into a tracked address. A second one makes the value unknown
        // rather than being summed.
        if (copy.valid_addiu) {
            copy.clear();
        } else {
            copy.prev_addiu = imm;
            copy.valid_addiu = true;
        }
        regs[rt] = copy;
        return true;
    }
    case InstrId::cpu_addu: {
        const RegState& a = regs[rs];
        const RegState& b = regs[rt];
        // Exactly one operand must hold the table base, otherwise nothing tells base from index. A
        // base loaded through $gp is tried first, a lui base last.
        if (a.valid_got != b.valid_got) {
            a.valid_got ? copy_with_addu(rs, rt) : copy_with_addu(rt, rs);
        } else if ((rs == reg_gp || rt == reg_gp) && a.valid_got_loaded != b.valid_got_loaded) {
            // In the offset-table form the loaded entry is relative, and adding $gp makes it a
            // code address. The load's state is kept so that the following jr still finds its
            // table.
            const RegState loaded = a.valid_got_loaded ? a : b;
            regs[rd] = loaded;
            regs[rd].loaded_got_addu_vram = vram;
        } else if (a.valid_lui != b.valid_lui) {
            a.valid_lui ? copy_with_addu(rs, rt) : copy_with_addu(rt, rs);
        } else {
            regs[rd].clear();
        }
        return true;
    }
    case InstrId::cpu_or:
    case InstrId::cpu_daddu:
        move_like(rs, rt);
        return true;
    case InstrId::cpu_move:
        move_like(rs, reg_zero);
        return true;
    case InstrId::cpu_lw: {
        if (rs == reg_sp) {
            size_t slot = 0;
            if (!stack_slot(in, "lw from stack", slot)) {
                return false;
            }
            // A tracked value that was spilled with sw comes back with its full state.
            regs[rt] = stack_states.load(slot);
            return true;
        }
        const RegState base = regs[rs];
        if (base.valid_lui && base.valid_addu) {
            // The low half of the table address may sit in the lw or in an earlier addiu, but not
            // in both.
            if (imm != 0 && base.valid_addiu) {
                regs[rt].clear();
                return true;
            }
            // The immediate is signed, so a lui of 0x800A with an lw offset of -0x7F00 gives
            // 0x80098100.
            const uint32_t address = imm != 0 ? base.prev_lui + static_cast<uint32_t>(imm)
                                              : base.prev_lui + static_cast<uint32_t>(base.prev_addiu);
            RegState loaded;
            loaded.loaded_lw_vram = vram;
            loaded.loaded_addu_vram = base.prev_addu_vram;
            loaded.loaded_address = address;
            loaded.loaded_addend_reg = base.prev_addend_reg;
            loaded.valid_loaded = true;
            regs[rt] = loaded;
        } else if (base.valid_got && base.valid_addu) {
            RegState loaded;
            loaded.loaded_lw_vram = vram;
            loaded.loaded_addu_vram = base.prev_addu_vram;
            loaded.loaded_addend_reg = base.prev_addend_reg;
            // Only the low part of the table address is known here; analyze_function adds the
            // section address and the offset table entry later.
            loaded.loaded_address = in.imm16();
            loaded.prev_got_offset = base.prev_got_offset;
            loaded.valid_got_loaded = true;
            regs[rt] = loaded;
        } else {
            regs[rt].clear();
            // A load through $gp counts as an offset table read only when the section has such a
            // table.
            if (rs == reg_gp && uses_got) {
                regs[rt].valid_got = true;
                regs[rt].prev_got_offset = in.imm16();
            }
        }
        return true;
    }
    case InstrId::cpu_sw:
        if (rs == reg_sp) {
            size_t slot = 0;
            if (!stack_slot(in, "sw to stack", slot)) {
                return false;
            }
            stack_states.store(slot, regs[rt]);
        }
        return true;
    case InstrId::cpu_jr: {
        // A jump to $ra is a plain return, not a table jump.
        if (rs == reg_ra) {
            return true;
        }
        const RegState& target = regs[rs];
        if (target.valid_loaded || target.valid_got_loaded) {
            JumpTable table;
            table.vram = target.loaded_address;
            table.addend_reg = target.loaded_addend_reg;
            table.lw_vram = target.loaded_lw_vram;
            table.addu_vram = target.loaded_addu_vram;
            table.got_addu_vram = target.loaded_got_addu_vram;
            table.jr_vram = vram;
            // A set got_offset is what later marks the table for address completion and relative
            // entries.
            if (!target.valid_loaded) {
                table.got_offset = target.prev_got_offset;
            }
            stats.jump_tables.push_back(std::move(table));
        }
        return true;
    }
    default:
        // Overwritten registers lose their state, so a stale address cannot be taken for a table
        // base.
        if (in.writes_rd()) {
            regs[rd].clear();
        }
        if (in.writes_rt()) {
            regs[rt].clear();
        }
        return true;
    }
}

bool analyze_function(const Context& context, const Function& function,
                      const std::vector<mipsdecode::Instruction>& instructions, FunctionStats& stats) {
    const Section* section =
        function.section_index < context.sections.size() ? &context.sections[function.section_index] : nullptr;
    // The section's global offset table, if it has one (its address as a plain value: 0 without one).
    const bool has_got = section != nullptr && section->got_ram_addr.has_value();
    const uint32_t got_ram_addr = has_got ? *section->got_ram_addr : 0;

    RegisterStates regs{};
    StackStates stack_states;
    for (const mipsdecode::Instruction& in : instructions) {
        if (!analyze_instruction(in, function, stats, regs, stack_states, has_got)) {
            return false;
        }
    }

    if (has_got) {
        // ROM and RAM addresses differ by a constant within the section. With rom 0x1400, vram
        // 0x80100400 and the offset table at 0x80102000, its ROM address is 0x3000.
        const uint64_t got_rom = uint64_t(uint32_t(function.rom + got_ram_addr - function.vram));
        for (JumpTable& table : stats.jump_tables) {
            if (!table.got_offset) {
                continue;
            }
            uint32_t entry = 0;
            if (!read_be32(context.rom, got_rom + *table.got_offset, entry)) {
                fmt::print("Failed to read the global offset table entry of the jump table for instruction at "
                           "0x{:08X}\n",
                           table.jr_vram);
                return false;
            }
            table.vram = section->ram + table.vram + entry;
        }
    }

    // Ascending order lets each table be bounded by the start of the next one.
    std::sort(stats.jump_tables.begin(), stats.jump_tables.end(),
              [](const JumpTable& a, const JumpTable& b) { return a.vram < b.vram; });

    const uint64_t func_start = function.vram;
    const uint64_t func_end = func_start + 4 * uint64_t(function.words.size());
    for (size_t t = 0; t < stats.jump_tables.size(); ++t) {
        JumpTable& table = stats.jump_tables[t];
        table.rom = table.vram + function.rom - function.vram;
        table.section_index = function.section_index;
        // The next table ends this one; the last one ends where its entries stop.
        const uint64_t bound = t + 1 < stats.jump_tables.size() ? stats.jump_tables[t + 1].vram : UINT64_MAX;
        uint64_t address = table.vram;
        uint64_t rom = table.rom;
        while (address < bound) {
            uint32_t entry = 0;
            // Running off the image ends the table without an error, provided at least one entry
            // was found.
            if (!read_be32(context.rom, rom, entry)) {
                break;
            }
            // A table is read through the global offset table only in a section that has one.
            if (table.got_offset && has_got) {
                // Must precede the range check. The sum wraps at 32 bits: 0xFFFFE500 + 0x80102000
                // gives 0x80100500.
                entry += got_ram_addr;
            }
            // Case targets lie inside the function, so the first word outside it ends the table.
            // For 0x40 words at 0x80100400, an entry of 0x80100500 is already outside.
            if (entry < func_start || entry >= func_end) {
                break;
            }
            table.entries.push_back(entry);
            address += 4;
            rom += 4;
        }
        // A table without a single valid entry fails the whole function.
        if (table.entries.empty()) {
            fmt::print("Failed to determine size of jump table at 0x{:08X} for instruction at 0x{:08X}\n", table.vram,
                       table.jr_vram);
            return false;
        }
    }
    return true;
}

} // namespace V64Ivivid
