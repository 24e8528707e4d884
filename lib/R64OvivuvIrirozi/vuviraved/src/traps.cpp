// Coprocessor-0 Status handling and the fatal traps that recompiled code can reach.
#include <cstdio>
#include <cstdlib>

#include "recomp.h"

namespace {

constexpr uint32_t status_fr = 0x04000000;

// Traps end the process at once: nothing is saved and no destructors run, since
// other console threads may still be inside game code.
[[noreturn]] void trap_exit() {
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

} // namespace

extern "C" gpr cop0_status_read(recomp_context* ctx) {
    return static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(ctx->status_reg)));
}

extern "C" void cop0_status_write(recomp_context* ctx, uint32_t value) {
    uint32_t changed = ctx->status_reg ^ value;
    if (changed & status_fr) {
        const bool fr = (value & status_fr) != 0;
        ctx->f_odd = fr ? &ctx->f1.u32l : &ctx->f0.u32h;
        ctx->fr_mode = fr ? 1 : 0;
        changed &= ~status_fr;
    }
    if (changed != 0) {
        std::printf("Unhandled status register bits changed: 0x%08X\n", changed);
        trap_exit();
    }
    ctx->status_reg = value;
}

extern "C" void switch_error(const char* function, uint32_t vram, uint32_t jump_table) {
    std::printf("Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X\n", function, vram,
                jump_table);
    trap_exit();
}

extern "C" void do_break(uint32_t vram) {
    std::printf("Encountered break at original vram 0x%08X\n", vram);
    trap_exit();
}
