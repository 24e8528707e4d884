// Support for the SPIR-V tests: the assembled fixtures, a look at a module's instructions
// and ids by their debug names, and the validator's verdict on a module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#define SPV_ENABLE_UTILITY_CODE
#include <spirv/unified1/spirv.hpp>

namespace respv_test {

// The words of fixtures/<name>.spv.
std::vector<uint32_t> fixture(const std::string& name);
std::vector<uint32_t> toWords(const std::vector<uint8_t>& bytes);

struct Op {
    spv::Op opcode;
    uint32_t wordIndex;
    std::vector<uint32_t> words; // the whole instruction
    uint32_t resultId;           // 0 when it has none
};
// The module's instructions after its header (stops at a malformed word count).
std::vector<Op> instructionsOf(const std::vector<uint32_t>& words);

// The id that an OpName gives `name`, or 0.
uint32_t idNamed(const std::vector<uint32_t>& words, std::string_view name);
const Op* definition(const std::vector<Op>& ops, uint32_t id);
size_t countOpcode(const std::vector<Op>& ops, spv::Op opcode);

// Empty when the validator accepts the module, else its complaint.
std::string validationErrors(const std::vector<uint8_t>& bytes);
inline std::string validationErrors(const std::vector<uint32_t>& words) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
    return validationErrors(std::vector<uint8_t>(bytes, bytes + words.size() * 4));
}

} // namespace respv_test
