// The frame's display-list heaps: two blocks, one per frame buffer, each holding the
// display list, the matrices, the vertices and the triangles of one frame, sized by
// the player count from the game's size tables. A re-size keeps both blocks where they
// were, so nothing that holds a heap address sees it move. Main game thread only.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "flow_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using namespace game::data::flow;

namespace {

struct Counts {
    uint32_t commands = 0, matrices = 0, vertices = 0, triangles = 0;

    uint32_t block_size() const {
        return dl_command_size * commands + mtx_size * matrices + tri_size * triangles + vtx_size * vertices;
    }
};

uint32_t entry_of(uint32_t table, int32_t code) { return table + 4 * static_cast<uint32_t>(code & 3); }

Counts counts_of(const uint8_t* rdram, int32_t code) {
    return {recomp::read_u32(rdram, entry_of(dl_command_counts, code)),
            recomp::read_u32(rdram, entry_of(mtx_counts, code)), recomp::read_u32(rdram, entry_of(vtx_counts, code)),
            recomp::read_u32(rdram, entry_of(tri_counts, code))};
}

void record_capacities(uint8_t* rdram, const Counts& c) {
    recomp::write_u32(rdram, dl_command_capacity, c.commands);
    recomp::write_u32(rdram, mtx_capacity, c.matrices);
    recomp::write_u32(rdram, tri_capacity, c.triangles);
    recomp::write_u32(rdram, vtx_capacity, c.vertices);
}

enum class Layout : uint8_t { VerticesFirst, TrianglesFirst };

// Places the matrix, vertex and triangle starts of buffer `index` behind its list.
void lay_out(uint8_t* rdram, uint32_t index, const Counts& c, Layout layout) {
    const uint32_t block = recomp::read_u32(rdram, dl_heads + 4 * index);
    const uint32_t matrices = block + dl_command_size * c.commands;
    const uint32_t after_matrices = matrices + mtx_size * c.matrices;
    recomp::write_u32(rdram, mtx_heads + 4 * index, matrices);
    switch (layout) {
    case Layout::VerticesFirst:
        recomp::write_u32(rdram, vtx_heads + 4 * index, after_matrices);
        recomp::write_u32(rdram, tri_heads + 4 * index, after_matrices + vtx_size * c.vertices);
        return;
    case Layout::TrianglesFirst:
        recomp::write_u32(rdram, tri_heads + 4 * index, after_matrices);
        recomp::write_u32(rdram, vtx_heads + 4 * index, after_matrices + tri_size * c.triangles);
        return;
    }
}

// Both blocks of `size` bytes from the pool, for the player code the heaps start with.
// The frame cannot run without them: a pool that cannot give them ends the game.
void allocate_blocks(uint8_t* rdram, recomp_context* ctx, uint32_t size) {
    recomp::write_s32(rdram, dl_heap_config, dl_heap_start_code);
    for (uint32_t index = 0; index < 2; ++index) {
        const uint32_t block = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, size, dl_heap_colours[index]);
        if (block == 0) {
            std::fprintf(stderr, "[Flow] display-list heap %u of %u bytes refused\n", index, size);
            game::damaged_game_data("The frame's display-list heaps do not fit in memory");
        }
        recomp::write_u32(rdram, dl_heads + 4 * index, block);
    }
}

} // namespace

RECOMP_FUNC void default_alloc_displaylist_heap(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("default_alloc_displaylist_heap", game::vram::default_alloc_displaylist_heap);
    const Counts c = counts_of(rdram, dl_heap_start_code);
    allocate_blocks(rdram, ctx, c.block_size());
    lay_out(rdram, 0, c, Layout::VerticesFirst);
    lay_out(rdram, 1, c, Layout::VerticesFirst);
    record_capacities(rdram, c);
}

// (player code): re-sizes both blocks in place when the code changes, then restarts
// the display list being built.
RECOMP_FUNC void alloc_displaylist_heap(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alloc_displaylist_heap", game::vram::alloc_displaylist_heap);
    const int32_t code = arg<int32_t>(ctx, 0);
    if (code != recomp::read_s32(rdram, dl_heap_config)) {
        recomp::write_s32(rdram, dl_heap_config, code);
        recomp::call(mempool_free_timer, rdram, ctx, 0);
        const uint32_t old_heads[2] = {recomp::read_u32(rdram, dl_heads), recomp::read_u32(rdram, dl_heads + 4)};
        recomp::call(mempool_free, rdram, ctx, old_heads[0]);
        recomp::call(mempool_free, rdram, ctx, old_heads[1]);
        const Counts c = counts_of(rdram, code);
        const uint32_t size = c.block_size();
        uint32_t placed[2] = {};
        for (uint32_t index = 0; index < 2; ++index) {
            placed[index] =
                recomp::call<uint32_t>(mempool_alloc_fixed, rdram, ctx, size, old_heads[index], dl_heap_colours[index]);
        }
        if (placed[0] != 0 && placed[1] != 0) {
            recomp::write_u32(rdram, dl_heads, placed[0]);
            recomp::write_u32(rdram, dl_heads + 4, placed[1]);
        } else {
            for (const uint32_t block : placed) {
                if (block != 0) {
                    recomp::call(mempool_free, rdram, ctx, block);
                }
            }
            // The start-up blocks are sized for code 3; a code whose layout needs more
            // gets blocks of its own size, so its heaps never run past their block.
            const uint32_t start_size = counts_of(rdram, dl_heap_start_code).block_size();
            if (size <= start_size) {
                recomp::call(default_alloc_displaylist_heap, rdram, ctx);
            } else {
                allocate_blocks(rdram, ctx, size);
            }
        }
        lay_out(rdram, 0, c, Layout::TrianglesFirst);
        lay_out(rdram, 1, c, Layout::TrianglesFirst);
        record_capacities(rdram, c);
        recomp::call(mempool_free_timer, rdram, ctx, 2);
    }
    game::flow::start_frame_buffers(rdram, recomp::read_u32(rdram, dl_buffer_index));
    game::flow::close_display_list(rdram);
}
