// Function analysis: one pass over a function's decoded instructions, in address
// order, that finds its jump tables (absolute and global-offset-table forms) and
// rejects stack accesses it cannot follow.
//
// Reads the Context and the function; writes only its own output. Any thread may
// analyse any function of a filled Context.
#ifndef V64IVIVID_ANALYSIS_H
#define V64IVIVID_ANALYSIS_H

#include "V64Ivivid/context.h"

#include "mipsdecode/mipsdecode.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace V64Ivivid {

struct JumpTable {
    uint32_t vram = 0;          // address of the table
    uint8_t addend_reg = 0;     // register holding the scaled index
    uint32_t rom = 0;           // offset of the table in the code image
    uint32_t lw_vram = 0;       // the lw that loads the entry
    uint32_t addu_vram = 0;     // the addu that adds the index to the table base
    uint32_t got_addu_vram = 0; // the addu that adds $gp to the entry, 0 if none
    uint32_t jr_vram = 0;
    uint16_t section_index = 0;
    std::optional<uint32_t> got_offset; // tables found through the global offset table
    std::vector<uint32_t> entries;      // case targets in table order
};

struct FunctionStats {
    std::vector<JumpTable> jump_tables; // sorted by vram after analysis
};

// What the analysis knows of one register or 4-byte stack slot.
struct RegState {
    uint32_t prev_lui = 0;
    int32_t prev_addiu = 0;
    uint32_t prev_addu_vram = 0;
    uint8_t prev_addend_reg = 0;
    uint32_t prev_got_offset = 0;
    bool valid_lui = false;
    bool valid_addiu = false;
    bool valid_addu = false;
    bool valid_got = false;
    uint32_t loaded_lw_vram = 0;
    uint32_t loaded_addu_vram = 0;
    uint32_t loaded_address = 0;
    uint8_t loaded_addend_reg = 0;
    bool valid_loaded = false;
    bool valid_got_loaded = false;
    uint32_t loaded_got_addu_vram = 0;

    void clear() { *this = RegState{}; }
};

using RegisterStates = std::array<RegState, 32>;

// The states of a function's $sp-relative word slots: a slot never stored to holds the
// cleared state. Only the slots stored are kept, so a far offset costs no more than a
// near one.
class StackStates {
public:
    RegState load(size_t slot) const {
        for (const auto& [at, state] : slots_) {
            if (at == slot) {
                return state;
            }
        }
        return {};
    }
    void store(size_t slot, const RegState& state) {
        for (auto& [at, held] : slots_) {
            if (at == slot) {
                held = state;
                return;
            }
        }
        slots_.emplace_back(slot, state);
    }

private:
    std::vector<std::pair<size_t, RegState>> slots_;
};

// One step of the walk. False when the instruction is a stack access the
// analysis cannot follow (the reason is printed on standard error).
[[nodiscard]] bool analyze_instruction(const mipsdecode::Instruction& instruction, const Function& function,
                                       FunctionStats& stats, RegisterStates& reg_states,
                                       StackStates& stack_states, bool uses_got);

// True when every instruction was analysed and every table found has at least
// one entry. Jump-table entries are read from `context.rom`.
[[nodiscard]] bool analyze_function(const Context& context, const Function& function,
                                    const std::vector<mipsdecode::Instruction>& instructions, FunctionStats& stats);

} // namespace V64Ivivid

#endif
