// The players' event queues: a fixed pool of items moving between a free list and a
// pending list ordered by time, each pending item holding its delay in microseconds
// after the item before it. Events are copied in and out by value.
//
// Each operation runs between two interrupt-mask calls, as the game makes them; the
// lists need no other guard because one console thread runs at a time.
#include <cstdint>

#include "audio_synthesis.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using game::audio::masked;
using recomp::arg;
using recomp::call;
using recomp::read_s32;
using recomp::read_u32;
using recomp::write_s32;
using recomp::write_u32;

namespace queue = game::records::event_queue;
namespace item = game::records::audio_event_item;
namespace link = game::records::audio_link;
namespace event = game::records::audio_event;

namespace {

uint32_t next_of(const uint8_t* rdram, uint32_t node) { return read_u32(rdram, node + link::next); }
int32_t delta_of(const uint8_t* rdram, uint32_t node) { return read_s32(rdram, node + item::delta); }

// Links `entry` into the pending list at the time `delta` counts from now, after every
// item due at the same time, keeping the deltas relative. `at_end` places it last,
// due together with the last pending item.
void insert_timed(uint8_t* rdram, recomp_context* ctx, uint32_t q, uint32_t entry, int32_t delta, bool at_end) {
    uint32_t node = q + queue::event_list;
    for (;;) {
        const uint32_t next = next_of(rdram, node);
        if (next == 0) {
            write_s32(rdram, entry + item::delta, at_end ? 0 : delta);
            break;
        }
        const int32_t next_delta = delta_of(rdram, next);
        if (delta < next_delta) {
            write_s32(rdram, entry + item::delta, delta);
            write_s32(rdram, next + item::delta, mips::sub32(next_delta, delta));
            break;
        }
        delta = mips::sub32(delta, next_delta);
        node = next;
    }
    call(alLink, rdram, ctx, entry, node);
}

} // namespace

// Builds an empty queue; each item goes in at the front, so the last one is used first.
RECOMP_FUNC void alEvtqNew(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alEvtqNew", game::vram::alEvtqNew);
    const uint32_t q = arg<uint32_t>(ctx, 0);
    const uint32_t items = arg<uint32_t>(ctx, 1);
    const int32_t count = arg<int32_t>(ctx, 2);
    write_s32(rdram, q + queue::event_count, 0);
    for (const uint32_t head : {queue::free_list, queue::event_list}) {
        write_u32(rdram, q + head + link::next, 0);
        write_u32(rdram, q + head + link::prev, 0);
    }
    for (int32_t i = 0; i < count; ++i) {
        call(alLink, rdram, ctx, items + item::size * static_cast<uint32_t>(i), q + queue::free_list);
    }
}

// (queue, event, delta): a copy of the event becomes due delta microseconds from the
// last take. With no free item the event is dropped. 0x7FFFFFFF places it after every
// pending event.
RECOMP_FUNC void alEvtqPostEvent(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alEvtqPostEvent", game::vram::alEvtqPostEvent);
    const uint32_t q = arg<uint32_t>(ctx, 0);
    const uint32_t source = arg<uint32_t>(ctx, 1);
    const int32_t delta = arg<int32_t>(ctx, 2);
    masked(rdram, ctx, [&] {
        const uint32_t entry = next_of(rdram, q + queue::free_list);
        if (entry == 0) {
            return;
        }
        call(alUnlink, rdram, ctx, entry);
        call(alCopy, rdram, ctx, source, entry + item::event, static_cast<int32_t>(event::size));
        insert_timed(rdram, ctx, q, entry, delta, delta == game::records::event_delta_at_end);
    });
}

// (queue, out event) -> the taken event's delta; an empty queue gives type -1 and 0.
RECOMP_FUNC void alEvtqNextEvent(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alEvtqNextEvent", game::vram::alEvtqNextEvent);
    const uint32_t q = arg<uint32_t>(ctx, 0);
    const uint32_t out = arg<uint32_t>(ctx, 1);
    int32_t delta = 0;
    masked(rdram, ctx, [&] {
        const uint32_t entry = next_of(rdram, q + queue::event_list);
        if (entry == 0) {
            recomp::write_s16(rdram, out + event::type, static_cast<int16_t>(game::records::AudioEventType::EvNone));
            return;
        }
        call(alUnlink, rdram, ctx, entry);
        call(alCopy, rdram, ctx, entry + item::event, out, static_cast<int32_t>(event::size));
        call(alLink, rdram, ctx, entry, q + queue::free_list);
        delta = delta_of(rdram, entry);
    });
    recomp::set_result(ctx, delta);
}

RECOMP_FUNC void alEvtqFlush(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alEvtqFlush", game::vram::alEvtqFlush);
    const uint32_t q = arg<uint32_t>(ctx, 0);
    masked(rdram, ctx, [&] {
        uint32_t entry = next_of(rdram, q + queue::event_list);
        while (entry != 0) {
            const uint32_t next = next_of(rdram, entry);
            call(alUnlink, rdram, ctx, entry);
            call(alLink, rdram, ctx, entry, q + queue::free_list);
            entry = next;
        }
    });
}

// Drops the pending events of one type; the others keep their due times.
RECOMP_FUNC void alEvtqFlushType(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("alEvtqFlushType", game::vram::alEvtqFlushType);
    const uint32_t q = arg<uint32_t>(ctx, 0);
    const auto type = static_cast<int16_t>(arg<int32_t>(ctx, 1));
    masked(rdram, ctx, [&] {
        uint32_t entry = next_of(rdram, q + queue::event_list);
        while (entry != 0) {
            const uint32_t next = next_of(rdram, entry);
            if (recomp::read_s16(rdram, entry + item::event + event::type) == type) {
                game::audio::drop_pending(rdram, ctx, q, entry);
            }
            entry = next;
        }
    });
}

// (queue, item taken out earlier whose delta holds its due time from now): links it
// back in order, without copying; 0x7FFFFFFF has no special meaning here.
RECOMP_FUNC void __CSPRepostEvent(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("__CSPRepostEvent", game::vram::__CSPRepostEvent);
    const uint32_t q = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    masked(rdram, ctx, [&] { insert_timed(rdram, ctx, q, entry, delta_of(rdram, entry), false); });
}
