// The audio library's allocator, its doubly linked lists and its byte copy. The heap
// is a bump allocator over one block: everything is allocated once at start-up and
// never given back.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::read_u32;
using recomp::write_u32;

namespace link = game::records::audio_link;
namespace heap = game::records::audio_heap;

// The start is rounded up to 16 bytes. The stored size is the length less that skip,
// so the heap ends where the block does even when the block is not aligned.
RECOMP_FUNC void alHeapInit(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alHeapInit", game::vram::alHeapInit);
    const uint32_t record = arg<uint32_t>(ctx, 0);
    const uint32_t block = arg<uint32_t>(ctx, 1);
    const int32_t length = arg<int32_t>(ctx, 2);
    const uint32_t skip = block % heap::alignment == 0 ? 0 : heap::alignment - block % heap::alignment;
    const uint32_t start = block + skip;
    write_u32(rdram, record + heap::start, start);
    write_u32(rdram, record + heap::size, static_cast<uint32_t>(mips::sub32(length, static_cast<int32_t>(skip))));
    write_u32(rdram, record + heap::spare, 0);
    write_u32(rdram, record + heap::top, start);
}

// (file, line, heap, count, item size on the stack): count * item size bytes rounded up
// to 16, or 0 with the heap unchanged when they do not fit.
RECOMP_FUNC void alHeapDBAlloc(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alHeapDBAlloc", game::vram::alHeapDBAlloc);
    const auto [file, line, record, count, item_size] =
        recomp::params<uint32_t, int32_t, uint32_t, int32_t, int32_t>(rdram, ctx);
    // The debug arguments go to the caller's home slots and are not used further.
    const auto sp = static_cast<uint32_t>(ctx->r29);
    write_u32(rdram, sp, file);
    write_u32(rdram, sp + 4, static_cast<uint32_t>(line));
    const uint32_t bytes = static_cast<uint32_t>(mips::add32(mips::mul32(count, item_size), 15)) & ~15u;
    const uint32_t top = read_u32(rdram, record + heap::top);
    const uint32_t end = read_u32(rdram, record + heap::start) + read_u32(rdram, record + heap::size);
    if (end < top + bytes) {
        recomp::set_result(ctx, uint32_t{0});
        return;
    }
    write_u32(rdram, record + heap::top, top + bytes);
    recomp::set_result(ctx, top);
}

RECOMP_FUNC void alLink(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alLink", game::vram::alLink);
    const uint32_t element = arg<uint32_t>(ctx, 0);
    const uint32_t after = arg<uint32_t>(ctx, 1);
    const uint32_t next = read_u32(rdram, after + link::next);
    write_u32(rdram, element + link::prev, after);
    write_u32(rdram, element + link::next, next);
    if (next != 0) {
        write_u32(rdram, next + link::prev, element);
    }
    write_u32(rdram, after + link::next, element);
}

// The element's own words are left as they were.
RECOMP_FUNC void alUnlink(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alUnlink", game::vram::alUnlink);
    const uint32_t element = arg<uint32_t>(ctx, 0);
    const uint32_t next = read_u32(rdram, element + link::next);
    const uint32_t prev = read_u32(rdram, element + link::prev);
    if (next != 0) {
        write_u32(rdram, next + link::prev, prev);
    }
    if (prev != 0) {
        write_u32(rdram, prev + link::next, next);
    }
}

// Byte by byte in ascending order; nothing for a length of 0 or less.
RECOMP_FUNC void alCopy(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alCopy", game::vram::alCopy);
    const uint32_t source = arg<uint32_t>(ctx, 0);
    const uint32_t destination = arg<uint32_t>(ctx, 1);
    const int32_t length = arg<int32_t>(ctx, 2);
    for (int32_t i = 0; i < length; ++i) {
        const auto at = static_cast<uint32_t>(i);
        recomp::write_u8(rdram, destination + at, recomp::read_u8(rdram, source + at));
    }
}
