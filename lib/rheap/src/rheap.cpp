/*
 * Carves one arena into fragments that tile it without gaps, each linked to its physical
 * neighbours and, while free, also to a bin chosen by the power of two of its size. Allocation
 * takes a fragment out of a bin, splits off what it can spare and marks the rest used; freeing
 * clears the mark, merges free neighbours and files the result again. A bitmap of nonempty bins
 * lets allocation pick one without scanning. Because the bin follows from the size, a fragment
 * must leave its bin before its size changes and enter one only afterwards.
 */
#include "rheap/rheap.h"

#include <bit>
#include <cassert>
#include <new>

namespace rheap {

namespace {

// Fragments are multiples of this; the header takes the first quantum.
constexpr size_t quantum = 32;
// One quantum of header plus one of payload, which also leaves room for the free links.
constexpr size_t min_fragment = 2 * quantum;
// One bin for each bit of Instance::nonempty.
constexpr size_t bin_count = 64;

struct Fragment {
    Fragment* next; // physical neighbours
    Fragment* prev;
    size_t size; // whole fragment, header included
    size_t used;
    // Free fragments only: links of their bin, in the payload.
    Fragment* next_free;
    // Null marks the head of a bin, which is how bin_remove knows to update the bin itself.
    Fragment* prev_free;
};
// The links must start exactly where the payload does: user data may overwrite them, but must not
// reach the header fields before them.
static_assert(offsetof(Fragment, next_free) == quantum);

// The used word of an allocated fragment: a value tied to the fragment's own
// address, which stray data in a block is unlikely to hold by chance. Free
// fragments hold 0.
size_t used_mark(const Fragment* f) {
    return reinterpret_cast<uintptr_t>(f) ^ size_t { 0x5EED0B10C4ED0001ull };
}

// Bins are filed by the rounded-down logarithm and searched from the rounded-up one: 96 gives 6
// here and 7 in ceil_log2. x must not be 0.
size_t floor_log2(size_t x) { return static_cast<size_t>(std::bit_width(x)) - 1; }
size_t ceil_log2(size_t x) { return x <= 1 ? 0 : static_cast<size_t>(std::bit_width(x - 1)); }

} // namespace

struct Instance {
    Fragment* bins[bin_count];
    // Bit i is set exactly when bins[i] is not null; bin_insert and bin_remove keep the two in
    // step.
    uint64_t nonempty;
    uint8_t* arena_begin;
    uint8_t* arena_end;
    size_t capacity;
    size_t allocated;
    size_t free_fragments;
};

namespace {

void bin_insert(Instance* heap, Fragment* f) {
    const size_t index = floor_log2(f->size);
    f->prev_free = nullptr;
    f->next_free = heap->bins[index];
    if (f->next_free != nullptr) {
        f->next_free->prev_free = f;
    }
    heap->bins[index] = f;
    heap->nonempty |= uint64_t{1} << index;
    ++heap->free_fragments;
}

// Finds the bin from the current size, so f->size must still be the value it was inserted with.
void bin_remove(Instance* heap, Fragment* f) {
    const size_t index = floor_log2(f->size);
    if (f->prev_free != nullptr) {
        f->prev_free->next_free = f->next_free;
    } else {
        heap->bins[index] = f->next_free;
        if (heap->bins[index] == nullptr) {
            heap->nonempty &= ~(uint64_t{1} << index);
        }
    }
    if (f->next_free != nullptr) {
        f->next_free->prev_free = f->prev_free;
    }
    --heap->free_fragments;
}

// Works only when to is a power of two; 70 rounded to 32 gives 96.
uintptr_t round_up(uintptr_t value, size_t to) { return (value + to - 1) & ~static_cast<uintptr_t>(to - 1); }

} // namespace

Instance* init(void* arena, size_t size) {
    if (arena == nullptr) {
        return nullptr;
    }
    const uintptr_t begin = reinterpret_cast<uintptr_t>(arena);
    const uintptr_t end = begin + size;
    // An arena whose end wraps around the address space is refused.
    if (end < begin) {
        return nullptr;
    }
    const uintptr_t instance_at = round_up(begin, alignment);
    // Fragments start on a multiple of 32, so payloads do as well, which more than meets the
    // promised alignment of 16.
    const uintptr_t first = round_up(instance_at + sizeof(Instance), quantum);
    if (first > end || end - first < min_fragment) {
        return nullptr;
    }
    // Bytes at the end that do not fill a quantum stay unused, which keeps every fragment size a
    // multiple of it.
    const size_t capacity = (end - first) & ~(quantum - 1);
    auto* heap = new (reinterpret_cast<void*>(instance_at)) Instance{};
    heap->arena_begin = reinterpret_cast<uint8_t*>(first);
    heap->arena_end = heap->arena_begin + capacity;
    heap->capacity = capacity;
    // The arena starts as one free fragment; value initialization leaves used at 0 and both
    // neighbours null.
    auto* f = new (heap->arena_begin) Fragment{};
    f->size = capacity;
    bin_insert(heap, f);
    return heap;
}

void* allocate(Instance* heap, size_t size) {
    assert(heap != nullptr);
    // Capacity is at least two quanta, so the subtraction cannot wrap, and the test keeps size +
    // quantum from overflowing below.
    if (size == 0 || size > heap->capacity - quantum) {
        return nullptr;
    }
    size_t need = static_cast<size_t>(round_up(size + quantum, quantum));
    if (need < min_fragment) {
        need = min_fragment;
    }
    // Any fragment of the bin at ceil(log2(need)) or above fits; the first fragment
    // of the bin below is tried as well so that an exact-size request still succeeds.
    Fragment* f = nullptr;
    const size_t index = ceil_log2(need);
    // A fragment in bin i holds at least 2^i bytes. For a need of 96 the index is 7, so whatever
    // is found there has 128 or more.
    const uint64_t candidates = index < bin_count ? heap->nonempty & (~uint64_t{0} << index) : 0;
    if (candidates != 0) {
        // The lowest set bit picks the smallest suitable bin, sparing larger fragments.
        f = heap->bins[std::countr_zero(candidates)];
    } else {
        // Looking only at the head keeps the number of steps fixed; a fit further down this list
        // is passed over.
        Fragment* head = heap->bins[floor_log2(need)];
        if (head != nullptr && head->size >= need) {
            f = head;
        }
    }
    if (f == nullptr) {
        return nullptr;
    }
    bin_remove(heap, f);
    // A remainder too small to be a fragment stays with the block: 96 taken from 128 leaves 32, so
    // the whole 128 is handed out.
    if (f->size - need >= min_fragment) {
        auto* rest = new (reinterpret_cast<uint8_t*>(f) + need) Fragment{};
        rest->size = f->size - need;
        rest->prev = f;
        rest->next = f->next;
        if (rest->next != nullptr) {
            rest->next->prev = rest;
        }
        f->next = rest;
        f->size = need;
        bin_insert(heap, rest);
    }
    f->used = used_mark(f);
    // Uses the size after any split, the same figure that free subtracts later.
    heap->allocated += f->size;
    return reinterpret_cast<uint8_t*>(f) + quantum;
}

void free(Instance* heap, void* block) {
    assert(heap != nullptr);
    if (block == nullptr) {
        return;
    }
    assert(owns(heap, block));
    auto* f = reinterpret_cast<Fragment*>(static_cast<uint8_t*>(block) - quantum);
    assert(f->used == used_mark(f));
    // Cleared before merging, so an old header left inside a merged fragment no longer passes
    // is_allocated.
    f->used = 0;
    heap->allocated -= f->size;
    // Merging on both sides means two free fragments are never adjacent, so looking one neighbour
    // each way is enough.
    if (f->prev != nullptr && f->prev->used == 0) {
        Fragment* prev = f->prev;
        bin_remove(heap, prev);
        prev->size += f->size;
        prev->next = f->next;
        if (prev->next != nullptr) {
            prev->next->prev = prev;
        }
        // The merged fragment now begins at prev, and the forward merge below has to extend that
        // one.
        f = prev;
    }
    if (f->next != nullptr && f->next->used == 0) {
        Fragment* next = f->next;
        bin_remove(heap, next);
        f->size += next->size;
        f->next = next->next;
        if (f->next != nullptr) {
            f->next->prev = f;
        }
    }
    bin_insert(heap, f);
}

bool is_allocated(const Instance* heap, const void* block) {
    if (block == nullptr || !owns(heap, block)) {
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(block);
    if (static_cast<size_t>(p - heap->arena_begin) % quantum != 0) {
        return false;
    }
    // The header must be one the allocator wrote and still marks as used, and it
    // must sit where its neighbours say: a freed block (whose header may now lie
    // inside a merged free fragment) or an address inside a block fails here.
    const auto* f = reinterpret_cast<const Fragment*>(p - quantum);
    // The size limit keeps the end of the fragment within the arena, so the neighbour address
    // computed from it can be relied on below.
    if (f->used != used_mark(f) || f->size < min_fragment || f->size % quantum != 0 ||
        f->size > static_cast<size_t>(heap->arena_end - reinterpret_cast<const uint8_t*>(f))) {
        return false;
    }
    const auto* after = reinterpret_cast<const uint8_t*>(f) + f->size;
    // f->next is followed only once it equals the computed address, so a stray value is never
    // dereferenced.
    if (after == heap->arena_end ? f->next != nullptr
                                 : reinterpret_cast<const uint8_t*>(f->next) != after || f->next->prev != f) {
        return false;
    }
    if (f->prev == nullptr) {
        return reinterpret_cast<const uint8_t*>(f) == heap->arena_begin;
    }
    const auto* prev = reinterpret_cast<const uint8_t*>(f->prev);
    // Range and quantum are checked before prev->next is read, keeping that read inside the arena.
    return prev >= heap->arena_begin && prev < reinterpret_cast<const uint8_t*>(f) &&
           static_cast<size_t>(prev - heap->arena_begin) % quantum == 0 && f->prev->next == f;
}

bool owns(const Instance* heap, const void* block) {
    const auto* p = static_cast<const uint8_t*>(block);
    // The first possible payload lies one quantum in, so stepping back to the header never leaves
    // the arena.
    return p >= heap->arena_begin + quantum && p < heap->arena_end;
}

Diagnostics diagnostics(const Instance* heap) {
    Diagnostics d;
    d.capacity = heap->capacity;
    d.allocated = heap->allocated;
    d.free_fragments = heap->free_fragments;
    if (heap->nonempty != 0) {
        // Each bin holds larger sizes than the ones below it, so the largest fragment is in the
        // highest nonempty bin. Sizes within a bin are unordered, so the whole list is walked and
        // the time grows with its length.
        const size_t top = floor_log2(heap->nonempty);
        for (const Fragment* f = heap->bins[top]; f != nullptr; f = f->next_free) {
            d.largest_free = f->size > d.largest_free ? f->size : d.largest_free;
        }
    }
    return d;
}

} // namespace rheap
