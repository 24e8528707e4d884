/*
 * Decodes the arguments of an export from the register record and console memory, and writes its
 * result back. The readers build on arg_u32, which yields a raw word that is then used as a value
 * or as a console address. Addresses are checked before the memory behind them is read, and a
 * failed check ends in bad_address, which does not return, so callers need no error path of their
 * own.
 */
#include "ui_api_args.h"

#include <cstdio>
#include <optional>

#include "recomp/abi.h"
#include "recomp/heap.h"
#include "recomp/memory.h"
#include "recompui/ui_context.h"

namespace recompui::api {

namespace {

// "Fatal error in mod - <export>: <what> at 0x<address> <fault>".
[[noreturn]] void bad_address(const char* function, const char* what, uint32_t address,
                              const char* fault = "lies outside console memory") {
    // snprintf cuts a longer message off at 255 characters and still terminates it.
    char message[256];
    std::snprintf(message, sizeof(message), "Fatal error in mod - %s: %s at 0x%08X %s", function, what, address, fault);
    fatal_error(function, message);
}

constexpr const char* unterminated = "does not end inside console memory";

uint32_t checked_word(const uint8_t* rdram, uint32_t address, const char* what, const char* function) {
    if (!recomp::console_range_valid(address, 4))
        bad_address(function, what, address);
    return recomp::read_u32(rdram, address);
}

} // namespace

uint32_t arg_u32(const uint8_t* rdram, const recomp_context* ctx, unsigned index, const char* function) {
    if (index < 4) {
        const gpr registers[] = {ctx->r4, ctx->r5, ctx->r6, ctx->r7};
        // The registers are wider than the argument; the cast keeps the low 32 bits and drops the
        // sign extension.
        return static_cast<uint32_t>(registers[index]);
    }
    // The convention reserves stack room for the four register arguments too, so the offset is
    // simply 4 times the index: slot 4 is at sp + 16 and slot 6 at sp + 24.
    return checked_word(rdram, static_cast<uint32_t>(ctx->r29) + 4 * index, "a stack argument", function);
}

std::string arg_string(const uint8_t* rdram, const recomp_context* ctx, unsigned index, const char* function) {
    const uint32_t address = arg_u32(rdram, ctx, index, function);
    std::optional<std::string> text = recomp::read_console_string(rdram, address);
    if (!text)
        bad_address(function, "a string", address, unterminated);
    // The move is needed because *text is not a plain local name, so returning it directly would
    // copy the string.
    return std::move(*text);
}

std::string string_at_word(const uint8_t* rdram, uint32_t address, const char* function) {
    // Two reads, two checks: first the array entry, then the string it points to, each with its
    // own message.
    const uint32_t string_address = checked_word(rdram, address, "an array of strings", function);
    std::optional<std::string> text = recomp::read_console_string(rdram, string_address);
    if (!text)
        bad_address(function, "a string", string_address, unterminated);
    return std::move(*text);
}

void check_block(uint32_t address, uint64_t length, const char* what, const char* function) {
    if (length != 0 && !recomp::console_range_valid(address, length))
        bad_address(function, what, address);
}

void read_block(const uint8_t* rdram, uint32_t address, uint64_t length, const char* what, const char* function,
                std::vector<char>& bytes) {
    // Checked before the resize, so an absurd length from a mod is refused before any host memory
    // is allocated for it.
    check_block(address, length, what, function);
    bytes.resize(length);
    recomp::copy_from_rdram(rdram, address, bytes.data(), bytes.size());
}

Color arg_color(const uint8_t* rdram, const recomp_context* ctx, unsigned index, const char* function) {
    const uint32_t address = arg_u32(rdram, ctx, index, function);
    if (!recomp::console_range_valid(address, 4))
        bad_address(function, "a colour", address);
    uint8_t bytes[4];
    recomp::copy_from_rdram(rdram, address, bytes, sizeof(bytes));
    // Address order gives the channels: the bytes FF 80 00 FF become red 255, green 128, blue 0,
    // alpha 255.
    return Color{bytes[0], bytes[1], bytes[2], bytes[3]};
}

// The 64-bit register must hold the word sign-extended, as console code expects: 0x80100000 is
// stored as 0xFFFFFFFF80100000.
void return_u32(recomp_context* ctx, uint32_t value) { ctx->r2 = recomp::sign_extend(value); }

void return_float(recomp_context* ctx, float value) { ctx->f0.fl = value; }

void return_string(uint8_t* rdram, recomp_context* ctx, const std::string& text) {
    void* block = recomp::alloc(rdram, text.size() + 1);
    if (block == nullptr) {
        ctx->r2 = 0;
        return;
    }
    // Converts the host pointer back to a console address: a block 0x100000 bytes into rdram
    // becomes 0x80100000.
    const auto address = static_cast<uint32_t>(static_cast<uint8_t*>(block) - rdram) + 0x80000000u;
    if (!recomp::write_console_string(rdram, address, text)) {
        ctx->r2 = 0;
        return;
    }
    return_u32(ctx, address);
}

} // namespace recompui::api
