// Entry points for patch code: text output, developer settings, overlays by number,
// RDRAM copy and fill, and the floating-point mode markers.
#include <algorithm>
#include <cstdio>
#include <string>

#include "recomp/memory.h"
#include "recomp/overlays.h"
#include "recomp/rdram.h"
#include "zorv/recomp_api/hooks.h"

namespace zorv::recomp_api {

namespace {

// Holds getters rather than values, so each query asks the host again and sees a setting that has
// changed since the last call.
DebugSettings debug_settings;

// FR bit of the Status register.
constexpr uint32_t status_fr = 0x04000000;

// One flag per thread: the entry and return hooks set it on the thread that runs them, and another
// thread reads its own copy, which starts as false.
thread_local bool func_8001B4F0_returned = false;

// A getter that was not supplied counts as off, so the exports work before set_debug_settings has
// run.
bool setting(bool (*getter)()) { return getter != nullptr && getter(); }

// Indexes the registers as an array that starts at r0, which needs them to lie one after another
// in recomp_context. Register 4 is the first argument. The cast keeps the low half, so a
// sign-extended 0xFFFFFFFF80001000 becomes the console address 0x80001000.
uint32_t arg_u32(const recomp_context* ctx, int reg) { return static_cast<uint32_t>((&ctx->r0)[reg]); }

// Copies the text out in chunks of at most 256 bytes; 600 bytes go out as 256, 256 and 88. The
// length alone decides where the text ends, so a zero byte is written like any other.
void write_console_text(uint8_t* rdram, recomp_context* ctx, std::FILE* out, const char* routine) {
    const uint32_t address = arg_u32(ctx, 4);
    const uint32_t length = arg_u32(ctx, 5);
    // Comes before the range check, so an empty text is accepted with whatever address it carries.
    if (length == 0) {
        return;
    }
    // Checks the whole range once before the first chunk, so a refused text is not printed in
    // part.
    if (!recomp::check_console_range(routine, address, length)) {
        return;
    }
    char chunk[256];
    uint32_t done = 0;
    while (done < length) {
        const uint32_t count = std::min<uint32_t>(sizeof(chunk), length - done);
        for (uint32_t i = 0; i < count; ++i) {
            chunk[i] = static_cast<char>(recomp::read_u8(rdram, address + done + i));
        }
        std::fwrite(chunk, 1, count, out);
        done += count;
    }
    // Pushes the text out at once; otherwise it could sit in the stream's buffer while the game
    // runs on.
    std::fflush(out);
}

} // namespace

// Copies the whole set, so the caller's struct may go away afterwards, but the functions it points
// to must stay callable.
void set_debug_settings(const DebugSettings& settings) { debug_settings = settings; }

// Ties each export's text name to its function. The two are separate: renaming a function does not
// change the name it is registered under.
void register_exports() {
    using recomp::overlays::register_base_export;
    register_base_export("music_animation_fraction", music_animation_fraction);
    register_base_export("recomp_puts", recomp_puts);
    register_base_export("recomp_eputs", recomp_eputs);
    register_base_export("recomp_get_diprintf_enabled", recomp_get_diprintf_enabled);
    register_base_export("recomp_get_debug_dll_logging_enabled", recomp_get_debug_dll_logging_enabled);
    register_base_export("recomp_get_debug_reasset_loglevel", recomp_get_debug_reasset_loglevel);
    register_base_export("recomp_get_debug_recompsave_enabled", recomp_get_debug_recompsave_enabled);
    register_base_export("recomp_on_dll_load", recomp_on_dll_load);
    register_base_export("recomp_on_dll_unload", recomp_on_dll_unload);
    register_base_export("recomp_bcopy", recomp_bcopy);
    register_base_export("recomp_bzero", recomp_bzero);
    register_base_export("recomp_on_func_8001B4F0_entry", recomp_on_func_8001B4F0_entry);
    register_base_export("recomp_on_func_8001B4F0_ret", recomp_on_func_8001B4F0_ret);
    register_base_export("obj_animate", obj_animate);
}

} // namespace zorv::recomp_api

using zorv::recomp_api::arg_u32;
using zorv::recomp_api::debug_settings;

RECOMP_FUNC void recomp_puts(uint8_t* rdram, recomp_context* ctx) {
    zorv::recomp_api::write_console_text(rdram, ctx, stdout, "recomp_puts");
}

RECOMP_FUNC void recomp_eputs(uint8_t* rdram, recomp_context* ctx) {
    zorv::recomp_api::write_console_text(rdram, ctx, stderr, "recomp_eputs");
}

RECOMP_FUNC void recomp_get_diprintf_enabled(uint8_t*, recomp_context* ctx) {
    ctx->r2 = zorv::recomp_api::setting(debug_settings.diprintf_enabled) ? 1 : 0;
}

RECOMP_FUNC void recomp_get_debug_dll_logging_enabled(uint8_t*, recomp_context* ctx) {
    ctx->r2 = zorv::recomp_api::setting(debug_settings.dll_logging_enabled) ? 1 : 0;
}

RECOMP_FUNC void recomp_get_debug_recompsave_enabled(uint8_t*, recomp_context* ctx) {
    ctx->r2 = zorv::recomp_api::setting(debug_settings.recompsave_enabled) ? 1 : 0;
}

// Widens the level as a signed 32-bit value, the form the console keeps in a 64-bit register: -1
// fills all of r2 with ones. Without a getter the level is 0.
RECOMP_FUNC void recomp_get_debug_reasset_loglevel(uint8_t*, recomp_context* ctx) {
    const int level = debug_settings.reasset_loglevel != nullptr ? debug_settings.reasset_loglevel() : 0;
    ctx->r2 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(level)));
}

// Patch code counts DLLs from 1 and overlays count from 0, so DLL 5 loads overlay 4. The log line
// shows the patch's own number.
RECOMP_FUNC void recomp_on_dll_load(uint8_t*, recomp_context* ctx) {
    const uint32_t number = arg_u32(ctx, 4);
    const uint32_t address = arg_u32(ctx, 5);
    load_overlay_by_id(number - 1, address);
    if (zorv::recomp_api::setting(debug_settings.dll_logging_enabled)) {
        std::printf("Loaded DLL %u to address 0x%08X\n", number, address);
    }
}

// Subtracts 1 just as recomp_on_dll_load does, so the same number names the same overlay in both
// calls.
RECOMP_FUNC void recomp_on_dll_unload(uint8_t*, recomp_context* ctx) {
    const uint32_t number = arg_u32(ctx, 4);
    unload_overlay_by_id(number - 1);
    if (zorv::recomp_api::setting(debug_settings.dll_logging_enabled)) {
        std::printf("Unloaded DLL %u\n", number);
    }
}

RECOMP_FUNC void recomp_bcopy(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t source = arg_u32(ctx, 4);
    const uint32_t destination = arg_u32(ctx, 5);
    const uint32_t length = arg_u32(ctx, 6);
    // Both ranges are checked before the first write, so a refused copy leaves the destination as
    // it was.
    if (!recomp::check_console_range("recomp_bcopy", source, length)) {
        return;
    }
    if (!recomp::check_console_range("recomp_bcopy", destination, length)) {
        return;
    }
    // Words and halfwords keep each byte at its distance from the start, because
    // both ends share the same alignment.
    uint32_t i = 0;
    // The OR has a low bit set when either address has it, so one test covers both. Addresses
    // ending in 0 and 2 give 2: not word aligned, but fit for halfwords.
    if (((source | destination) & 3) == 0) {
        // i never passes length, so the subtraction cannot wrap, whereas i + 4 could for a length
        // near the 32-bit limit. With length 11, words take i to 8 and the byte loop copies the
        // last three.
        for (; length - i >= 4; i += 4) {
            recomp::write_u32(rdram, destination + i, recomp::read_u32(rdram, source + i));
        }
    } else if (((source | destination) & 1) == 0) {
        for (; length - i >= 2; i += 2) {
            recomp::write_u16(rdram, destination + i, recomp::read_u16(rdram, source + i));
        }
    }
    // Finishes the tail of an aligned copy, or does the whole copy when an address is odd and i is
    // still 0.
    for (; i < length; ++i) {
        recomp::write_u8(rdram, destination + i, recomp::read_u8(rdram, source + i));
    }
}

RECOMP_FUNC void recomp_bzero(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t address = arg_u32(ctx, 4);
    const uint32_t length = arg_u32(ctx, 5);
    if (!recomp::check_console_range("recomp_bzero", address, length)) {
        return;
    }
    uint32_t i = 0;
    // Picks the widest store the address allows; the byte loop at the end clears what is left,
    // such as the last 2 bytes of 10.
    if ((address & 3) == 0) {
        for (; length - i >= 4; i += 4) {
            recomp::write_u32(rdram, address + i, 0);
        }
    } else if ((address & 1) == 0) {
        for (; length - i >= 2; i += 2) {
            recomp::write_u16(rdram, address + i, 0);
        }
    }
    for (; i < length; ++i) {
        recomp::write_u8(rdram, address + i, 0);
    }
}

// Marks the routine as running and sets FR, which on MIPS makes all 32 floating-point registers
// separate 64-bit ones. The OR keeps the other Status bits.
RECOMP_FUNC void recomp_on_func_8001B4F0_entry(uint8_t*, recomp_context* ctx) {
    zorv::recomp_api::func_8001B4F0_returned = false;
    cop0_status_write(ctx, static_cast<uint32_t>(ctx->status_reg) | zorv::recomp_api::status_fr);
}

// Counterpart of the entry hook: clears FR alone and leaves the other Status bits as they are at
// this point, not as they were on entry.
RECOMP_FUNC void recomp_on_func_8001B4F0_ret(uint8_t*, recomp_context* ctx) {
    zorv::recomp_api::func_8001B4F0_returned = true;
    cop0_status_write(ctx, static_cast<uint32_t>(ctx->status_reg) & ~zorv::recomp_api::status_fr);
}

// True from the return hook until the next entry hook on the same thread; false if neither has run
// there.
extern "C" bool recomp_did_func_8001B4F0_return() { return zorv::recomp_api::func_8001B4F0_returned; }
