// SPIR-V module reader and specialiser. `Shader` reads a module once into the tables a
// specialisation needs (instruction positions, result definitions, the dependency graph
// and a processing order, specialisation constants, decorations and phis); `Optimizer::run`
// then bakes specialisation-constant values into a copy of the module, folds the branches
// and switches that become constant and drops the code they make dead.
// It is plain word manipulation: it knows nothing of Vulkan, the renderer or any SPIR-V tool.
// Threads: a `Shader` is written only by `parse`/`clear`; after parsing it is read-only, and
// any number of threads may run the optimiser on one `Shader` at once (all scratch is per
// thread). Failures are reported on standard error and by a false result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace respv {

// Stands for "no index" in every table below.
inline constexpr uint32_t kNone = 0xFFFFFFFFu;

struct Instruction {
    uint32_t wordIndex = kNone;         // first word of the instruction in the module
    uint32_t adjacentListIndex = kNone; // head of its dependency list (index into the list nodes)
};

// One node of the dependency lists: they share one node array and grow at the head.
struct ListNode {
    uint32_t instructionIndex = kNone;
    uint32_t nextListIndex = kNone;
};

struct Result {
    uint32_t instructionIndex = kNone; // the instruction that defines the result id
};

struct Specialization {
    uint32_t constantInstructionIndex = kNone;
    uint32_t decorationInstructionIndex = kNone; // its SpecId decoration
};

struct Decoration {
    uint32_t instructionIndex = kNone; // an OpDecorate or OpMemberDecorate
};

struct Phi {
    uint32_t instructionIndex = kNone;
};

struct InstructionSort {
    uint32_t instructionIndex = kNone;
    uint32_t instructionLevel = 0;
};

// The specialiser's input: a specialisation id and the 32-bit words of its value.
struct SpecConstant {
    uint32_t specId = 0;
    std::vector<uint32_t> values;
};

// A read module. It keeps a pointer to the caller's words (4-byte aligned), which must outlive
// it and every specialisation made from it; the words are never changed.
struct Shader {
    const uint32_t* data = nullptr;
    size_t dataSize = 0;                         // in words
    std::vector<Instruction> instructions;       // in module order
    std::vector<uint32_t> instructionInDegrees;  // edges into each instruction
    std::vector<uint32_t> instructionOutDegrees; // edges out of each (length of its list)
    std::vector<uint32_t> instructionOrder;      // processing order: after all dependencies
    std::vector<Result> results;                 // by result id, sized to the id bound
    std::vector<Specialization> specializations; // by SpecId
    std::vector<Decoration> decorations;
    std::vector<Phi> phis;
    std::vector<ListNode> listNodes;
    uint32_t defaultSwitchOpConstantInt = kNone; // selector of folded switches: first integer OpConstant

    Shader() = default;
    Shader(const void* data, size_t size); // reads as parse does; check `parsed()`
    // Forgets any previous module, then reads `size` bytes. False (with a message on standard
    // error) when the module is malformed or uses what the reader does not support.
    [[nodiscard]] bool parse(const void* data, size_t size);
    void clear();
    // Whether the last parse succeeded (the optimiser refuses a reader that is not parsed).
    [[nodiscard]] bool parsed() const { return complete; }

private:
    bool complete = false;
    bool parseWords(const void* data, size_t size);
    bool process();
    bool sort();
    uint32_t addToList(uint32_t instructionIndex, uint32_t listIndex);
};

struct Options {
    bool removeDeadCode = true;
};

struct Optimizer {
    // Writes the specialised module into `output` (its old contents are discarded). False
    // when a constant cannot be patched or a value cannot be resolved; a message has then
    // been written to standard error and `output` is not a usable module.
    [[nodiscard]] static bool run(const Shader& shader, const SpecConstant* specConstants, uint32_t specConstantCount,
                                  std::vector<uint8_t>& output, Options options = {});
};

} // namespace respv
