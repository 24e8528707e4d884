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
    // After mult or multu, LO's host register holds the whole 64-bit product, HI
    // being its upper half, until either is written or LO is widened; hi_copies are
    // the pinned guest registers that mfhi has given HI since. A shift of such a
    // copy by a constant is then one shift of the product. Until anything but mfhi
    // needs HI, it stays in the product only (hi_pending): HI's own register is
    // filled before any branch, jump, label or call and before LO changes. All of
    // this is forgotten at labels, at the end of a branch's block and when values
    // come back from the context.
    bool lo_holds_product = false;
    bool hi_pending = false;
    uint32_t hi_copies = 0;
    // Values that 32-bit shifts by constants, sums and differences have made from one
    // pinned register: factor x base (mod 2^32), `depth` operations after it. A chain
    // long enough (a multiply by a constant done in shifts, as compilers do) becomes one
    // multiply of the base. `generation` counts each register's writes, so that a form
    // whose base has changed since is not used; a new epoch forgets every form.
    struct Linear {
        int8_t base = -1;
        uint8_t depth = 0;
        uint32_t factor = 1;
        uint32_t base_generation = 0;
        uint32_t epoch = 0;
    };
    std::array<Linear, 32> linear{};
    std::array<uint32_t, 32> generation{};
    uint32_t epoch = 1;

    static constexpr int hi_location = 32;
    static constexpr int lo_location = 33;

    void clear() {
        slot_of.fill(-1);
        guests.clear();
        in_host = false;
        reachable = true;
        dirty = 0;
        narrow = 0;
        lo_holds_product = false;
        hi_pending = false;
        hi_copies = 0;
        ++epoch;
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
    bool branch_lo_holds_product = false, branch_hi_pending = false;
    uint32_t branch_hi_copies = 0;
    asmjit::Label shared_return;
    PinnedRegisters pins;
    std::vector<int> planned_pins; // for the next function started
    // Per instruction of the next (then the open) function, from its first word:
    // the locations (as in PinnedRegisters::narrow) whose upper 32 bits the code
    // from there never needs: it overwrites them before it reads them or reaches a
    // jump or call, or they hold 32-bit values on every path there.
    std::vector<uint64_t> planned_dead, dead;
    // The same for the locations that are overwritten before being read only.
    std::vector<uint64_t> planned_unread, unread;
    uint32_t planned_vram = 0, function_vram = 0;
};

} // namespace V64Ivivid

#endif
