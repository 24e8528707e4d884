// How a UI export reads its arguments and leaves its result (the o32 convention as the
// mod sees it): the first four arguments in the low words of a0-a3, the fifth to
// seventh in the words at sp + 16, 20, 24; floats as single-precision bits in their
// integer slot; strings, colours and arrays as console addresses. Every address comes
// from a mod, so each read is checked to lie in console memory, and a read that would
// leave it is a fatal mod error naming the export.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "recomp.h"
#include "recompui/ui_style.h"

namespace recompui::api {

// Argument slot `index` (0-6) as a 32-bit word.
uint32_t arg_u32(const uint8_t* rdram, const recomp_context* ctx, unsigned index, const char* function);
inline int32_t arg_s32(const uint8_t* rdram, const recomp_context* ctx, unsigned index, const char* function) {
    return static_cast<int32_t>(arg_u32(rdram, ctx, index, function));
}
inline float arg_float(const uint8_t* rdram, const recomp_context* ctx, unsigned index, const char* function) {
    return std::bit_cast<float>(arg_u32(rdram, ctx, index, function));
}
inline bool arg_bool(const uint8_t* rdram, const recomp_context* ctx, unsigned index, const char* function) {
    return arg_u32(rdram, ctx, index, function) != 0;
}

// The zero-terminated string at the console address in slot `index`.
std::string arg_string(const uint8_t* rdram, const recomp_context* ctx, unsigned index, const char* function);
// The string at the console address held in the word at `address` (an entry of an
// array of strings).
std::string string_at_word(const uint8_t* rdram, uint32_t address, const char* function);
// Fatal unless the `length` bytes of a block at `address` lie in console memory: "<what>
// at 0x<address> lies outside console memory". An empty block is never read, so any
// address will do.
void check_block(uint32_t address, uint64_t length, const char* what, const char* function);
// Fatal unless the `count` words of an array of strings at `address` lie in console
// memory.
inline void check_array(uint32_t address, uint32_t count, const char* function) {
    check_block(address, uint64_t{count} * 4, "an array of strings", function);
}
// The bytes of a block in address order (as the mod laid them out, whatever the host's
// word order), checked as check_block; `bytes` is resized to length.
void read_block(const uint8_t* rdram, uint32_t address, uint64_t length, const char* what, const char* function,
                std::vector<char>& bytes);
// The four bytes red, green, blue, alpha at the console address in slot `index`.
Color arg_color(const uint8_t* rdram, const recomp_context* ctx, unsigned index, const char* function);

// Results: v0 sign-extended, or f0's low word.
void return_u32(recomp_context* ctx, uint32_t value);
void return_float(recomp_context* ctx, float value);
// A new mod-heap block with text and a zero byte; v0 = its console address, or 0 (and
// nothing written) when the heap cannot supply it.
void return_string(uint8_t* rdram, recomp_context* ctx, const std::string& text);

} // namespace recompui::api
