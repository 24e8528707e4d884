// Host-side containers for code mods, keyed by 32-bit values: hash maps from u32 to
// u32, hash maps from u32 to a zero-filled block of the guest heap, hash sets of u32,
// slot maps of u32 and slot maps of guest-heap blocks. A mod creates a container,
// gets a 32-bit handle (a slot-map key: index in bits 0-19, version in bits 20-29,
// never 0) and passes it to every further call.
//
// A handle that names no live container is fatal: "Fatal error in mod - <function> :
// handle is invalid", then exit status 1. A create whose guest-heap block cannot be
// had returns 0 and records nothing.
//
// Threads: any console thread. Each table's lock is held only while a handle is
// looked up or a container added or removed; each container has its own lock. The
// tables own their containers jointly with the calls working on them, so a destroy
// on one thread never frees a container another thread is still using. The guest
// heap itself has no lock: callers keep to its contract (one console thread at a
// time). Start-up does not register these exports, so mods importing them do not link.
#pragma once

#include <cstdint>

#include "recomp.h"

namespace zorv::recomp_api {

// Registers the 35 recomputil_ exports as base exports, value maps first, then memory
// maps, hash sets, value slot maps and memory slot maps.
void register_data_api_exports();

} // namespace zorv::recomp_api

#define ZORV_DATA_API_EXPORTS(X)                                                                                       \
    X(recomputil_create_u32_value_hashmap)                                                                             \
    X(recomputil_destroy_u32_value_hashmap)                                                                            \
    X(recomputil_u32_value_hashmap_contains)                                                                           \
    X(recomputil_u32_value_hashmap_insert)                                                                             \
    X(recomputil_u32_value_hashmap_get)                                                                                \
    X(recomputil_u32_value_hashmap_erase)                                                                              \
    X(recomputil_u32_value_hashmap_size)                                                                               \
    X(recomputil_create_u32_memory_hashmap)                                                                            \
    X(recomputil_destroy_u32_memory_hashmap)                                                                           \
    X(recomputil_u32_memory_hashmap_contains)                                                                          \
    X(recomputil_u32_memory_hashmap_create)                                                                            \
    X(recomputil_u32_memory_hashmap_get)                                                                               \
    X(recomputil_u32_memory_hashmap_erase)                                                                             \
    X(recomputil_u32_memory_hashmap_size)                                                                              \
    X(recomputil_create_u32_hashset)                                                                                   \
    X(recomputil_destroy_u32_hashset)                                                                                  \
    X(recomputil_u32_hashset_contains)                                                                                 \
    X(recomputil_u32_hashset_insert)                                                                                   \
    X(recomputil_u32_hashset_erase)                                                                                    \
    X(recomputil_u32_hashset_size)                                                                                     \
    X(recomputil_create_u32_slotmap)                                                                                   \
    X(recomputil_destroy_u32_slotmap)                                                                                  \
    X(recomputil_u32_slotmap_contains)                                                                                 \
    X(recomputil_u32_slotmap_create)                                                                                   \
    X(recomputil_u32_slotmap_get)                                                                                      \
    X(recomputil_u32_slotmap_set)                                                                                      \
    X(recomputil_u32_slotmap_erase)                                                                                    \
    X(recomputil_u32_slotmap_size)                                                                                     \
    X(recomputil_create_memory_slotmap)                                                                                \
    X(recomputil_destroy_memory_slotmap)                                                                               \
    X(recomputil_memory_slotmap_contains)                                                                              \
    X(recomputil_memory_slotmap_create)                                                                                \
    X(recomputil_memory_slotmap_get)                                                                                   \
    X(recomputil_memory_slotmap_erase)                                                                                 \
    X(recomputil_memory_slotmap_size)

namespace zorv::recomp_api {
#define ZORV_DECLARE_DATA_EXPORT(name) void name(uint8_t* rdram, recomp_context* ctx);
ZORV_DATA_API_EXPORTS(ZORV_DECLARE_DATA_EXPORT)
#undef ZORV_DECLARE_DATA_EXPORT
} // namespace zorv::recomp_api
