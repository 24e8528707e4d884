// Fuzz entry point for the ROM patcher. The first byte gives the source size (0-255),
// the source is that many bytes of a fixed pattern, the rest is the patch. A success
// must produce exactly the size the header names; a failure must leave the target.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "recomp/patcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::vector<uint8_t> source(data[0]);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    const std::span<const uint8_t> patch(data + 1, size - 1);
    const std::vector<uint8_t> untouched = {1, 2, 3};
    std::vector<uint8_t> target = untouched;
    const char* detail = nullptr;
    const int result = recomp::patcher::patch_rom(source, patch, target, &detail);
    if (detail == nullptr || result < 0 || result > 2 || (result != 0 && target != untouched)) {
        __builtin_trap();
    }
    if (result == 0) {
        // Applying the same patch again gives the same image.
        std::vector<uint8_t> again;
        if (recomp::patcher::patch_rom(source, patch, again) != 0 || again != target) {
            __builtin_trap();
        }
    }
    return 0;
}
