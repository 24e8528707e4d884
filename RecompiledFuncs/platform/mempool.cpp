// The game's memory pools: best-fit blocks recorded in a slot-record table at the
// start of each pool, colour tags for accounting, locks, deferred frees and fixed
// allocations. All state lives at fixed console addresses.
//
// Pool entry (16 bytes): s32 maximum records, s32 records in use, u32 record array
// (= region start = handle), s32 region size. Slot record (20 bytes): u32 address,
// s32 size, s16 flags, s16 previous, s16 next, s16 spare-stack entry, u32 colour tag.
// The blocks of a pool form one list in address order starting at record 0; the
// spare stack holds, at positions in-use .. maximum - 1, the indices of the records
// that are not in the list.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"
#include "zaduzudavov/threads.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data;

constexpr uint32_t pool_entry_size = 16;
constexpr uint32_t pool_max_slots = 0;
constexpr uint32_t pool_used_slots = 4;
constexpr uint32_t pool_slots = 8;
constexpr uint32_t pool_size = 12;

constexpr uint32_t slot_size = 20;
constexpr uint32_t slot_address = 0;
constexpr uint32_t slot_block_size = 4;
constexpr uint32_t slot_flags = 8;
constexpr uint32_t slot_prev = 10;
constexpr uint32_t slot_next = 12;
constexpr uint32_t slot_spare = 14;
constexpr uint32_t slot_colour = 16;

constexpr int16_t slot_free = 0;
constexpr int16_t slot_allocated = 1;
constexpr int16_t slot_locked_bit = 2;
constexpr int16_t slot_allocated_2 = 4;
constexpr int16_t no_slot = -1;

constexpr uint32_t queue_entry_size = 8;
constexpr uint32_t queue_frames = 4;

constexpr uint32_t main_pool_free_delay = 2;
constexpr uint32_t sub_pool_colour = 0xFFFFFFFF;

// The game's critical section around a pool change.
class CriticalSection {
public:
    CriticalSection(uint8_t* rdram, recomp_context* ctx)
        : rdram_(rdram), ctx_(ctx), saved_(recomp::call<uint32_t>(interrupts_disable, rdram, ctx)) {}
    ~CriticalSection() { recomp::call(interrupts_enable, rdram_, ctx_, saved_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

private:
    uint8_t* rdram_;
    recomp_context* ctx_;
    uint32_t saved_;
};

// Host-side views of one pool's entry and records; every access goes to console memory.
class Pool {
public:
    Pool(uint8_t* rdram, int32_t index)
        : rdram_(rdram), entry_(memory_pools + pool_entry_size * static_cast<uint32_t>(index)) {}

    int32_t max_slots() const { return recomp::read_s32(rdram_, entry_ + pool_max_slots); }
    int32_t used_slots() const { return recomp::read_s32(rdram_, entry_ + pool_used_slots); }
    void set_used_slots(int32_t n) { recomp::write_s32(rdram_, entry_ + pool_used_slots, n); }
    uint32_t slots() const { return recomp::read_u32(rdram_, entry_ + pool_slots); }
    int32_t size() const { return recomp::read_s32(rdram_, entry_ + pool_size); }

    uint32_t slot(int32_t k) const { return slots() + slot_size * static_cast<uint32_t>(k); }
    uint32_t address(int32_t k) const { return recomp::read_u32(rdram_, slot(k) + slot_address); }
    int32_t block_size(int32_t k) const { return recomp::read_s32(rdram_, slot(k) + slot_block_size); }
    int16_t flags(int32_t k) const { return recomp::read_s16(rdram_, slot(k) + slot_flags); }
    int16_t prev(int32_t k) const { return recomp::read_s16(rdram_, slot(k) + slot_prev); }
    int16_t next(int32_t k) const { return recomp::read_s16(rdram_, slot(k) + slot_next); }
    void set_address(int32_t k, uint32_t v) { recomp::write_u32(rdram_, slot(k) + slot_address, v); }
    void set_block_size(int32_t k, int32_t v) { recomp::write_s32(rdram_, slot(k) + slot_block_size, v); }
    void set_flags(int32_t k, int32_t v) { recomp::write_s16(rdram_, slot(k) + slot_flags, static_cast<int16_t>(v)); }
    void set_prev(int32_t k, int32_t v) { recomp::write_s16(rdram_, slot(k) + slot_prev, static_cast<int16_t>(v)); }
    void set_next(int32_t k, int32_t v) { recomp::write_s16(rdram_, slot(k) + slot_next, static_cast<int16_t>(v)); }
    void set_colour(int32_t k, uint32_t v) { recomp::write_u32(rdram_, slot(k) + slot_colour, v); }
    void set_spare(int32_t position, int32_t k) {
        recomp::write_s16(rdram_, slot(position) + slot_spare, static_cast<int16_t>(k));
    }

    // A record from the spare stack, for a block split off another.
    int32_t take_spare() {
        const int32_t used = used_slots();
        const int32_t k = recomp::read_s16(rdram_, slot(used) + slot_spare);
        set_used_slots(used + 1);
        return k;
    }
    // Returns record k, no longer in the list, to the spare stack.
    void release(int32_t k) {
        const int32_t used = used_slots() - 1;
        set_used_slots(used);
        set_spare(used, k);
    }
    // Unlinks record k, which follows `before` in the list.
    void unlink_after(int32_t before, int32_t k) {
        const int32_t after = next(k);
        set_next(before, after);
        if (after != no_slot) {
            set_prev(after, before);
        }
    }
    // The search's full test: one record always stays spare for a split.
    bool full() const { return used_slots() + 1 >= max_slots(); }

private:
    uint8_t* rdram_;
    uint32_t entry_;
};

int32_t last_pool(const uint8_t* rdram) { return recomp::read_s32(rdram, memory_pool_last_index); }

uint32_t round_up(uint32_t value, uint32_t unit) { return (value + unit - 1) & ~(unit - 1); }

// A request's size rounded up to 16, or -1 for 2 GiB or more (a damaged asset's size):
// in 32 bits such a size reads as negative or rounds to 0 and fits every free block, and
// the caller would write far past the small block it got. No pool holds one.
int32_t rounded_request(uint32_t size) {
    const uint64_t rounded = (uint64_t{size} + 15) & ~uint64_t{15};
    return rounded > uint64_t{INT32_MAX} ? -1 : static_cast<int32_t>(rounded);
}

uint32_t queue_entry(uint32_t i) { return mempool_free_queue_entries + queue_entry_size * i; }

// The delay keeps a block alive while the frame's graphics task, submitted at the
// start of the frame, may still read it; freeing at once hands such blocks back while
// that task may not have run yet. On the console the task starts at the next retrace
// and is done within it; here it runs only once the game thread gives way, which may
// be after the freed memory has been handed out and written again (a menu leaving its
// level behind it), and the task then reads a list with no end. So the frame's task
// is waited for first, as the game-level unload does, and the frame's own wait is
// skipped. The background-loading thread frees with no frame of its own and its level
// is not drawn while it loads: it does not wait.
void finish_frame_task(uint8_t* rdram, recomp_context* ctx) {
    namespace flow = game::data::flow;
    if (recomp::read_u32(rdram, game::data::gfx_in_flight) == 0 || recomp::read_u8(rdram, flow::skip_task_wait) != 0 ||
        zaduzudavov::this_thread() == game::data::bgload_thread) {
        return;
    }
    recomp::call(gfxtask_wait, rdram, ctx);
    recomp::write_u8(rdram, flow::skip_task_wait, 1);
}

} // namespace

// Creates pool 0 over the memory above the game's data and sets the free delay.
RECOMP_FUNC void mempool_init_main(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mempool_init_main", game::vram::mempool_init_main);
    recomp::write_s32(rdram, memory_pool_last_index, -1);
    recomp::call(mempool_init, rdram, ctx, main_pool_start, main_pool_end - main_pool_start, main_pool_slots);
    recomp::call(mempool_free_timer, rdram, ctx, main_pool_free_delay);
    recomp::write_s32(rdram, mempool_free_queue_count, 0);
}

// Makes the region a pool of n records with one free block after the records. The
// table holds four pools: a fifth is refused with handle 0 instead of overwriting
// the pool count and the free queue behind the table.
RECOMP_FUNC void mempool_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mempool_init", game::vram::mempool_init);
    const uint32_t start = arg<uint32_t>(ctx, 0);
    const int32_t size = arg<int32_t>(ctx, 1);
    const int32_t n = arg<int32_t>(ctx, 2);
    const int32_t index = last_pool(rdram) + 1;
    if (index < 0 || index >= static_cast<int32_t>(memory_pool_capacity)) {
        set_result(ctx, uint32_t{0});
        return;
    }
    recomp::write_s32(rdram, memory_pool_last_index, index);
    const uint32_t entry = memory_pools + pool_entry_size * static_cast<uint32_t>(index);
    recomp::write_s32(rdram, entry + pool_max_slots, n);
    recomp::write_s32(rdram, entry + pool_used_slots, 0);
    recomp::write_u32(rdram, entry + pool_slots, start);
    recomp::write_s32(rdram, entry + pool_size, size);
    Pool pool(rdram, index);
    for (int32_t i = 0; i < n; ++i) {
        pool.set_spare(i, i);
    }
    const uint32_t data = round_up(start + slot_size * static_cast<uint32_t>(n), 16);
    pool.set_address(0, data);
    pool.set_block_size(0, static_cast<int32_t>(start + static_cast<uint32_t>(size) - data));
    pool.set_flags(0, slot_free);
    pool.set_prev(0, no_slot);
    pool.set_next(0, no_slot);
    pool.set_used_slots(1);
    set_result(ctx, start);
}

// A pool of n records and `size` data bytes carved out of pool 0.
RECOMP_FUNC void mempool_new_sub(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mempool_new_sub", game::vram::mempool_new_sub);
    const int32_t size = arg<int32_t>(ctx, 0);
    const int32_t n = arg<int32_t>(ctx, 1);
    const CriticalSection section(rdram, ctx);
    if (last_pool(rdram) + 1 >= static_cast<int32_t>(memory_pool_capacity)) {
        set_result(ctx, uint32_t{0}); // no room in the table: nothing taken from pool 0
        return;
    }
    const int32_t total = mips::add32(size, mips::mul32(static_cast<int32_t>(slot_size), n));
    const uint32_t block = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, total, sub_pool_colour);
    if (block == 0) {
        set_result(ctx, uint32_t{0}); // pool 0 is full: no pool at address 0
        return;
    }
    set_result(ctx, recomp::call<uint32_t>(mempool_init, rdram, ctx, block, total, n));
}

RECOMP_FUNC void mempool_alloc_safe(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mempool_alloc_safe", game::vram::mempool_alloc_safe);
    const int32_t size = arg<int32_t>(ctx, 0);
    const uint32_t colour = arg<uint32_t>(ctx, 1);
    const uint32_t caller = static_cast<uint32_t>(ctx->r31);
    if (size == 0) {
        recomp::call(dump_memory_to_cpak, rdram, ctx, caller, size, colour);
    }
    const uint32_t block = recomp::call<uint32_t>(mempool_slot_find, rdram, ctx, 0, size, colour);
    if (block == 0) {
        recomp::call(dump_memory_to_cpak, rdram, ctx, caller, size, colour);
    }
    set_result(ctx, block);
}

RECOMP_FUNC void mempool_alloc(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mempool_alloc", game::vram::mempool_alloc);
    const int32_t size = arg<int32_t>(ctx, 0);
    const uint32_t colour = arg<uint32_t>(ctx, 1);
    set_result(ctx, recomp::call<uint32_t>(mempool_slot_find, rdram, ctx, 0, size, colour));
}

// A block from the sub-pool with this handle (pool 0 cannot be named this way).
RECOMP_FUNC void mempool_alloc_pool(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mempool_alloc_pool", game::vram::mempool_alloc_pool);
    const uint32_t handle = arg<uint32_t>(ctx, 0);
    const int32_t size = arg<int32_t>(ctx, 1);
    for (int32_t i = last_pool(rdram); i > 0; --i) {
        if (Pool(rdram, i).slots() == handle) {
            set_result(ctx, recomp::call<uint32_t>(mempool_slot_find, rdram, ctx, i, size, 0));
            return;
        }
    }
    set_result(ctx, uint32_t{0});
}

// Claims [address, address + size) of pool 0 when one free block holds it. Arguments
// (size, address, colour tag): the order every caller passes them in.
RECOMP_FUNC void mempool_alloc_fixed(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mempool_alloc_fixed", game::vram::mempool_alloc_fixed);
    const int32_t size = rounded_request(arg<uint32_t>(ctx, 0));
    const uint32_t address = arg<uint32_t>(ctx, 1);
    const uint32_t colour = arg<uint32_t>(ctx, 2);
    if (size < 0) {
        set_result(ctx, uint32_t{0});
        return;
    }
    const CriticalSection section(rdram, ctx);
    Pool pool(rdram, 0);
    if (pool.full()) {
        set_result(ctx, uint32_t{0});
        return;
    }
    for (int32_t k = 0; k != no_slot; k = pool.next(k)) {
        const uint32_t start = pool.address(k);
        // Containment in 64 bits: a range near 4 GiB would wrap below the block's end.
        if (pool.flags(k) != slot_free || start > address ||
            uint64_t{start} + static_cast<uint32_t>(pool.block_size(k)) < uint64_t{address} + size) {
            continue;
        }
        if (start == address) {
            recomp::call(mempool_slot_assign, rdram, ctx, 0, k, size, 1, 0, colour);
        } else {
            const int32_t rest =
                recomp::call<int32_t>(mempool_slot_assign, rdram, ctx, 0, k, address - start, 0, 1, colour);
            recomp::call(mempool_slot_assign, rdram, ctx, 0, rest, size, 1, 0, colour);
        }
        set_result(ctx, address);
        return;
    }
    set_result(ctx, uint32_t{0});
}

// Best fit: the smallest free block that holds the size rounded to 16, the lowest
// address among equals.
RECOMP_FUNC void mempool_slot_find(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mempool_slot_find", game::vram::mempool_slot_find);
    const int32_t index = arg<int32_t>(ctx, 0);
    const int32_t size = rounded_request(arg<uint32_t>(ctx, 1));
    if (size < 0) {
        set_result(ctx, uint32_t{0});
        return;
    }
    const uint32_t colour = arg<uint32_t>(ctx, 2);
    const CriticalSection section(rdram, ctx);
    Pool pool(rdram, index);
    if (pool.full()) {
        set_result(ctx, uint32_t{0});
        return;
    }
    int32_t best = no_slot;
    int32_t best_size = 0;
    for (int32_t k = 0; k != no_slot; k = pool.next(k)) {
        const int32_t block = pool.block_size(k);
        if (pool.flags(k) == slot_free && block >= size && (best == no_slot || block < best_size)) {
            best = k;
            best_size = block;
        }
    }
    if (best == no_slot) {
        set_result(ctx, uint32_t{0});
        return;
    }
    recomp::call(mempool_slot_assign, rdram, ctx, index, best, size, 1, 0, colour);
    set_result(ctx, pool.address(best));
}

// Gives record k the size, flags and tag; a smaller size splits the rest off into a
// new record with the remainder flags, returned (k itself when nothing is split).
RECOMP_FUNC void mempool_slot_assign(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mempool_slot_assign", game::vram::mempool_slot_assign);
    const auto [index, k, size, flags, rest_flags, colour] =
        recomp::params<int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t>(rdram, ctx);
    Pool pool(rdram, index);
    const int32_t old_size = pool.block_size(k);
    pool.set_flags(k, flags);
    pool.set_block_size(k, size);
    pool.set_colour(k, colour);
    if (size >= old_size) {
        set_result(ctx, k);
        return;
    }
    const int32_t r = pool.take_spare();
    const int32_t after = pool.next(k);
    pool.set_address(r, pool.address(k) + static_cast<uint32_t>(size));
    pool.set_block_size(r, old_size - size);
    pool.set_flags(r, rest_flags);
    pool.set_prev(r, k);
    pool.set_next(r, after);
    pool.set_next(k, r);
    if (after != no_slot) {
        pool.set_prev(after, r);
    }
    set_result(ctx, r);
}

RECOMP_FUNC void mempool_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mempool_free", game::vram::mempool_free);
    const uint32_t address = arg<uint32_t>(ctx, 0);
    const CriticalSection section(rdram, ctx);
    if (recomp::read_s32(rdram, mempool_free_delay) != 0) {
        recomp::call(mempool_free_queue, rdram, ctx, address);
    } else {
        recomp::call(mempool_free_addr, rdram, ctx, address);
    }
}

// Frees an allocated block now; free, locked and unknown addresses are left alone.
RECOMP_FUNC void mempool_free_addr(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mempool_free_addr", game::vram::mempool_free_addr);
    const uint32_t address = arg<uint32_t>(ctx, 0);
    const int32_t index = recomp::call<int32_t>(mempool_get_pool, rdram, ctx, address);
    const Pool pool(rdram, index);
    for (int32_t k = 0; k != no_slot; k = pool.next(k)) {
        if (pool.address(k) == address) {
            const int16_t flags = pool.flags(k);
            if (flags == slot_allocated || flags == slot_allocated_2) {
                recomp::call(mempool_slot_clear, rdram, ctx, index, k);
            }
            return;
        }
    }
}

// Queues a free for the current delay. The queue holds 256 entries; a free that
// finds it full is carried out at once rather than written past its end.
RECOMP_FUNC void mempool_free_queue(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mempool_free_queue", game::vram::mempool_free_queue);
    const uint32_t address = arg<uint32_t>(ctx, 0);
    const int32_t count = recomp::read_s32(rdram, mempool_free_queue_count);
    if (count < 0 || count >= static_cast<int32_t>(mempool_free_queue_capacity)) {
        recomp::call(mempool_free_addr, rdram, ctx, address);
        return;
    }
    const uint32_t entry = queue_entry(static_cast<uint32_t>(count));
    recomp::write_u32(rdram, entry, address);
    recomp::write_u8(rdram, entry + queue_frames, static_cast<uint8_t>(recomp::read_s32(rdram, mempool_free_delay)));
    recomp::write_s32(rdram, mempool_free_queue_count, count + 1);
}

// A new delay; 0 also frees everything queued, last entry first.
RECOMP_FUNC void mempool_free_timer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mempool_free_timer", game::vram::mempool_free_timer);
    const int32_t frames = arg<int32_t>(ctx, 0);
    if (frames == 0) {
        finish_frame_task(rdram, ctx);
    }
    const CriticalSection section(rdram, ctx);
    if (frames != 0) {
        recomp::write_s32(rdram, mempool_free_delay, frames);
        return;
    }
    recomp::write_s32(rdram, mempool_free_delay, 0);
    for (int32_t count = recomp::read_s32(rdram, mempool_free_queue_count); count > 0;
         count = recomp::read_s32(rdram, mempool_free_queue_count)) {
        recomp::write_s32(rdram, mempool_free_queue_count, count - 1);
        recomp::call(mempool_free_addr, rdram, ctx,
                     recomp::read_u32(rdram, queue_entry(static_cast<uint32_t>(count - 1))));
    }
}

// Once a frame: frees the queued blocks that are due and counts the others down.
RECOMP_FUNC void mempool_free_queue_clear(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mempool_free_queue_clear", game::vram::mempool_free_queue_clear);
    const CriticalSection section(rdram, ctx);
    uint32_t i = 0;
    while (static_cast<int32_t>(i) < recomp::read_s32(rdram, mempool_free_queue_count)) {
        const uint32_t entry = queue_entry(i);
        const uint8_t frames = recomp::read_u8(rdram, entry + queue_frames);
        if (frames != 1) {
            recomp::write_u8(rdram, entry + queue_frames, static_cast<uint8_t>(frames - 1));
            ++i;
            continue;
        }
        recomp::call(mempool_free_addr, rdram, ctx, recomp::read_u32(rdram, entry));
        const int32_t count = recomp::read_s32(rdram, mempool_free_queue_count) - 1;
        const uint32_t last = queue_entry(static_cast<uint32_t>(count));
        recomp::write_u32(rdram, entry, recomp::read_u32(rdram, last));
        recomp::write_u32(rdram, entry + 4, recomp::read_u32(rdram, last + 4));
        recomp::write_s32(rdram, mempool_free_queue_count, count);
    }
}

// The sub-pool whose region strictly contains the address, else 0.
RECOMP_FUNC void mempool_get_pool(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mempool_get_pool", game::vram::mempool_get_pool);
    const uint32_t address = arg<uint32_t>(ctx, 0);
    for (int32_t i = last_pool(rdram); i > 0; --i) {
        const Pool pool(rdram, i);
        const uint32_t start = pool.slots();
        if (start < address && address < start + static_cast<uint32_t>(pool.size())) {
            set_result(ctx, i);
            return;
        }
    }
    set_result(ctx, 0);
}

// Frees record k and merges it with a free next block, then a free previous one.
RECOMP_FUNC void mempool_slot_clear(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mempool_slot_clear", game::vram::mempool_slot_clear);
    const int32_t index = arg<int32_t>(ctx, 0);
    const int32_t k = arg<int32_t>(ctx, 1);
    Pool pool(rdram, index);
    pool.set_flags(k, slot_free);
    const int32_t after = pool.next(k);
    if (after != no_slot && pool.flags(after) == slot_free) {
        pool.set_block_size(k, pool.block_size(k) + pool.block_size(after));
        pool.unlink_after(k, after);
        pool.release(after);
    }
    const int32_t before = pool.prev(k);
    if (before != no_slot && pool.flags(before) == slot_free) {
        pool.set_block_size(before, pool.block_size(before) + pool.block_size(k));
        pool.unlink_after(before, k);
        pool.release(k);
    }
}

// Frees every allocated block of every pool; a block of the second kind is freed only
// when it is its pool's only record, and otherwise ends the whole operation.
RECOMP_FUNC void mempool_clear(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mempool_clear", game::vram::mempool_clear);
    const CriticalSection section(rdram, ctx);
    for (int32_t i = last_pool(rdram); i >= 0; --i) {
        const Pool pool(rdram, i);
        for (int32_t k = 0; k != no_slot; k = pool.next(k)) {
            const int16_t flags = pool.flags(k);
            if (flags == slot_allocated) {
                recomp::call(mempool_slot_clear, rdram, ctx, i, k);
            } else if (flags == slot_allocated_2) {
                if (pool.used_slots() != 1) {
                    return;
                }
                recomp::call(mempool_slot_clear, rdram, ctx, i, k);
            }
        }
    }
}

RECOMP_FUNC void mempool_locked_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mempool_locked_set", game::vram::mempool_locked_set);
    const uint32_t address = arg<uint32_t>(ctx, 0);
    const CriticalSection section(rdram, ctx);
    Pool pool(rdram, recomp::call<int32_t>(mempool_get_pool, rdram, ctx, address));
    for (int32_t k = 0; k != no_slot; k = pool.next(k)) {
        const int16_t flags = pool.flags(k);
        if (pool.address(k) == address && (flags == slot_allocated || flags == slot_allocated_2)) {
            pool.set_flags(k, flags | slot_locked_bit);
            set_result(ctx, 1);
            return;
        }
    }
    set_result(ctx, 0);
}

RECOMP_FUNC void mempool_locked_unset(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mempool_locked_unset", game::vram::mempool_locked_unset);
    const uint32_t address = arg<uint32_t>(ctx, 0);
    Pool pool(rdram, recomp::call<int32_t>(mempool_get_pool, rdram, ctx, address));
    for (int32_t k = 0; k != no_slot; k = pool.next(k)) {
        const int16_t flags = pool.flags(k);
        if (pool.address(k) == address && (flags & slot_locked_bit) != 0) {
            pool.set_flags(k, flags & ~slot_locked_bit);
            set_result(ctx, 1);
            return;
        }
    }
    set_result(ctx, 0);
}

RECOMP_FUNC void get_memory_pool_address(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_memory_pool_address", game::vram::get_memory_pool_address);
    set_result(ctx, Pool(rdram, arg<int32_t>(ctx, 0)).slots());
}

RECOMP_FUNC void align16(uint8_t*, recomp_context* ctx) {
    const recomp::GameFunction tracked("align16", game::vram::align16);
    set_result(ctx, round_up(arg<uint32_t>(ctx, 0), 16));
}

RECOMP_FUNC void align8(uint8_t*, recomp_context* ctx) {
    const recomp::GameFunction tracked("align8", game::vram::align8);
    set_result(ctx, round_up(arg<uint32_t>(ctx, 0), 8));
}

RECOMP_FUNC void align4(uint8_t*, recomp_context* ctx) {
    const recomp::GameFunction tracked("align4", game::vram::align4);
    set_result(ctx, round_up(arg<uint32_t>(ctx, 0), 4));
}

// Blocks of pool 0 in use with the tag, counted over records 0-1599 in array order.
RECOMP_FUNC void get_memory_colour_tag_count(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_memory_colour_tag_count", game::vram::get_memory_colour_tag_count);
    const uint32_t colour = arg<uint32_t>(ctx, 0);
    const Pool pool(rdram, 0);
    int32_t count = 0;
    for (int32_t k = 0; k < main_pool_slots; ++k) {
        if (pool.flags(k) != slot_free && recomp::read_u32(rdram, pool.slot(k) + slot_colour) == colour) {
            ++count;
        }
    }
    set_result(ctx, count);
}

// Debug reports whose output the shipped game leaves out: they read the pools and
// discard what they find (tag counts, list walks, the pool count, a local tally of
// tags), so nothing of them is observable and they only record the call.
RECOMP_FUNC void mempool_print_tags_usb(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("mempool_print_tags_usb", game::vram::mempool_print_tags_usb);
}

RECOMP_FUNC void mempool_print_slots(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("mempool_print_slots", game::vram::mempool_print_slots);
}

RECOMP_FUNC void mempool_print_data(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("mempool_print_data", game::vram::mempool_print_data);
}

RECOMP_FUNC void find_active_pool_slot_colours(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("find_active_pool_slot_colours", game::vram::find_active_pool_slot_colours);
}

// Draws one debug-text line per known tag with the number of pool-0 blocks using it,
// over a half-transparent black background.
RECOMP_FUNC void mempool_print_tags_screen(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mempool_print_tags_screen", game::vram::mempool_print_tags_screen);
    static constexpr uint32_t tags[] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFF00FF, 0xFF00FFFF,
                                        0x00FFFFFF, 0xFFFFFFFF, 0x7F7F7FFF, 0xFF7F7FFF};
    recomp::call(set_render_printf_background_colour, rdram, ctx, 0, 0, 0, 128);
    uint32_t format = mempool_tag_formats;
    for (const uint32_t tag : tags) {
        const int32_t count = recomp::call<int32_t>(get_memory_colour_tag_count, rdram, ctx, tag);
        recomp::call(render_printf, rdram, ctx, format, count);
        // The next format string starts at the word after this one's NUL.
        while (recomp::read_u8(rdram, format) != 0) {
            ++format;
        }
        format = round_up(format + 1, 4);
    }
}
