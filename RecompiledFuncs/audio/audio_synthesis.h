// What the filters of the synthesis chain share: the one writer that appends audio
// commands to a frame's list, the calls through a filter record's handler and control,
// and the small console calls every filter makes; and the removal of one pending
// event that the queue and the players share. Private to the audio library.
#pragma once

#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"
#include "recompiled_funcs/audio_frame.h"
#include "rsp/audio_commands.h"
#include "zaduzudavov/shims.h"

namespace game::audio {

using rsp::audio::Opcode;
using FilterParamId = game::records::FilterParamId;

// A FilterParamId as controls receive it in a1 and update types hold it: a plain
// number, so that one outside the table passes down the chain unchanged.
constexpr int32_t id_of(FilterParamId id) { return static_cast<int32_t>(id); }

// Sample-buffer offsets of the chain, as they stand in the commands.
namespace buffers {
constexpr uint32_t adpcm_input = 0x000;                   // compressed frames as loaded
constexpr uint32_t resample_input = 0x140;                // where the resampler asks the loader for samples
constexpr uint32_t main_left = 0x440, main_right = 0x580; // dry
constexpr uint32_t aux_left = 0x6C0, aux_right = 0x800;   // wet
constexpr uint32_t fx_work_a = 0x000, fx_work_b = 0x140, fx_modulation = 0x280;
} // namespace buffers

// Where the next command of a cursor at `at` goes: `at` itself while it fits the
// frame's command-list buffer; at the buffer's start, after the complete chunks have
// been handed over, when it does not (set_command_list); 0 when it is dropped.
uint32_t command_room(uint8_t* rdram, uint32_t at);
// The frame's next chunk begins at `at`: the point up to which a full list can be
// handed over.
void begin_chunk(uint32_t at);

// Appends commands at a cursor in console memory, eight bytes each: word 0 holds the
// opcode in its top byte and `below` (flags and fields, 24 bits) under it. Every
// filter writes through this one writer; a filter it calls returns the new cursor,
// which `resume` takes over. At the end of the list's buffer the cursor moves back to
// the buffer's start once the complete chunks are handed over; a command that still
// finds no room is dropped and the cursor stays at the end.
class CommandWriter {
public:
    CommandWriter(uint8_t* rdram, uint32_t at) : rdram_(rdram), at_(at) {}

    void emit(Opcode opcode, uint32_t below, uint32_t word1) {
        const uint32_t room = command_room(rdram_, at_);
        if (room == 0) {
            return;
        }
        at_ = room;
        recomp::write_u32(rdram_, at_, (uint32_t{static_cast<uint8_t>(opcode)} << 24) | (below & 0xFFFFFF));
        recomp::write_u32(rdram_, at_ + 4, word1);
        at_ += 8;
    }
    void resume(uint32_t at) { at_ = at; }
    uint32_t at() const { return at_; }

private:
    uint8_t* rdram_;
    uint32_t at_;
};

// The arguments every pull function takes: (filter, address of the s16 output
// offset, samples, sample time, command cursor on the stack).
struct Pull {
    uint32_t self;
    uint32_t out_word;
    int32_t samples;
    int32_t time;
    uint32_t cursor;
};
inline Pull pull_args(const uint8_t* rdram, recomp_context* ctx) {
    const auto [self, out_word, samples, time, cursor] =
        recomp::params<uint32_t, uint32_t, int32_t, int32_t, uint32_t>(rdram, ctx);
    return {self, out_word, samples, time, cursor};
}

// Bytes of `samples` 16-bit samples, as command counts give them.
inline uint32_t bytes_of(int32_t samples) { return static_cast<uint32_t>(samples) * 2; }

// A filter's pull through its handler: (filter, address of the s16 output offset,
// samples, sample time, command cursor) -> the cursor after its commands.
inline uint32_t pull_filter(uint8_t* rdram, recomp_context* ctx, uint32_t filter, uint32_t out_word, int32_t samples,
                            int32_t time, uint32_t cursor) {
    const uint32_t handler = recomp::read_u32(rdram, filter + game::records::audio_filter::handler);
    return game::external::call_at<uint32_t>(handler, rdram, ctx, filter, out_word, samples, time, cursor);
}

// A filter's control: (filter, FilterParamId, argument). Ids outside the table (an
// update's type as it stands) go as the number they are.
inline void control_filter(uint8_t* rdram, recomp_context* ctx, uint32_t filter, int32_t id, uint32_t value) {
    const uint32_t control = recomp::read_u32(rdram, filter + game::records::audio_filter::control);
    game::external::call_at(control, rdram, ctx, filter, id, value);
}
inline void control_filter(uint8_t* rdram, recomp_context* ctx, uint32_t filter, FilterParamId id, uint32_t value) {
    control_filter(rdram, ctx, filter, static_cast<int32_t>(id), value);
}

// The control of the filter's source, when it has one.
inline void control_source(uint8_t* rdram, recomp_context* ctx, uint32_t filter, int32_t id, uint32_t value) {
    const uint32_t source = recomp::read_u32(rdram, filter + game::records::audio_filter::source);
    if (source != 0) {
        control_filter(rdram, ctx, source, id, value);
    }
}
inline void control_source(uint8_t* rdram, recomp_context* ctx, uint32_t filter, FilterParamId id, uint32_t value) {
    control_source(rdram, ctx, filter, id_of(id), value);
}

// `bytes` bytes of the audio heap, as the filters allocate their state blocks.
inline uint32_t heap_alloc(uint8_t* rdram, recomp_context* ctx, uint32_t heap, int32_t bytes) {
    return recomp::call<uint32_t>(alHeapDBAlloc, rdram, ctx, 0u, 0, heap, 1, bytes);
}

// The physical address of a console address, as command words carry it.
inline uint32_t physical(uint8_t* rdram, recomp_context* ctx, uint32_t address) {
    return recomp::call<uint32_t>(osVirtualToPhysical_recomp, rdram, ctx, address);
}

constexpr uint32_t segment_physical(uint32_t address) { return address & 0x1FFFFFFF; }

// Runs list work between the game's two interrupt-mask calls (shut out, then the
// previous mask restored).
template <typename Work> void masked(uint8_t* rdram, recomp_context* ctx, Work work) {
    const uint32_t mask = recomp::call<uint32_t>(game::external::os_set_int_mask, rdram, ctx, 1u);
    work();
    recomp::call(game::external::os_set_int_mask, rdram, ctx, mask);
}

// Takes a pending item out of an event queue and back to its free list; its delay
// passes to the item after it, so the others keep their due times.
inline void drop_pending(uint8_t* rdram, recomp_context* ctx, uint32_t queue, uint32_t entry) {
    namespace item = game::records::audio_event_item;
    const uint32_t next = recomp::read_u32(rdram, entry + game::records::audio_link::next);
    if (next != 0) {
        recomp::write_s32(
            rdram, next + item::delta,
            mips::add32(recomp::read_s32(rdram, next + item::delta), recomp::read_s32(rdram, entry + item::delta)));
    }
    recomp::call(alUnlink, rdram, ctx, entry);
    recomp::call(alLink, rdram, ctx, entry, queue + game::records::event_queue::free_list);
}

} // namespace game::audio
