// Fuzz entry point: any bytes as a SPIR-V module, read and, when it reads, specialised with
// constants taken from the input, with and without dead-code removal.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "re-spirv/re-spirv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader takes aligned words, as a module held in memory is.
    std::vector<uint32_t> words((size + 3) / 4);
    if (size != 0) {
        std::memcpy(words.data(), data, size);
    }
    respv::Shader shader;
    if (!shader.parse(words.data(), size)) {
        return 0;
    }
    std::vector<respv::SpecConstant> constants;
    for (uint32_t id = 0; id < 6; ++id) {
        const uint32_t value = id < words.size() ? words[words.size() - 1 - id] : id;
        constants.push_back({id, {value & 7u}});
    }
    constants.push_back({static_cast<uint32_t>(size), {1, 2}});
    std::vector<uint8_t> output;
    for (const bool removeDeadCode : {true, false}) {
        (void)respv::Optimizer::run(shader, constants.data(), static_cast<uint32_t>(constants.size()), output,
                                    {.removeDeadCode = removeDeadCode});
        (void)respv::Optimizer::run(shader, nullptr, 0, output, {.removeDeadCode = removeDeadCode});
    }
    return 0;
}
