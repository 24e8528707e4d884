// A constant-time allocator over one caller-given arena: every block and all of the
// allocator's bookkeeping live inside the arena, and it never calls the host
// allocator. Allocation and freeing take a bounded number of steps whatever the
// heap's state (segregated power-of-two free lists, neighbours merged on free).
//
// Thread contract: none. An instance is used by one thread at a time; callers that
// share one serialise their calls.

#pragma once

#include <cstddef>
#include <cstdint>

namespace rheap {

// Every block returned is aligned to this many bytes.
constexpr size_t alignment = 16;

struct Instance;

struct Diagnostics {
    size_t capacity = 0;       // bytes of the arena available to fragments
    size_t allocated = 0;      // bytes held by used fragments (headers included)
    size_t free_fragments = 0; // number of free fragments
    size_t largest_free = 0;   // size of the largest free fragment (header included)
};

// Sets up an instance at the start of arena (rounded up to alignment). Null when
// the arena cannot hold the instance and one smallest block.
Instance* init(void* arena, size_t size);
// A block of at least size bytes, or null (size 0, or nothing free fits).
void* allocate(Instance* heap, size_t size);
// Returns a block from allocate; null does nothing. Anything else is a programmer
// error; callers holding outside input ask is_allocated first.
void free(Instance* heap, void* block);
// True when block lies inside the heap's arena (not a check that it was allocated).
bool owns(const Instance* heap, const void* block);
// True when block is one that allocate returned and that has not been freed since:
// the check word of its header and the links to its neighbours all agree. Reads
// only arena memory, so any pointer may be asked about.
bool is_allocated(const Instance* heap, const void* block);
Diagnostics diagnostics(const Instance* heap);

} // namespace rheap
