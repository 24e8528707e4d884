// Word-level routines shared by the reader and the specialiser: opcode names and the
// supported set, the id-operand table and the labels that control-flow instructions name.
// Every visit stops at the end of the instruction it is given.
#pragma once

#include <cstdint>

#define SPV_ENABLE_UTILITY_CODE
#include <spirv/unified1/spirv.hpp>

namespace respv::detail {

// Every word of an erased instruction holds this value.
inline constexpr uint32_t kErased = 0xFFFFFFFFu;
inline constexpr uint32_t kAllOperands = 0xFFFFFFFFu;

inline uint32_t wordCountOf(uint32_t firstWord) { return firstWord >> 16; }
inline spv::Op opcodeOf(uint32_t firstWord) { return static_cast<spv::Op>(firstWord & 0xFFFFu); }

// The opcode's name ("OpIAdd"), or "Unknown opcode" for numbers the headers do not define.
const char* opcodeName(uint32_t opcode);
bool isSupported(uint32_t opcode);

inline bool isBlockTerminator(spv::Op op) {
    switch (op) {
    case spv::OpBranch:
    case spv::OpBranchConditional:
    case spv::OpSwitch:
    case spv::OpKill:
    case spv::OpReturn:
    case spv::OpReturnValue:
    case spv::OpUnreachable:
        return true;
    default:
        return false;
    }
}

inline bool isBranchOrMerge(spv::Op op) {
    return op == spv::OpLoopMerge || op == spv::OpSelectionMerge || op == spv::OpBranch ||
           op == spv::OpBranchConditional || op == spv::OpSwitch;
}

// Where an opcode's id operands lie: from word `start`, `count` operands (kAllOperands: to the
// end of the instruction) `stride` words apart; the operand at position `literal` (counted
// among the visited ones) is a literal that is skipped, a whole string when `literalString`.
struct OperandLayout {
    uint32_t start = 0;
    uint32_t count = 0;
    uint32_t stride = 1;
    uint32_t literal = kAllOperands;
    bool literalString = false;
};

// False for opcodes without id operands.
bool SpvHasOperands(spv::Op op, OperandLayout& layout);

// The layout of one instruction's id operands: an OpSpecConstantOp uses the layout of the
// opcode it names (word 3), one word further on. False when there are none.
inline bool instructionOperands(const uint32_t* words, uint32_t wordCount, OperandLayout& layout) {
    const spv::Op op = opcodeOf(words[0]);
    if (op != spv::OpSpecConstantOp) {
        return SpvHasOperands(op, layout);
    }
    if (wordCount < 4 || !SpvHasOperands(static_cast<spv::Op>(words[3]), layout)) {
        return false;
    }
    layout.start += 1;
    return true;
}

// Words taken by the string literal at `words`: up to and including the word that holds
// its terminating zero, or the rest of the instruction when there is none.
inline uint32_t stringWords(const uint32_t* words, uint32_t available) {
    for (uint32_t i = 0; i < available; ++i) {
        const uint32_t w = words[i];
        if ((w & 0xFFu) == 0 || (w & 0xFF00u) == 0 || (w & 0xFF0000u) == 0 || (w & 0xFF000000u) == 0) {
            return i + 1;
        }
    }
    return available;
}

// Calls visit(id) for every id operand of the instruction at `words` (wordCount words long);
// stops early, returning false, when visit returns false.
template <typename Visit> bool forEachIdOperand(const uint32_t* words, uint32_t wordCount, Visit&& visit) {
    OperandLayout layout;
    if (!instructionOperands(words, wordCount, layout)) {
        return true;
    }
    uint32_t w = layout.start;
    for (uint32_t visited = 0; w < wordCount && (layout.count == kAllOperands || visited < layout.count); ++visited) {
        if (visited == layout.literal) {
            w += layout.literalString ? stringWords(words + w, wordCount - w) : 1;
            continue;
        }
        if (!visit(words[w])) {
            return false;
        }
        w += layout.stride;
    }
    return true;
}

// Calls visit(labelId) for every label that a merge or branch instruction names: merge and
// continue targets, branch targets, the switch default and every case target.
template <typename Visit> bool forEachLabel(const uint32_t* words, uint32_t wordCount, Visit&& visit) {
    uint32_t first = 0;
    uint32_t last = 0; // exclusive
    uint32_t stride = 1;
    switch (opcodeOf(words[0])) {
    case spv::OpLoopMerge:
        first = 1, last = 3;
        break;
    case spv::OpSelectionMerge:
    case spv::OpBranch:
        first = 1, last = 2;
        break;
    case spv::OpBranchConditional:
        first = 2, last = 4;
        break;
    case spv::OpSwitch:
        first = 2, last = wordCount, stride = 2;
        break;
    default:
        return true;
    }
    if (last > wordCount) {
        last = wordCount;
    }
    for (uint32_t w = first; w < last; w += stride) {
        if (!visit(words[w])) {
            return false;
        }
    }
    return true;
}

} // namespace respv::detail
