// Arguments and results of the application's mod exports: a0-a3 as 32-bit values,
// v0 sign-extended, and mod-named out words checked against console memory.
#pragma once

#include <cstdint>

#include "recomp.h"
#include "recomp/abi.h"

namespace zorv::recomp_api {

inline uint32_t arg_u32(recomp_context* ctx, unsigned index) {
    return static_cast<uint32_t>(recomp::gpr_at(ctx, recomp::reg_a0 + index));
}

inline void return_u32(recomp_context* ctx, uint32_t value) { ctx->r2 = recomp::sign_extend(value); }

inline void return_flag(recomp_context* ctx, bool value) { ctx->r2 = value ? 1 : 0; }

// Writes the word at a mod's out address; fatal for function when the word leaves
// console memory.
void write_out_word(uint8_t* rdram, uint32_t address, uint32_t value, const char* function);

} // namespace zorv::recomp_api
