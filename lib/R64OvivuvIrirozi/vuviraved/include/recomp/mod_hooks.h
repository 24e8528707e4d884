// The hook and event tables of loaded code mods, the calls recompiled code makes into
// them (run_hook, recomp_trigger_event) and the functions a return hook reads the
// hooked function's result with.
//
// Thread contract: the table operations run on the thread that loads mods, before
// any game thread runs and after the last one stopped; run_hook, recomp_trigger_event
// and the return-value functions run on any game thread and read the tables without
// a lock. Each thread keeps its own stack of saved contexts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>

#include "recomp.h"

namespace recomp::mods {

class ModContext;

using GenericFunction = std::variant<recomp_func_ptr>;

// ---- Hooks ------------------------------------------------------------------------

// Resizes the table to count slots (new slots: no callbacks, run on entry).
void setup_hooks(size_t count);
void set_hook_type(size_t slot, bool is_return);
void register_hook(size_t slot, size_t mod_index, const GenericFunction& callback);
// Entry slots run in mod order, return slots in reverse mod order.
void finish_hook_setup(const ModContext& context);
void reset_hooks();
size_t num_hook_slots();
// Runs the slot's callbacks, each from the registers at the hooked point; *ctx is
// restored exactly after each. A slot past the table ends the process.
void run_hook(uint8_t* rdram, recomp_context* ctx, size_t slot);
// The eleven recomphook_get_return_* functions as base exports.
void register_hook_exports();

// ---- Events -----------------------------------------------------------------------

void setup_events(size_t count);
void register_event_callback(size_t event_index, size_t mod_index, const GenericFunction& callback);
// Callbacks run in mod order.
void finish_event_setup(const ModContext& context);
void reset_events();
size_t num_events();

} // namespace recomp::mods

extern "C" {
// Runs the event's callbacks, each from the triggering registers; *ctx is restored
// exactly after each. An index past the table ends the process.
void recomp_trigger_event(uint8_t* rdram, recomp_context* ctx, uint32_t event_index);

void recomphook_get_return_s32(uint8_t* rdram, recomp_context* ctx);
void recomphook_get_return_u32(uint8_t* rdram, recomp_context* ctx);
void recomphook_get_return_ptr(uint8_t* rdram, recomp_context* ctx);
void recomphook_get_return_s16(uint8_t* rdram, recomp_context* ctx);
void recomphook_get_return_u16(uint8_t* rdram, recomp_context* ctx);
void recomphook_get_return_s8(uint8_t* rdram, recomp_context* ctx);
void recomphook_get_return_u8(uint8_t* rdram, recomp_context* ctx);
void recomphook_get_return_s64(uint8_t* rdram, recomp_context* ctx);
void recomphook_get_return_u64(uint8_t* rdram, recomp_context* ctx);
void recomphook_get_return_float(uint8_t* rdram, recomp_context* ctx);
void recomphook_get_return_double(uint8_t* rdram, recomp_context* ctx);
}
