/*
 * Hands out blocks of console memory from an arena that runs from a given start address to the end
 * of the writable range. init_heap has to succeed first; before that, or after a start that does
 * not fit, alloc returns null. The two extern "C" functions serve recompiled code: they take the
 * argument from r4, convert between console addresses and host pointers, and go through the same
 * alloc and free.
 */
#include "recomp/heap.h"

#include <cstdio>

#include "recomp/overlays.h"
#include "recomp/rdram.h"
#include "rheap/rheap.h"

namespace recomp {

namespace {
constexpr uint32_t console_base = 0x80000000;
constexpr uint32_t rdram_writable_end = 0x20000000;
uint32_t arena_offset = 0;
rheap::Instance* heap = nullptr;
} // namespace

// Rounds up in 64 bits, so a start near 4 GiB cannot wrap to a small value. 0x9FFFFFF0 still fits;
// 0x9FFFFFF1 rounds up to 0xA0000000 and does not.
bool heap_fits(uint64_t start) {
    return start >= console_base && ((start + 15) & ~uint64_t{15}) < console_base + rdram_writable_end;
}

bool init_heap(uint8_t* rdram, uint32_t start) {
    // Past the end the arena's size would wrap, and the allocator would write its records
    // outside the writable memory.
    if (!heap_fits(start)) {
        std::fprintf(stderr, "[WARN] No room for the recomp heap from 0x%08X\n", start);
        arena_offset = 0;
        heap = nullptr;
        return false;
    }
    // A start of 0x80000005 gives offset 0x10 and size 0x1FFFFFF0.
    arena_offset = ((start + 15u) & ~15u) - console_base;
    const uint32_t size = rdram_writable_end - arena_offset;
    std::printf("Initializing recomp heap at offset 0x%08X with size 0x%08X\n", arena_offset, size);
    heap = rheap::init(rdram + arena_offset, size);
    return true;
}

uint32_t heap_offset() { return arena_offset; }

void* alloc(uint8_t*, size_t size) { return heap != nullptr ? rheap::allocate(heap, size) : nullptr; }

bool free(uint8_t* rdram, void* block) {
    if (block == nullptr) {
        return true;
    }
    // Mods hand in any address: one that is no live block (inside a block, freed
    // already, outside the arena) would corrupt the allocator's records.
    if (heap == nullptr || !rheap::is_allocated(heap, block)) {
        const auto offset = static_cast<uint32_t>(static_cast<uint8_t*>(block) - rdram);
        std::fprintf(stderr,
                     "[WARN] recomp_free: 0x%08X is not a block that recomp_alloc returned, or it was freed "
                     "already; ignored\n",
                     offset + 0x80000000u);
        return false;
    }
    rheap::free(heap, block);
    return true;
}

void register_heap_exports() {
    overlays::register_base_export("recomp_alloc", recomp_alloc);
    overlays::register_base_export("recomp_free", recomp_free);
}

} // namespace recomp

extern "C" void recomp_alloc(uint8_t* rdram, recomp_context* ctx) {
    void* block = recomp::alloc(rdram, static_cast<uint32_t>(ctx->r4));
    if (block == nullptr) {
        ctx->r2 = 0;
        return;
    }
    const auto offset = static_cast<uint32_t>(static_cast<uint8_t*>(block) - rdram);
    // The int32_t step sign-extends the address when gpr is wider, as MIPS registers hold 32-bit
    // values.
    ctx->r2 = static_cast<gpr>(static_cast<int32_t>(offset + 0x80000000u));
}

extern "C" void recomp_free(uint8_t* rdram, recomp_context* ctx) {
    const auto address = static_cast<uint32_t>(ctx->r4);
    if (address == 0) {
        return;
    }
    (void)recomp::free(rdram, rdram + (address - 0x80000000u));
}
