/*
 * Walks a SPIR-V binary once from front to back and files the facts it meets into the maps and
 * lists of a SpirvModule, mostly keyed by id. Names and decorations stand before the types they
 * describe, so readSpirv stores them apart, and offsetsOf joins member names with offsets on
 * request. A variable's pointee is looked up during the walk, which needs the pointer type to come
 * before the variable. A walk that fails midway leaves the facts read so far in the module.
 */
#include "spirv_reader.h"

#include <cstring>

namespace {

constexpr uint32_t OpName = 5;
constexpr uint32_t OpMemberName = 6;
constexpr uint32_t OpEntryPoint = 15;
constexpr uint32_t OpExecutionMode = 16;
constexpr uint32_t OpTypeRuntimeArray = 29;
constexpr uint32_t OpTypeStruct = 30;
constexpr uint32_t OpTypePointer = 32;
constexpr uint32_t OpVariable = 59;
constexpr uint32_t OpDecorate = 71;
constexpr uint32_t OpMemberDecorate = 72;
constexpr uint32_t ExecutionModeLocalSize = 17;
constexpr uint32_t DecorationArrayStride = 6;
constexpr uint32_t DecorationBinding = 33;
constexpr uint32_t DecorationDescriptorSet = 34;
constexpr uint32_t DecorationOffset = 35;

// The terminator ends the text before its padding, and the bound of count * 4 bytes stops the scan
// when there is none. An entry point's interface ids follow its name and are cut off the same way.
std::string literal(const uint32_t* words, uint32_t count) {
    const char* text = reinterpret_cast<const char*>(words);
    return std::string(text, strnlen(text, count * 4));
}

} // namespace

std::vector<std::pair<std::string, uint32_t>> SpirvModule::offsetsOf(uint32_t structId) const {
    std::vector<std::pair<std::string, uint32_t>> offsets;
    const auto found = structs.find(structId);
    if (found == structs.end()) {
        return offsets;
    }
    for (uint32_t member = 0; member < found->second.size(); member++) {
        const auto name = memberNames.find({structId, member});
        const auto offset = memberOffsets.find({structId, member});
        // A member without a name or an offset still takes its place, so index i of the list stays
        // member i of the struct.
        offsets.emplace_back(name != memberNames.end() ? name->second : "?",
                             offset != memberOffsets.end() ? offset->second : ~0u);
    }
    return offsets;
}

bool readSpirv(const uint8_t* data, uint64_t size, SpirvModule& module) {
    // Twenty bytes are the five header words.
    if (size < 20 || size % 4 != 0) {
        return false;
    }
    std::vector<uint32_t> words(size / 4);
    // Copying lets data have any alignment.
    std::memcpy(words.data(), data, size);
    module.magic = words[0];
    module.version = words[1];
    std::map<uint32_t, uint32_t> pointerTargets;
    for (size_t at = 5; at < words.size();) {
        // The count includes this first word: 0x00040047 is an OpDecorate (71) of four words, so
        // of three operands.
        const uint32_t count = words[at] >> 16;
        const uint32_t opcode = words[at] & 0xFFFF;
        // A count of 0 would keep the walk on the same word for ever.
        if (count == 0 || at + count > words.size()) {
            return false;
        }
        const uint32_t* op = &words[at + 1];
        const uint32_t operands = count - 1;
        switch (opcode) {
        case OpName:
            module.names[op[0]] = literal(op + 1, operands - 1);
            break;
        case OpMemberName:
            module.memberNames[{op[0], op[1]}] = literal(op + 2, operands - 2);
            break;
        case OpEntryPoint:
            module.entryPoints.push_back({op[0], op[1], literal(op + 2, operands - 2)});
            break;
        case OpExecutionMode:
            if (op[1] == ExecutionModeLocalSize && operands >= 5) {
                module.localSizes[op[0]] = {op[2], op[3], op[4]};
            }
            break;
        case OpTypeStruct:
            module.structs[op[0]] = std::vector<uint32_t>(op + 1, op + operands);
            break;
        case OpTypeRuntimeArray:
            module.runtimeArrays[op[0]] = op[1];
            break;
        case OpTypePointer:
            pointerTargets[op[0]] = op[2];
            break;
        case OpVariable:
            module.variables.push_back({op[1], op[2], pointerTargets[op[0]]});
            break;
        case OpDecorate:
            if (op[1] == DecorationDescriptorSet) {
                module.descriptorSets[op[0]] = op[2];
            } else if (op[1] == DecorationBinding) {
                module.bindings[op[0]] = op[2];
            } else if (op[1] == DecorationArrayStride) {
                module.arrayStrides[op[0]] = op[2];
            }
            break;
        case OpMemberDecorate:
            if (op[2] == DecorationOffset) {
                module.memberOffsets[{op[0], op[1]}] = op[3];
            }
            break;
        default:
            break;
        }
        at += count;
    }
    return true;
}
