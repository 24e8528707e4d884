// Working state shared by the live generator's source files.
#ifndef LIVERECOMP_LIVE_STATE_H
#define LIVERECOMP_LIVE_STATE_H

#include "LiveRecomp/live_generator.h"
#include "jitcore/jitcore.h"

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
    asmjit::Label shared_return;
};

} // namespace V64Ivivid

#endif
