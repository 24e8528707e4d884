// Hook slots and events: the callbacks of every loaded mod per hooked point and per
// event, and the calls that run them from recompiled code.
#include "recomp/mod_hooks.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>
#include <vector>

#include "recomp/abi.h"
#include "recomp/mod_context.h"
#include "recomp/overlays.h"
#include "zaduzudavov/error_handling.h"

namespace recomp::mods {

namespace {

struct HookEntry {
    size_t mod_index;
    GenericFunction func;
};

// One hook slot. is_return is set through set_hook_type and read by finish_hook_setup, where it
// turns the running order of the callbacks round.
struct HookTableEntry {
    std::vector<HookEntry> callbacks;
    bool is_return = false;
};

struct EventCallback {
    size_t mod_index;
    GenericFunction func;
};

// Both tables are indexed by plain position. setup_hooks and setup_events must size them before a
// type or callback is stored, because the registering functions do not check the index.
std::vector<HookTableEntry> hook_table;
std::vector<std::vector<EventCallback>> event_callbacks;

// The registers saved by the run_hook calls in progress on this thread, above one
// all-zero context. Entries past depth are kept for reuse, so once the deepest
// nesting has been seen no call allocates.
struct HookContexts {
    // The first context is value-initialised and never popped, so saved_context() has an entry to
    // return even when no run_hook is in progress; the getters then read zeros.
    HookContexts() : saved(1) {}
    std::vector<recomp_context> saved;
    // Number of contexts in use, counting the all-zero one, so 1 means that no hook is running on
    // this thread.
    size_t depth = 1;
};
thread_local HookContexts hook_contexts;

// The register context is copied on every hook call and every callback. A plain
// assignment of its 544 bytes becomes a string-move instruction whose start-up cost
// is larger than the copy itself; 16-byte moves are several times faster.
using Chunk = uint64_t __attribute__((vector_size(16), aligned(8)));
static_assert(sizeof(recomp_context) % sizeof(Chunk) == 0);
static_assert(std::is_trivially_copyable_v<recomp_context>);
inline void copy_context(recomp_context& to, const recomp_context& from) {
    auto* out = reinterpret_cast<unsigned char*>(&to);
    const auto* in = reinterpret_cast<const unsigned char*>(&from);
#pragma GCC unroll 34
    for (size_t i = 0; i < sizeof(recomp_context); i += sizeof(Chunk)) {
        Chunk chunk;
        __builtin_memcpy(&chunk, in + i, sizeof chunk);
        __builtin_memcpy(out + i, &chunk, sizeof chunk);
    }
}

// The innermost run_hook in progress owns the entry at depth - 1, so a getter called from a nested
// hook sees the registers of that nested hook.
const recomp_context& saved_context() { return hook_contexts.saved[hook_contexts.depth - 1]; }

// The upper half of the register is dropped before the extension, so stale high bits cannot reach
// the result.
gpr sign_extend_32(gpr value) { return sign_extend(static_cast<uint32_t>(value)); }

// The sort is stable and reverse swaps the comparison instead of reversing the list. Callbacks of
// one mod therefore keep their registration order in both directions. With mods at order 0, 1 and
// 2, a return hook runs them as 2, 1, 0 and any other hook as 0, 1, 2.
template <typename Entry> void sort_by_mod_order(std::vector<Entry>& entries, const ModContext& context, bool reverse) {
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        const size_t order_a = context.get_mod_order_index(a.mod_index);
        const size_t order_b = context.get_mod_order_index(b.mod_index);
        return reverse ? order_a > order_b : order_a < order_b;
    });
}

// Does not return, and the callers rely on that: they index the table right after their bounds
// check.
[[noreturn]] void fatal_out_of_bounds(const char* what, const char* function, int line) {
    const std::string text = std::string("Encountered an error with loaded mods: ") + what + " out of bounds";
    zaduzudavov::error_handling::message_box(text.c_str());
    zaduzudavov::error_handling::quick_exit(__FILE__, line, function, 1);
}

// std::get throws if the variant holds another alternative, so callbacks must have been resolved
// to a recomp_func_ptr before they are run.
void call(const GenericFunction& func, uint8_t* rdram, recomp_context* ctx) {
    std::get<recomp_func_ptr>(func)(rdram, ctx);
}

} // namespace

// ---- Hooks ------------------------------------------------------------------------

void setup_hooks(size_t count) { hook_table.resize(count); }
void set_hook_type(size_t slot, bool is_return) { hook_table[slot].is_return = is_return; }
void register_hook(size_t slot, size_t mod_index, const GenericFunction& callback) {
    hook_table[slot].callbacks.push_back({mod_index, callback});
}
// Must run after the last register_hook and once the mod order is settled. The order is read from
// the context here and is not looked at again when a hook runs.
void finish_hook_setup(const ModContext& context) {
    for (HookTableEntry& entry : hook_table) {
        sort_by_mod_order(entry.callbacks, context, entry.is_return);
    }
}
void reset_hooks() { hook_table.clear(); }
size_t num_hook_slots() { return hook_table.size(); }

// Saves the caller's registers, runs the callbacks in sorted order and puts the registers back
// after each one. What a callback leaves in ctx is lost, so it can affect the game only through
// memory or other state outside the context.
void run_hook(uint8_t* rdram, recomp_context* ctx, size_t slot) {
    if (slot >= hook_table.size()) {
        std::printf("Hook slot %zu triggered, but only %zu hook slots have been registered!\n", slot,
                    hook_table.size());
        std::fflush(stdout);
        fatal_out_of_bounds("hook slot", "run_hook", __LINE__);
    }
    HookContexts& contexts = hook_contexts;
    const size_t index = contexts.depth;
    if (index == contexts.saved.size()) {
        contexts.saved.push_back(*ctx);
    } else {
        copy_context(contexts.saved[index], *ctx);
    }
    // Raised before the callbacks run, so the getters find this call's registers and a nested
    // run_hook takes the next entry. From depth 1, this call uses entry 1 and sets depth to 2; a
    // nested call uses entry 2 and returns depth to 2.
    contexts.depth = index + 1;
    // By index: a nested run_hook may grow the stack and move its entries.
    for (const HookEntry& entry : hook_table[slot].callbacks) {
        call(entry.func, rdram, ctx);
        // Restoring inside the loop gives the next callback the same arguments the first one saw,
        // and leaves the recompiled caller with its own registers after the last.
        copy_context(*ctx, contexts.saved[index]);
    }
    contexts.depth = index;
}

// Makes the getters available to mods by name. register_base_export keeps the first entry for a
// name, so a repeated call changes nothing.
void register_hook_exports() {
    const struct {
        const char* name;
        recomp_func_ptr func;
    } exports[] = {
        {"recomphook_get_return_s32", recomphook_get_return_s32},
        {"recomphook_get_return_u32", recomphook_get_return_u32},
        {"recomphook_get_return_ptr", recomphook_get_return_ptr},
        {"recomphook_get_return_s16", recomphook_get_return_s16},
        {"recomphook_get_return_u16", recomphook_get_return_u16},
        {"recomphook_get_return_s8", recomphook_get_return_s8},
        {"recomphook_get_return_u8", recomphook_get_return_u8},
        {"recomphook_get_return_s64", recomphook_get_return_s64},
        {"recomphook_get_return_u64", recomphook_get_return_u64},
        {"recomphook_get_return_float", recomphook_get_return_float},
        {"recomphook_get_return_double", recomphook_get_return_double},
    };
    for (const auto& [name, func] : exports) {
        overlays::register_base_export(name, func);
    }
}

// ---- Events -----------------------------------------------------------------------

void setup_events(size_t count) { event_callbacks.resize(count); }
void register_event_callback(size_t event_index, size_t mod_index, const GenericFunction& callback) {
    event_callbacks[event_index].push_back({mod_index, callback});
}
// Events have no return variant, so their callbacks are sorted in ascending mod order.
void finish_event_setup(const ModContext& context) {
    for (std::vector<EventCallback>& callbacks : event_callbacks) {
        sort_by_mod_order(callbacks, context, false);
    }
}
void reset_events() { event_callbacks.clear(); }
size_t num_events() { return event_callbacks.size(); }

} // namespace recomp::mods

using recomp::mods::saved_context;
using recomp::mods::sign_extend_32;

// Restores the registers after each callback as run_hook does, but from a local copy that is not
// pushed on hook_contexts. A getter called inside an event callback therefore still reads the
// innermost run_hook, or zeros if there is none.
extern "C" void recomp_trigger_event(uint8_t* rdram, recomp_context* ctx, uint32_t event_index) {
    using recomp::mods::event_callbacks;
    if (event_index >= event_callbacks.size()) {
        std::printf("Event %u triggered, but only %zu events have been registered!\n", event_index,
                    event_callbacks.size());
        std::fflush(stdout);
        recomp::mods::fatal_out_of_bounds("event index", "recomp_trigger_event", __LINE__);
    }
    recomp_context saved;
    recomp::mods::copy_context(saved, *ctx);
    for (const recomp::mods::EventCallback& callback : event_callbacks[event_index]) {
        recomp::mods::call(callback.func, rdram, ctx);
        recomp::mods::copy_context(*ctx, saved);
    }
}

// The getters read the r2 saved on entry to the hook and put it in the callback's own r2, the MIPS
// return register, so the mod receives it as an ordinary function result.
extern "C" void recomphook_get_return_s32(uint8_t*, recomp_context* ctx) {
    ctx->r2 = sign_extend_32(saved_context().r2);
}
// Unsigned values are sign-extended as well, because MIPS keeps 32-bit values in 64-bit registers
// in that form.
extern "C" void recomphook_get_return_u32(uint8_t*, recomp_context* ctx) {
    ctx->r2 = sign_extend_32(saved_context().r2);
}
extern "C" void recomphook_get_return_ptr(uint8_t*, recomp_context* ctx) {
    ctx->r2 = sign_extend_32(saved_context().r2);
}
// Keeps the low 16 bits and extends their sign: a saved 0x12348000 becomes 0xFFFFFFFFFFFF8000,
// where the u16 getter gives 0x8000.
extern "C" void recomphook_get_return_s16(uint8_t*, recomp_context* ctx) {
    ctx->r2 = static_cast<gpr>(static_cast<int64_t>(static_cast<int16_t>(saved_context().r2)));
}
extern "C" void recomphook_get_return_u16(uint8_t*, recomp_context* ctx) {
    ctx->r2 = static_cast<uint16_t>(saved_context().r2);
}
extern "C" void recomphook_get_return_s8(uint8_t*, recomp_context* ctx) {
    ctx->r2 = static_cast<gpr>(static_cast<int64_t>(static_cast<int8_t>(saved_context().r2)));
}
extern "C" void recomphook_get_return_u8(uint8_t*, recomp_context* ctx) {
    ctx->r2 = static_cast<uint8_t>(saved_context().r2);
}
// A 64-bit result is split over two registers, r2 with the high word and r3 with the low word, so
// both are copied.
extern "C" void recomphook_get_return_s64(uint8_t*, recomp_context* ctx) {
    const recomp_context& saved = saved_context();
    ctx->r2 = sign_extend_32(saved.r2);
    ctx->r3 = sign_extend_32(saved.r3);
}
extern "C" void recomphook_get_return_u64(uint8_t* rdram, recomp_context* ctx) {
    recomphook_get_return_s64(rdram, ctx);
}
// Writes just the u32l part of f0 and leaves the rest of the callback's register as it was.
extern "C" void recomphook_get_return_float(uint8_t*, recomp_context* ctx) { ctx->f0.u32l = saved_context().f0.u32l; }
// A double result fills the whole f0 slot.
extern "C" void recomphook_get_return_double(uint8_t*, recomp_context* ctx) { ctx->f0.u64 = saved_context().f0.u64; }
