// The console SDK's C-library routines as the game links them: memory copy,
// comparison and clearing, string length and search, the single-precision square
// root, long and long-long division, and two kernel accessors.
//
// The SDK copies and clears in words and 32-byte blocks once the addresses allow it;
// the bytes that end up in memory are those of the byte-wise walk in the same
// direction, which is what these routines do.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"
#include "zaduzudavov/shims.h"

using recomp::arg;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_u8;

namespace {

recomp_func_ptr table_lookup(uint32_t vram) {
    for (const game::FunctionEntry& entry : game::function_table()) {
        if (entry.vram == vram && vram != 0) {
            return entry.func;
        }
    }
    return nullptr;
}

constexpr uint32_t os_active_queue = 0x800E4E1C;
constexpr uint32_t os_hw_interrupt_routines = 0x800E4E30;

} // namespace

namespace game::external {

recomp_func_ptr os_disable_int = __osDisableInt_recomp;
recomp_func_ptr os_restore_int = __osRestoreInt_recomp;
recomp_func_ptr ull_div = __ull_div_recomp;
recomp_func_ptr ull_rem = __ull_rem_recomp;
recomp_func_ptr ll_div = __ll_div_recomp;
recomp_func_ptr ll_mul = __ll_mul_recomp;
FunctionLookup lookup_function = table_lookup;

recomp_func_ptr function_at(uint32_t vram) {
    if (const recomp_func_ptr found = lookup_function(vram); found != nullptr) {
        return found;
    }
    std::fprintf(stderr, "Failed to find function at 0x%08X\n", vram);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

} // namespace game::external

RECOMP_FUNC void sqrtf_recomp(uint8_t*, recomp_context* ctx) {
    const recomp::GameFunction tracked("sqrtf_recomp", game::vram::sqrtf_recomp);
    set_result(ctx, std::sqrt(recomp::farg<float>(ctx, 0)));
}

// Overlap-safe copy: forwards when the destination lies below the source (signed
// comparison) or at or past its end, else backwards from the end.
RECOMP_FUNC void _bcopy(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_bcopy", game::vram::_bcopy);
    const uint32_t source = arg<uint32_t>(ctx, 0);
    const uint32_t destination = arg<uint32_t>(ctx, 1);
    const int32_t count = arg<int32_t>(ctx, 2);
    set_result(ctx, destination);
    if (count <= 0 || source == destination) {
        return;
    }
    const auto n = static_cast<uint32_t>(count);
    if (static_cast<int32_t>(destination) < static_cast<int32_t>(source) || destination >= source + n) {
        for (uint32_t i = 0; i < n; ++i) {
            write_u8(rdram, destination + i, read_u8(rdram, source + i));
        }
    } else {
        for (uint32_t i = n; i-- > 0;) {
            write_u8(rdram, destination + i, read_u8(rdram, source + i));
        }
    }
}

// 0 when the ranges hold the same bytes, 1 otherwise.
RECOMP_FUNC void _bcmp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_bcmp", game::vram::_bcmp);
    const uint32_t a = arg<uint32_t>(ctx, 0), b = arg<uint32_t>(ctx, 1);
    const int32_t count = arg<int32_t>(ctx, 2);
    for (int32_t i = 0; i < count; ++i) {
        const auto offset = static_cast<uint32_t>(i);
        if (read_u8(rdram, a + offset) != read_u8(rdram, b + offset)) {
            set_result(ctx, 1);
            return;
        }
    }
    set_result(ctx, 0);
}

RECOMP_FUNC void memcpy_recomp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("memcpy_recomp", game::vram::memcpy_recomp);
    const uint32_t destination = arg<uint32_t>(ctx, 0), source = arg<uint32_t>(ctx, 1);
    const uint32_t count = arg<uint32_t>(ctx, 2);
    for (uint32_t i = 0; i < count; ++i) {
        write_u8(rdram, destination + i, read_u8(rdram, source + i));
    }
    set_result(ctx, destination);
}

RECOMP_FUNC void strlen_recomp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("strlen_recomp", game::vram::strlen_recomp);
    const uint32_t s = arg<uint32_t>(ctx, 0);
    uint32_t n = 0;
    while (read_u8(rdram, s + n) != 0) {
        ++n;
    }
    set_result(ctx, n);
}

// The first byte equal to the low byte of a1; a NUL argument finds the terminator.
RECOMP_FUNC void strchr_recomp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("strchr_recomp", game::vram::strchr_recomp);
    uint32_t s = arg<uint32_t>(ctx, 0);
    const auto c = static_cast<uint8_t>(arg<uint32_t>(ctx, 1));
    for (;; ++s) {
        const uint8_t byte = read_u8(rdram, s);
        if (byte == c) {
            set_result(ctx, s);
            return;
        }
        if (byte == 0) {
            set_result(ctx, uint32_t{0});
            return;
        }
    }
}

RECOMP_FUNC void _bzero(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("_bzero", game::vram::_bzero);
    const uint32_t destination = arg<uint32_t>(ctx, 0);
    const int32_t count = arg<int32_t>(ctx, 1);
    for (int32_t i = 0; i < count; ++i) {
        write_u8(rdram, destination + static_cast<uint32_t>(i), 0);
    }
}

RECOMP_FUNC void __osGetActiveQueue(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__osGetActiveQueue", game::vram::__osGetActiveQueue);
    set_result(ctx, recomp::read_u32(rdram, os_active_queue));
}

RECOMP_FUNC void __osSetHWIntrRoutine(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__osSetHWIntrRoutine", game::vram::__osSetHWIntrRoutine);
    const uint32_t interrupt = arg<uint32_t>(ctx, 0);
    const uint32_t handler = arg<uint32_t>(ctx, 1);
    const uint32_t mask = recomp::call<uint32_t>(game::external::os_disable_int, rdram, ctx);
    recomp::write_u32(rdram, os_hw_interrupt_routines + 4 * interrupt, handler);
    recomp::call(game::external::os_restore_int, rdram, ctx, mask);
}

// Quotient truncated toward zero and remainder; the console's divide traps on a zero
// divisor and on INT_MIN / -1.
RECOMP_FUNC void ldiv_recomp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("ldiv_recomp", game::vram::ldiv_recomp);
    const uint32_t result = arg<uint32_t>(ctx, 0);
    const int32_t numerator = arg<int32_t>(ctx, 1);
    const int32_t denominator = arg<int32_t>(ctx, 2);
    if (denominator == 0 || (numerator == std::numeric_limits<int32_t>::min() && denominator == -1)) {
        do_break(game::vram::ldiv_recomp);
    }
    const int32_t quotient = numerator / denominator;
    recomp::write_s32(rdram, result, quotient);
    recomp::write_s32(rdram, result + 4, mips::sub32(numerator, mips::mul32(quotient, denominator)));
    set_result(ctx, result);
}

RECOMP_FUNC void lldiv_recomp(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("lldiv_recomp", game::vram::lldiv_recomp);
    const auto [result, numerator, denominator] = recomp::params<uint32_t, int64_t, int64_t>(rdram, ctx);
    const auto quotient = recomp::call<int64_t>(game::external::ll_div, rdram, ctx, numerator, denominator);
    const auto product = recomp::call<int64_t>(game::external::ll_mul, rdram, ctx, quotient, denominator);
    recomp::write_u64(rdram, result, static_cast<uint64_t>(quotient));
    recomp::write_u64(rdram, result + 8, static_cast<uint64_t>(numerator) - static_cast<uint64_t>(product));
    set_result(ctx, result);
}
