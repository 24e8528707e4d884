// The game's critical section around memory-pool changes. It masks interrupts only
// while the flag byte is set (the menus that load in the background set it); with the
// flag clear both halves leave the status register, and v0, alone.
//
// A console thread's status register starts at 0 and only its FR bit may change
// (the runtime ends the process on any other change), so with the flag set the
// enable bit cleared here is already clear and the value handed back is 0.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;

namespace {

constexpr uint32_t status_interrupt_enable = 1;

bool flag_set(const uint8_t* rdram) { return recomp::read_s8(rdram, game::data::gIntDisFlag) != 0; }

} // namespace

// () -> the previous interrupt-enable bit while the flag is set; v0 untouched otherwise.
RECOMP_FUNC void interrupts_disable(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("interrupts_disable", game::vram::interrupts_disable);
    const auto status = static_cast<uint32_t>(cop0_status_read(ctx));
    if (flag_set(rdram)) {
        cop0_status_write(ctx, status & ~status_interrupt_enable);
        set_result(ctx, status & status_interrupt_enable);
    }
}

// (value from interrupts_disable): sets the enable bit back while the flag is set.
RECOMP_FUNC void interrupts_enable(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("interrupts_enable", game::vram::interrupts_enable);
    const uint32_t value = arg<uint32_t>(ctx, 0);
    const auto status = static_cast<uint32_t>(cop0_status_read(ctx));
    if (flag_set(rdram)) {
        cop0_status_write(ctx, status | value);
    }
}

// (flag): stores its low byte.
RECOMP_FUNC void set_gIntDisFlag(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_gIntDisFlag", game::vram::set_gIntDisFlag);
    recomp::write_s8(rdram, game::data::gIntDisFlag, static_cast<int8_t>(arg<uint32_t>(ctx, 0)));
}

// () -> the flag, sign-extended.
RECOMP_FUNC void get_gIntDisFlag(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_gIntDisFlag", game::vram::get_gIntDisFlag);
    set_result(ctx, int32_t{recomp::read_s8(rdram, game::data::gIntDisFlag)});
}
