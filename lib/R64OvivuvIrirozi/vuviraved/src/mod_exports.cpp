// Configuration, version, path and dependency functions for mods.
#include "recomp/mod_exports.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "recomp/abi.h"
#include "recomp/heap.h"
#include "recomp/memory.h"
#include "recomp/mods.h"
#include "recomp/overlays.h"
#include "recomp/save.h"
#include "zaduzudavov/error_handling.h"

namespace recomp::mods {

namespace {

// Lets mods call into the host for their settings, version, save file, paths and dependency state.
// Each handler reads its arguments from registers r4 to r7, asks the mod or save code for the
// answer, and leaves the result in r2, in f0, or at addresses the mod passed. Text goes back as a
// new block on the console heap. A string or output address that fails its check ends the program
// with a message instead of returning an error to the mod. Handlers become reachable through
// register_config_exports.
uint32_t arg_address(const recomp_context* ctx, int index) {
    const gpr args[] = {ctx->r4, ctx->r5, ctx->r6, ctx->r7};
    return static_cast<uint32_t>(args[index]);
}

// Callers rely on this never returning: arg_string dereferences its optional right after the call,
// with no other guard.
[[noreturn]] void fatal_mod_error(const char* function, const std::string& reason) {
    const std::string text = std::string("Fatal error in mod - ") + function + " : " + reason;
    zaduzudavov::error_handling::message_box(text.c_str());
    zaduzudavov::error_handling::quick_exit(__FILE__, __LINE__, function, 1);
}

// The zero-terminated string at argument index's address.
std::string arg_string(const uint8_t* rdram, const recomp_context* ctx, int index, const char* function) {
    const uint32_t address = arg_address(ctx, index);
    std::optional<std::string> text = read_console_string(rdram, address);
    if (!text) {
        char where[64];
        std::snprintf(where, sizeof(where), "string at 0x%08X does not end inside console memory", address);
        fatal_mod_error(function, where);
    }
    return std::move(*text);
}

// A new heap block holding text and a zero, sized to the length rounded down to 16
// bytes plus 16; v0 gets its console address, or 0 when the heap has no room.
void return_string(uint8_t* rdram, recomp_context* ctx, std::string_view text) {
    // The rounding leaves at least one byte for the zero: length 15 gives 16 bytes, length 16
    // gives 32, and empty text still gets 16.
    void* block = recomp::alloc(rdram, (text.size() & ~size_t{15}) + 16);
    if (block == nullptr) {
        ctx->r2 = 0;
        return;
    }
    // The host pointer becomes an offset into rdram, then a console address: offset 0x1000 gives
    // 0x80001000.
    const auto address = static_cast<uint32_t>(static_cast<uint8_t*>(block) - rdram) + 0x80000000u;
    const bool written = write_console_string(rdram, address, text);
    (void)written; // the block lies in console memory and holds the text
    ctx->r2 = sign_extend(address);
}

// If the absolute path can't be formed, the path is returned as it was given. The text is UTF-8 on
// every platform.
void return_path(uint8_t* rdram, recomp_context* ctx, const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    const std::u8string bytes = (ec ? path : absolute).u8string();
    return_string(rdram, ctx, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Toward zero; a number outside the 32-bit range gives the nearest end, NaN gives 0.
int32_t truncate_to_s32(double value) {
    // NaN fails both range comparisons below, so without this test it would reach the cast, which
    // is undefined for it.
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483648.0) {
        return std::numeric_limits<int32_t>::max();
    }
    // The bound is one below the minimum because the fraction is dropped: -2147483648.5 still
    // truncates to -2147483648 and fits.
    if (value <= -2147483649.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// A stored uint32_t passes through unchanged, while a double is truncated, so -1.5 yields the bits
// 0xFFFFFFFF and 3000000000.0 yields 2147483647. Any other kind of value gives 0.
void get_config_u32(uint8_t* rdram, recomp_context* ctx, size_t mod_index) {
    const ConfigValue value = get_mod_config_value(mod_index, arg_string(rdram, ctx, 0, "recomp_get_config_u32"));
    if (const auto* choice = std::get_if<uint32_t>(&value)) {
        ctx->r2 = sign_extend(*choice);
    } else if (const auto* number = std::get_if<double>(&value)) {
        ctx->r2 = sign_extend(static_cast<uint32_t>(truncate_to_s32(*number)));
    } else {
        ctx->r2 = 0;
    }
}

// The result goes in f0 and r2 is left alone. A uint32_t converts to double exactly.
void get_config_double(uint8_t* rdram, recomp_context* ctx, size_t mod_index) {
    const ConfigValue value = get_mod_config_value(mod_index, arg_string(rdram, ctx, 0, "recomp_get_config_double"));
    if (const auto* number = std::get_if<double>(&value)) {
        ctx->f0.d = *number;
    } else if (const auto* choice = std::get_if<uint32_t>(&value)) {
        ctx->f0.d = static_cast<double>(*choice);
    } else {
        ctx->f0.d = 0.0;
    }
}

// Numbers are not turned into text. A result of 0 means either that the value is not a string or
// that the heap is full; an empty string still gets its own block.
void get_config_string(uint8_t* rdram, recomp_context* ctx, size_t mod_index) {
    const ConfigValue value = get_mod_config_value(mod_index, arg_string(rdram, ctx, 0, "recomp_get_config_string"));
    if (const auto* text = std::get_if<std::string>(&value)) {
        return_string(rdram, ctx, *text);
    } else {
        ctx->r2 = 0;
    }
}

void free_config_string(uint8_t* rdram, recomp_context* ctx) { recomp_free(rdram, ctx); }

// The mod passes three addresses, for major, minor and patch in that order.
void get_mod_version_words(uint8_t* rdram, recomp_context* ctx, size_t mod_index) {
    const Version version = get_mod_version(mod_index);
    const int32_t words[] = {version.major, version.minor, version.patch};
    // All three addresses are checked before the first write, so a bad third one stops the program
    // with nothing stored.
    for (int i = 0; i < 3; ++i) {
        const uint32_t address = arg_address(ctx, i);
        if (!console_range_valid(address, 4)) {
            char where[64];
            std::snprintf(where, sizeof(where), "address 0x%08X is outside console memory", address);
            fatal_mod_error("recomp_get_mod_version", where);
        }
    }
    for (int i = 0; i < 3; ++i) {
        write_s32(rdram, arg_address(ctx, i), words[i]);
    }
}

// The outcome is dropped and r2 is not set, so the mod gets no sign of a refused name.
void change_save_file(uint8_t* rdram, recomp_context* ctx, size_t mod_index) {
    const std::string name = arg_string(rdram, ctx, 0, "recomp_change_save_file");
    const std::string mod_id = get_mod_id(mod_index);
    // A name that is not one plain file-name component is refused there and the
    // save file stays.
    (void)zaduzudavov::change_save_file(std::u8string(mod_id.begin(), mod_id.end()),
                                        std::u8string(name.begin(), name.end()));
}

void get_save_file_path(uint8_t* rdram, recomp_context* ctx) {
    return_path(rdram, ctx, zaduzudavov::get_save_file_path());
}

void get_mod_folder_path(uint8_t* rdram, recomp_context* ctx) { return_path(rdram, ctx, get_mods_directory()); }

void get_mod_file_path(uint8_t* rdram, recomp_context* ctx, size_t mod_index) {
    return_path(rdram, ctx, get_mod_path(mod_index));
}

void dependency_met(uint8_t* rdram, recomp_context* ctx, size_t mod_index) {
    const std::string id = arg_string(rdram, ctx, 0, "recomp_is_dependency_met");
    ctx->r2 = sign_extend(static_cast<uint32_t>(is_dependency_met(mod_index, id)));
}

} // namespace

// Handlers that take a mod index must go through register_ext_base_export, the others through
// register_base_export. The names here are repeated in the handlers' error messages, so change
// both together.
void register_config_exports() {
    overlays::register_ext_base_export("recomp_get_config_u32", get_config_u32);
    overlays::register_ext_base_export("recomp_get_config_double", get_config_double);
    overlays::register_ext_base_export("recomp_get_config_string", get_config_string);
    overlays::register_base_export("recomp_free_config_string", free_config_string);
    overlays::register_ext_base_export("recomp_get_mod_version", get_mod_version_words);
    overlays::register_ext_base_export("recomp_change_save_file", change_save_file);
    overlays::register_base_export("recomp_get_save_file_path", get_save_file_path);
    overlays::register_base_export("recomp_get_mod_folder_path", get_mod_folder_path);
    overlays::register_ext_base_export("recomp_get_mod_file_path", get_mod_file_path);
    overlays::register_ext_base_export("recomp_is_dependency_met", dependency_met);
}

} // namespace recomp::mods
