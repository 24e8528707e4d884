// Working state shared by the live generator's source files.
#ifndef LIVERECOMP_LIVE_STATE_H
#define LIVERECOMP_LIVE_STATE_H

#include "LiveRecomp/live_generator.h"
#include "jitcore/jitcore.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace V64Ivivid {

struct LiveCodeStore {
    jitcore::CodeBlock block;
};

// Guest general registers held in host registers (jitcore::reg::Pin) through a
// function body. At every label and jump they are in their host registers; a call
// or return first stores the ones written since they were loaded, and the next
// operation that reads registers loads them all again.
//
// A host register (a pinned one, or HI and LO) written by a 32-bit operation may
// hold only the low 32 bits of its value, the value being their sign extension:
// 32-bit consumers read it as it is, the others extend it first. Every label,
// jump and store to the context sees full values.
struct PinnedRegisters {
    std::array<int8_t, 32> slot_of{}; // index into Pin, or -1 for a register read from the context
    std::vector<int> guests;          // the guest register of each Pin slot in use
    bool in_host = false;             // the values are in the host registers, not (only) the context
    bool reachable = true;            // the code being emitted can run (not just after a jump)
    uint32_t dirty = 0;               // guest registers written since the last load or store
    uint64_t narrow = 0;              // locations (guest registers, hi_location, lo_location) holding 32 bits

    static constexpr int hi_location = 32;
    static constexpr int lo_location = 33;

    void clear() {
        slot_of.fill(-1);
        guests.clear();
        in_host = false;
        reachable = true;
        dirty = 0;
        narrow = 0;
    }
    uint32_t all() const {
        uint32_t mask = 0;
        for (int g : guests) {
            mask |= 1u << g;
        }
        return mask;
    }
};

struct LiveGeneratorContext {
    struct NamedLabel {
        asmjit::Label label;
        bool bound = false;
    };
    struct SwitchError {
        uint32_t instruction_vram;
        uint32_t table_vram;
        asmjit::Label check_failed;
        std::string function_name;
    };

    jitcore::Emitter emitter;
    std::string function_name;
    bool function_open = false;
    std::unordered_map<std::string, NamedLabel> labels;
    std::vector<asmjit::Label> function_labels;
    std::vector<bool> function_started;
    std::vector<size_t> inner_calls; // called function indices
    std::vector<std::vector<std::string>> switch_label_names;
    std::vector<std::unique_ptr<void*[]>> switch_tables;
    std::vector<std::pair<std::vector<asmjit::Label>, std::unique_ptr<void*[]>>> unlinked_jump_tables;
    std::vector<std::pair<ReferenceJumpDetails, jitcore::PatchableCall>> reference_jumps;
    std::vector<std::pair<size_t, jitcore::PatchableCall>> import_jumps;
    std::vector<SwitchError> switch_errors;
    std::optional<asmjit::Label> open_branch;
    // The pinned registers' state where the open branch skips its block, which is
    // the state after the block's end label.
    uint64_t branch_narrow = 0;
    uint32_t branch_dirty = 0;
    asmjit::Label shared_return;
    PinnedRegisters pins;
    std::vector<int> planned_pins; // for the next function started
    // Per instruction of the next (then the open) function, from its first word:
    // the locations (as in PinnedRegisters::narrow) that the code from there
    // overwrites before it reads them or reaches a jump or call.
    std::vector<uint64_t> planned_dead, dead;
    uint32_t planned_vram = 0, function_vram = 0;
};

} // namespace V64Ivivid

#endif
