#include "recomp/overlays.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

namespace recomp::overlays {

namespace {
std::unordered_map<uint32_t, recomp_func_ptr>& functions() {
    static std::unordered_map<uint32_t, recomp_func_ptr> table;
    return table;
}
} // namespace

void register_function(uint32_t vram, recomp_func_ptr func) { functions()[vram] = func; }

void clear_functions() { functions().clear(); }

recomp_func_ptr find(uint32_t vram) {
    const auto found = functions().find(vram);
    return found == functions().end() ? nullptr : found->second;
}

} // namespace recomp::overlays

recomp_func_ptr get_function(int32_t vram) {
    if (recomp_func_ptr func = recomp::overlays::find(static_cast<uint32_t>(vram)); func != nullptr) {
        return func;
    }
    std::fprintf(stderr, "Failed to find function at 0x%08X\n", static_cast<uint32_t>(vram));
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}
